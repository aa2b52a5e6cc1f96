// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The chip's register words: what each transfer of the send sequence carries, in the form
// Device::Send takes it. Panel, remote control and command-line tools build their words here.

#include <cstdint>
#include <string>

enum class Register : uint8_t { Prescaler, ShortStatus, LongStatus, N, NA, R };

namespace registers {

// Bit counts of the transfers.
inline constexpr int kPrescalerBits = 0; // a frame without data: the prescaler lines set
inline constexpr int kShortStatusBits = 6;
inline constexpr int kLongStatusBits = 16;
inline constexpr int kNSingleBits = 16;
inline constexpr int kNDualBits = 23;
inline constexpr int kRBits = 18;

// Widths of the counters and the status word; values outside them are refused by the callers
// instead of spilling into other fields.
inline constexpr long kNMax = 16383;
inline constexpr long kAMax = 127;
inline constexpr long kRMax = 65535;
inline constexpr uint32_t kStatusMask = 0x3FFF;

// The two control bits below every word: which register the chip loads it into.
inline constexpr uint32_t kControlMask = 3;
inline constexpr uint32_t kStatusControl = 0; // short status
inline constexpr uint32_t kLongStatusControl = 1;
inline constexpr uint32_t kNControl = 2;
inline constexpr uint32_t kRControl = 3;
inline constexpr int kControlBits = 2;
inline constexpr int kAShift = 16; // A sits above the 14 bits of N in the dual N word

} // namespace registers

struct RegisterWord {
    Register reg = Register::Prescaler;
    uint32_t value = 0; // the word as Device::Send takes it (control bits included)
    int bits = 0;       // its bit count: 0 (prescaler), 6, 16, 16, 23, 18
};

// Each word keeps only its own bits: a value wider than its field is cut, never carried into
// the neighbouring field.
RegisterWord prescalerWord();
RegisterWord statusWord(uint32_t status, bool longStatus); // status: the 14-bit status word
RegisterWord nWord(uint32_t n, uint32_t a, bool dual);
RegisterWord rWord(uint32_t r);

// The register a word of that bit count programs (from its bit count and two control bits).
Register registerOf(uint32_t value, int bits);
// "prescaler", "short status", "long status", "N", "N and A", "R"
const char* registerName(Register reg);
// Values the word carries: "R=250", "N=1000", "N=1000 A=17", status: "status=0x1234"
// (callers with the field tables may add the fields by label), prescaler: "".
std::string registerValues(const RegisterWord& w);
