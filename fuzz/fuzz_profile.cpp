// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the settings reader as a file's content, then checks that
// writes do what they promise on whatever the bytes held: a value written reads back,
// rewriting a value as it stands changes no byte, other keys keep their values, lookups
// before the writes are put together agree with a fresh parse, and a whole settings record
// survives a save and a fresh parse.

#include "settings/profile.h"
#include "settings/settings_file.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define check(ok) ((ok) ? void(0) : fail(#ok, __LINE__))

namespace {

// Keeps runs on inputs with thousands of keys short.
constexpr int kMaxKeysChecked = 8;

void fail(const char* what, int line) {
    std::fprintf(stderr, "fuzz_profile.cpp:%d: check failed: %s\n", line, what);
    std::abort();
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString fullValue(const Profile& p, const QString& section, const QString& key) {
    return p.getString(section, key, QString(), INT_MAX);
}

// A value that decodes and re-encodes to the same bytes and that writeString stores as is.
bool storesUnchanged(const QString& value) {
    return !value.contains(QChar::ReplacementCharacter) && Profile::normalizedValue(value) == value;
}

void checkKeyWrites(const Profile& p) {
    int budget = kMaxKeysChecked;
    const QString fresh = QStringLiteral("fuzz value");
    for (const QString& section : p.sections()) {
        const QStringList keys = p.keys(section);
        for (const QString& key : keys) {
            if (budget-- <= 0)
                return;
            if (!Profile::isValidSectionName(section) || !Profile::isValidKeyName(key))
                continue;
            const QString old = fullValue(p, section, key);
            if (storesUnchanged(old)) {
                Profile same = p;
                same.writeString(section, key, old);
                check(same.bytes() == p.bytes());
            }
            Profile q = p;
            q.writeString(section, key, fresh);
            check(fullValue(q, section, key) == fresh);
            check(Profile::parse(q.bytes()).bytes() == q.bytes());
            for (const QString& other : keys)
                if (!sameName(other, key))
                    check(fullValue(q, section, other) == fullValue(p, section, other));
        }
    }
}

void checkRecordRoundTrip(const Profile& p) {
    SettingsToSave s;
    s.statusWord = 0xC123;
    s.nCounterText = QStringLiteral("0x10");
    s.aCounterText = QStringLiteral("1234567890123456789");
    s.rCounterText = QStringLiteral("42");
    s.prescalerType = settings::kTypeTwo;
    s.prescalerRatio = 128;
    s.portAddress = 0x378;
    const char* names[settings::kLineCount] = {"Low",   "High",   "Data",   "Clock",
                                               "Ratio", "ZRatio", "Enable", "High"};
    for (int i = 0; i < settings::kLineCount; ++i)
        s.lineRoleName[i] = QString::fromLatin1(names[i]);

    Profile q = p;
    applySettings(q, s);
    // Lookups on the writes before they are put together see what a fresh read sees.
    const Profile fresh = Profile::parse(q.bytes());
    check(q.sections() == fresh.sections());
    for (const QString& section : fresh.sections()) {
        check(q.keys(section) == fresh.keys(section));
        for (const QString& key : fresh.keys(section))
            check(fullValue(q, section, key) == fullValue(fresh, section, key));
    }
    const SettingsValues v = readSettings(Profile::parse(q.bytes()));
    check(v.statusWord == 0xC123);
    check(v.nCounter == 16);
    check(v.aCounter == settings::kDefaultCounter); // 15 digits: no 16-bit number
    check(v.rCounter == 42);
    check(v.prescalerType == settings::kTypeTwo);
    check(v.prescalerRatio == 128);
    check(v.portAddress == 0x378);
    const int codes[settings::kLineCount] = {0, 1, 2, 3, 5, 6, 4, 1};
    for (int i = 0; i < settings::kLineCount; ++i)
        check(v.lineRole[i] == codes[i]);
    // Sections the program does not own keep every value.
    for (const QString& section : p.sections()) {
        if (sameName(section, settings::kMainSection) ||
            sameName(section, settings::kPrescalerSection) ||
            sameName(section, settings::kInterfaceSection))
            continue;
        for (const QString& key : p.keys(section))
            check(fullValue(q, section, key) == fullValue(p, section, key));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const Profile p = Profile::parse(bytes);
    check(p.bytes() == bytes);

    const SettingsValues v = readSettings(p);
    check(v.statusWord <= 0xFFFF);
    check(v.nCounter >= 0 && v.nCounter <= 0xFFFF);
    check(v.prescalerType == settings::kTypeOne || v.prescalerType == settings::kTypeTwo);
    for (int role : v.lineRole)
        check(role >= settings::kRoleUnchanged && role < settings::kRoleLetters.size());

    checkKeyWrites(p);
    checkRecordRoundTrip(p);
    return 0;
}
