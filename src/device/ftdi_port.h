#pragma once

#include "device/adapter_config.h"
#include "device/ftdi_io.h"
#include "device/port_output.h"

#include <cstdint>
#include <string>

// Writes each transfer's samples unchanged to the eight ADBUS pins of an FTDI chip in bit-bang
// mode: bit i of a sample is ADBUSi, wired to the chip's line Di. One write per transfer. The
// adapter is opened at the first transfer and kept open; after a failure it is closed, and the
// next transfer opens it afresh (an adapter plugged in again works without a restart).
class FtdiPort : public PortOutput {
public:
    // `io` must outlive the port.
    FtdiPort(FtdiIo& io, std::string device, uint32_t rate = kDefaultFtdiRate,
             FtdiMode mode = FtdiMode::Async);
    ~FtdiPort() override;
    FtdiPort(const FtdiPort&) = delete;
    FtdiPort& operator=(const FtdiPort&) = delete;

    PortResult write(uint16_t address, const uint16_t* samples, int count) override;

    bool isOpen() const { return open; }
    // Leaves bit-bang mode (the pins float again) and closes the device, if it is open.
    void release();

private:
    PortResult openAdapter();
    PortResult failure(const std::string& reason, const std::string& fix) const;
    PortResult failure(int err) const;
    PortResult lost(int err);

    FtdiIo& io;
    std::string deviceText;
    uint32_t rate;
    FtdiMode mode;
    bool open = false;
    int pendingSamples = 0; // of the last write, maybe still on their way out
    std::string openName;   // "0403:6001 serial A10K3XYZ", as messages name the open device
};

// Adapters of the known chips that are plugged in, for the dialog's list.
std::vector<FtdiDeviceInfo> listFtdiAdapters(FtdiIo& io);
