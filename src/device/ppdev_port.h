// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/device_constants.h"
#include "device/port_output.h"
#include "device/system_io.h"

#include <cstdint>
#include <string>

// Writes through the kernel's ppdev driver (/dev/parportN), which a user in group lp may use
// without root. The device whose base address matches is opened and claimed once and kept so
// while the address stays the same.
class PpdevPort : public PortOutput {
public:
    // `io` must outlive the port; `procRoot` and `devDir` stand in for /proc and /dev.
    explicit PpdevPort(SystemIo& io = systemIo(), std::string procRoot = kProcRoot,
                       std::string devDir = kDevDir);
    ~PpdevPort() override;
    PpdevPort(const PpdevPort&) = delete;
    PpdevPort& operator=(const PpdevPort&) = delete;

    PortResult write(uint16_t address, const uint16_t* samples, int count) override;
    PortResult prepare(uint16_t address) override;

    // N of the parportN whose base address is `address`, the lowest if several; -1 for none.
    int findPort(uint16_t address) const;
    // True when a ppdev device is open at, or the kernel lists one for, `address`.
    bool serves(uint16_t address) const;
    // The status register (its five inputs) with PPRSTATUS, claiming the port when no transfer
    // has yet; >= 0 the byte, else a failure in *why.
    int readStatus(uint16_t address, std::string* why);
    // Releases and closes the device, if one is open.
    void release() override;
    // The name of the device that holds parportN now ("none" when free), empty if unknown.
    std::string activeDevice(int number) const;

private:
    PortResult openAt(uint16_t address);

    SystemIo& io;
    std::string procRoot;
    std::string devDir;
    std::string devicePath;
    int fd = -1;
    uint16_t openAddress = 0;
};
