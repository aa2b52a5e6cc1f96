// SPDX-License-Identifier: GPL-3.0-or-later
// The program's settings record: what Load takes from a settings file and what Save as
// writes into one. All file-format work happens here; the window only moves values.
#pragma once

#include "settings/profile.h"
#include "settings/settings_keys.h"

#include <QString>

#include <cstdint>
#include <functional>

// A present key whose text could not be read, so that its default was used instead.
struct ReplacedValue {
    QString section;
    QString key;
    QString text; // as the file holds it
    QString used; // the default that was loaded, as text
};

// What Load puts into the window, defaults applied.
struct SettingsValues {
    uint32_t statusWord = settings::kDefaultStatus; // upper 16 bits zero
    int32_t nCounter = settings::kDefaultCounter;
    int32_t aCounter = settings::kDefaultCounter;
    int32_t rCounter = settings::kDefaultCounter;
    uint16_t prescalerType = settings::kTypeOne;
    int16_t prescalerRatio = settings::kDefaultRatio;
    uint16_t portAddress = settings::kDefaultPort;
    // Role code 0..6, or settings::kRoleUnchanged: the caller keeps the line's role.
    int lineRole[settings::kLineCount] = {};
    // "Status", the counters, "Ratio" and "Port" when present but unusable (no number, or one
    // outside what the key can hold), in file order of the keys above.
    QList<ReplacedValue> replaced;
};

// Reads the file once. Nothing the file holds can make this fail: whatever is missing or
// unusable reads as its default (see Profile::getInt for what a number may look like).
// "Status" keeps the low 16 bits of any 32-bit number; a "Ratio" outside -32768..32767
// (only a number above 32767 can be) reads as 64.
SettingsValues readSettings(const QString& path);
SettingsValues readSettings(const Profile& profile);

// What Save as writes; the defaults are the panel right after a start without a file.
struct SettingsToSave {
    uint32_t statusWord = settings::kDefaultStatus;
    QString nCounterText = settings::kDefaultCounterText; // saved as at most 15 characters
    QString aCounterText = settings::kDefaultCounterText;
    QString rCounterText = settings::kDefaultCounterText;
    uint16_t prescalerType = settings::kTypeOne;
    int prescalerRatio = settings::kDefaultRatio;
    uint16_t portAddress = settings::kDefaultPort;
    QString lineRoleName[settings::kLineCount] = {
        settings::kDefaultRoleName, settings::kDefaultRoleName, settings::kDefaultRoleName,
        settings::kDefaultRoleName, settings::kDefaultRoleName, settings::kDefaultRoleName,
        settings::kDefaultRoleName, settings::kDefaultRoleName};
};

// Writes the record's keys into the profile, in the file's key order.
void applySettings(Profile& profile, const SettingsToSave& s);

// One read of the existing file (if any), the keys written in order, one atomic save.
// Refuses, leaving the file as it is, when the existing file could not be read whole
// (unreadable, larger than Profile::kMaxFileSize, not a regular file): saving over it
// would lose the part not read. On failure *error says which file and why.
bool writeSettings(const QString& path, const SettingsToSave& s, QString* error);
// The same, with `more` writing further sections of their own after the record's keys, in
// the same single save.
bool writeSettings(const QString& path, const SettingsToSave& s,
                   const std::function<void(Profile&)>& more, QString* error);

// Key name of data line i: "D0" .. "D7".
QString lineKey(int line);
// "%#lx" / "%#x": "0" for zero, else "0x" and lower-case hex digits.
QString hexText(uint32_t value);
