// SPDX-License-Identifier: GPL-3.0-or-later
// The Tools menu's transfer view.

#include "app/tiw.h"
#include "app/transfer_window.h"

#include <QScreen>

#include <algorithm>

namespace {

constexpr int kGapToPanel = 16;
constexpr int kNarrowestBeside = 600; // a view narrower than this opens over the panel instead

// Beside the panel's frame, on the frame's screen, where there is room; never larger than the
// screen. The view's frame is not known before it shows: it gets the panel's.
void placeBeside(QWidget* view, const QWidget* frame) {
    const QScreen* screen = frame->screen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QRect f = frame->frameGeometry();
    const QSize decor = f.size() - frame->size();
    const int roomWidth = room.width() - decor.width();
    const int roomHeight = room.height() - decor.height();
    view->resize(std::min(view->width(), roomWidth), std::min(view->height(), roomHeight));
    const int left = f.right() + 1 + kGapToPanel;
    const int width = std::min(view->width(), room.right() + 1 - left - decor.width());
    if (width >= kNarrowestBeside) {
        view->resize(width, view->height());
        view->move(left, std::clamp(f.top(), room.top(),
                                    room.bottom() + 1 - view->height() - decor.height()));
    } else {
        // Over the panel, inside the screen.
        view->move(
            std::clamp(view->x(), room.left(), room.right() + 1 - view->width() - decor.width()),
            std::clamp(view->y(), room.top(), room.bottom() + 1 - view->height() - decor.height()));
    }
}

} // namespace

void Tiw::CmTransfers() {
    // One window at a time: a second pick brings the open one forward.
    if (!transferWindow) {
        transferWindow = new TransferWindow(&transfers, this);
        placeBeside(transferWindow, window());
    }
    // The adapter may have changed since: the ruler takes its write rate each time.
    transferWindow->setSampleClock(sampleClockFor(panel.state().adapter));
    transferWindow->show();
    transferWindow->raise();
    transferWindow->activateWindow();
}
