// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's "&Send" and "Send &All": the controls' values go to the core, which runs the
// sequence; the window only tells the user what went wrong.

#include "app/app_ids.h"
#include "app/tiw.h"
#include "controls/panel_controls.h"

#include <QMessageBox>

using namespace app;

namespace {

void report(Tiw& w, const QString& text) {
    if (!text.isEmpty())
        QMessageBox::warning(&w, QString::fromLatin1(kFrameTitle), text);
}

SendChoice checkedBoxes(const PanelControls& c) {
    SendChoice choice;
    choice.prescaler = c.prescalerCheck->GetCheck() != 0;
    choice.status = c.statusCheck->GetCheck() != 0;
    choice.n = c.nCounterCheck->GetCheck() != 0;
    choice.r = c.rCounterCheck->GetCheck() != 0;
    return choice;
}

} // namespace

PortResult Tiw::Send(unsigned long value, int bitCount) {
    return panel.device().Send(static_cast<uint32_t>(value), bitCount);
}

void Tiw::CmSend() {
    TakeControls();
    // No box is shown before the sequence ends, so nothing interrupts it half done.
    report(*this, panel.send(checkedBoxes(ctl), sendAll != 0).message());
}

void Tiw::CmSendAll() {
    sendAll = 1;
    TakeControls();
    const QString text = panel.send(checkedBoxes(ctl), true).message();
    // The flag covers the transfers only, not the box that may follow them.
    sendAll = 0;
    report(*this, text);
}

void Tiw::Statussel() {
    panel.setLongStatus(ctl.statusSelect->Getsol() != 0);
}

void Tiw::SingleDual() {
    TakeControls();
    panel.readPreamps();
}
