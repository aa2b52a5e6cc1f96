// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The chip's lock-detect output read back: where the line comes in on each adapter, and what
// a read of it says. It is read only between transfers, never during one.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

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
    LockReading() = default;
    LockReading(LockState s, std::string why, std::optional<bool> level = std::nullopt,
                std::string name = {})
        : state(s), reason(std::move(why)), high(level), line(std::move(name)) {}

    LockState state = LockState::Unknown;
    std::string reason; // why it is unknown (or, after a wait, why it did not lock)
    // The line's electrical level at the pin as read, before the polarity is applied; none when
    // nothing was read. A wrong polarity shows here: the level is right, the state is not.
    std::optional<bool> high;
    // The line read, as the board's wiring names it ("Ack (status input, pin 10, active low)");
    // "" when the adapter has none.
    std::string line;
    bool operator==(const LockReading&) const = default;
};

// "locked", "unlocked", "unknown".
const char* lockStateName(LockState s);
// "active high", "active low".
const char* lockPolarityName(bool activeLow);
// A status input as a reading names it: "Ack (status input, pin 10, active low)".
std::string statusInputLineName(int bit, bool activeLow);
// A reading for the window: "Ack (status input, pin 10, active low): low -> locked"; the line
// and why it was not read when it was not; the reason alone when there is no line.
std::string lockLineText(const LockReading& r);

// The line's level as read, with the configured polarity.
inline LockReading lockFromLevel(bool high, bool activeLow, std::string line = {}) {
    return {high != activeLow ? LockState::Locked : LockState::Unlocked, {}, high, std::move(line)};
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
    return lockFromLevel(high, activeLow, statusInputLineName(bit, activeLow));
}
