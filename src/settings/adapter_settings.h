// The [Adapter] section: which adapter carries the transfers. A file without the section means
// the parallel port, and saving the parallel port into such a file adds nothing, so every file
// written before adapters existed loads and saves as it did.
#pragma once

#include "settings/profile.h"

#include <QLatin1StringView>
#include <QString>

#include <cstdint>

namespace settings {

inline constexpr QLatin1StringView kAdapterSection{"Adapter"};
inline constexpr QLatin1StringView kAdapterKindKey{"Kind"};
inline constexpr QLatin1StringView kAdapterDeviceKey{"Device"};
inline constexpr QLatin1StringView kAdapterOffsetsKey{"Offsets"};
inline constexpr QLatin1StringView kAdapterRateKey{"Rate"};
inline constexpr QLatin1StringView kAdapterModeKey{"Mode"};

inline constexpr QLatin1StringView kParallelKindName{"Parallel"};
inline constexpr QLatin1StringView kFtdiKindName{"FTDI"};
inline constexpr QLatin1StringView kGpioKindName{"GPIO"};
inline constexpr QLatin1StringView kAsyncModeName{"Async"};
inline constexpr QLatin1StringView kSyncModeName{"Sync"};
// Offsets are one per data line, D0 first, separated by this; an empty entry is no line.
inline constexpr QChar kOffsetSeparator{u','};
inline constexpr int kAdapterLines = 8;
inline constexpr int kNoOffset = -1;
inline constexpr int kMaxOffset = 65535;

} // namespace settings

struct AdapterSettings {
    enum class Kind { ParallelPort, Ftdi, Gpio };

    Kind kind = Kind::ParallelPort;
    QString device; // FTDI "VID:PID[:SERIAL]" or a serial; GPIO chip name or label
    int offsets[settings::kAdapterLines] = {
        settings::kNoOffset, settings::kNoOffset, settings::kNoOffset, settings::kNoOffset,
        settings::kNoOffset, settings::kNoOffset, settings::kNoOffset, settings::kNoOffset};
    uint32_t rate = 0; // 0: the adapter's own default
    bool syncMode = false;

    bool operator==(const AdapterSettings&) const = default;
};

// Whatever is missing or unusable reads as its default: an unknown Kind is the parallel port,
// an offset that is no number 0..65535 is no line, a Rate that is no number is 0.
AdapterSettings readAdapterSettings(const Profile& profile);

// Writes all the section's keys in place. The parallel port is written only into a file that
// already has the section, and as Kind alone: the other keys keep what they held.
void applyAdapterSettings(Profile& profile, const AdapterSettings& a);

// "17,27,22,,,,," and back.
QString offsetsText(const int (&offsets)[settings::kAdapterLines]);
void readOffsets(const QString& text, int (&offsets)[settings::kAdapterLines]);
