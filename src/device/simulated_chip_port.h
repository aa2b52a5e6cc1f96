// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chip/chip_model.h"
#include "device/adapter_config.h"
#include "device/port_output.h"

#include <memory>

// The simulated chip as an adapter: every transfer's samples go to a chip model wired as its
// board says, and its lock detect output comes back on the board's status input. With a copy
// (the capture file), the samples are also written there, so the transfers can be looked at.
class SimulatedChipPort : public PortOutput {
public:
    SimulatedChipPort(const SimulatorConfig& board, const LockLineConfig& lock,
                      std::unique_ptr<PortOutput> copy = nullptr,
                      chip::ChipModel::Clock clock = chip::ChipModel::steadyMicros);

    PortResult write(uint16_t address, const uint16_t* samples, int count) override;
    LockReading readLock(uint16_t address) override;
    chip::ChipModel* simulatedChip() override { return &model; }

    // The status register as the board's lines leave it: the lock detect output on its input,
    // every other input low.
    uint8_t status() const;

private:
    chip::ChipModel model;
    int boardLockInput;
    LockLineConfig lock;
    std::unique_ptr<PortOutput> copy;
};
