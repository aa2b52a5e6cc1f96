// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tps.h"

#include "app/dialog_look.h"

#include <QPushButton>
#include <QRadioButton>

// Offers two prescaler types as a pair of exclusive radio buttons. SetupWindow reads the caller's
// number through typeData and CmOk alone writes it back, so Cancel leaves it as it was. The number
// must outlive the dialog.
Tps::Tps(QWidget* parent, uint16_t* type) : QDialog(parent), typeData(type) {
    const DialogUnits du(dialogFont());
    setupDialogFrame(this, du, QStringLiteral("Prescaler"), 138, 80);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(du.rect(10, 57, 50, 14));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setGeometry(du.rect(76, 57, 50, 14));
    firstTypeButton = new QRadioButton(QStringLiteral("QD5501"), this);
    firstTypeButton->setGeometry(du.rect(35, 10, 50, 12));
    secondTypeButton = new QRadioButton(QStringLiteral("QD5502"), this);
    secondTypeButton->setGeometry(du.rect(35, 30, 50, 12));

    // The pair is one stop for Tab, at the chosen type; the arrow keys move within it.
    for (QRadioButton* b : {firstTypeButton, secondTypeButton})
        connect(b, &QRadioButton::toggled, this, &Tps::FixTypeFocus);
    connect(ok, &QPushButton::clicked, this, &Tps::CmOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    SetupWindow();
}

void Tps::SetupWindow() {
    // 1 picks the first type and any other number, 0 included, the second, so one button is
    // checked whatever the caller passes.
    const bool first = *typeData == 1;
    firstTypeButton->setChecked(first);
    secondTypeButton->setChecked(!first);
    FixTypeFocus();
}

void Tps::FixTypeFocus() {
    for (QRadioButton* b : {firstTypeButton, secondTypeButton})
        b->setFocusPolicy(b->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

void Tps::CmOk() {
    *typeData = firstTypeButton->isChecked() ? 1 : 2;
    // The number is stored before this, so the caller finds it in place once the dialog has
    // closed.
    accept();
}
