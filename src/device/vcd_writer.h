// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Port samples as a Value Change Dump, the waveform format logic-analyser software opens.

#include <cstdint>
#include <string>

struct VcdTransfer {
    const uint16_t* samples = nullptr; // bit i = data line Di, as written to the port
    int count = 0;
};

// A Value Change Dump of the eight data lines, named by their roles ("D0_Data", "D1_Clock",
// unassigned lines "D5_Unassigned"), one sample per microsecond (timescale 1 us),
// kVcdIdleGap idle samples between transfers (the lines hold their last level).
inline constexpr int kVcdIdleGap = 16;
inline constexpr const char* kVcdUnassignedName = "Unassigned";
std::string vcdDocument(const VcdTransfer* transfers, int count, const uint16_t lineRole[8]);

// The signal name of data line `line` with that role code: "D3_Enable".
std::string vcdLineName(int line, uint16_t role);
