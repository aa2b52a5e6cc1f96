// SPDX-License-Identifier: GPL-3.0-or-later
// The Tools menu's sweep dialog; the sweep itself is the panel core's.

#include "app/sweep_dialog.h"
#include "app/tiw.h"

void Tiw::CmSweep() {
    // One dialog at a time, kept with its list while hidden; a second pick brings it forward.
    auto* dialog = findChild<SweepDialog*>(QString(), Qt::FindDirectChildrenOnly);
    if (!dialog)
        dialog = new SweepDialog(this, [this] { TakeControls(); });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}
