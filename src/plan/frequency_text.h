#pragma once
// Frequencies as people write them ("915.2MHz", "12.5 kHz", "10M", "915200000"), read into
// whole micro-hertz without floating point, and written back exactly.

#include "plan/plan_constants.h"

#include <optional>
#include <string>
#include <string_view>

namespace plan {

// A decimal number, optionally followed (blanks allowed between) by a unit: Hz, kHz, MHz, GHz
// in any case, or the bare prefixes k/K, M, G/g. A bare "m" is refused, as it could mean milli.
// Digits finer than a micro-hertz must be zeros. Nothing when the text is no frequency;
// *error (when given) then says why.
std::optional<MicroHz> parseFrequency(std::string_view text, std::string* error = nullptr);

// Exact decimal hertz, trailing zeros dropped: "915200000", "0.5", "12.000001".
std::string formatHz(MicroHz value);
// For people: the largest unit that keeps a digit before the point, "915.2 MHz", "25 kHz".
std::string formatFrequency(MicroHz value);

} // namespace plan
