// SPDX-License-Identifier: GPL-3.0-or-later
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
// An asynchronous write returns once the chip's buffer holds the samples; the port keeps track
// of when the chip will have clocked out all it holds, and waits for that before it leaves
// bit-bang mode.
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
    // Opening would set the pins' directions, so only looks for the adapter until it is open.
    PortResult prepare(uint16_t address) override;

    // The lock line's pin with ftdi_read_pins, between transfers; unknown until the adapter has
    // been opened by a transfer (opening drives the pins).
    LockReading readLock(uint16_t address) override;

    bool isOpen() const { return open; }
    // Waits until every sample written is out on the pins, then leaves bit-bang mode (the pins
    // float again) and closes the device, if it is open.
    void release();

private:
    PortResult openAdapter();
    PortResult failure(const std::string& reason, const std::string& fix) const;
    PortResult failure(int err) const;
    PortResult lost(int err);
    void queued(int count);
    int64_t timeFor(uint64_t samples) const;
    uint8_t directionMask() const; // every pin an output but the lock line

    FtdiIo& io;
    std::string deviceText;
    uint32_t rate;
    FtdiMode mode;
    int lockLine;
    bool lockActiveLow;
    bool open = false;
    // Since the chip was last idle: when it held its first sample and how many it has been
    // given. It is idle again from busySince + timeFor(queuedSamples) on.
    int64_t busySince = 0;
    uint64_t queuedSamples = 0;
    std::string openName; // "0403:6001 serial A10K3XYZ", as messages name the open device
};

// Adapters of the known chips that are plugged in, for the dialog's list.
std::vector<FtdiDeviceInfo> listFtdiAdapters(FtdiIo& io);
// How the dialog's list names one: "FT232R USB UART, serial A10K3XYZ (0403:6001)", with what
// of the name and serial number could be read.
std::string ftdiAdapterLabel(const FtdiDeviceInfo& device);
