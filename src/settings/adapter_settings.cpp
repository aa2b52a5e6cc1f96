/*
 * Converts the adapter choice between a Profile and an AdapterSettings value. Reading starts from
 * the struct's defaults and overwrites only what parses, so a bad entry costs just its own field;
 * writing hands the keys to the profile in one batch. Both directions share the offsets text,
 * where position names the data line. The disk is not touched here: the caller loads the profile
 * first and saves it afterwards.
 */
#include "settings/adapter_settings.h"

#include <QStringList>

using namespace settings;

namespace {

// Long enough for any chip label or FTDI ids with a serial number.
constexpr int kAdapterTextBuffer = 256;

QString kindName(AdapterSettings::Kind kind) {
    switch (kind) {
    case AdapterSettings::Kind::Ftdi:
        return kFtdiKindName;
    case AdapterSettings::Kind::Gpio:
        return kGpioKindName;
    case AdapterSettings::Kind::ParallelPort:
        break;
    }
    return kParallelKindName;
}

} // namespace

QString offsetsText(const int (&offsets)[kAdapterLines]) {
    QStringList parts;
    // An unused line still adds an empty part, so later entries keep their place: 17, none, 22 and
    // five more unused give "17,,22,,,,,".
    for (int offset : offsets)
        parts << (offset >= 0 ? QString::number(offset) : QString());
    return parts.join(kOffsetSeparator);
}

void readOffsets(const QString& text, int (&offsets)[kAdapterLines]) {
    const QStringList parts = text.split(kOffsetSeparator);
    for (int i = 0; i < kAdapterLines; ++i) {
        // Set first, so a short list or a refused entry leaves no old value in the caller's array.
        // Entries past the eighth are ignored.
        offsets[i] = kNoOffset;
        if (i >= parts.size())
            continue;
        bool ok = false;
        const int value = parts[i].trimmed().toInt(&ok, 10);
        // toInt accepts a leading plus, so "+5" needs its own test to be refused.
        if (ok && value >= 0 && value <= kMaxOffset && !parts[i].trimmed().startsWith(u'+'))
            offsets[i] = value;
    }
}

AdapterSettings readAdapterSettings(const Profile& profile) {
    AdapterSettings a;
    if (!profile.hasSection(kAdapterSection))
        return a;
    const QString kind =
        profile.getString(kAdapterSection, kAdapterKindKey, QString(), kAdapterTextBuffer);
    if (kind.compare(kFtdiKindName, Qt::CaseInsensitive) == 0)
        a.kind = AdapterSettings::Kind::Ftdi;
    else if (kind.compare(kGpioKindName, Qt::CaseInsensitive) == 0)
        a.kind = AdapterSettings::Kind::Gpio;
    a.device = profile.getString(kAdapterSection, kAdapterDeviceKey, QString(), kAdapterTextBuffer);
    readOffsets(
        profile.getString(kAdapterSection, kAdapterOffsetsKey, QString(), kAdapterTextBuffer),
        a.offsets);
    // Hexadecimal is accepted too: 0x10 reads as 16, and the next save writes it as decimal.
    a.rate = profile.getNumber(kAdapterSection, kAdapterRateKey).value_or(0);
    a.syncMode = profile.getString(kAdapterSection, kAdapterModeKey, QString(), kAdapterTextBuffer)
                     .compare(kSyncModeName, Qt::CaseInsensitive) == 0;
    return a;
}

void applyAdapterSettings(Profile& profile, const AdapterSettings& a) {
    if (a.kind == AdapterSettings::Kind::ParallelPort) {
        if (profile.hasSection(kAdapterSection))
            profile.writeString(kAdapterSection, kAdapterKindKey, kindName(a.kind));
        return;
    }
    profile.writeStrings({
        {kAdapterSection, kAdapterKindKey, kindName(a.kind)},
        {kAdapterSection, kAdapterDeviceKey, a.device},
        {kAdapterSection, kAdapterOffsetsKey, offsetsText(a.offsets)},
        {kAdapterSection, kAdapterRateKey, QString::number(a.rate)},
        {kAdapterSection, kAdapterModeKey,
         a.syncMode ? QString(kSyncModeName) : QString(kAsyncModeName)},
    });
}
