// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/waveform.h"

namespace {

constexpr uint32_t kRatioBit = 1u << 0;
constexpr uint32_t kZRatioBit = 1u << 1;

int clampBits(int bitCount) {
    if (bitCount < 0)
        return 0;
    return bitCount > Waveform::kMaxBits ? Waveform::kMaxBits : bitCount;
}

// 0 for a line that is not one of D0..D7, so the callers simply touch nothing.
uint16_t lineMask(unsigned short line) {
    return line < kLineCount ? static_cast<uint16_t>(1u << line) : 0;
}

} // namespace

void Waveform::setRange(uint16_t mask, int first, int last) {
    for (int s = first; s <= last; ++s)
        samples_[s] |= mask;
}

void Waveform::clearRange(uint16_t mask, int first, int last) {
    const uint16_t keep = static_cast<uint16_t>(~mask);
    for (int s = first; s <= last; ++s)
        samples_[s] &= keep;
}

void Waveform::SetLow(unsigned short line) {
    clearRange(lineMask(line), 0, kSampleCount - 1);
}

void Waveform::SetHigh(unsigned short line) {
    setRange(lineMask(line), 0, kSampleCount - 1);
}

void Waveform::SetData(unsigned long value, int bitCount, unsigned short line) {
    const uint16_t mask = lineMask(line);
    const int n = clampBits(bitCount);
    clearRange(mask, 0, kSampleCount - 1);
    if (n == 0)
        return;
    // Most significant bit first; bits at or above bitCount are never looked at.
    uint32_t bit = 1u << (n - 1);
    const uint32_t word = static_cast<uint32_t>(value);
    for (int k = 0; k < n; ++k, bit >>= 1) {
        if (word & bit) {
            const int first = kFrameSamples + kSamplesPerBit * k;
            setRange(mask, first, first + kSamplesPerBit - 1);
        }
    }
}

void Waveform::SetClock(int bitCount, unsigned short line) {
    const uint16_t mask = lineMask(line);
    const uint16_t keep = static_cast<uint16_t>(~mask);
    const int pulses = clampBits(bitCount) + 2 * kFrameSamples / kSamplesPerBit;
    for (int p = 0; p < pulses; ++p) {
        uint16_t* pulse = samples_ + kSamplesPerBit * p;
        pulse[0] &= keep;
        pulse[1] |= mask;
        pulse[2] |= mask;
        pulse[3] &= keep;
    }
}

void Waveform::SetEnable(int bitCount, unsigned short line) {
    const uint16_t mask = lineMask(line);
    const int dataEnd = kFrameSamples + kSamplesPerBit * clampBits(bitCount);
    setRange(mask, 0, kFrameSamples - 1);
    clearRange(mask, kFrameSamples, dataEnd - 1);
    setRange(mask, dataEnd, dataEnd + kFrameSamples - 1);
}

void Waveform::SetRatio(unsigned short line, uint32_t prescalerBits) {
    if (prescalerBits & kRatioBit)
        SetHigh(line);
    else
        SetLow(line);
}

void Waveform::SetZRatio(unsigned short line, uint32_t prescalerBits) {
    if (prescalerBits & kZRatioBit)
        SetHigh(line);
    else
        SetLow(line);
}

// One pass over the samples instead of one per line: a transfer must cost far less than the
// port writes it feeds. The result is bit for bit what the line functions would make, called
// for D0..D7 by role.
int Waveform::Build(uint32_t value, int bitCount, const Tport& port, uint32_t prescalerBits) {
    const int n = clampBits(bitCount);
    uint16_t roleLines[kLineRoleCount] = {};
    for (int i = 0; i < kLineCount; ++i)
        if (port.lineRole[i] < kLineRoleCount)
            roleLines[port.lineRole[i]] |= static_cast<uint16_t>(1u << i);

    uint16_t assigned = 0;
    for (uint16_t lines : roleLines)
        assigned |= lines;
    const uint16_t steady = roleLines[High] | ((prescalerBits & kRatioBit) ? roleLines[Ratio] : 0) |
                            ((prescalerBits & kZRatioBit) ? roleLines[ZRatio] : 0);
    const uint16_t clock = roleLines[Clock];
    const uint16_t enable = roleLines[Enable];
    const uint16_t data = roleLines[Data];
    const uint16_t keep = static_cast<uint16_t>(~assigned);

    // One clock period of four samples; `level` holds every line that is high throughout it.
    uint16_t* out = samples_;
    const auto period = [&](uint16_t level) {
        out[0] = static_cast<uint16_t>((out[0] & keep) | level);
        out[1] = static_cast<uint16_t>((out[1] & keep) | level | clock);
        out[2] = static_cast<uint16_t>((out[2] & keep) | level | clock);
        out[3] = static_cast<uint16_t>((out[3] & keep) | level);
        out += kSamplesPerBit;
    };
    const int framePeriods = kFrameSamples / kSamplesPerBit;
    for (int p = 0; p < framePeriods; ++p)
        period(steady | enable);
    for (uint32_t bit = n ? 1u << (n - 1) : 0; bit; bit >>= 1)
        period((value & bit) ? steady | data : steady);
    for (int p = 0; p < framePeriods; ++p)
        period(steady | enable);

    // Past the frame the clock and enable lines keep their bits; the rest hold their levels.
    const uint16_t keepTail = static_cast<uint16_t>(~assigned | clock | enable);
    for (uint16_t* end = samples_ + kSampleCount; out < end; ++out)
        *out = static_cast<uint16_t>((*out & keepTail) | steady);
    return sampleCount(n);
}
