// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The chip's lock-detect output read back: where the line comes in on each adapter, and what
// a read of it says. It is read only between transfers, never during one.

#include <cstdint>
#include <functional>
#include <string>

// The [Lock] section. Each adapter kind has its own key, so switching adapters keeps each
// one's line; a file without the section has no lock line.
inline constexpr char kLockSection[] = "Lock";
inline constexpr char kLockParallelKey[] = "Parallel"; // a status input by name: "Ack"
inline constexpr char kLockFtdiKey[] = "FTDI";         // a data line: "D5"
inline constexpr char kLockGpioKey[] = "GPIO";         // a line offset of the chip: "23"
inline constexpr char kLockActiveKey[] = "Active";     // the level that means locked
inline constexpr char kActiveHighName[] = "High";
inline constexpr char kActiveLowName[] = "Low";

inline constexpr int kNoLockLine = -1;

// The parallel port's five status inputs, by their bit in the status register (base + 1).
struct StatusInput {
    int bit;
    const char* name;
    int pin; // on the 25-pin connector
};
inline constexpr StatusInput kStatusInputs[] = {
    {3, "Error", 15}, {4, "Select", 13}, {5, "PaperOut", 12}, {6, "Ack", 10}, {7, "Busy", 11}};
// The port inverts Busy in the register: its bit is 1 while the pin is low.
inline constexpr int kBusyBit = 7;
// The status input's name for its bit; nullptr for no input.
const char* statusInputName(int bit);
// The bit of a status input named without regard to case; kNoLockLine for none.
int statusInputBit(const std::string& name);

struct LockLineConfig {
    int parallelInput = kNoLockLine; // a bit of kStatusInputs
    int ftdiLine = kNoLockLine;      // ADBUS 0..7
    int gpioOffset = kNoLockLine;    // a line of the GPIO chip
    bool activeLow = false;
    bool operator==(const LockLineConfig&) const = default;
};

enum class LockState { Locked, Unlocked, Unknown };

struct LockReading {
    LockState state = LockState::Unknown;
    std::string reason; // why it is unknown (or, after a wait, why it did not lock)
    bool operator==(const LockReading&) const = default;
};

// "locked", "unlocked", "unknown".
const char* lockStateName(LockState s);

// The line's level as read, with the configured polarity.
inline LockReading lockFromLevel(bool high, bool activeLow) {
    return {high != activeLow ? LockState::Locked : LockState::Unlocked, {}};
}

// Reads until the line says locked: unknown at once when a read cannot tell (no lock line, the
// adapter unplugged meanwhile), unlocked with the reason when timeoutMs pass first. Between
// reads it waits a millisecond.
LockReading waitForLock(const std::function<LockReading()>& read, int timeoutMs);

// The lock line as a status register reads it (bit: one of kStatusInputs' bits).
inline LockReading lockFromStatus(uint8_t status, int bit, bool activeLow) {
    bool high = (status >> bit) & 1;
    if (bit == kBusyBit)
        high = !high;
    return lockFromLevel(high, activeLow);
}
