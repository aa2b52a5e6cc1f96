// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/plan_dialog.h"

#include "app/app_ids.h"
#include "app/dialog_look.h"
#include "app/tiw.h"
#include "panel/plan_words.h"
#include "plan/frequency_text.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace plan;

namespace {

// Turns the dialog's fields into a frequency plan and shows the outcome again after each change.
// The fields signal Replan, which has readRequest build a PlanRequest from the widgets, passes it
// to makePlan, keeps the result in the member plan and writes out values and warnings. CmApply
// works from that stored plan, so the panel gets the counters last shown. The panel's core
// supplies the starting texts, the ratio table, the prescaler type and the limits; results go back
// to it through ApplyPlan.
constexpr char kModelText[] =
    "f_pfd = f_ref / R\n"
    "Dual pre-amps: f_out = (P x N + A) x f_pfd, N = M div P, A = M mod P, A <= N\n"
    "Single pre-amps: f_out = P x N x f_pfd";
// Positions in modeList, so they must match the order in which the constructor adds its entries.
// readRequest turns the position back into a Mode.
constexpr int kModeDual = 0;
constexpr int kModeSingle = 1;

QString text(const std::string& s) {
    return QString::fromStdString(s);
}
// A frequency the plan names, to the digits a plan has.
QString people(MicroHz f) {
    return text(formatPlanFrequency(f));
}

// A frequency field's value, or the problem with its text.
std::optional<MicroHz> readFrequency(const QLineEdit* edit, const char* name,
                                     QStringList& problems) {
    // A failure adds one line, such as "Target: <reason>.", and returns nothing instead of
    // stopping, so the caller can go on to the next field and report every bad one together.
    std::string why;
    const std::optional<MicroHz> f = parseFrequency(edit->text().toStdString(), &why);
    if (!f)
        problems << QLatin1String(name) + QStringLiteral(": ") + text(why) + QLatin1Char('.');
    return f;
}

} // namespace

// The owner serves twice: as Qt parent, which ties the dialog's lifetime to it, and as the panel
// whose core is read on each Replan.
PlanDialog::PlanDialog(Tiw* owner) : QDialog(owner), panel(owner) {
    setWindowTitle(QStringLiteral("Frequency plan"));
    setFont(dialogFont());
    setModal(true);
    applyPanelLook(this);

    auto* inputs = new QGroupBox(QStringLiteral("Wanted"), this);
    auto* form = new QGridLayout(inputs);
    referenceEdit = new QLineEdit(this);
    referenceEdit->setObjectName(QStringLiteral("reference"));
    // Adding both radio buttons to the same group box layout makes them siblings, and Qt keeps
    // sibling radio buttons exclusive. Moving one to another parent would let both be checked.
    spacingChoice = new QRadioButton(QStringLiteral("&Spacing"), this);
    spacingEdit = new QLineEdit(this);
    spacingEdit->setObjectName(QStringLiteral("spacing"));
    rChoice = new QRadioButton(QStringLiteral("&R"), this);
    rCounterEdit = new QLineEdit(this);
    rCounterEdit->setObjectName(QStringLiteral("r"));
    targetEdit = new QLineEdit(this);
    targetEdit->setObjectName(QStringLiteral("target"));
    ratioList = new QComboBox(this);
    ratioList->setObjectName(QStringLiteral("ratio"));
    modeList = new QComboBox(this);
    modeList->setObjectName(QStringLiteral("mode"));
    modeList->addItems({QStringLiteral("Dual"), QStringLiteral("Single")});

    int row = 0;
    // The row number advances only after the field is placed, so label and field share a row. The
    // first parameter is a plain QWidget because the radio buttons stand in for the labels of
    // Spacing and R.
    auto addRow = [&](QWidget* label, QWidget* field) {
        form->addWidget(label, row, 0);
        form->addWidget(field, row++, 1);
    };
    auto* refLabel = new QLabel(QStringLiteral("Re&ference"), this);
    refLabel->setBuddy(referenceEdit);
    addRow(refLabel, referenceEdit);
    addRow(spacingChoice, spacingEdit);
    addRow(rChoice, rCounterEdit);
    auto* targetLabel = new QLabel(QStringLiteral("&Target"), this);
    targetLabel->setBuddy(targetEdit);
    addRow(targetLabel, targetEdit);
    auto* ratioLabel = new QLabel(QStringLiteral("Rati&o"), this);
    ratioLabel->setBuddy(ratioList);
    addRow(ratioLabel, ratioList);
    auto* modeLabel = new QLabel(QStringLiteral("&Pre-amps"), this);
    modeLabel->setBuddy(modeList);
    addRow(modeLabel, modeList);

    auto* results = new QGroupBox(QStringLiteral("Plan"), this);
    auto* grid = new QFormLayout(results);
    // Builds one result row and returns its label for showPlan to fill. The text can be selected
    // with the mouse so that a value can be copied.
    auto value = [&](const char* name, const char* label) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addRow(QLatin1String(label), l);
        return l;
    };
    rValue = value("R", "R");
    nValue = value("N", "N");
    aValue = value("A", "A");
    pValue = value("P", "P");
    pfdValue = value("pfd", "f_pfd");
    reachedValue = value("reached", "Reached");
    errorValue = value("error", "Error");

    // A worked case of the dual formula: with P = 64 and M = 64017, N = 64017 div 64 = 1000 and A
    // = 64017 mod 64 = 17. A <= N holds, and 64 x 1000 + 17 gives M back.
    auto* model = new QLabel(QLatin1String(kModelText), this);
    warnings = new QLabel(this);
    warnings->setObjectName(QStringLiteral("warnings"));
    warnings->setWordWrap(true);
    applied = new QLabel(this);
    applied->setObjectName(QStringLiteral("applied"));
    applied->setWordWrap(true);

    applyButton = new QPushButton(QStringLiteral("&Apply"), this);
    applyButton->setObjectName(QStringLiteral("apply"));
    // Enter applies the plan; while Apply is off (no plan to apply) it does nothing, as
    // QDialog presses no disabled default button.
    applyButton->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(applyButton);
    buttons->addWidget(close);

    auto* top = new QHBoxLayout;
    top->addWidget(inputs, 1);
    top->addWidget(results, 1);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(model);
    all->addWidget(warnings);
    all->addWidget(applied);
    all->addLayout(buttons);
    // Room for two lines of warnings, so the dialog does not jump as the user types.
    warnings->setMinimumHeight(fontMetrics().lineSpacing() * 3);
    warnings->setMinimumWidth(fontMetrics().averageCharWidth() * 70);

    // The panel's values to start from.
    referenceEdit->setText(panel->core().state().planReference);
    // An empty spacing beside a non-empty reference starts the dialog on the R choice. That is the
    // pair of texts CmApply hands over when R was used. With both empty, Spacing is chosen.
    spacingEdit->setText(panel->core().state().planSpacing);
    rCounterEdit->setText(panel->core().state().rText);
    (panel->core().state().planSpacing.isEmpty() && !panel->core().state().planReference.isEmpty()
         ? rChoice
         : spacingChoice)
        ->setChecked(true);
    // Each entry carries its ratio as item data, and readRequest reads the data, not the text:
    // "auto" carries 0, and "64/65" carries 64.
    ratioList->addItem(QStringLiteral("auto"), 0);
    const RatioTable& table = panel->core().ratioTable();
    for (int i = 0; i < table.count; ++i)
        ratioList->addItem(QStringLiteral("%1/%2").arg(table.ratio(i)).arg(table.ratio(i) + 1),
                           table.ratio(i));
    modeList->setCurrentIndex(panel->core().state().singleMode ? kModeSingle : kModeDual);

    // The signals are connected only after the fields have their starting values; earlier, each
    // setText above would run Replan on a half-filled dialog. The call at the end of the
    // constructor makes the first plan.
    for (QLineEdit* e : {referenceEdit, spacingEdit, rCounterEdit, targetEdit})
        connect(e, &QLineEdit::textChanged, this, &PlanDialog::Replan);
    // One connection covers both radio buttons, since checking either of them toggles
    // spacingChoice.
    connect(spacingChoice, &QRadioButton::toggled, this, &PlanDialog::Replan);
    connect(ratioList, &QComboBox::currentIndexChanged, this, &PlanDialog::Replan);
    connect(modeList, &QComboBox::currentIndexChanged, this, &PlanDialog::Replan);
    connect(applyButton, &QPushButton::clicked, this, &PlanDialog::CmApply);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // The target is the one text field with no starting value from the panel, so typing begins
    // there.
    targetEdit->setFocus();
    Replan();
}

// Reads all the fields in use before giving up, so problems can hold several lines at once. A
// result means that each text parsed and the board's limits raised no objection. It changes no
// widget, which leaves the display to Replan.
std::optional<PlanRequest> PlanDialog::readRequest(QStringList& problems) const {
    PlanRequest q;
    const std::optional<MicroHz> ref = readFrequency(referenceEdit, "Reference", problems);
    std::optional<MicroHz> spacing;
    std::optional<long long> r;
    if (spacingChoice->isChecked()) {
        spacing = readFrequency(spacingEdit, "Spacing", problems);
    } else {
        bool ok = false;
        r = rCounterEdit->text().trimmed().toLongLong(&ok, 0); // 0x.. and 0.. as on the panel
        // The range is tested on the long long, before the cast to int further down, so a huge
        // number is refused here and cannot wrap into a valid R.
        if (!ok || *r < kRMin || *r > kRMax) {
            problems << QStringLiteral("R: ") +
                            text(noRCounterText(rCounterEdit->text().toStdString())) +
                            QLatin1Char('.');
            r.reset();
        }
    }
    const std::optional<MicroHz> target = readFrequency(targetEdit, "Target", problems);
    // These test whether a value is there, not whether it is zero. Only the chosen one of spacing
    // and r can be set, so one of the two is enough.
    if (!ref || (!spacing && !r) || !target)
        return std::nullopt;
    q.reference = *ref;
    // The choice not in use goes into the request as 0: with R = 250 chosen, spacing is 0 and r is
    // 250.
    q.spacing = spacing.value_or(0);
    q.r = static_cast<int>(r.value_or(0));
    q.type = panel->core().state().prescalerType; // the type whose ratios the selector offers
    q.ratio = ratioList->currentData().toInt();
    q.mode = modeList->currentIndex() == kModeSingle ? Mode::Single : Mode::Dual;
    q.target = *target;
    // The board's limits from the settings file.
    if (const QString limits = panel->core().planLimits(q); !limits.isEmpty()) {
        // A broken limit counts as having no request at all, so Replan makes no plan, the results
        // show dashes and Apply goes off.
        problems << limits;
        return std::nullopt;
    }
    return q;
}

void PlanDialog::Replan() {
    // Only the field of the checked choice can be edited. The other keeps its text, so switching
    // back brings it up again.
    spacingEdit->setEnabled(spacingChoice->isChecked());
    rCounterEdit->setEnabled(!spacingChoice->isChecked());
    // The message describes a plan applied before this change, so it must not stay beside new
    // values.
    applied->clear();
    QStringList problems;
    const std::optional<PlanRequest> q = readRequest(problems);
    // The old plan is dropped before anything new is made. If the request fails, plan stays empty
    // and CmApply has nothing stale to put on the panel.
    plan.reset();
    if (q)
        plan = makePlan(*q);
    if (plan && !plan->reachable)
        problems << unreachableText(*plan);
    // error may be read here because reachable was tested first. A plan that misses the target by
    // some amount is only reported and can still be applied.
    if (plan && plan->reachable && *plan->error != 0)
        problems << text(missText(*plan)) + QLatin1Char('.');
    const bool panelSingle = panel->core().state().singleMode != 0;
    // Compares the request, not the plan, so the mode warning also appears when the target is
    // unreachable. It does not turn Apply off, because the user may change the panel's mode
    // afterwards, before sending.
    if (q && (q->mode == Mode::Single) != panelSingle)
        problems << QStringLiteral("The panel's pre-amp mode is %1, this plan is for %2 mode: set "
                                   "\"Single/Dual Pre-amps\" to a%3 entry before sending.")
                        .arg(panelSingle ? QStringLiteral("single") : QStringLiteral("dual"),
                             QLatin1String(modeName(q->mode)),
                             q->mode == Mode::Dual ? QStringLiteral(" Dual")
                                                   : QStringLiteral(" Single"));
    warnings->setText(problems.join(QLatin1Char('\n')));
    showPlan(plan ? &*plan : nullptr);
    applyButton->setEnabled(plan && plan->reachable);
}

// A null pointer sets every value to "-", which also wipes the numbers of the previous plan. With
// a plan, each value that is missing gets its own dash, so a partly filled plan can be shown too.
void PlanDialog::showPlan(const Plan* p) {
    auto number = [](const std::optional<int>& v) {
        return v ? QString::number(*v) : QStringLiteral("-");
    };
    auto freq = [](const std::optional<MicroHz>& v) {
        return v ? people(*v) : QStringLiteral("-");
    };
    rValue->setText(p ? number(p->r) : QStringLiteral("-"));
    nValue->setText(p ? number(p->n) : QStringLiteral("-"));
    aValue->setText(p ? number(p->a) : QStringLiteral("-"));
    // The stored P is the lower ratio of the pair: 64 is shown as "64/65".
    pValue->setText(p && p->p ? QStringLiteral("%1/%2").arg(*p->p).arg(*p->p + 1)
                              : QStringLiteral("-"));
    pfdValue->setText(p ? freq(p->pfd) : QStringLiteral("-"));
    reachedValue->setText(p ? freq(p->reached) : QStringLiteral("-"));
    errorValue->setText(p && p->error ? text(errorText(*p)) : QStringLiteral("-"));
}

void PlanDialog::CmApply() {
    // CmApply is public and can be called without the button, so it repeats the test that enables
    // Apply. The code below reads r, n and p without checking them and relies on a reachable plan
    // having all three.
    if (!plan || !plan->reachable)
        return;
    const Plan& p = *plan;
    // The reference and spacing go over as typed, less outer blanks, not as reformatted values. An
    // empty spacing says that the plan was made from R.
    panel->ApplyPlan(p, referenceEdit->text().trimmed(),
                     spacingChoice->isChecked() ? spacingEdit->text().trimmed() : QString());

    // A has its own fragment, comma included, so a plan without A leaves no gap: "R 250, N 1000, A
    // 17, ratio 64/65" becomes "R 250, N 1000, ratio 64/65".
    QString said = QStringLiteral("Applied: R %1, N %2%3, ratio %4/%5. Send them with \"Send\".")
                       .arg(*p.r)
                       .arg(*p.n)
                       .arg(p.a ? QStringLiteral(", A %1").arg(*p.a) : QString())
                       .arg(*p.p)
                       .arg(*p.p + 1);
    // The warnings above the buttons already say when the panel's pre-amp mode differs.
    applied->setText(said);
}
