// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/adapter_choice.h"

#include "device/adapter_descriptor.h"
#include "panel/field_table.h"
#include "panel/string_table.h"
#include "plan/frequency_text.h"
#include "settings/adapter_settings.h"
#include "settings/settings_file.h"

#include <algorithm>

namespace {

// Moves the adapter choice, the lock line and the simulated board between a settings profile and
// their configuration structs. Reading starts from defaults, with the board first seeded from the
// interface settings, and then overwrites what the profile's own sections give. Writing goes lock
// line first, then the board, then the adapter section, whose extent depends on the kind. The
// asserts keep the settings side's line count, offsets and rates equal to the device side's,
// because a value read with one set of constants is used with the other.
static_assert(settings::kAdapterLines == kLineCount);
static_assert(settings::kNoOffset == kNoGpioLine);
static_assert(settings::kMaxOffset == kMaxGpioOffset);
static_assert(settings::kUnpacedRate == kUnpacedGpio);
static_assert(settings::kUnreadableRate == kUnreadableGpioRate);

// Long enough for any chip label or FTDI ids with a serial number.
constexpr int kAdapterTextBuffer = 256;

const QLatin1StringView kSection{kAdapterSection};
const QLatin1StringView kLock{kLockSection};
const QLatin1StringView kBoard{kSimulatorSection};
constexpr int kLockTextBuffer = 64;

// Returned untrimmed, unlike the two readers below. A missing key gives the empty default, which
// matches none of the kind names.
QString text(const Profile& p, const char* key) {
    return p.getString(kSection, QLatin1StringView(key), QString(), kAdapterTextBuffer);
}

bool sameName(const QString& text, const char* name) {
    return text.compare(QLatin1StringView(name), Qt::CaseInsensitive) == 0;
}

QString lockText(const Profile& p, const char* key) {
    return p.getString(kLock, QLatin1StringView(key), QString(), kLockTextBuffer).trimmed();
}
QString boardText(const Profile& p, const char* key) {
    return p.getString(kBoard, QLatin1StringView(key), QString(), kLockTextBuffer).trimmed();
}

// "D0".."D7" to 0..7; anything else is no line.
int dataLine(const QString& text) {
    // The length test comes first, so the two index reads stay inside the text and "D10" is
    // refused. "d3" gives 3, while "D8" and an empty text give kNoLine.
    if (text.size() == 2 && (text[0] == u'D' || text[0] == u'd') && text[1] >= u'0' &&
        text[1] <= u'7')
        return text[1].unicode() - u'0';
    return chip::kNoLine;
}
// Counterpart of dataLine: 3 becomes "D3", and a number outside the lines becomes the word for no
// line, so a key can say that a line is absent.
QString dataLineText(int line) {
    return line >= 0 && line < kLineCount ? QStringLiteral("D%1").arg(line)
                                          : QLatin1StringView(kNoLineName);
}

int offsetOf(const QString& text) {
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    // QString::toInt accepts a leading plus sign, which the last test turns away: "17" gives 17,
    // while "+17", "-1" and "x" give kNoLockLine.
    return ok && v >= 0 && v <= kMaxGpioOffset && !text.startsWith(u'+') ? v : kNoLockLine;
}

// A frequency in hertz, or the default when the text is none.
double hertz(const QString& text, double fallback) {
    const std::optional<plan::MicroHz> f = plan::parseFrequency(text.toStdString());
    // Zero and negative frequencies take the fallback as well, so neither reaches the board.
    return f && *f > 0 ? double(*f) / double(plan::kMicroHzPerHz) : fallback;
}
QString hertzText(double hz) {
    return QString::fromStdString(
        plan::formatFrequency(static_cast<plan::MicroHz>(hz * double(plan::kMicroHzPerHz) + 0.5)));
}

LockLineConfig readLockConfig(const Profile& p) {
    LockLineConfig l;
    // Without the section the struct's defaults stand. With it, each field below is set from its
    // key, so a missing key then means no line.
    if (!p.hasSection(kLock))
        return l;
    l.parallelInput = statusInputBit(lockText(p, kLockParallelKey).toStdString());
    l.ftdiLine = dataLine(lockText(p, kLockFtdiKey));
    l.gpioOffset = offsetOf(lockText(p, kLockGpioKey));
    // Any text other than the active-low name, a missing key included, means active high.
    l.activeLow = sameName(lockText(p, kLockActiveKey), kActiveLowName);
    return l;
}

// Keys with a line are written; a key already in the file is kept in step.
void applyLockConfig(Profile& p, const LockLineConfig& l) {
    // A null name means that no parallel input is configured, so it is tested before a string is
    // made of it.
    const char* input = statusInputName(l.parallelInput);
    const std::pair<const char*, QString> keys[] = {
        {kLockParallelKey, input ? QString::fromLatin1(input) : QString()},
        {kLockFtdiKey, l.ftdiLine >= 0 ? dataLineText(l.ftdiLine) : QString()},
        {kLockGpioKey, l.gpioOffset >= 0 ? QString::number(l.gpioOffset) : QString()},
    };
    std::vector<Profile::Write> writes;
    const bool any = input || l.ftdiLine >= 0 || l.gpioOffset >= 0;
    for (const auto& [key, value] : keys)
        if (!value.isEmpty() || p.hasKey(kLock, QLatin1StringView(key)))
            writes.push_back({kLock, QLatin1StringView(key), value});
    if (any || p.hasKey(kLock, QLatin1StringView(kLockActiveKey)))
        writes.push_back({kLock, QLatin1StringView(kLockActiveKey),
                          QLatin1StringView(l.activeLow ? kActiveLowName : kActiveHighName)});
    p.writeStrings(writes);
}

SimulatorConfig readBoard(const Profile& p) {
    SimulatorConfig b;
    const SettingsValues v = readSettings(p);
    Tport port;
    // A negative role means the settings name none for that line. It becomes Low, so that the port
    // handed on holds a role for each line.
    for (int i = 0; i < kLineCount; ++i)
        port.lineRole[i] =
            v.lineRole[i] >= 0 ? static_cast<uint16_t>(v.lineRole[i]) : uint16_t(Low);
    // The interface's wiring and prescaler type are the starting point, so a profile without a
    // board section simulates a chip wired the way the panel drives it.
    b = boardFromInterface(b, port, v.prescalerType);
    if (!p.hasSection(kBoard))
        return b;
    const std::pair<const char*, int*> lines[] = {{kSimulatorDataKey, &b.wiring.data},
                                                  {kSimulatorClockKey, &b.wiring.clock},
                                                  {kSimulatorEnableKey, &b.wiring.enable},
                                                  {kSimulatorRatioKey, &b.wiring.ratio},
                                                  {kSimulatorZRatioKey, &b.wiring.zRatio}};
    // hasKey tells a missing key, which keeps the interface's line, from a key with unusable text,
    // which sets no line.
    for (const auto& [key, line] : lines)
        if (p.hasKey(kBoard, QLatin1StringView(key)))
            *line = dataLine(boardText(p, key));
    if (p.hasKey(kBoard, QLatin1StringView(kSimulatorLockKey)))
        b.lockInput = statusInputBit(boardText(p, kSimulatorLockKey).toStdString());
    const QString type = boardText(p, kSimulatorTypeKey);
    if (!type.isEmpty()) {
        // Any other non-empty type counts as 1. The ratios are loaded again with it, so that type
        // and table stay a pair.
        b.prescalerType = sameName(type, "QD5502") ? 2 : 1;
        b.ratios = chipRatios(b.prescalerType);
    }
    b.referenceHz = hertz(boardText(p, kSimulatorReferenceKey), b.referenceHz);
    b.vcoMinHz = hertz(boardText(p, kSimulatorVcoMinKey), b.vcoMinHz);
    b.vcoMaxHz = hertz(boardText(p, kSimulatorVcoMaxKey), b.vcoMaxHz);
    bool ok = false;
    const double ms = boardText(p, kSimulatorLockTimeKey).toDouble(&ok);
    // Text that is no number, or a time outside 0 to 60000 ms, keeps the time the board already
    // had. A NaN fails both comparisons and is dropped too.
    if (ok && ms >= 0 && ms <= 60'000)
        b.lockTimeMs = ms;
    return b;
}

// All the keys are written, also for absent lines. If one were left out, readBoard would take the
// interface's line in its place.
void applyBoard(Profile& p, const SimulatorConfig& b) {
    const QString section = kBoard;
    const char* input = statusInputName(b.lockInput);
    p.writeStrings({
        {section, QLatin1StringView(kSimulatorDataKey), dataLineText(b.wiring.data)},
        {section, QLatin1StringView(kSimulatorClockKey), dataLineText(b.wiring.clock)},
        {section, QLatin1StringView(kSimulatorEnableKey), dataLineText(b.wiring.enable)},
        {section, QLatin1StringView(kSimulatorRatioKey), dataLineText(b.wiring.ratio)},
        {section, QLatin1StringView(kSimulatorZRatioKey), dataLineText(b.wiring.zRatio)},
        {section, QLatin1StringView(kSimulatorLockKey),
         QLatin1StringView(input ? input : kNoLineName)},
        {section, QLatin1StringView(kSimulatorTypeKey),
         QLatin1StringView(b.prescalerType == 2 ? "QD5502" : "QD5501")},
        {section, QLatin1StringView(kSimulatorReferenceKey), hertzText(b.referenceHz)},
        {section, QLatin1StringView(kSimulatorVcoMinKey), hertzText(b.vcoMinHz)},
        {section, QLatin1StringView(kSimulatorVcoMaxKey), hertzText(b.vcoMaxHz)},
        {section, QLatin1StringView(kSimulatorLockTimeKey), QString::number(b.lockTimeMs)},
    });
}

} // namespace

std::vector<chip::RatioEntry> chipRatios(int prescalerType) {
    RatioTable table;
    // The error text is not passed on: a damaged table has count 0 and gives an empty list, which
    // Panel::useAdapter takes as the cue to load the ratios again.
    parseRatioTable(ratioTableBase(prescalerType), resourceStrings(), table);
    std::vector<chip::RatioEntry> out;
    for (int i = 0; i < table.count; ++i)
        out.push_back({table.code(i), table.ratio(i)});
    return out;
}

SimulatorConfig boardFromInterface(const SimulatorConfig& board, const Tport& port,
                                   int prescalerType) {
    SimulatorConfig b = board;
    b.wiring = wiringOf(port);
    // Types other than 2 are held to 1, the same two values that readBoard produces.
    b.prescalerType = prescalerType == 2 ? 2 : 1;
    b.ratios = chipRatios(b.prescalerType);
    return b;
}

AdapterConfig readAdapterConfig(const Profile& profile) {
    AdapterConfig c;
    // Read ahead of the section test, because lock and board have sections of their own and apply
    // even when the adapter section is missing.
    c.lock = readLockConfig(profile);
    c.simulator = readBoard(profile);
    if (!profile.hasSection(kSection))
        return c;
    const QString kind = text(profile, kAdapterKindKey);
    if (sameName(kind, kFtdiKindName))
        c.kind = AdapterKind::Ftdi;
    else if (sameName(kind, kGpioKindName))
        c.kind = AdapterKind::Gpio;
    else if (sameName(kind, kSimulatorKindName))
        c.kind = AdapterKind::Simulator;
    c.device = text(profile, kAdapterDeviceKey).toStdString();
    readOffsets(text(profile, kAdapterOffsetsKey), c.offsets);
    const uint32_t rate =
        profile.getNumber(kSection, QLatin1StringView(kAdapterRateKey)).value_or(0);
    // A rate out of range is replaced by the default, not moved to the nearer limit.
    c.rate = rate >= kMinFtdiRate && rate <= kMaxFtdiRate ? rate : kDefaultFtdiRate;
    c.gpioRate = readGpioRate(profile, kSection, QLatin1StringView(kAdapterGpioRateKey));
    c.mode =
        sameName(text(profile, kAdapterModeKey), kSyncModeName) ? FtdiMode::Sync : FtdiMode::Async;
    return c;
}

void applyAdapterConfig(Profile& profile, const AdapterConfig& c) {
    applyLockConfig(profile, c.lock);
    // The board is saved when the simulator is chosen or the section is already there, so other
    // files do not gain it.
    if (c.kind == AdapterKind::Simulator || profile.hasSection(kBoard))
        applyBoard(profile, c.simulator);
    const QString section = kSection;
    const QString kind = QLatin1StringView(adapterKindName(c.kind));
    // The simulated chip keeps its board in its own section: Kind alone here.
    if (c.kind == AdapterKind::Simulator) {
        profile.writeString(section, QLatin1StringView(kAdapterKindKey), kind);
        return;
    }
    if (c.kind == AdapterKind::ParallelPort) {
        // A file left without the section reads back as the parallel port, so the choice survives
        // without a write.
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
    writeGpioRate(profile, section, QLatin1StringView(kAdapterGpioRateKey), c.gpioRate);
}

bool needsPortAddress(const AdapterConfig& c) {
    // Asks activeAdapter, the lookup Panel::openAdapter uses to open the output, so both go by the
    // same descriptor.
    return activeAdapter(c).usesAddress;
}
