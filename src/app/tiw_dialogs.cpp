// SPDX-License-Identifier: GPL-3.0-or-later
// The Properties menu's dialogs: they edit a copy, and the core takes it on OK.

#include "app/tid.h"
#include "app/tin.h"
#include "app/tiw.h"
#include "app/tps.h"

namespace {
constexpr int kRatioAfterTypeChange = 128; // both prescaler types offer it
}

void Tiw::CmInterface() {
    Tport port = panel.device().port;
    Tid dlg(this, &port);
    dlg.exec();
    // The dialog writes its record only on OK; an unchanged record changes nothing.
    panel.setInterface(port);
}

void Tiw::CmPrescaler() {
    uint16_t type = panel.state().prescalerType;
    Tps dlg(this, &type);
    if (dlg.exec() == QDialog::Accepted) {
        TakeControls();
        panel.setPrescalerType(type, kRatioAfterTypeChange);
    }
}

void Tiw::Info() {
    Tin dlg(this);
    dlg.exec();
}
