// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the status field tables and the prescaler ratio tables sit in the string resources,
// and the fields whose bits mean more than a choice. The panel core, the controls and the
// tools all read the tables through these.

#include <cstdint>

namespace tables {

// Status field i at kFieldTableBase + kFieldTableStep * i, entries follow their header string.
inline constexpr int kFieldTableBase = 700;
inline constexpr int kFieldTableStep = 10;
inline constexpr int kFieldCount = 8;
inline constexpr int kFieldMaxEntries = 9; // the chooser's menu commands are 0..8
inline constexpr int kRatioTableType1 = 900;
inline constexpr int kRatioTableOther = 910;
inline constexpr int kRatioMaxEntries = 3;
inline constexpr int kPrescalerTypeWithOwnTable = 1;
inline constexpr int kMaxStringLength = 127; // strings are loaded into 128-character buffers
inline constexpr int kEntryLabelOffset = 6;  // "0xNNNN label": the label starts at the blank

// Status fields with a meaning beyond their bits.
inline constexpr int kPreampsField = 5;          // single/dual pre-amps
inline constexpr uint32_t kDualModeBit = 0x10;   // in the pre-amps field's code
inline constexpr int kFirstShortStatusField = 6; // short status carries fields 6 and 7 only

} // namespace tables
