// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Frequencies as people write them ("915.2MHz", "12.5 kHz", "10M", "915200000"), read into
// whole micro-hertz without floating point, and written back exactly.

#include "plan/plan_constants.h"

#include <optional>
#include <string>
#include <string_view>

namespace plan {

// A decimal number, optionally followed (blanks allowed between) by a unit: Hz in any case,
// alone or after a prefix k/K, M or G/g, or the bare prefix. A lower-case m is milli, as in SI,
// so "m" and "mHz" (millihertz) are refused rather than read as mega.
// Digits finer than a micro-hertz must be zeros; no exponents; the value is above zero and at
// most the planner's limit (the largest micro-hertz count). Nothing when the text is no
// frequency; *error (when given) then says why, in the words the tool, the dialog and the
// remote item all show.
std::optional<MicroHz> parseFrequency(std::string_view text, std::string* error = nullptr);

// Exact decimal hertz, trailing zeros dropped: "915200000", "0.5", "12.000001".
std::string formatHz(MicroHz value);
// For people: the largest unit that keeps a digit before the point, "915.2 MHz", "25 kHz".
std::string formatFrequency(MicroHz value);

// A plan states its error to a thousandth of a ppm, so the frequencies it names are worth ten
// significant digits; the micro-hertz beyond them are only the arithmetic's.
inline constexpr unsigned long long kPlanDigitsScale = 1'000'000'000; // 10^(10 - 1)
// The place of value's tenth significant digit, in micro-hertz (1 for small values).
MicroHz planStep(MicroHz value);
// value to the nearest multiple of step, halves away from zero.
MicroHz roundToStep(MicroHz value, MicroHz step);
// formatFrequency to ten significant digits: "915.2010994 MHz", "3.333333333 GHz".
std::string formatPlanFrequency(MicroHz value);

} // namespace plan
