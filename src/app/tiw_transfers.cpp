// The Tools menu's transfer view.

#include "app/tiw.h"
#include "app/transfer_window.h"

void Tiw::CmTransfers() {
    // One window at a time: a second pick brings the open one forward.
    if (!transferWindow)
        transferWindow = new TransferWindow(&transfers, this);
    transferWindow->show();
    transferWindow->raise();
    transferWindow->activateWindow();
}
