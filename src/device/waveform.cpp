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

int Waveform::Build(uint32_t value, int bitCount, const Tport& port, uint32_t prescalerBits) {
    const int n = clampBits(bitCount);
    for (unsigned short i = 0; i < kLineCount; ++i) {
        switch (port.lineRole[i]) {
        case Low:
            SetLow(i);
            break;
        case High:
            SetHigh(i);
            break;
        case Data:
            SetData(value, n, i);
            break;
        case Clock:
            SetClock(n, i);
            break;
        case Enable:
            SetEnable(n, i);
            break;
        case Ratio:
            SetRatio(i, prescalerBits);
            break;
        case ZRatio:
            SetZRatio(i, prescalerBits);
            break;
        default: // unassigned: the line keeps its bits
            break;
        }
    }
    return sampleCount(n);
}
