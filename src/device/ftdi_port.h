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
    // lockLine: the pin (0..7) that brings the lock-detect line back, an input in the bit-bang
    // direction mask; kNoLockLine for none.
    FtdiPort(FtdiIo& io, std::string device, uint32_t rate = kDefaultFtdiRate,
             FtdiMode mode = FtdiMode::Async, int lockLine = kNoLockLine,
             bool lockActiveLow = false);
    ~FtdiPort() override;
    FtdiPort(const FtdiPort&) = delete;
    FtdiPort& operator=(const FtdiPort&) = delete;

    PortResult write(uint16_t address, const uint16_t* samples, int count) override;

    // The lock line's pin with ftdi_read_pins, between transfers; unknown until the adapter has
    // been opened by a transfer (opening drives the pins).
    LockReading readLock(uint16_t address) override;

    bool isOpen() const { return open; }
    // Leaves bit-bang mode (the pins float again) and closes the device, if it is open.
    void release();

private:
    PortResult openAdapter();
    PortResult failure(const std::string& reason, const std::string& fix) const;
    PortResult failure(int err) const;
    PortResult lost(int err);
    uint8_t directionMask() const; // every pin an output but the lock line

    FtdiIo& io;
    std::string deviceText;
    uint32_t rate;
    FtdiMode mode;
    int lockLine;
    bool lockActiveLow;
    bool open = false;
    int pendingSamples = 0; // of the last write, maybe still on their way out
    std::string openName;   // "0403:6001 serial A10K3XYZ", as messages name the open device
};

// Adapters of the known chips that are plugged in, for the dialog's list.
std::vector<FtdiDeviceInfo> listFtdiAdapters(FtdiIo& io);
