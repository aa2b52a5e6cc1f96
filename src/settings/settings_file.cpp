// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings_file.h"

#include "settings/number_text.h"

#include <limits>

using namespace settings;

namespace {

// Turns a profile into typed settings and a settings record back into profile keys. Loading tests
// numbers against what their fields can hold and puts a default in place of an unusable one.
// Counters, ratio and port share one pattern for this: read, test the wide value, then narrow it,
// and note a key that was present but gave way. Saving works on a freshly read profile, stops
// before any change if that read was not whole, then applies the record, lets the caller add its
// own keys, and saves once.
constexpr uint32_t kLow16 = 0xFFFFu;

// Long enough to show any value a user typed.
constexpr int kShownTextBuffer = 256;

// Notes a present key whose value gave way to its default.
void noteReplaced(const Profile& p, QLatin1StringView section, QLatin1StringView key,
                  const QString& used, SettingsValues& v) {
    // A missing key is no replacement, since no text of the user's was dropped; only a key that is
    // there gets an entry.
    if (p.hasKey(section, key))
        v.replaced.append(
            {section, key, p.getString(section, key, QString(), kShownTextBuffer), used});
}

// A counter text is read as the panel sends it (C's rules on its first 15 characters), so
// that a loaded file gives the chip the values the saved texts were sent as.
int32_t readCounter(const Profile& p, QLatin1StringView key, SettingsValues& values) {
    // A missing key reads its default text, which reads as the default.
    const QString text = p.getString(kMainSection, key, kDefaultCounterText, kCounterTextMax + 1);
    const std::optional<long long> v = scanInteger(text, kCounterTextMax);
    // The range is tested before the cast: 65535 passes, while 65536 and -1 give 3 and are noted.
    if (v && *v >= 0 && *v <= kLow16)
        return static_cast<int32_t>(*v);
    noteReplaced(p, kMainSection, key, QString::number(kDefaultCounter), values);
    return kDefaultCounter;
}

} // namespace

QString lineKey(int line) {
    // Built on the first call and then shared. A larger kLineCount without more entries here would
    // compile and leave null keys at the end.
    static const QString keys[kLineCount] = {
        kLineKeyPrefix + u'0', kLineKeyPrefix + u'1', kLineKeyPrefix + u'2', kLineKeyPrefix + u'3',
        kLineKeyPrefix + u'4', kLineKeyPrefix + u'5', kLineKeyPrefix + u'6', kLineKeyPrefix + u'7'};
    if (line >= 0 && line < kLineCount)
        return keys[line];
    return kLineKeyPrefix + QString::number(line);
}

QString hexText(uint32_t value) {
    if (value == 0)
        return QStringLiteral("0");
    return QStringLiteral("0x") + QString::number(value, 16);
}

SettingsValues readSettings(const QString& path) {
    return readSettings(Profile::read(path));
}

SettingsValues readSettings(const Profile& p) {
    SettingsValues v;
    const std::optional<uint32_t> status = p.getLeadingNumber(kMainSection, kStatusKey);
    // A number wider than 16 bits is cut, not replaced: 0x12345 loads as 0x2345 and leaves no
    // entry in replaced.
    v.statusWord = status.value_or(kDefaultStatus) & kLow16;
    if (!status)
        noteReplaced(p, kMainSection, kStatusKey, hexText(kDefaultStatus), v);
    v.nCounter = readCounter(p, kNCounterKey, v);
    v.aCounter = readCounter(p, kACounterKey, v);
    v.rCounter = readCounter(p, kRCounterKey, v);

    const QString type = p.getString(kPrescalerSection, kTypeKey, kTypeOneName, kShortTextBuffer);
    // The buffer leaves room for six characters, so index 5 is the last that can be there; the
    // size test keeps a shorter text from being indexed past its end, and such a text means type
    // 2.
    v.prescalerType = (type.size() > kTypeMarkIndex && type[kTypeMarkIndex] == kTypeOneMark)
                          ? kTypeOne
                          : kTypeTwo;

    const std::optional<uint32_t> ratio = p.getLeadingNumber(kPrescalerSection, kRatioKey);
    // Compared as unsigned before narrowing: 40000 would otherwise turn into -25536 in the 16-bit
    // field.
    const bool ratioFits = ratio && *ratio <= uint32_t(std::numeric_limits<int16_t>::max());
    v.prescalerRatio = static_cast<int16_t>(ratioFits ? *ratio : kDefaultRatio);
    if (!ratioFits)
        noteReplaced(p, kPrescalerSection, kRatioKey, QString::number(kDefaultRatio), v);

    const std::optional<uint32_t> port = p.getLeadingNumber(kInterfaceSection, kPortKey);
    // Too large a port is replaced, not cut as the status is: 0x10378 cut to 16 bits would name
    // port 0x378.
    const bool portFits = port && *port <= kLow16;
    v.portAddress = static_cast<uint16_t>(portFits ? *port : kDefaultPort);
    if (!portFits)
        noteReplaced(p, kInterfaceSection, kPortKey, hexText(kDefaultPort), v);

    for (int i = 0; i < kLineCount; ++i) {
        const QString text =
            p.getString(kInterfaceSection, lineKey(i), kDefaultRoleText, kShortTextBuffer);
        // "high" gives H and code 1, "Data" gives code 2, and a missing key reads "L", code 0. An
        // empty text has no first character to look at, so it goes straight to -1, like an unknown
        // letter.
        const qsizetype code = text.isEmpty() ? -1 : kRoleLetters.indexOf(text[0].toUpper());
        v.lineRole[i] = code < 0 ? kRoleUnchanged : static_cast<int>(code);
    }
    return v;
}

void applySettings(Profile& p, const SettingsToSave& s) {
    // Made once: every save names the same sections and keys.
    static const QString main = kMainSection;
    static const QString prescaler = kPrescalerSection;
    static const QString interface = kInterfaceSection;
    // The write list below picks these by index, so both orders must change together.
    static const QString names[] = {kStatusKey, kNCounterKey, kACounterKey, kRCounterKey,
                                    kTypeKey,   kRatioKey,    kPortKey};
    std::vector<Profile::Write> w = {
        {main, names[0], hexText(s.statusWord)},
        {main, names[1], cutText(s.nCounterText, kCounterTextMax)},
        {main, names[2], cutText(s.aCounterText, kCounterTextMax)},
        {main, names[3], cutText(s.rCounterText, kCounterTextMax)},
        {prescaler, names[4], s.prescalerType == kTypeOne ? kTypeOneName : kTypeTwoName},
        {prescaler, names[5], QString::number(s.prescalerRatio)},
        {interface, names[6], hexText(s.portAddress)},
    };
    // Seven entries are there and eight line keys follow, so one allocation for 15 is enough.
    w.reserve(w.size() + kLineCount);
    for (int i = 0; i < kLineCount; ++i)
        w.push_back({interface, lineKey(i), s.lineRoleName[i]});
    // One pass for all of them: the index is built once, not after each key.
    p.writeStrings(w);
}

bool writeSettings(const QString& path, const SettingsToSave& s, QString* error) {
    // The nullptr becomes an empty std::function, which the longer overload tests for before
    // calling.
    return writeSettings(path, s, nullptr, error);
}

bool writeSettings(const QString& path, const SettingsToSave& s,
                   const std::function<void(Profile&)>& more, QString* error) {
    Profile p = Profile::read(path);
    // Stays empty for the two states that may be saved over, so it also serves as the refusal flag
    // below.
    QString reason;
    switch (p.state()) {
    case Profile::ReadState::Missing:
    case Profile::ReadState::Complete:
        break;
    case Profile::ReadState::NotRegular:
        reason = notRegularText();
        break;
    case Profile::ReadState::Unreadable:
        reason = QStringLiteral("the existing file cannot be read (%1)").arg(p.readError());
        break;
    case Profile::ReadState::TooLarge:
        reason =
            QStringLiteral("the existing file is larger than %1 bytes").arg(Profile::kMaxFileSize);
        break;
    }
    if (!reason.isEmpty()) {
        if (error)
            *error = saveErrorText(path, reason);
        return false;
    }
    applySettings(p, s);
    // Calling an empty std::function would throw, hence the test.
    if (more)
        more(p);
    return p.save(path, error);
}
