// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/adapter_descriptor.h"

#include "device/capture_port.h"
#include "device/device_constants.h"
#include "device/ftdi_port.h"
#include "device/gpio_port.h"
#include "device/simulated_chip_port.h"
#include "device/system_port.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

namespace {

// An adapter port together with the library seam it talks through.
template <class Port, class Io> class OwningPort : public PortOutput {
public:
    // The port's constructor gets the seam by reference first, then these arguments in the order
    // given.
    template <class... Args>
    explicit OwningPort(std::unique_ptr<Io> seam, Args&&... args)
        : io(std::move(seam)), port(*io, std::forward<Args>(args)...) {}

    PortResult write(uint16_t address, const uint16_t* samples, int count) override {
        return port.write(address, samples, count);
    }
    LockReading readLock(uint16_t address) override { return port.readLock(address); }

private:
    std::unique_ptr<Io> io; // declared first: the port releases through it on destruction
    Port port;
};

// Unset and empty both give nullptr. The variable is read anew at each call, and the pointer leads
// into the environment itself, so it should not be kept across a change to it.
const char* captureFile() {
    const char* path = std::getenv(kCaptureEnvVar);
    return path && *path ? path : nullptr;
}

// The check for kinds that accept every configuration and every set of line roles.
std::string noProblem(const AdapterConfig&, const Tport&) {
    return {};
}

// The parallel port: the ports the kernel lists, by their base address.
std::vector<AdapterDevice> scanParallel() {
    namespace fs = std::filesystem;
    std::vector<AdapterDevice> found;
    // With an error code the directory calls do not throw: a missing directory gives an empty
    // list, and an error on the way ends the loop but keeps what was found.
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(kProcRoot) / kParportSysDir, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (name.rfind(kParportName, 0) != 0)
            continue;
        std::ifstream base(it->path() / kBaseAddrFile);
        unsigned long address = 0;
        // An entry whose base address cannot be read as a number is left out. The number is read
        // as decimal and shown in hex: 888 becomes 0x378.
        if (!(base >> address))
            continue;
        char hex[16];
        std::snprintf(hex, sizeof hex, "%#lx", address);
        found.push_back({name, name + " at " + hex, 0, 0});
    }
    return found;
}

std::unique_ptr<PortOutput> openParallel(const AdapterConfig& c) {
    auto port = std::make_unique<SystemPort>();
    port->setLockLine(c.lock.parallelInput, c.lock.activeLow);
    return port;
}

// One entry or none; whether the file exists or can be written is not looked at.
std::vector<AdapterDevice> scanCapture() {
    if (const char* path = captureFile())
        return {{path, std::string("capture file ") + path, 0, 0}};
    return {};
}

std::unique_ptr<PortOutput> openCapture(const AdapterConfig&) {
    const char* path = captureFile();
    return std::make_unique<CapturePort>(path ? path : "");
}

std::vector<AdapterDevice> scanFtdi() {
    std::vector<AdapterDevice> found;
    if (const std::unique_ptr<FtdiIo> io = makeLibFtdiIo())
        for (const FtdiDeviceInfo& d : listFtdiAdapters(*io))
            found.push_back({ftdiDeviceText(d.vendor, d.product, d.serial), d.description, 0, 0});
    return found;
}

// Only the form of the device text is checked, no adapter is looked for. An empty text passes,
// because parseFtdiDevice() turns it into a target with vendor 0.
std::string checkFtdi(const AdapterConfig& c, const Tport& port) {
    if (!parseFtdiDevice(c.device))
        return "The FTDI adapter \"" + c.device +
               "\" names no adapter: give VID:PID or VID:PID:SERIAL in hexadecimal (0403:6014), "
               "a serial number alone, or nothing for the first one found; pick it in "
               "Properties -> Adapter.";
    const int lock = c.lock.ftdiLine;
    // The range test comes first because lock indexes lineRole; a lock line outside D0..D7 is not
    // compared with the roles. A Low line is free to serve as the lock input.
    if (lock >= 0 && lock < kLineCount && port.lineRole[lock] != Low &&
        port.lineRole[lock] < kLineRoleCount)
        return "D" + std::to_string(lock) + " carries " + lineRoleName(port.lineRole[lock]) +
               ", so it cannot also bring the lock line back. Pick a line without a role for the "
               "lock line in Properties -> Adapter, or make D" +
               std::to_string(lock) + " Low in Properties -> Interface.";
    return {};
}

std::unique_ptr<PortOutput> openFtdi(const AdapterConfig& c) {
    return std::make_unique<OwningPort<FtdiPort, FtdiIo>>(makeLibFtdiIo(), c.device, c.rate, c.mode,
                                                          c.lock.ftdiLine, c.lock.activeLow);
}

std::vector<AdapterDevice> scanGpio() {
    std::vector<AdapterDevice> found;
    // The seam has to outlive the loop. When the plugin cannot be used, chips() returns nothing
    // and the list stays empty. A chip that could not be looked at is still listed, with its
    // errno.
    if (const std::unique_ptr<GpioIo> io = makeLibGpiodIo())
        for (const GpioChipInfo& chip : io->chips())
            found.push_back({chip.name, chip.label, chip.lines, chip.error});
    return found;
}

// A line whose role drives a signal or a level must reach a GPIO line; Low is the role of
// every line left unused, so a Low line may stay off the chip.
bool needsLine(uint16_t role) {
    return role != Low && role < kLineRoleCount;
}

// The first problem found is the one reported. The device text is known to be filled in before the
// later messages quote it.
std::string checkGpio(const AdapterConfig& c, const Tport& port) {
    if (c.device.empty())
        return "The GPIO chip: no chip is chosen. Pick a chip in Properties -> Adapter.";
    // The loop below complains only about lines that have a role, so without this test a board
    // with every line Low would pass with nothing to write to.
    if (std::all_of(std::begin(c.offsets), std::end(c.offsets), [](int o) { return o < 0; }))
        return "The GPIO chip " + c.device +
               ": no data line has a line offset. Give D0..D7 their offsets in Properties -> "
               "Adapter.";
    for (int i = 0; i < kLineCount; ++i) {
        const int offset = c.offsets[i];
        // Any negative offset counts as no line, not just kNoGpioLine.
        if (offset < 0) {
            if (needsLine(port.lineRole[i]))
                return "D" + std::to_string(i) + " (" + lineRoleName(port.lineRole[i]) +
                       ") has no line offset on the GPIO chip " + c.device +
                       ", so its signal would never reach the chip. Give D" + std::to_string(i) +
                       " an offset in Properties -> Adapter, or make it " +
                       "Low in Properties -> Interface.";
            continue;
        }
        // Looking only at earlier lines meets each pair once and names the lower one first: with
        // D1 and D4 on offset 17, the match comes at i = 4, j = 1. Lines left off the chip never
        // match, since offset is not negative here. Low lines with an offset are compared too.
        for (int j = 0; j < i; ++j)
            if (c.offsets[j] == offset)
                return "D" + std::to_string(j) + " and D" + std::to_string(i) +
                       " are both on line " + std::to_string(offset) + " of the GPIO chip " +
                       c.device + ". Give each data line its own line in Properties -> Adapter.";
    }
    // 0 lies below the minimum but means unpaced, so it is let through first. kUnreadableGpioRate
    // lies above the maximum, so it always lands here and gets its own wording; a rate of 50 reads
    // "50 is out of range".
    if (c.gpioRate != kUnpacedGpio && (c.gpioRate < kMinGpioRate || c.gpioRate > kMaxGpioRate))
        return "The GPIO chip " + c.device + ": the write rate " +
               (c.gpioRate == kUnreadableGpioRate
                    ? std::string("is no number")
                    : std::to_string(c.gpioRate) + " is out of range") +
               ". Give " + std::to_string(kMinGpioRate) + " to " + std::to_string(kMaxGpioRate) +
               " writes per second, or none for unpaced writes, in Properties -> Adapter.";
    return {};
}

std::unique_ptr<PortOutput> openGpio(const AdapterConfig& c) {
    return std::make_unique<OwningPort<GpioPort, GpioIo>>(
        makeLibGpiodIo(), c.device, c.offsets, c.lock.gpioOffset, c.lock.activeLow, c.gpioRate);
}

std::vector<AdapterDevice> scanSimulator() {
    return {{"simulated", "a simulated chip on a board of its own", 0, 0}};
}

// The simulated chip writes no hardware; the capture file, when set, gets a copy of each
// transfer so that what the chip was given can be looked at.
std::unique_ptr<PortOutput> openSimulator(const AdapterConfig& c) {
    const char* path = captureFile();
    return std::make_unique<SimulatedChipPort>(
        c.simulator, c.lock, path ? std::make_unique<CapturePort>(path) : nullptr);
}

// These arrays need static storage, because the descriptors hold only spans over them.
constexpr const char* kFtdiKeys[] = {kAdapterDeviceKey, kAdapterRateKey, kAdapterModeKey};
constexpr const char* kGpioKeys[] = {kAdapterDeviceKey, kAdapterOffsetsKey, kAdapterGpioRateKey};

const AdapterDescriptor kParallel{AdapterKind::ParallelPort,
                                  "parallel port",
                                  {},
                                  true,
                                  scanParallel,
                                  noProblem,
                                  openParallel,
                                  "parallelPage"};
// Shares its kind with kParallel and, like it, depends on the port address. It is kept out of
// kDescriptors, so a lookup by kind cannot return it; captureDescriptor() and activeAdapter() hand
// it out.
const AdapterDescriptor kCapture{AdapterKind::ParallelPort,
                                 "capture file",
                                 {},
                                 true,
                                 scanCapture,
                                 noProblem,
                                 openCapture,
                                 nullptr};
const AdapterDescriptor kFtdi{AdapterKind::Ftdi, "FTDI adapter", kFtdiKeys, false,
                              scanFtdi,          checkFtdi,      openFtdi,  "ftdiPage"};
const AdapterDescriptor kGpio{AdapterKind::Gpio, "GPIO chip", kGpioKeys, false,
                              scanGpio,          checkGpio,   openGpio,  "gpioPage"};

// No keys from the [Adapter] section, as the board has a section of its own. It does not use the
// address, so address 0 does not silence it.
const AdapterDescriptor kSimulator{
    AdapterKind::Simulator, "simulated chip", {}, false, scanSimulator, noProblem,
    openSimulator,          "simulatorPage"};

// A new kind needs an entry here: without one it is not offered as a choice, and
// adapterDescriptor() answers with the parallel port.
constexpr const AdapterDescriptor* kDescriptors[] = {&kParallel, &kFtdi, &kGpio, &kSimulator};

} // namespace

std::span<const AdapterDescriptor* const> adapterDescriptors() {
    return kDescriptors;
}

const AdapterDescriptor& adapterDescriptor(AdapterKind kind) {
    for (const AdapterDescriptor* d : kDescriptors)
        if (d->kind == kind)
            return *d;
    // Reached only by a kind without an entry in the table, so the caller gets a valid reference
    // in any case.
    return kParallel;
}

const AdapterDescriptor& captureDescriptor() {
    return kCapture;
}

const AdapterDescriptor& activeAdapter(const AdapterConfig& config) {
    // The simulated chip touches no hardware, so the capture file does not stand in for it.
    if (config.kind == AdapterKind::Simulator)
        return kSimulator;
    // Decided again at each call from the environment. With the capture file active, the
    // descriptor's kind reads ParallelPort even when config asks for FTDI or GPIO, so the chosen
    // kind has to be taken from config.
    return captureFile() ? kCapture : adapterDescriptor(config.kind);
}
