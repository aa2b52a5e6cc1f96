// SPDX-License-Identifier: GPL-3.0-or-later
// The Tools menu's chip window.

#include "app/chip_window.h"
#include "app/tiw.h"

namespace {
constexpr int kGapToPanel = 16;
}

void Tiw::CmChip() {
    // One window at a time: a second pick brings the open one forward.
    if (!chipWindow) {
        chipWindow = new ChipWindow(panel, this);
        const QRect frame = window()->frameGeometry();
        chipWindow->move(frame.left(), frame.bottom() + 1 + kGapToPanel);
    }
    chipWindow->show();
    chipWindow->raise();
    chipWindow->activateWindow();
}
