// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which adapter carries the transfers: the parallel port, an FTDI chip in bit-bang mode or a
// GPIO chip's lines. Plain data; the settings file and the dialog fill it in.

#include "chip/chip_model.h"
#include "device/line_role.h"
#include "device/lock_line.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

struct Tport;

enum class AdapterKind { ParallelPort, Ftdi, Gpio, Simulator };
enum class FtdiMode { Async, Sync };

// 10 000 samples per second: a data bit (four samples) lasts 0.4 ms, far slower than any
// serial input of the chip needs, and a 23-bit transfer still takes only about 11 ms.
inline constexpr uint32_t kDefaultFtdiRate = 10000;
// The bit-bang rates these chips can run at, in samples per second (the slowest: about 183
// baud, 16 baud-clock ticks a sample).
inline constexpr uint32_t kMinFtdiRate = 3000;
inline constexpr uint32_t kMaxFtdiRate = 3000000;
// A GPIO chip's writes per second, at most; 0 writes unpaced, as fast as the chip takes them.
// At 100 the longest transfer (108 samples) already holds the program up for a second; at
// 1,000,000 a write is due every microsecond, the parallel port's nominal rate, and each
// set-values call is a system call that takes about that long by itself.
inline constexpr uint32_t kUnpacedGpio = 0;
inline constexpr uint32_t kMinGpioRate = 100;
inline constexpr uint32_t kMaxGpioRate = 1000000;
// A GpioRate in the settings file that is no number: kept so that the check refuses it.
inline constexpr uint32_t kUnreadableGpioRate = 0xffffffff;
// A data line with this offset carries nothing on a GPIO chip.
inline constexpr int kNoGpioLine = -1;
// The highest line offset a GPIO chip can have.
inline constexpr int kMaxGpioOffset = 65535;
// Lines and the USB device are held under this name (gpioinfo shows it as the consumer).
inline constexpr char kAdapterConsumer[] = "quorax";

// The settings file's [Adapter] section holds this record. A file without the section means
// the parallel port, and saving the parallel port into such a file adds nothing, so every file
// written before adapters existed loads and saves as it did.
inline constexpr char kAdapterSection[] = "Adapter";
inline constexpr char kAdapterKindKey[] = "Kind";
inline constexpr char kAdapterDeviceKey[] = "Device";
inline constexpr char kAdapterOffsetsKey[] = "Offsets";
inline constexpr char kAdapterRateKey[] = "Rate";
inline constexpr char kAdapterModeKey[] = "Mode";
// Kept apart from Rate, which every GPIO file saved so far holds at the FTDI rate: there it
// must keep meaning unpaced writes.
inline constexpr char kAdapterGpioRateKey[] = "GpioRate";
inline constexpr char kParallelKindName[] = "Parallel";
inline constexpr char kFtdiKindName[] = "FTDI";
inline constexpr char kGpioKindName[] = "GPIO";
inline constexpr char kSimulatorKindName[] = "Simulator";
inline constexpr char kAsyncModeName[] = "Async";
inline constexpr char kSyncModeName[] = "Sync";

// The simulated chip's board: a section of its own, written only while the simulated chip is
// chosen or once the file has it.
inline constexpr char kSimulatorSection[] = "Simulator";
inline constexpr char kSimulatorDataKey[] = "Data"; // a data line, "D0", or "None"
inline constexpr char kSimulatorClockKey[] = "Clock";
inline constexpr char kSimulatorEnableKey[] = "Enable";
inline constexpr char kSimulatorRatioKey[] = "Ratio";
inline constexpr char kSimulatorZRatioKey[] = "ZRatio";
inline constexpr char kSimulatorLockKey[] = "LockDetect"; // a status input by name, or "None"
inline constexpr char kSimulatorTypeKey[] = "Type";       // the board's prescaler, "QD5501"
inline constexpr char kSimulatorReferenceKey[] = "Reference";
inline constexpr char kSimulatorVcoMinKey[] = "VcoMin";
inline constexpr char kSimulatorVcoMaxKey[] = "VcoMax";
inline constexpr char kSimulatorLockTimeKey[] = "LockTime"; // milliseconds
inline constexpr char kNoLineName[] = "None";

// The board the simulated chip sits on, as a bench would have it: its own wiring (which may
// differ from the Interface's), its prescaler, reference and VCO.
struct SimulatorConfig {
    chip::BoardWiring wiring{0, 1, 2, chip::kNoLine, chip::kNoLine};
    // The status input the chip's lock detect output reaches; kNoLockLine for none.
    int lockInput = 6; // Ack
    int prescalerType = 1;
    // The prescaler type's table, filled in from the ratio tables when the type is set.
    std::vector<chip::RatioEntry> ratios;
    double referenceHz = 10e6;
    double vcoMinHz = 500e6;
    double vcoMaxHz = 2500e6;
    double lockTimeMs = 1;

    chip::ChipConfig chipConfig() const;
    bool operator==(const SimulatorConfig&) const = default;
};

// The board wired as the Interface says: the first line of each role.
chip::BoardWiring wiringOf(const Tport& port);

// "Parallel", "FTDI", "GPIO", "Simulator".
const char* adapterKindName(AdapterKind kind);

struct AdapterConfig {
    AdapterKind kind = AdapterKind::ParallelPort;
    // FTDI: "VID:PID" or "VID:PID:SERIAL" in hex (0403:6014:FT7ABC12), a serial number alone,
    // or empty for the first FT232R, FT232H or FT2232H found. GPIO: the chip's name
    // (gpiochip0, /dev/gpiochip0) or label.
    std::string device;
    // GPIO: the chip's line offset that carries data line Di, or kNoGpioLine.
    int offsets[kLineCount] = {kNoGpioLine, kNoGpioLine, kNoGpioLine, kNoGpioLine,
                               kNoGpioLine, kNoGpioLine, kNoGpioLine, kNoGpioLine};
    uint32_t rate = kDefaultFtdiRate; // FTDI samples per second
    uint32_t gpioRate = kUnpacedGpio; // GPIO writes per second, at most
    FtdiMode mode = FtdiMode::Async;
    LockLineConfig lock;       // the [Lock] section
    SimulatorConfig simulator; // the [Simulator] section

    // The lock line of this kind: a status input's bit, an FTDI pin, a GPIO offset, or
    // kNoLockLine. The simulated chip's board sits on a parallel port.
    int lockLine() const;

    // The same adapter: the board counts only while the simulated chip is chosen, so that a
    // board kept in the file does not reopen another adapter.
    bool operator==(const AdapterConfig& o) const {
        return kind == o.kind && device == o.device &&
               std::equal(std::begin(offsets), std::end(offsets), std::begin(o.offsets)) &&
               rate == o.rate && gpioRate == o.gpioRate && mode == o.mode && lock == o.lock &&
               (kind != AdapterKind::Simulator || simulator == o.simulator);
    }
};

// The FTDI chips the program knows, the first found of which serves an empty device text.
struct FtdiChipId {
    uint16_t vendor;
    uint16_t product;
    const char* name;
};
inline constexpr FtdiChipId kFtdiChips[] = {
    {0x0403, 0x6001, "FT232R"},
    {0x0403, 0x6014, "FT232H"},
    {0x0403, 0x6010, "FT2232H"},
};

// What an FTDI device text asks for; vendor 0 means any of kFtdiChips.
struct FtdiTarget {
    uint16_t vendor = 0;
    uint16_t product = 0;
    std::string serial; // empty: the first device with the ids
};
// nullopt for a text that starts like ids but does not hold two hex numbers of 16 bits.
std::optional<FtdiTarget> parseFtdiDevice(const std::string& text);
// The text parseFtdiDevice reads back to the same target.
std::string ftdiDeviceText(uint16_t vendor, uint16_t product, const std::string& serial);
