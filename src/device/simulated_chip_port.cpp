// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/simulated_chip_port.h"

#include <utility>

SimulatedChipPort::SimulatedChipPort(const SimulatorConfig& board, const LockLineConfig& lock,
                                     std::unique_ptr<PortOutput> copy, chip::ChipModel::Clock clock)
    : model(board.chipConfig(), std::move(clock)), boardLockInput(board.lockInput), lock(lock),
      copy(std::move(copy)) {}

PortResult SimulatedChipPort::write(uint16_t address, const uint16_t* samples, int count) {
    if (count > 0)
        model.feed(samples, count);
    return copy ? copy->write(address, samples, count) : PortResult{};
}

uint8_t SimulatedChipPort::status() const {
    uint8_t s = 1u << kBusyBit; // Busy reads inverted: a low pin is a 1
    if (boardLockInput != kNoLockLine && model.lockDetect()) {
        if (boardLockInput == kBusyBit)
            s &= static_cast<uint8_t>(~(1u << kBusyBit));
        else
            s |= static_cast<uint8_t>(1u << boardLockInput);
    }
    return s;
}

LockReading SimulatedChipPort::readLock(uint16_t) {
    if (lock.parallelInput == kNoLockLine)
        return {LockState::Unknown, "no lock line is configured"};
    LockReading r = lockFromStatus(status(), lock.parallelInput, lock.activeLow);
    r.line += " on the simulated board";
    return r;
}
