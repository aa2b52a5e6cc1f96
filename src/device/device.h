// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/port_output.h"
#include "device/tport.h"
#include "device/transfer_record.h"
#include "device/waveform.h"

#include <cstdint>
#include <memory>

// The device state behind the front panel and the one road every transfer takes.
class Device {
public:
    explicit Device(std::unique_ptr<PortOutput> out = makePortOutput(), bool byAddress = true);

    Tport port;
    Waveform waveform;
    uint32_t prescalerBits = 0;
    // When set, every transfer is copied into it, tagged with `origin`.
    TransferRecord* record = nullptr;
    TransferOrigin origin;

    // Rebuilds the Waveform, then writes it unless portAddress is 0, where the port is handed
    // back to the system instead. A bit count outside
    // 0..Waveform::kMaxBits is refused without touching the Waveform or the port.
    PortResult Send(uint32_t value, int bitCount);
    // byAddress: the output is found by portAddress, so that address 0 writes nothing (the
    // parallel port and the capture file; AdapterDescriptor::usesAddress). The USB and GPIO
    // adapters are written whatever the address.
    void setOutput(std::unique_ptr<PortOutput> out, bool byAddress = true);
    // Hands the port back to the system while portAddress is 0.
    void releaseIfIdle();
    // The port's self-test: opens it as the next transfer would, writing nothing.
    PortResult prepare();
    // The lock-detect line as the output reads it now; never during a transfer, as transfers
    // run to completion.
    LockReading readLock();
    // The simulated chip the transfers go to, if they go to one.
    chip::ChipModel* simulatedChip() const { return output ? output->simulatedChip() : nullptr; }

private:
    // Send without the record; with a record, startNs is set to when the writes began.
    PortResult transfer(uint32_t value, int bitCount, int64_t& startNs);
    bool writesToPort() const;

    std::unique_ptr<PortOutput> output;
    bool outputByAddress = true;
};

// Tags the transfers made while it lives with where they came from.
class TransferOriginScope {
public:
    TransferOriginScope(Device& d, TransferOrigin o) : device(d), saved(d.origin) { d.origin = o; }
    ~TransferOriginScope() { device.origin = saved; }
    TransferOriginScope(const TransferOriginScope&) = delete;
    TransferOriginScope& operator=(const TransferOriginScope&) = delete;

private:
    Device& device;
    TransferOrigin saved;
};
