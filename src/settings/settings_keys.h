// SPDX-License-Identifier: GPL-3.0-or-later
// Section and key names of the settings file, with the values Load falls back to.
#pragma once

#include <QLatin1StringView>

namespace settings {

inline constexpr QLatin1StringView kMainSection{"QUORAX"};
inline constexpr QLatin1StringView kStatusKey{"Status"};
inline constexpr QLatin1StringView kNCounterKey{"NCounter"};
inline constexpr QLatin1StringView kACounterKey{"ACounter"};
inline constexpr QLatin1StringView kRCounterKey{"RCounter"};

inline constexpr QLatin1StringView kPrescalerSection{"Prescaler"};
inline constexpr QLatin1StringView kTypeKey{"Type"};
inline constexpr QLatin1StringView kRatioKey{"Ratio"};

inline constexpr QLatin1StringView kInterfaceSection{"Interface"};
inline constexpr QLatin1StringView kPortKey{"Port"};
// Line keys are this prefix and the line number: "D0" .. "D7".
inline constexpr QLatin1StringView kLineKeyPrefix{"D"};
inline constexpr int kLineCount = 8;

inline constexpr int kDefaultStatus = 0;
inline constexpr int kDefaultCounter = 3;
inline constexpr QLatin1StringView kDefaultCounterText{"3"};
inline constexpr int kDefaultRatio = 64;
inline constexpr int kDefaultPort = 0;

// Prescaler type 1 and 2 by name; a loaded name means type 1 when its character at
// kTypeMarkIndex is kTypeOneMark.
inline constexpr QLatin1StringView kTypeOneName{"QD5501"};
inline constexpr QLatin1StringView kTypeTwoName{"QD5502"};
inline constexpr int kTypeOne = 1;
inline constexpr int kTypeTwo = 2;
inline constexpr int kTypeMarkIndex = 5;
inline constexpr char16_t kTypeOneMark = u'1';

// "Type" and the line keys are read into a buffer of 7 characters with its terminator.
inline constexpr int kShortTextBuffer = 7;
// Counter texts are saved as at most this many characters.
inline constexpr int kCounterTextMax = 15;

// A line's role code is the position of the value's first letter (upper-cased) here.
inline constexpr QLatin1StringView kRoleLetters{"LHDCERZ"};
inline constexpr QLatin1StringView kDefaultRoleText{"L"};
inline constexpr QLatin1StringView kDefaultRoleName{"Low"};
// lineRole value for a line whose text names no role: the caller keeps the role it had.
inline constexpr int kRoleUnchanged = -1;

} // namespace settings
