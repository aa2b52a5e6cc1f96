// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/register_words.h"

#include <cstdio>

using namespace registers;

namespace {

constexpr uint32_t lowBits(int bits) {
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. lowBits(6) is 0x3F.
    return bits >= 32 ? ~0u : (1u << bits) - 1;
}

// The largest counter values are all ones in binary (16383 is 0x3FFF), so they serve as masks too.
constexpr uint32_t kNFieldMask = static_cast<uint32_t>(kNMax);
constexpr uint32_t kAFieldMask = static_cast<uint32_t>(kAMax);
constexpr uint32_t kRFieldMask = static_cast<uint32_t>(kRMax);

std::string hex4(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(v));
    return text;
}

} // namespace

RegisterWord prescalerWord() {
    return {Register::Prescaler, 0, kPrescalerBits};
}

// Status 0x1234 gives 0x48D1 as a long word, but 0x10 as a short one, where only four status bits
// remain above the control bits.
RegisterWord statusWord(uint32_t status, bool longStatus) {
    if (longStatus)
        return {Register::LongStatus,
                (((status & kStatusMask) << kControlBits) | kLongStatusControl) &
                    lowBits(kLongStatusBits),
                kLongStatusBits};
    // The short word carries the status word's lowest bits only.
    return {Register::ShortStatus,
            (((status & kStatusMask) << kControlBits) | kStatusControl) & lowBits(kShortStatusBits),
            kShortStatusBits};
}

RegisterWord nWord(uint32_t n, uint32_t a, bool dual) {
    const uint32_t single = ((n & kNFieldMask) << kControlBits) | kNControl;
    if (!dual)
        return {Register::N, single, kNSingleBits};
    // N=1000 and A=17 give 0xFA2 | 0x110000 = 0x110FA2. Without `dual`, `a` is ignored.
    return {Register::NA, single | ((a & kAFieldMask) << kAShift), kNDualBits};
}

RegisterWord rWord(uint32_t r) {
    return {Register::R, ((r & kRFieldMask) << kControlBits) | kRControl, kRBits};
}

Register registerOf(uint32_t value, int bits) {
    // Tested first, since the prescaler's value 0 would otherwise read as a short status.
    if (bits <= 0)
        return Register::Prescaler;
    switch (value & kControlMask) {
    case kLongStatusControl:
        return Register::LongStatus;
    case kNControl:
        return bits == kNDualBits ? Register::NA : Register::N;
    case kRControl:
        return Register::R;
    default:
        return Register::ShortStatus;
    }
}

const char* registerName(Register reg) {
    switch (reg) {
    case Register::Prescaler:
        return "prescaler";
    case Register::ShortStatus:
        return "short status";
    case Register::LongStatus:
        return "long status";
    case Register::N:
        return "N";
    case Register::NA:
        return "N and A";
    case Register::R:
        return "R";
    }
    return "";
}

std::string registerValues(const RegisterWord& w) {
    // In a dual word this still holds A above N, so N is masked again; A is taken from w.value
    // because kAShift counts from the word's bit 0.
    const uint32_t field = (w.value & lowBits(w.bits)) >> kControlBits;
    switch (w.reg) {
    case Register::Prescaler:
        return {};
    case Register::ShortStatus:
    case Register::LongStatus:
        return "status=" + hex4(field);
    case Register::N:
        return "N=" + std::to_string(field & kNFieldMask);
    case Register::NA:
        return "N=" + std::to_string(field & kNFieldMask) +
               " A=" + std::to_string((w.value >> kAShift) & kAFieldMask);
    case Register::R:
        return "R=" + std::to_string(field & kRFieldMask);
    }
    return {};
}
