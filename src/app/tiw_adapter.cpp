// Properties -> Adapter: which adapter carries the transfers.

#include "app/adapter_dialog.h"
#include "app/tiw.h"
#include "device/ftdi_port.h"
#include "device/gpio_io.h"

void Tiw::UseAdapter(const AdapterConfig& chosen) {
    panel.useAdapter(chosen);
}

void Tiw::CmAdapter() {
    // Listing opens each device briefly; it takes a few milliseconds, not a transfer's worth.
    std::vector<FtdiDeviceInfo> ftdi;
    if (const std::unique_ptr<FtdiIo> io = makeLibFtdiIo())
        ftdi = listFtdiAdapters(*io);
    std::vector<GpioChipInfo> chips;
    if (const std::unique_ptr<GpioIo> io = makeLibGpiodIo())
        chips = io->chips();

    AdapterConfig chosen = panel.state().adapter;
    AdapterDialog dlg(this, &chosen, panel.device().port.portAddress, ftdi, chips);
    if (dlg.exec() == QDialog::Accepted)
        UseAdapter(chosen);
}
