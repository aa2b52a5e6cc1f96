// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/lock_line.h"

#include <cstdint>
#include <memory>
#include <string>

struct AdapterConfig;
namespace chip {
class ChipModel;
}

// Outcome of one transfer. On failure the message names the address, the device, the reason
// and what the user can do about it; it is shown to the user, never printed here.
struct PortResult {
    bool ok = true;
    std::string message;
};

// One way of getting bytes onto the port's data register.
class PortOutput {
public:
    virtual ~PortOutput() = default;
    // Writes the low byte of each of the `count` samples, in order; `address` is the Interface
    // dialog's port address, which only the parallel port goes by (AdapterDescriptor).
    virtual PortResult write(uint16_t address, const uint16_t* samples, int count) = 0;
    // Gives the port back to the system (the panel's address is 0); the next write takes it
    // again.
    virtual void release() {}
    // A self-test: opens or claims the back-end as the next transfer would, writing nothing;
    // the failure that transfer would meet. Back-ends whose opening drives their pins look for
    // the device instead. An output with nothing to open passes.
    virtual PortResult prepare(uint16_t address) {
        (void)address;
        return {};
    }
    // Reads the lock-detect line between transfers; unknown with the reason when this output
    // has none or it cannot be read (the adapter unplugged, the port taken).
    virtual LockReading readLock(uint16_t address) {
        (void)address;
        return {LockState::Unknown, "this adapter has no lock line"};
    }
    // The simulated chip behind this output, if it is one.
    virtual chip::ChipModel* simulatedChip() { return nullptr; }
};

// The capture file when $QUORAX_PORT_CAPTURE is set and non-empty, else the system's port
// (ppdev, falling back to direct I/O where no ppdev device serves the address).
std::unique_ptr<PortOutput> makePortOutput();
// The capture file as above when $QUORAX_PORT_CAPTURE is set, else the adapter chosen: the
// system's port, an FTDI chip or a GPIO chip over the real libraries. Nothing is opened
// until the first transfer.
std::unique_ptr<PortOutput> makePortOutput(const AdapterConfig& adapter);
