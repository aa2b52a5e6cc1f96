#include "panel/adapter_choice.h"

#include "device/adapter_descriptor.h"
#include "settings/adapter_settings.h"

#include <algorithm>

namespace {

static_assert(settings::kAdapterLines == kLineCount);
static_assert(settings::kNoOffset == kNoGpioLine);
static_assert(settings::kMaxOffset == kMaxGpioOffset);

// Long enough for any chip label or FTDI ids with a serial number.
constexpr int kAdapterTextBuffer = 256;

const QLatin1StringView kSection{kAdapterSection};

QString text(const Profile& p, const char* key) {
    return p.getString(kSection, QLatin1StringView(key), QString(), kAdapterTextBuffer);
}

bool sameName(const QString& text, const char* name) {
    return text.compare(QLatin1StringView(name), Qt::CaseInsensitive) == 0;
}

} // namespace

AdapterConfig readAdapterConfig(const Profile& profile) {
    AdapterConfig c;
    if (!profile.hasSection(kSection))
        return c;
    const QString kind = text(profile, kAdapterKindKey);
    if (sameName(kind, kFtdiKindName))
        c.kind = AdapterKind::Ftdi;
    else if (sameName(kind, kGpioKindName))
        c.kind = AdapterKind::Gpio;
    c.device = text(profile, kAdapterDeviceKey).toStdString();
    readOffsets(text(profile, kAdapterOffsetsKey), c.offsets);
    const uint32_t rate =
        profile.getNumber(kSection, QLatin1StringView(kAdapterRateKey)).value_or(0);
    c.rate = rate >= kMinFtdiRate && rate <= kMaxFtdiRate ? rate : kDefaultFtdiRate;
    c.mode =
        sameName(text(profile, kAdapterModeKey), kSyncModeName) ? FtdiMode::Sync : FtdiMode::Async;
    return c;
}

void applyAdapterConfig(Profile& profile, const AdapterConfig& c) {
    const QString section = kSection;
    const QString kind = QLatin1StringView(adapterKindName(c.kind));
    if (c.kind == AdapterKind::ParallelPort) {
        if (profile.hasSection(kSection))
            profile.writeString(section, QLatin1StringView(kAdapterKindKey), kind);
        return;
    }
    profile.writeStrings({
        {section, QLatin1StringView(kAdapterKindKey), kind},
        {section, QLatin1StringView(kAdapterDeviceKey), QString::fromStdString(c.device)},
        {section, QLatin1StringView(kAdapterOffsetsKey), offsetsText(c.offsets)},
        {section, QLatin1StringView(kAdapterRateKey), QString::number(c.rate)},
        {section, QLatin1StringView(kAdapterModeKey),
         QLatin1StringView(c.mode == FtdiMode::Sync ? kSyncModeName : kAsyncModeName)},
    });
}

bool needsPortAddress(const AdapterConfig& c) {
    return activeAdapter(c).usesAddress;
}
