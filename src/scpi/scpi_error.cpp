// SPDX-License-Identifier: GPL-3.0-or-later
#include "scpi/scpi_error.h"

namespace scpi {

// Turns numeric SCPI error codes into readable text and builds the quoted entry that the error
// queue gives out. A code is looked up by linear search in a constant table; one that is not
// listed falls back to the general text of its hundred, so -115 gives "Command error". The texts
// are string literals, so the returned pointer stays valid and must not be freed. The entry
// builder starts from that lookup, appends the caller's detail and then escapes the joined text.
const char* errorText(int code) {
    struct Text {
        int code;
        const char* text;
    };
    static constexpr Text kTexts[] = {
        {NoError, "No error"},
        {CommandError, "Command error"},
        {InvalidCharacter, "Invalid character"},
        {SyntaxError, "Syntax error"},
        {InvalidSeparator, "Invalid separator"},
        {DataTypeError, "Data type error"},
        {ParameterNotAllowed, "Parameter not allowed"},
        {MissingParameter, "Missing parameter"},
        {HeaderSeparatorError, "Header separator error"},
        {MnemonicTooLong, "Program mnemonic too long"},
        {UndefinedHeader, "Undefined header"},
        {HeaderSuffixOutOfRange, "Header suffix out of range"},
        {InvalidCharacterInNumber, "Invalid character in number"},
        {ExponentTooLarge, "Exponent too large"},
        {TooManyDigits, "Too many digits"},
        {NumericDataNotAllowed, "Numeric data not allowed"},
        {InvalidSuffix, "Invalid suffix"},
        {SuffixTooLong, "Suffix too long"},
        {SuffixNotAllowed, "Suffix not allowed"},
        {InvalidCharacterData, "Invalid character data"},
        {CharacterDataTooLong, "Character data too long"},
        {CharacterDataNotAllowed, "Character data not allowed"},
        {InvalidStringData, "Invalid string data"},
        {StringDataNotAllowed, "String data not allowed"},
        {InvalidBlockData, "Invalid block data"},
        {BlockDataNotAllowed, "Block data not allowed"},
        {ExpressionDataNotAllowed, "Expression data not allowed"},
        {ExecutionError, "Execution error"},
        {TriggerIgnored, "Trigger ignored"},
        {InitIgnored, "Init ignored"},
        {SettingsConflict, "Settings conflict"},
        {DataOutOfRange, "Data out of range"},
        {TooMuchData, "Too much data"},
        {IllegalParameterValue, "Illegal parameter value"},
        {HardwareError, "Hardware error"},
        {HardwareMissing, "Hardware missing"},
        {FileNameNotFound, "File name not found"},
        {FileNameError, "File name error"},
        {DeviceSpecificError, "Device-specific error"},
        {QueueOverflow, "Queue overflow"},
        {QueryError, "Query error"},
    };
    for (const Text& t : kTexts)
        if (t.code == code)
            return t.text;
    // The general codes such as -100 are in the table already, so these ranges serve unlisted
    // codes like -199.
    if (code <= -100 && code > -200)
        return "Command error";
    if (code <= -200 && code > -300)
        return "Execution error";
    if (code <= -300 && code > -400)
        return "Device-specific error";
    if (code <= -400 && code > -500)
        return "Query error";
    // Positive codes, -1 to -99 and those from -500 down end here, so the result is never null.
    return "Device-specific error";
}

// Detail is joined before quoting, so quotes and line breaks in it are escaped too; an empty
// detail leaves out the ';' as well.
std::string errorEntry(int code, const std::string& detail) {
    std::string text = errorText(code);
    if (!detail.empty())
        text += ";" + detail;
    // The entry is a string of SCPI's own: a quote inside is doubled, and the line ends
    // nowhere but at the response's end.
    std::string quoted;
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        // The conditional takes the whole comparison as its test. CR LF becomes two spaces, one
        // for each character.
        quoted += c == '\n' || c == '\r' ? ' ' : c;
    }
    return std::to_string(code) + ",\"" + quoted + "\"";
}

} // namespace scpi
