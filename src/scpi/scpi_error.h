// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The SCPI-99 error codes the server reports, with their standard texts.

#include <string>

namespace scpi {

enum Error : int {
    NoError = 0,
    CommandError = -100,
    InvalidCharacter = -101,
    SyntaxError = -102,
    InvalidSeparator = -103,
    DataTypeError = -104,
    ParameterNotAllowed = -108,
    MissingParameter = -109,
    HeaderSeparatorError = -111,
    MnemonicTooLong = -112,
    UndefinedHeader = -113,
    HeaderSuffixOutOfRange = -114,
    InvalidCharacterInNumber = -121,
    ExponentTooLarge = -123,
    TooManyDigits = -124,
    NumericDataNotAllowed = -128,
    InvalidSuffix = -131,
    SuffixTooLong = -134,
    SuffixNotAllowed = -138,
    InvalidCharacterData = -141,
    CharacterDataTooLong = -144,
    CharacterDataNotAllowed = -148,
    InvalidStringData = -151,
    StringDataNotAllowed = -158,
    InvalidBlockData = -161,
    BlockDataNotAllowed = -168,
    ExpressionDataNotAllowed = -178,
    ExecutionError = -200,
    TriggerIgnored = -211,
    InitIgnored = -213,
    SettingsConflict = -221,
    DataOutOfRange = -222,
    TooMuchData = -223,
    IllegalParameterValue = -224,
    HardwareError = -240,
    HardwareMissing = -241,
    FileNameNotFound = -256,
    FileNameError = -257,
    DeviceSpecificError = -300,
    QueueOverflow = -350,
    QueryError = -400,
};

// The standard text of a code ("Undefined header"); a generic one for codes not listed.
const char* errorText(int code);

// One entry of the error queue as SYSTem:ERRor? answers it: -113,"Undefined header;FOO".
std::string errorEntry(int code, const std::string& detail);

} // namespace scpi
