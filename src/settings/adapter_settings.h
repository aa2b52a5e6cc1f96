// SPDX-License-Identifier: GPL-3.0-or-later
// The text of the [Adapter] section's line offsets; the record itself is AdapterConfig, read
// and written by the panel core (panel/adapter_choice.h).
#pragma once

#include <QChar>
#include <QString>

namespace settings {

// Offsets are one per data line, D0 first, separated by this; an empty entry is no line.
inline constexpr QChar kOffsetSeparator{u','};
inline constexpr int kAdapterLines = 8;
inline constexpr int kNoOffset = -1;
inline constexpr int kMaxOffset = 65535;

} // namespace settings

// "17,27,22,,,,," and back. An entry that is no number 0..65535 is no line.
QString offsetsText(const int (&offsets)[settings::kAdapterLines]);
void readOffsets(const QString& text, int (&offsets)[settings::kAdapterLines]);
