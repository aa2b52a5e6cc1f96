// The Tools menu's transfer view.

#include "app/tiw.h"
#include "app/transfer_window.h"

#include <QScreen>

#include <algorithm>

namespace {

constexpr int kGapToPanel = 16;
constexpr int kNarrowestBeside = 600; // a view narrower than this opens over the panel instead

// Beside the panel's frame, on the frame's screen, where there is room.
void placeBeside(QWidget* view, const QWidget* frame) {
    const QScreen* screen = frame->screen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QRect f = frame->frameGeometry();
    const int left = f.right() + 1 + kGapToPanel;
    const int width = std::min(view->width(), room.right() + 1 - left);
    if (width >= kNarrowestBeside) {
        view->resize(width, std::min(view->height(), room.height()));
        view->move(left, std::clamp(f.top(), room.top(), room.bottom() - view->height()));
    }
}

} // namespace

void Tiw::CmTransfers() {
    // One window at a time: a second pick brings the open one forward.
    if (!transferWindow) {
        transferWindow = new TransferWindow(&transfers, this);
        placeBeside(transferWindow, window());
    }
    transferWindow->show();
    transferWindow->raise();
    transferWindow->activateWindow();
}
