// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/adapter_config.h"
#include "device/gpio_io.h"
#include "device/port_output.h"

#include <cstdint>
#include <string>

// Drives data lines D0..D7 on lines of a GPIO chip: one set-values call per sample, for the
// lines of the data lines that have an offset. Unpaced, the samples follow each other as fast
// as the chip takes them; with a rate, each sample of a transfer follows the one before by at
// least a period. The chip is opened and the lines requested as outputs (under
// kAdapterConsumer) at the first transfer and held until the port is destroyed, which is when
// the adapter changes or the program ends. After a failure everything is released and the
// next transfer opens the chip again.
class GpioPort : public PortOutput {
public:
    // `io` must outlive the port. `chip`: a name ("gpiochip0", "/dev/gpiochip0") or a label.
    // lockOffset: the chip's line that brings the lock-detect line back, requested as an input
    // beside the outputs; kNoLockLine for none. writesPerSecond: kUnpacedGpio, or the most
    // samples a second (the adapter's check keeps it to kMinGpioRate..kMaxGpioRate).
    GpioPort(GpioIo& io, std::string chip, const int (&offsets)[kLineCount],
             int lockOffset = kNoLockLine, bool lockActiveLow = false,
             uint32_t writesPerSecond = kUnpacedGpio);
    ~GpioPort() override;
    GpioPort(const GpioPort&) = delete;
    GpioPort& operator=(const GpioPort&) = delete;

    PortResult write(uint16_t address, const uint16_t* samples, int count) override;
    // Requesting the lines would drive them, so only looks for the chip until it is open.
    PortResult prepare(uint16_t address) override;

    // The lock line, between transfers; unknown until a transfer has opened the chip.
    LockReading readLock(uint16_t address) override;

    bool isOpen() const { return open; }
    void release();

private:
    PortResult openChip(uint16_t firstSample);
    PortResult failure(const std::string& reason, const std::string& fix) const;
    PortResult failure(int err) const;
    int64_t waitUntil(int64_t deadline);

    GpioIo& io;
    std::string chipText;
    int offsets[kLineCount];
    int lockOffset;
    bool lockActiveLow;
    uint32_t rate;
    int64_t quickestWrite = -1;    // nanoseconds, the quickest set-values call so far
    int dataLine[kLineCount] = {}; // the data line of each requested line, in request order
    int lineCount = 0;
    bool open = false;
    std::string openName; // the chip's name once open, as messages name it
};
