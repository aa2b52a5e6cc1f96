// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/plan_settings.h"

using namespace settings;

// Moves the planner's texts between a Profile and PlanSettings, without checking that they are
// numbers. Reading gives an empty text for a missing key, and applying changes only the profile in
// memory. writePlanSettings joins the steps: it reads the file, applies the plan, compares the
// bytes and saves only if they differ.
PlanSettings readPlanSettings(const Profile& p) {
    PlanSettings s;
    s.reference =
        p.getString(kPlanSection, kPlanReferenceKey, QString(), kPlanTextBuffer).trimmed();
    s.spacing = p.getString(kPlanSection, kPlanSpacingKey, QString(), kPlanTextBuffer).trimmed();
    s.vcoMin = p.getString(kPlanSection, kPlanVcoMinKey, QString(), kPlanTextBuffer).trimmed();
    s.vcoMax = p.getString(kPlanSection, kPlanVcoMaxKey, QString(), kPlanTextBuffer).trimmed();
    s.prescalerMax =
        p.getString(kPlanSection, kPlanPrescalerMaxKey, QString(), kPlanTextBuffer).trimmed();
    s.counterMax =
        p.getString(kPlanSection, kPlanCounterMaxKey, QString(), kPlanTextBuffer).trimmed();
    return s;
}

void applyPlanSettings(Profile& p, const PlanSettings& plan) {
    const std::pair<QLatin1StringView, QString> keys[] = {{kPlanReferenceKey, plan.reference},
                                                          {kPlanSpacingKey, plan.spacing},
                                                          {kPlanVcoMinKey, plan.vcoMin},
                                                          {kPlanVcoMaxKey, plan.vcoMax},
                                                          {kPlanPrescalerMaxKey, plan.prescalerMax},
                                                          {kPlanCounterMaxKey, plan.counterMax}};
    std::vector<Profile::Write> writes;
    for (const auto& [key, value] : keys) {
        // Trimmed first, so outer spaces use up none of the 63 characters that readPlanSettings
        // can take back.
        const QString text = cutText(value.trimmed(), kPlanTextBuffer - 1);
        if (!text.isEmpty() || p.hasKey(kPlanSection, key))
            writes.push_back({kPlanSection, key, text});
    }
    p.writeStrings(writes);
}

bool writePlanSettings(const QString& path, const PlanSettings& plan, QString* error) {
    Profile p = Profile::read(path);
    const QByteArray before = p.bytes();
    applyPlanSettings(p, plan);
    // Comes before the state check, so a plan that changes nothing succeeds even on an unreadable
    // file, and an empty plan does not create a missing one.
    if (p.bytes() == before)
        return true;
    // A missing file may be created, but an unreadable or too large one is held only in part, and
    // saving that would lose the rest.
    if (p.state() != Profile::ReadState::Complete && p.state() != Profile::ReadState::Missing) {
        if (error)
            *error =
                saveErrorText(path, p.state() == Profile::ReadState::NotRegular
                                        ? notRegularText()
                                        : QStringLiteral("the existing file cannot be read whole"));
        return false;
    }
    return p.save(path, error);
}
