// SPDX-License-Identifier: GPL-3.0-or-later
#include "plan/frequency_text.h"

#include <cstdlib>
#include <limits>

namespace plan {

namespace {

// Turns typed frequency text into a whole count of micro-hertz and turns such counts back into
// text, in integers throughout so that no digit is lost to rounding. The parser trims blanks,
// splits off the digits and the unit, scales both parts by a power of ten and refuses whatever
// does not fit, sending each refusal through one helper. The formatters work on an unsigned
// magnitude and put the sign back last. Plan output first rounds to a step taken from the value's
// own size, then uses the ordinary formatter.
constexpr MicroHz kMax = std::numeric_limits<MicroHz>::max();

// The unit's prefix letter and the power of 1000 it stands for. Only these letters keep
// their case apart: a lower-case m is milli in SI, never mega.
struct Prefix {
    char letter;
    int exponent;
};
// A lower-case m is left out on purpose: the parser refuses it with a message of its own.
constexpr Prefix kPrefixes[] = {{'k', 1}, {'K', 1}, {'M', 2}, {'G', 3}, {'g', 3}};

// Only space and tab count; a line break stays in the text and ends up refused as an unknown unit.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Without case.
bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Lets each refusal be a single return statement. A null error drops the message, and a successful
// parse never writes to *error.
std::optional<MicroHz> fail(std::string* error, std::string message) {
    if (error)
        *error = std::move(message);
    return std::nullopt;
}

std::string quoted(std::string_view text) {
    std::string q;
    q.reserve(text.size() + 2);
    q += '"';
    q += text;
    q += '"';
    return q;
}

constexpr char kExamples[] = "(write it like 915.2MHz, 12.5 kHz or 915200000)";

std::string tooLarge(std::string_view text) {
    return quoted(text) + " is above the planner's limit of " + formatHz(kMax) + " Hz";
}

} // namespace

std::optional<MicroHz> parseFrequency(std::string_view text, std::string* error) {
    std::string_view t = text;
    while (!t.empty() && isBlank(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && isBlank(t.back()))
        t.remove_suffix(1);
    if (t.empty())
        return fail(error, "no frequency given");
    if (t.front() == '-')
        return fail(error, quoted(text) + ": a frequency cannot be negative");

    size_t i = 0;
    const size_t intStart = i;
    while (i < t.size() && isDigit(t[i]))
        ++i;
    // A view into the caller's text, possibly empty: ".5" and "5." both pass, since one side of
    // the point is enough.
    const std::string_view whole = t.substr(intStart, i - intStart);
    std::string_view fraction;
    if (i < t.size() && t[i] == '.') {
        const size_t fracStart = ++i;
        while (i < t.size() && isDigit(t[i]))
            ++i;
        fraction = t.substr(fracStart, i - fracStart);
    }
    if (whole.empty() && fraction.empty())
        return fail(error, quoted(text) + " is no frequency " + kExamples);
    if (i < t.size() && t[i] == '.')
        return fail(error, quoted(text) + " has more than one decimal point " + kExamples);
    // 1e9 and 2.5E6: no exponents, so the unit is always the one written.
    if (i + 1 < t.size() && (t[i] == 'e' || t[i] == 'E') &&
        (isDigit(t[i + 1]) || t[i + 1] == '+' || t[i + 1] == '-'))
        return fail(error, quoted(text) + " has an exponent, which a frequency here cannot have " +
                               kExamples);
    while (i < t.size() && isBlank(t[i]))
        ++i;
    const std::string_view unitText = t.substr(i);
    // Hz in any case, each prefix bare or before it.
    int exponent = -1;
    if (unitText.empty() || sameText(unitText, "hz")) {
        exponent = 0;
    } else if (unitText.size() == 1 || sameText(unitText.substr(1), "hz")) {
        for (const Prefix& prefix : kPrefixes)
            if (unitText.front() == prefix.letter)
                exponent = prefix.exponent;
        if (unitText.front() == 'm')
            return fail(error, quoted(text) + ": \"" + std::string(unitText) +
                                   "\" is milli (mHz is millihertz), too fine for a frequency "
                                   "here; write M or MHz for mega");
    }
    if (exponent < 0)
        return fail(error, quoted(text) + ": unknown unit " + quoted(unitText) +
                               " (use Hz, kHz, MHz, GHz, k, M or G)");

    // Micro-hertz digits after the point: 6 for Hz, 3 more per power of 1000.
    const size_t fractionDigits = 6 + 3 * static_cast<size_t>(exponent);
    MicroHz scale = 1;
    for (size_t k = 0; k < fractionDigits; ++k)
        scale *= 10;

    __int128 value = 0;
    for (char c : whole) {
        value = value * 10 + (c - '0');
        // Tested after every digit, so value x scale stays near ten times kMax at worst and a
        // digit string of any length cannot overflow the 128 bits.
        if (value * scale > kMax)
            return fail(error, tooLarge(text));
    }
    value *= scale;
    MicroHz place = scale;
    for (size_t k = 0; k < fraction.size(); ++k) {
        const int digit = fraction[k] - '0';
        // place is down to 1 by now, so a further digit has no weight: zeros are skipped, anything
        // else is refused.
        if (k >= fractionDigits) {
            if (digit != 0)
                return fail(error, quoted(text) + " is finer than a micro-hertz");
            continue;
        }
        place /= 10;
        value += static_cast<__int128>(digit) * place;
    }
    // The fraction can still cross the limit: 9223372036854.775808 Hz passes the loop over the
    // whole digits and ends one micro-hertz too high.
    if (value > kMax)
        return fail(error, tooLarge(text));
    if (value == 0)
        return fail(error, quoted(text) + ": a frequency must be above zero");
    return static_cast<MicroHz>(value);
}

std::string formatHz(MicroHz value) {
    const bool negative = value < 0;
    // Unsigned, so that the most negative value has a magnitude too.
    const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                                  : static_cast<unsigned long long>(value);
    std::string s = std::to_string(magnitude / kMicroHzPerHz);
    std::string frac = std::to_string(magnitude % kMicroHzPerHz);
    // Restores the leading zeros the remainder lost: 12000001 leaves 1, padded to "000001", so the
    // text is "12.000001".
    frac.insert(0, 6 - frac.size(), '0');
    while (!frac.empty() && frac.back() == '0')
        frac.pop_back();
    if (!frac.empty())
        s += "." + frac;
    return negative ? "-" + s : s;
}

std::string formatFrequency(MicroHz value) {
    struct Named {
        MicroHz microHz;
        const char* unit;
    };
    constexpr Named kNamed[] = {
        {1'000'000'000'000'000, " GHz"}, {1'000'000'000'000, " MHz"}, {1'000'000'000, " kHz"}};
    const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                   : static_cast<unsigned long long>(value);
    // Largest unit first, so the first match is the one to use; below 1 kHz nothing matches and
    // plain hertz is written.
    for (const Named& n : kNamed) {
        if (magnitude >= static_cast<unsigned long long>(n.microHz)) {
            // Shift the point: the number of hertz in this unit, exact.
            const long long perHz = n.microHz / kMicroHzPerHz;
            std::string whole =
                std::to_string(magnitude / static_cast<unsigned long long>(n.microHz));
            std::string frac =
                std::to_string(magnitude % static_cast<unsigned long long>(n.microHz));
            // Counts the zeros in n.microHz: for MHz, perHz is 1000000, so 7 - 1 + 6 = 12 digits.
            // 1.05 MHz leaves an 11-digit remainder, which needs the extra zero to read "05".
            const size_t digits = std::to_string(perHz).size() - 1 + 6;
            frac.insert(0, digits - frac.size(), '0');
            while (!frac.empty() && frac.back() == '0')
                frac.pop_back();
            std::string s = frac.empty() ? whole : whole + "." + frac;
            return (value < 0 ? "-" : "") + s + n.unit;
        }
    }
    return formatHz(value) + " Hz";
}

MicroHz planStep(MicroHz value) {
    const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                   : static_cast<unsigned long long>(value);
    MicroHz step = 1;
    // The tenth significant digit: the largest power of ten at most magnitude / 10^9.
    while (static_cast<unsigned long long>(step) * 10 * kPlanDigitsScale <= magnitude)
        step *= 10;
    return step;
}

// step must be above zero, and small enough that twice the remainder fits a MicroHz; planStep
// returns at most 10^9. With step 10, 15 becomes 20 and -15 becomes -20.
MicroHz roundToStep(MicroHz value, MicroHz step) {
    const MicroHz rest = value % step; // the sign of value
    MicroHz down = value - rest;
    if (2 * (rest < 0 ? -rest : rest) < step)
        return down;
    // Halves away from zero, unless that leaves the range a MicroHz holds.
    if (value >= 0)
        return down > kMax - step ? down : down + step;
    return down < -kMax + step ? down : down - step;
}

std::string formatPlanFrequency(MicroHz value) {
    return formatFrequency(roundToStep(value, planStep(value)));
}

} // namespace plan
