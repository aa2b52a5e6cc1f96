// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The synthesizer chip as a board would hold it, fed with the port's samples: it decodes the
// serial loads as the chip does, keeps its registers, works out f_vco and models the lock
// detect output. Plain C++; nothing here knows the panel, the port back-ends or the settings.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace chip {

inline constexpr int kNoLine = -1; // a chip pin the board leaves unconnected
inline constexpr int kPortLines = 8;

// Which port data line (0..7) reaches each chip pin on the board; kNoLine when none does.
struct BoardWiring {
    int data = kNoLine;
    int clock = kNoLine;
    int enable = kNoLine;
    int ratio = kNoLine;  // the prescaler's first ratio input: bit 0 of the ratio code
    int zRatio = kNoLine; // its second: bit 1
    bool operator==(const BoardWiring&) const = default;
};

// One entry of the prescaler type's table: the ratio lines' code and the ratio P it selects.
struct RatioEntry {
    uint32_t code = 0;
    int ratio = 0;
    bool operator==(const RatioEntry&) const = default;
};

// The board around the chip.
struct ChipConfig {
    BoardWiring wiring;
    std::vector<RatioEntry> ratios;
    double referenceHz = 10e6;
    double vcoMinHz = 500e6;
    double vcoMaxHz = 2500e6;
    int64_t lockTimeUs = 1000;
};

// The register a load went into, from its two select bits.
enum class Target { ShortStatus, LongStatus, N, R };
const char* targetName(Target t); // "short status", "long status", "N", "R"

// The register bits and the lengths the chip takes for each select code.
inline constexpr uint32_t kSelectMask = 3;
inline constexpr int kShortStatusLength = 6;
inline constexpr int kLongStatusLength = 16;
inline constexpr int kNLength = 16;  // N alone
inline constexpr int kNALength = 23; // A above N
inline constexpr int kRLength = 18;
inline constexpr uint32_t kShortStatusBits = 0x000F; // what a short status load replaces
inline constexpr uint32_t kStatusBits = 0x3FFF;
inline constexpr uint32_t kNBits = 0x3FFF;
inline constexpr uint32_t kABits = 0x7F;
inline constexpr uint32_t kRBits = 0xFFFF;
inline constexpr int kAShift = 14; // above the select bits and N
// Status bits with a meaning for lock: the standby field and the pre-amps' dual-mode bit.
inline constexpr uint32_t kStandbyFieldMask = 0x0300;
inline constexpr uint32_t kPowerOnBit = 0x0200; // both codes without it are "Standby"
inline constexpr uint32_t kDualModeBit = 0x0010;

// One rising edge of enable that ended a load: the bits shifted in since enable fell.
struct Load {
    uint32_t bits = 0; // the last 32 bits shifted in, the first one highest
    int length = 0;    // how many bits were shifted in
    // The register the select bits name when the length fits it; nothing when the chip
    // ignored the load.
    std::optional<Target> target;
    int64_t atUs = 0;
};

// The chip's state after the loads so far.
struct Registers {
    bool statusLoaded = false; // a long status load since power-up
    bool nLoaded = false;
    bool rLoaded = false;
    uint32_t status = 0;
    uint32_t n = 0;
    uint32_t a = 0;
    uint32_t r = 0;
    bool operator==(const Registers&) const = default;
};

enum class LockState { Locked, Settling, Unlocked };

class ChipModel {
public:
    // Microseconds on a steady clock; tests pass their own.
    using Clock = std::function<int64_t()>;
    static int64_t steadyMicros();

    explicit ChipModel(ChipConfig config = {}, Clock clock = steadyMicros);

    // The port's samples in the order they were written; the lines hold their level between
    // calls, as the port does between transfers.
    void feed(const uint16_t* samples, int count);
    // Power off and on: every register unloaded, the lines as after power-up (all low).
    void powerUp();

    const ChipConfig& config() const { return cfg; }
    // A new board; the registers stay as they are.
    void setConfig(const ChipConfig& config) { cfg = config; }

    const Registers& registers() const { return regs; }
    // The ratio lines' code as last seen (bit 0 Ratio, bit 1 ZRatio).
    uint32_t ratioCode() const;
    // P from the prescaler type's table; nothing when the code is not in it.
    std::optional<int> prescalerRatio() const;
    bool dualMode() const { return regs.status & kDualModeBit; }
    bool standby() const { return !(regs.status & kPowerOnBit); }
    // (P x N + A) x f_ref / R, P x N in single mode; nothing without N, R, P or with R = 0.
    std::optional<double> vcoHz() const;

    // The loads since power-up, oldest first (the ignored ones too), the last kKeptLoads.
    static constexpr size_t kKeptLoads = 4096;
    const std::deque<Load>& loads() const { return history; }
    void clearLoads() { history.clear(); }

    // Locked: every condition holds and the lock time has passed since the last load that
    // changed N or R. Settling: the conditions hold, the time has not passed.
    LockState lockState() const;
    bool lockDetect() const { return lockState() == LockState::Locked; }
    // Why the chip does not lock (the first condition that fails); "" when it locks or settles.
    std::string whyUnlocked() const;
    // When lock detect goes active, if nothing else is loaded; nothing when it never will.
    std::optional<int64_t> lockAtUs() const;

private:
    bool level(uint16_t sample, int line) const;
    void latch();

    ChipConfig cfg;
    Clock now;
    Registers regs;
    std::deque<Load> history;
    uint16_t last = 0;  // the previous sample
    uint32_t shift = 0; // the shift register
    int shifted = 0;    // bits in it since enable fell
    uint32_t ratioSeen = 0;
    std::optional<int64_t> changedAtUs; // the last load that changed N or R
};

} // namespace chip
