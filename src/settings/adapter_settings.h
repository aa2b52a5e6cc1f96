// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of the [Adapter] section's line offsets and GPIO write rate; the record itself is
// AdapterConfig, read and written by the panel core (panel/adapter_choice.h).
#pragma once

#include "settings/profile.h"

#include <QChar>
#include <QString>

#include <cstdint>

namespace settings {

// Offsets are one per data line, D0 first, separated by this; an empty entry is no line.
inline constexpr QChar kOffsetSeparator{u','};
inline constexpr int kAdapterLines = 8;
inline constexpr int kNoOffset = -1;
inline constexpr int kMaxOffset = 65535;

// The GPIO write rate of no pacing, and of a value that is no number.
inline constexpr uint32_t kUnpacedRate = 0;
inline constexpr uint32_t kUnreadableRate = 0xffffffff;

} // namespace settings

// "17,27,22,,,,," and back. An entry that is no number 0..65535 is no line.
QString offsetsText(const int (&offsets)[settings::kAdapterLines]);
void readOffsets(const QString& text, int (&offsets)[settings::kAdapterLines]);

// The GPIO write rate: a missing key, a blank value or 0 is kUnpacedRate; a number (decimal, or
// hexadecimal after 0x) is taken as it stands, in range or not, so that the adapter's check can
// name it; anything else is kUnreadableRate.
uint32_t readGpioRate(const Profile& profile, const QString& section, const QString& key);
// Writes the rate back. A file without the key gets none while the writes are unpaced, so that
// files saved before the key existed save as they did; a value that could not be read keeps
// its text.
void writeGpioRate(Profile& profile, const QString& section, const QString& key, uint32_t rate);
