// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tid.h"

#include "app/app_ids.h"
#include "app/dialog_look.h"
#include "device/line_role.h"
#include "settings/number_text.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {
constexpr int kAddressTextMax = 15;
constexpr long long kAddressMax = 0xFFFF;
} // namespace

// Zero gets no prefix, as with printf's "%#x"; 888 becomes "0x378".
QString formatPortAddress(uint16_t address) {
    return address ? QStringLiteral("0x") + QString::number(address, 16) : QStringLiteral("0");
}

// Only the pointer is kept, so the Tport must outlive the dialog.
Tid::Tid(QWidget* parent, Tport* data) : QDialog(parent), portData(data) {
    const DialogUnits du(dialogFont());
    setupDialogFrame(this, du, QStringLiteral("Interface"), 186, 155);

    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setGeometry(du.rect(117, 12, 50, 14));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setGeometry(du.rect(117, 33, 50, 14));

    addressEdit = new QLineEdit(this);
    addressEdit->setObjectName(QStringLiteral("address"));
    addressEdit->setGeometry(du.rect(35, 11, 60, 11));
    // Only this much is read, so the field takes no more.
    addressEdit->setMaxLength(kAddressTextMax);
    auto* addressLabel = new QLabel(QStringLiteral("Address"), this);
    addressLabel->setGeometry(du.rect(4, 13, 28, 9));

    for (int i = 0; i < kLineCount; ++i) {
        auto* label = new QLabel(QStringLiteral("D%1").arg(i), this);
        label->setGeometry(du.rect(10, 30 + 15 * i, 19, 8));
        roleList[i] = new QComboBox(this);
        roleList[i]->setObjectName(QStringLiteral("D%1").arg(i));
        // A one-row selector; its height follows the font so the names stay readable.
        const QRect r = du.rect(35, 30 + 15 * i, 60, 9);
        // Moves the box up 2 pixels and makes it 4 taller, but never under 16: a height of 14
        // gives 18, while 10 gives 16.
        roleList[i]->setGeometry(r.x(), r.y() - 2, r.width(), std::max(r.height() + 4, 16));
        label->setBuddy(roleList[i]);
    }
    connect(ok, &QPushButton::clicked, this, &Tid::CmOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    SetupWindow();
}

// Names are added in code order, so a list index is the role code itself; CmOk relies on that when
// it casts the index back. A second call would add every name again.
void Tid::SetupWindow() {
    for (int i = 0; i < kLineCount; ++i) {
        for (int code = 0; code < kLineRoleCount; ++code)
            roleList[i]->addItem(QString::fromLatin1(lineRoleName(static_cast<uint16_t>(code))));
        // A code beyond the names leaves the line unassigned: shown blank, kept on OK
        // unless a role is picked.
        const uint16_t role = portData->lineRole[i];
        roleList[i]->setCurrentIndex(role < kLineRoleCount ? role : -1);
    }
    addressEdit->setText(formatPortAddress(portData->portAddress));
}

// The address is checked before anything is written, so a refused value such as 65536 leaves both
// address and roles untouched and the dialog open.
void Tid::CmOk() {
    const std::optional<long long> v = scanInteger(addressEdit->text(), kAddressTextMax);
    if (v && (*v < 0 || *v > kAddressMax)) {
        QMessageBox::warning(this, QStringLiteral("Interface"),
                             QStringLiteral("The port address must lie between 0 and 0xffff "
                                            "(0 turns port output off)."));
        addressEdit->setFocus();
        return;
    }
    // Text without a number keeps the previous address.
    if (v)
        portData->portAddress = static_cast<uint16_t>(*v);
    // An index of -1 means nothing is picked, and that line's stored code is left alone.
    for (int i = 0; i < kLineCount; ++i)
        if (const int role = roleList[i]->currentIndex(); role >= 0)
            portData->lineRole[i] = static_cast<uint16_t>(role);
    accept();
}
