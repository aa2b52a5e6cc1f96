// SPDX-License-Identifier: GPL-3.0-or-later
// The frequency planner's reference and channel spacing in the settings file: a section of
// their own, so files without it load as before and a panel that never planned saves the
// same bytes as before.
#pragma once

#include "settings/profile.h"

#include <QLatin1StringView>
#include <QString>

namespace settings {
inline constexpr QLatin1StringView kPlanSection{"Plan"};
inline constexpr QLatin1StringView kPlanReferenceKey{"Reference"};
inline constexpr QLatin1StringView kPlanSpacingKey{"Spacing"};
// The board's limits: the VCO's range, the prescaler's and the N counter's highest input.
inline constexpr QLatin1StringView kPlanVcoMinKey{"VcoMin"};
inline constexpr QLatin1StringView kPlanVcoMaxKey{"VcoMax"};
inline constexpr QLatin1StringView kPlanPrescalerMaxKey{"PrescalerMax"};
inline constexpr QLatin1StringView kPlanCounterMaxKey{"CounterMax"};
// The texts are read into a buffer of this many characters with its terminator.
inline constexpr int kPlanTextBuffer = 64;
} // namespace settings

// The texts as the user typed them ("10 MHz", "25k"); empty when not set.
struct PlanSettings {
    QString reference;
    QString spacing;
    QString vcoMin{}, vcoMax{}, prescalerMax{}, counterMax{}; // empty: no limit
};

PlanSettings readPlanSettings(const Profile& profile);

// Writes a key when it has a text or is already in the file (so clearing a value clears it
// in the file too); a key that is neither is left out.
void applyPlanSettings(Profile& profile, const PlanSettings& plan);

// One read, the keys written in place, one atomic save; nothing is written when no byte
// would change. Refuses a file that could not be read whole. On failure *error says why.
bool writePlanSettings(const QString& path, const PlanSettings& plan, QString* error);
