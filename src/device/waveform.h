// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/tport.h"

#include <cstdint>

// Port samples of one serial transfer; bit i of a sample is the level of data line Di.
// Each data bit takes four samples, framed by eight samples before and eight after.
// Lines whose role is unassigned keep whatever bits they last held. Nothing here allocates.
class Waveform {
public:
    static constexpr int kMaxBits = 23;
    static constexpr int kFrameSamples = 8; // samples before and after the data bits
    static constexpr int kSamplesPerBit = 4;
    static constexpr int kSampleCount = kSamplesPerBit * kMaxBits + 2 * kFrameSamples; // 108
    static constexpr int sampleCount(int bitCount) {
        return kSamplesPerBit * bitCount + 2 * kFrameSamples;
    }

    // Each line function touches only the given line's bit. Lines outside D0..D7 are ignored
    // and bit counts are held to 0..kMaxBits, so no call can reach outside the buffer.
    void SetLow(unsigned short line);
    void SetHigh(unsigned short line);
    void SetData(unsigned long value, int bitCount, unsigned short line);
    void SetClock(int bitCount, unsigned short line);
    void SetEnable(int bitCount, unsigned short line);
    void SetRatio(unsigned short line, uint32_t prescalerBits);
    void SetZRatio(unsigned short line, uint32_t prescalerBits);

    // Lays out every line by its role; returns the number of samples this transfer sends.
    int Build(uint32_t value, int bitCount, const Tport& port, uint32_t prescalerBits);

    const uint16_t* samples() const { return samples_; }

private:
    void setRange(uint16_t mask, int first, int last);
    void clearRange(uint16_t mask, int first, int last);

    uint16_t samples_[kSampleCount] = {};
};
