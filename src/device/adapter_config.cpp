// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/adapter_config.h"

#include "device/tport.h"

#include <cstdio>
#include <utility>

namespace {

// A hex number of one to four digits spanning the whole of text.
std::optional<uint16_t> hexId(const std::string& text) {
    // Four digits at most keep the value within 0xffff, so the cast at the end drops no bits.
    if (text.empty() || text.size() > 4)
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        // A sign, a blank or the x of a 0x prefix ends here too, so only bare digits pass.
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<uint16_t>(value);
}

} // namespace

// The first colon decides the form: without one the whole text is a serial number and vendor stays
// 0. "0403:6014:FT7ABC12" has its colons at 4 and 9, which cuts out two ids and leaves the rest as
// the serial number.
std::optional<FtdiTarget> parseFtdiDevice(const std::string& text) {
    FtdiTarget target;
    const size_t first = text.find(':');
    if (first == std::string::npos) {
        target.serial = text; // a serial number alone, or empty
        return target;
    }
    const size_t second = text.find(':', first + 1);
    const auto vendor = hexId(text.substr(0, first));
    const auto product = hexId(text.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
    // Vendor 0 is refused because in a target it means any known chip; product 0 passes.
    if (!vendor || !product || *vendor == 0)
        return std::nullopt;
    target.vendor = *vendor;
    target.product = *product;
    // Only the first two colons separate, so a later one stays part of the serial number.
    if (second != std::string::npos)
        target.serial = text.substr(second + 1);
    return target;
}

std::string ftdiDeviceText(uint16_t vendor, uint16_t product, const std::string& serial) {
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", static_cast<unsigned>(vendor),
                  static_cast<unsigned>(product));
    return serial.empty() ? std::string(ids) : std::string(ids) + ":" + serial;
}

const char* adapterKindName(AdapterKind kind) {
    switch (kind) {
    case AdapterKind::Ftdi:
        return kFtdiKindName;
    case AdapterKind::Gpio:
        return kGpioKindName;
    case AdapterKind::Simulator:
        return kSimulatorKindName;
    case AdapterKind::ParallelPort:
        break;
    }
    return kParallelKindName;
}

chip::ChipConfig SimulatorConfig::chipConfig() const {
    chip::ChipConfig c;
    c.wiring = wiring;
    c.ratios = ratios;
    c.referenceHz = referenceHz;
    c.vcoMinHz = vcoMinHz;
    c.vcoMaxHz = vcoMaxHz;
    // The added half rounds to the nearest microsecond, since the cast alone cuts off the
    // fraction: 1 ms gives 1000.5 and then 1000.
    c.lockTimeUs = static_cast<int64_t>(lockTimeMs * 1000.0 + 0.5);
    return c;
}

chip::BoardWiring wiringOf(const Tport& port) {
    chip::BoardWiring w{chip::kNoLine, chip::kNoLine, chip::kNoLine, chip::kNoLine, chip::kNoLine};
    const std::pair<uint16_t, int*> roles[] = {{Data, &w.data},
                                               {Clock, &w.clock},
                                               {Enable, &w.enable},
                                               {Ratio, &w.ratio},
                                               {ZRatio, &w.zRatio}};
    // Each entry points into w, so the search fills it in place and stops at its first match: a
    // role on D2 and D5 yields 2, and a role on no line keeps kNoLine.
    for (const auto& [role, line] : roles)
        for (int i = 0; i < kLineCount && *line == chip::kNoLine; ++i)
            if (port.lineRole[i] == role)
                *line = i;
    return w;
}

int AdapterConfig::lockLine() const {
    switch (kind) {
    case AdapterKind::Ftdi:
        return lock.ftdiLine;
    case AdapterKind::Gpio:
        return lock.gpioOffset;
    case AdapterKind::ParallelPort:
    case AdapterKind::Simulator:
        break;
    }
    return lock.parallelInput;
}
