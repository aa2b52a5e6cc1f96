// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/direct_io_port.h"
#include "device/ppdev_port.h"

// The machine's real port: ppdev where a /dev/parport device serves the address, direct I/O
// only where none does.
class SystemPort : public PortOutput {
public:
    explicit SystemPort(SystemIo& io = systemIo(), std::string procRoot = kProcRoot,
                        std::string devDir = kDevDir);

    PortResult write(uint16_t address, const uint16_t* samples, int count) override;
    PortResult prepare(uint16_t address) override;
    void release() override;
    // The lock line: bit of the status register (kStatusInputs) and its polarity;
    // kNoLockLine for none.
    void setLockLine(int bit, bool activeLow);
    LockReading readLock(uint16_t address) override;

private:
    enum class Route { None, Ppdev, Direct };

    PpdevPort ppdev;
    DirectIoPort direct;
    Route route = Route::None; // the back-end that last succeeded at routeAddress
    uint16_t routeAddress = 0;
    int lockBit = kNoLockLine;
    bool lockActiveLow = false;
};
