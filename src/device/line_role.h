// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The role one parallel-port data line plays in a transfer. Codes are stored as 16-bit values;
// any code above ZRatio leaves the line unassigned.
enum LineRole : uint16_t {
    Low = 0,
    High = 1,
    Data = 2,
    Clock = 3,
    Enable = 4,
    Ratio = 5,
    ZRatio = 6
};

inline constexpr int kLineCount = 8; // D0..D7
inline constexpr int kLineRoleCount = 7;

// The word shown and stored for a role code; nullptr for an unassigned code.
const char* lineRoleName(uint16_t code);
