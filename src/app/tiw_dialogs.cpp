// The Properties menu's dialogs.

#include "app/tid.h"
#include "app/tin.h"
#include "app/tiw.h"
#include "app/tps.h"
#include "controls/panel_controls.h"

namespace {
constexpr int kRatioAfterTypeChange = 128; // both prescaler types offer it
}

void Tiw::CmInterface() {
    Tid dlg(this, &device.port);
    dlg.exec();
    device.releaseIfIdle(); // address 0: a printer daemon may have the port meanwhile
}

void Tiw::CmPrescaler() {
    Tps dlg(this, &prescalerType);
    if (dlg.exec() == QDialog::Accepted) {
        ratioSelect->SetType(prescalerType);
        ratioSelect->SetRatio(kRatioAfterTypeChange);
    }
}

void Tiw::Info() {
    Tin dlg(this);
    dlg.exec();
}
