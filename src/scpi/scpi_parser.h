// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads one SCPI program message (one line) into its program message units: headers with the
// path rules of SCPI-99 applied, and their parameters by data type. Knows no command.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scpi {

// One node of a header: the mnemonic in upper case and its numeric suffix (-1: none).
struct Node {
    std::string mnemonic;
    int suffix = -1;
    bool operator==(const Node&) const = default;
};

struct Param {
    enum class Kind { Numeric, Character, String, NonDecimal, Block };
    Kind kind = Kind::Character;
    // As written, for messages.
    std::string text;
    // Numeric: the number as written ("915.025", "-1E3") and its suffix in upper case ("MHZ"),
    // empty when none. Character: the mnemonic in upper case. String: the contents with the
    // doubled quotes undone. Block: the data bytes.
    std::string value;
    std::string suffix;
    // NonDecimal (#H, #Q, #B): the value.
    uint64_t integer = 0;
};

struct Unit {
    bool common = false; // *IDN and the like: nodes holds the one mnemonic without '*'
    bool query = false;
    std::vector<Node> nodes; // the full path from the root, the current path applied
    std::vector<Param> params;
    std::string header; // as written, for messages
};

struct ParsedMessage {
    std::vector<Unit> units;
    // The units before a syntax fault are kept and run; the fault ends the message.
    int error = 0;
    std::string errorDetail;
};

// The longest mnemonic SCPI allows.
inline constexpr size_t kMaxMnemonic = 12;

// Parses one message; the line terminator (LF, CR LF) must already be gone.
ParsedMessage parseMessage(std::string_view line);

// A decimal numeric parameter's value in units of 10^exponent of its base unit, as an exact
// decimal text without exponent ("915025000", "0.5", "-12"); nullopt when the number does not
// fit in 40 digits either side of the point.
std::optional<std::string> decimalText(std::string_view number, int exponent);

// The power of ten a suffix names for a base unit ("HZ"), by IEEE 488.2's rules: case is
// ignored, "M" is milli and "MA" mega, but "MHZ" is megahertz. nullopt for any other suffix;
// an empty suffix is 10^0.
std::optional<int> suffixExponent(std::string_view suffix, std::string_view unit);

} // namespace scpi
