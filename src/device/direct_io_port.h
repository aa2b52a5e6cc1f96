// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/device_constants.h"
#include "device/port_output.h"
#include "device/system_io.h"

#include <cstdint>
#include <string>

// Writes with ioperm and outb, the fallback where no ppdev device serves the address. It only
// ever writes to an address that the kernel lists as a parallel-port region in /proc/ioports,
// so a wrong address in a settings file cannot reach another device of the machine.
class DirectIoPort : public PortOutput {
public:
    // `io` must outlive the port; `procRoot` stands in for /proc.
    explicit DirectIoPort(SystemIo& io = systemIo(), std::string procRoot = kProcRoot);
    ~DirectIoPort() override;
    DirectIoPort(const DirectIoPort&) = delete;
    DirectIoPort& operator=(const DirectIoPort&) = delete;

    PortResult write(uint16_t address, const uint16_t* samples, int count) override;
    PortResult prepare(uint16_t address) override;

    // True when `address` is a parallel port's data register: the lowest start of the regions
    // /proc/ioports lists for one parportN (the others hold its status, control, EPP and ECP
    // registers, which the kernel's driver programs).
    bool listedAsParallelPort(uint16_t address) const;
    // The status register at base + 1, read only when the kernel lists it inside the port's
    // region; >= 0 the byte, else a failure in *why.
    int readStatus(uint16_t address, std::string* why);
    // Gives up the port permission, if held.
    void release() override;

private:
    SystemIo& io;
    std::string procRoot;
    bool granted = false;
    uint16_t statusGranted = 0; // base + 1 while its permission is held
    uint16_t grantedAddress = 0;
};
