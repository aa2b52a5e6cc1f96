// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The chip's counter widths and the prescaler ratios each type offers, as the planner sees them.

#include <cstdint>

namespace plan {

// Frequencies are whole micro-hertz.
using MicroHz = int64_t;
inline constexpr MicroHz kMicroHzPerHz = 1'000'000;

inline constexpr int kNMax = 16383; // 14 bits
inline constexpr int kAMax = 127;   // 7 bits
inline constexpr int kRMin = 1;     // R = 0 would divide by zero
inline constexpr int kRMax = 65535; // 16 bits

// Prescaler types as the settings file and the panel number them.
inline constexpr int kTypeQd5501 = 1;
inline constexpr int kTypeQd5502 = 2;
inline constexpr char kTypeQd5501Name[] = "QD5501";
inline constexpr char kTypeQd5502Name[] = "QD5502";

// Ratio P (the prescaler divides by P or P + 1), smallest first; the panel's ratio tables
// offer the same (a test holds the two together).
inline constexpr int kQd5501Ratios[] = {32, 64, 128};
inline constexpr int kQd5502Ratios[] = {64, 128};

} // namespace plan
