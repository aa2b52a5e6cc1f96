#include "panel/adapter_choice.h"

#include "device/device_constants.h"

#include <algorithm>
#include <cstdlib>

namespace {
static_assert(settings::kAdapterLines == kLineCount);
static_assert(settings::kNoOffset == kNoGpioLine);
} // namespace

AdapterConfig toAdapterConfig(const AdapterSettings& s) {
    AdapterConfig c;
    switch (s.kind) {
    case AdapterSettings::Kind::Ftdi:
        c.kind = AdapterKind::Ftdi;
        break;
    case AdapterSettings::Kind::Gpio:
        c.kind = AdapterKind::Gpio;
        break;
    case AdapterSettings::Kind::ParallelPort:
        c.kind = AdapterKind::ParallelPort;
        break;
    }
    c.device = s.device.toStdString();
    std::copy(std::begin(s.offsets), std::end(s.offsets), c.offsets);
    c.rate = s.rate >= kMinFtdiRate && s.rate <= kMaxFtdiRate ? s.rate : kDefaultFtdiRate;
    c.mode = s.syncMode ? FtdiMode::Sync : FtdiMode::Async;
    return c;
}

AdapterSettings toAdapterSettings(const AdapterConfig& c) {
    AdapterSettings s;
    switch (c.kind) {
    case AdapterKind::Ftdi:
        s.kind = AdapterSettings::Kind::Ftdi;
        break;
    case AdapterKind::Gpio:
        s.kind = AdapterSettings::Kind::Gpio;
        break;
    case AdapterKind::ParallelPort:
        s.kind = AdapterSettings::Kind::ParallelPort;
        break;
    }
    s.device = QString::fromStdString(c.device);
    std::copy(std::begin(c.offsets), std::end(c.offsets), s.offsets);
    s.rate = c.rate;
    s.syncMode = c.mode == FtdiMode::Sync;
    return s;
}

std::unique_ptr<PortOutput> makePortOutput(const AdapterSettings& s) {
    return makePortOutput(toAdapterConfig(s));
}

bool needsPortAddress(const AdapterConfig& c) {
    const char* capture = std::getenv(kCaptureEnvVar);
    return (capture && *capture) || c.kind == AdapterKind::ParallelPort;
}
