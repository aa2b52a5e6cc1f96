// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Prescaler dialog: QD5501 or QD5502.

#include <QDialog>

#include <cstdint>

class QRadioButton;

class Tps : public QDialog {
    Q_OBJECT
public:
    Tps(QWidget* parent, uint16_t* type);

    void SetupWindow();
    void CmOk();

    QRadioButton* firstTypeButton = nullptr;
    QRadioButton* secondTypeButton = nullptr;

private:
    // Tab stops at the checked type button only.
    void FixTypeFocus();

    uint16_t* typeData;
};
