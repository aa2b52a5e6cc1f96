// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/device.h"

#include "device/port_error.h"

#include <string>
#include <utility>

// Each transfer is laid out as a waveform from the port settings, then handed to the current
// output, or that output is released when address 0 switches it off. Send wraps transfer and,
// while a record is set, also stores refused and failed attempts. One predicate, writesToPort,
// decides for transfer, Send and prepare alike whether the output is used.
Device::Device(std::unique_ptr<PortOutput> out, bool byAddress)
    : output(std::move(out)), outputByAddress(byAddress) {}

void Device::setOutput(std::unique_ptr<PortOutput> out, bool byAddress) {
    output = std::move(out);
    outputByAddress = byAddress;
}

LockReading Device::readLock() {
    if (!output)
        return {LockState::Unknown, "no port output is set up"};
    return output->readLock(port.portAddress);
}

void Device::releaseIfIdle() {
    if (port.portAddress == 0 && output)
        output->release();
}

PortResult Device::transfer(uint32_t value, int bitCount, int64_t& startNs) {
    if (bitCount < 0 || bitCount > Waveform::kMaxBits)
        return {false, "Cannot send a transfer of " + std::to_string(bitCount) +
                           " bits: one transfer carries 0 to " +
                           std::to_string(Waveform::kMaxBits) + " bits."};
    // Build runs before the output is looked at, so the waveform matches the request even when
    // nothing is written.
    const int count = waveform.Build(value, bitCount, port, prescalerBits);
    // Taken after Build, so layout time is not counted; a refused bit count returns earlier and
    // leaves startNs at 0.
    if (record)
        startNs = transferClockNs(); // the writes begin now
    if (!output)
        return port.portAddress == 0 ? PortResult{}
                                     : portFailure(port.portAddress, "", "no port output is set up",
                                                   "Restart the program.");
    if (!writesToPort()) {
        releaseIfIdle();
        return {};
    }
    return output->write(port.portAddress, waveform.samples(), count);
}

// Address 0 turns the parallel port off; adapters without an address send anyway.
bool Device::writesToPort() const {
    return output && (port.portAddress != 0 || !outputByAddress);
}

// Every transfer is recorded with what the port was given: the samples Build laid out and
// whether they went to the port's writer, and when the writes began.
PortResult Device::Send(uint32_t value, int bitCount) {
    int64_t startNs = 0;
    PortResult r = transfer(value, bitCount, startNs);
    if (record) {
        // Repeats transfer's range check: a refused count such as -1 leaves an earlier transfer's
        // samples in the waveform, and a sample count of 0 keeps them out of the record.
        const bool built = bitCount >= 0 && bitCount <= Waveform::kMaxBits;
        // True means the output was called, even if it then failed; r tells how that went.
        const bool written = built && writesToPort();
        record->add(origin, value, bitCount, port, waveform.samples(),
                    built ? Waveform::sampleCount(bitCount) : 0, written, r, startNs);
    }
    return r;
}

PortResult Device::prepare() {
    if (!output)
        return {false, "no port is chosen"};
    if (!writesToPort())
        return {false, "the port address is 0 (Properties -> Interface), so nothing would reach "
                       "the chip"};
    return output->prepare(port.portAddress);
}
