// SPDX-License-Identifier: GPL-3.0-or-later
// Properties -> Adapter: which adapter carries the transfers.

#include "app/adapter_dialog.h"
#include "app/tiw.h"
#include "app/transfer_window.h"
#include "device/adapter_descriptor.h"

void Tiw::UseAdapter(const AdapterConfig& chosen) {
    panel.useAdapter(chosen);
    // The view's ruler goes by the new adapter's write rate.
    if (transferWindow)
        transferWindow->setSampleClock(sampleClockFor(panel.state().adapter));
}

void Tiw::CmAdapter() {
    // Scanning opens each device briefly; it takes a few milliseconds, not a transfer's worth.
    const std::vector<AdapterDevice> ftdi = adapterDescriptor(AdapterKind::Ftdi).scan();
    const std::vector<AdapterDevice> chips = adapterDescriptor(AdapterKind::Gpio).scan();

    AdapterConfig chosen = panel.state().adapter;
    AdapterDialog dlg(this, &chosen, panel.device().port, ftdi, chips);
    if (dlg.exec() == QDialog::Accepted)
        UseAdapter(chosen);
}
