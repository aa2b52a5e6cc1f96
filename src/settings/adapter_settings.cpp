// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/adapter_settings.h"

#include <QStringList>

using namespace settings;

// An offset below 0 becomes an empty entry instead of being skipped, so a number's position still
// tells its line: 17, -1, 22 begins "17,,22".
QString offsetsText(const int (&offsets)[kAdapterLines]) {
    QStringList parts;
    for (int offset : offsets)
        parts << (offset >= 0 ? QString::number(offset) : QString());
    return parts.join(kOffsetSeparator);
}

void readOffsets(const QString& text, int (&offsets)[kAdapterLines]) {
    const QStringList parts = text.split(kOffsetSeparator);
    for (int i = 0; i < kAdapterLines; ++i) {
        // Set before any check, so a short list, an empty entry or a refused number leaves no old
        // offset in the caller's array.
        offsets[i] = kNoOffset;
        if (i >= parts.size())
            continue;
        bool ok = false;
        const int value = parts[i].trimmed().toInt(&ok, 10);
        // toInt takes "+5" as 5, so the plus sign has to be refused by looking at the text.
        if (ok && value >= 0 && value <= kMaxOffset && !parts[i].trimmed().startsWith(u'+'))
            offsets[i] = value;
    }
}

uint32_t readGpioRate(const Profile& profile, const QString& section, const QString& key) {
    if (!profile.hasKey(section, key))
        return kUnpacedRate;
    // Long enough for any number of 32 bits, in hexadecimal or decimal, with spaces around.
    constexpr int kRateTextBuffer = 64;
    if (profile.getString(section, key, QString(), kRateTextBuffer).trimmed().isEmpty())
        return kUnpacedRate;
    return profile.getNumber(section, key).value_or(kUnreadableRate);
}

void writeGpioRate(Profile& profile, const QString& section, const QString& key, uint32_t rate) {
    // Writing an unreadable rate would replace the user's text with 4294967295. A 0 is still
    // written over an existing key, or its old number would stay in force.
    if (rate == kUnreadableRate || (rate == kUnpacedRate && !profile.hasKey(section, key)))
        return;
    profile.writeString(section, key, QString::number(rate));
}
