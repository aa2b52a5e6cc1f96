// SPDX-License-Identifier: GPL-3.0-or-later
#include "chip/chip_model.h"

#include <chrono>
#include <cstdio>

namespace chip {

// Decodes sampled port lines into register loads and derives the VCO frequency and lock state from
// the registers. feed() finds clock and enable edges against the previous sample and builds a
// shift register, which latch() moves into N, A, R or the status on a rising enable. Samples must
// therefore arrive in order, though a load may span several calls. Nothing runs between calls:
// lockState() compares the clock with the time of the last N or R change whenever it is asked.
const char* targetName(Target t) {
    switch (t) {
    case Target::ShortStatus:
        return "short status";
    case Target::LongStatus:
        return "long status";
    case Target::N:
        return "N";
    case Target::R:
        return "R";
    }
    return "";
}

// The epoch is arbitrary, so these values only mean something compared with others from the same
// clock.
int64_t ChipModel::steadyMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

ChipModel::ChipModel(ChipConfig config, Clock clock)
    : cfg(std::move(config)), now(std::move(clock)) {
    // The default argument covers only an omitted clock; calling an empty std::function passed in
    // would throw.
    if (!now)
        now = steadyMicros;
}

void ChipModel::powerUp() {
    regs = {};
    history.clear();
    // With the lines taken as low, a line already high in the next sample counts as a rising edge.
    last = 0;
    shift = 0;
    shifted = 0;
    ratioSeen = 0;
    changedAtUs.reset();
}

bool ChipModel::level(uint16_t sample, int line) const {
    // The range test comes first because shifting by kNoLine (-1) would be undefined.
    return line >= 0 && line < kPortLines && ((sample >> line) & 1);
}

void ChipModel::feed(const uint16_t* samples, int count) {
    const BoardWiring& w = cfg.wiring;
    // An unconnected line gets mask 0, so no test on it succeeds: missing data shifts in zeros, a
    // missing clock shifts nothing.
    const auto mask = [](int line) {
        return line >= 0 && line < kPortLines ? static_cast<uint16_t>(1u << line) : uint16_t(0);
    };
    const uint16_t data = mask(w.data), clock = mask(w.clock), enable = mask(w.enable);
    // An unconnected enable pin floats high through its pull-up: the chip never loads.
    if (enable) {
        for (int i = 0; i < count; ++i) {
            const uint16_t s = samples[i];
            const uint16_t rising = s & ~last;
            if (rising & enable) {
                // Enable takes precedence: a clock edge in the same sample adds no bit.
                latch();
            } else if (!(s & enable) && (rising & clock)) {
                shift = (shift << 1) | ((s & data) ? 1u : 0u);
                ++shifted;
            }
            // This runs after the shift, so a clock edge in the sample where enable falls is
            // discarded.
            if (last & ~s & enable) { // enable fell: a new load begins
                shift = 0;
                shifted = 0;
            }
            last = s;
        }
    } else if (count > 0) {
        last = samples[count - 1];
    }
    // Only the batch's final levels count; ratio low and zRatio high give code 2.
    if (count > 0)
        ratioSeen = (level(last, w.ratio) ? 1u : 0u) | (level(last, w.zRatio) ? 2u : 0u);
}

void ChipModel::latch() {
    Load l;
    l.bits = shift;
    l.length = shifted;
    l.atUs = now();
    shift = 0;
    shifted = 0;
    if (l.length > 0) {
        // Bits enter from the low end, so the last two sent are the select code and the rest is
        // the body.
        const uint32_t select = l.bits & kSelectMask;
        const uint32_t body = l.bits >> 2;
        switch (select) {
        case 0:
            if (l.length == kShortStatusLength) {
                l.target = Target::ShortStatus;
                // Only the low four bits change: status 0x0210 with body 0x5 becomes 0x0215.
                // statusLoaded stays as it was, so lock still needs a long load.
                regs.status = (regs.status & ~kShortStatusBits) | (body & kShortStatusBits);
            }
            break;
        case 1:
            if (l.length == kLongStatusLength) {
                l.target = Target::LongStatus;
                regs.status = body & kStatusBits;
                regs.statusLoaded = true;
            }
            break;
        case 2:
            if (l.length == kNLength || l.length == kNALength) {
                l.target = Target::N;
                const uint32_t n = body & kNBits;
                // A 16-bit load leaves A as it was: only the bits shifted in reach a register.
                const uint32_t a = l.length == kNALength ? (body >> kAShift) & kABits : regs.a;
                // Reloading equal values does not restart the lock time, but the first load counts
                // as a change even when it is all zeros.
                if (!regs.nLoaded || n != regs.n || a != regs.a)
                    changedAtUs = l.atUs;
                regs.n = n;
                regs.a = a;
                regs.nLoaded = true;
            }
            break;
        default:
            if (l.length == kRLength) {
                l.target = Target::R;
                const uint32_t r = body & kRBits;
                if (!regs.rLoaded || r != regs.r)
                    changedAtUs = l.atUs;
                regs.r = r;
                regs.rLoaded = true;
            }
            break;
        }
    }
    // An enable pulse with nothing shifted in (the prescaler's frame) is no load at all.
    if (l.length == 0)
        return;
    history.push_back(l);
    if (history.size() > kKeptLoads)
        history.pop_front();
}

uint32_t ChipModel::ratioCode() const {
    return ratioSeen;
}

std::optional<int> ChipModel::prescalerRatio() const {
    for (const RatioEntry& e : cfg.ratios)
        if (e.code == ratioSeen)
            return e.ratio;
    return std::nullopt;
}

std::optional<double> ChipModel::vcoHz() const {
    const std::optional<int> p = prescalerRatio();
    if (!p || !regs.nLoaded || !regs.rLoaded || regs.r == 0)
        return std::nullopt;
    // With P 16, N 300, A 5, R 50 and a 10 MHz reference, this gives 960 MHz, or 961 MHz in dual
    // mode.
    double m = double(*p) * regs.n;
    if (dualMode())
        m += regs.a;
    return m * cfg.referenceHz / regs.r;
}

namespace {
std::string megahertz(double hz) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f MHz", hz / 1e6);
    return text;
}
} // namespace

std::string ChipModel::whyUnlocked() const {
    if (!regs.statusLoaded)
        return "the long status word has not been loaded since power-up";
    if (!regs.nLoaded)
        return "the N counter has not been loaded since power-up";
    if (!regs.rLoaded)
        return "the R counter has not been loaded since power-up";
    if (standby())
        return "the status word sets standby";
    if (regs.a > regs.n)
        return "A (" + std::to_string(regs.a) + ") is above N (" + std::to_string(regs.n) + ")";
    if (regs.r == 0)
        return "R is 0";
    const std::optional<int> p = prescalerRatio();
    if (!p)
        return "the ratio lines' code " + std::to_string(ratioSeen) +
               " selects no ratio of the prescaler";
    // The checks above rule out each case in which vcoHz() returns nothing, so they must stay
    // ahead of this dereference.
    const double f = *vcoHz();
    if (f < cfg.vcoMinHz || f > cfg.vcoMaxHz)
        return "f_vco " + megahertz(f) + " is outside the VCO range " + megahertz(cfg.vcoMinHz) +
               " to " + megahertz(cfg.vcoMaxHz);
    return {};
}

std::optional<int64_t> ChipModel::lockAtUs() const {
    if (!whyUnlocked().empty() || !changedAtUs)
        return std::nullopt;
    return *changedAtUs + cfg.lockTimeUs;
}

LockState ChipModel::lockState() const {
    const std::optional<int64_t> at = lockAtUs();
    if (!at)
        return LockState::Unlocked;
    // A change at 5000 with a lock time of 1000 is still settling at 5999 and locked at 6000.
    return now() >= *at ? LockState::Locked : LockState::Settling;
}

} // namespace chip
