#include "settings/settings_file.h"

#include <limits>

using namespace settings;

namespace {

constexpr uint32_t kLow16 = 0xFFFFu;

} // namespace

QString lineKey(int line) {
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
    v.statusWord = p.getNumber(kMainSection, kStatusKey).value_or(kDefaultStatus) & kLow16;
    v.nCounter = p.getInt(kMainSection, kNCounterKey, kDefaultCounter);
    v.aCounter = p.getInt(kMainSection, kACounterKey, kDefaultCounter);
    v.rCounter = p.getInt(kMainSection, kRCounterKey, kDefaultCounter);

    const QString type = p.getString(kPrescalerSection, kTypeKey, kTypeOneName, kShortTextBuffer);
    v.prescalerType = (type.size() > kTypeMarkIndex && type[kTypeMarkIndex] == kTypeOneMark)
                          ? kTypeOne
                          : kTypeTwo;

    const int ratio = p.getInt(kPrescalerSection, kRatioKey, kDefaultRatio);
    v.prescalerRatio =
        static_cast<int16_t>(ratio > std::numeric_limits<int16_t>::max() ? kDefaultRatio : ratio);

    v.portAddress = static_cast<uint16_t>(p.getInt(kInterfaceSection, kPortKey, kDefaultPort));

    for (int i = 0; i < kLineCount; ++i) {
        const QString text =
            p.getString(kInterfaceSection, lineKey(i), kDefaultRoleText, kShortTextBuffer);
        const qsizetype code = text.isEmpty() ? -1 : kRoleLetters.indexOf(text[0].toUpper());
        v.lineRole[i] = code < 0 ? kRoleUnchanged : static_cast<int>(code);
    }
    return v;
}

void applySettings(Profile& p, const SettingsToSave& s) {
    p.writeString(kMainSection, kStatusKey, hexText(s.statusWord));
    p.writeString(kMainSection, kNCounterKey, cutText(s.nCounterText, kCounterTextMax));
    p.writeString(kMainSection, kACounterKey, cutText(s.aCounterText, kCounterTextMax));
    p.writeString(kMainSection, kRCounterKey, cutText(s.rCounterText, kCounterTextMax));
    p.writeString(kPrescalerSection, kTypeKey,
                  s.prescalerType == kTypeOne ? kTypeOneName : kTypeTwoName);
    p.writeString(kPrescalerSection, kRatioKey, QString::number(s.prescalerRatio));
    p.writeString(kInterfaceSection, kPortKey, hexText(s.portAddress));
    for (int i = 0; i < kLineCount; ++i)
        p.writeString(kInterfaceSection, lineKey(i), s.lineRoleName[i]);
}

bool writeSettings(const QString& path, const SettingsToSave& s, QString* error) {
    return writeSettings(path, s, nullptr, error);
}

bool writeSettings(const QString& path, const SettingsToSave& s,
                   const std::function<void(Profile&)>& more, QString* error) {
    Profile p = Profile::read(path);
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
    if (more)
        more(p);
    return p.save(path, error);
}
