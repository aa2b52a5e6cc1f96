// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Frequency plan" dialog: reference, spacing (or R), target, ratio and pre-amp mode in;
// the counters, the frequency reached, the error and every warning out, as the user types.
// Apply puts R, N, A and the ratio on the panel.

#include "panel/plan_words.h"
#include "plan/planner.h"

#include <QDialog>

#include <optional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class Tiw;

class PlanDialog : public QDialog {
    Q_OBJECT
public:
    explicit PlanDialog(Tiw* panel);

    // Plans again from what the dialog holds; runs on every edit.
    void Replan();
    // Puts the plan on the panel; only possible while the plan is reachable.
    void CmApply();

    const std::optional<plan::Plan>& currentPlan() const { return plan; }

    QLineEdit* referenceEdit = nullptr;
    QRadioButton* spacingChoice = nullptr;
    QLineEdit* spacingEdit = nullptr;
    QRadioButton* rChoice = nullptr;
    QLineEdit* rCounterEdit = nullptr;
    QLineEdit* targetEdit = nullptr;
    QComboBox* ratioList = nullptr; // "auto", then the current type's ratios
    QComboBox* modeList = nullptr;  // dual, single
    QLabel* rValue = nullptr;
    QLabel* nValue = nullptr;
    QLabel* aValue = nullptr;
    QLabel* pValue = nullptr;
    QLabel* pfdValue = nullptr;
    QLabel* reachedValue = nullptr;
    QLabel* errorValue = nullptr;
    QLabel* warnings = nullptr; // every warning in words, one a line
    QLabel* applied = nullptr;  // what Apply did
    QPushButton* applyButton = nullptr;

private:
    std::optional<plan::PlanRequest> readRequest(QStringList& problems) const;
    void showPlan(const plan::Plan* p);

    Tiw* panel;
    std::optional<plan::Plan> plan;
};
