#pragma once
// Which adapter carries the transfers: the parallel port, an FTDI chip in bit-bang mode or a
// GPIO chip's lines. Plain data; the settings file and the dialog fill it in.

#include "device/line_role.h"

#include <cstdint>
#include <optional>
#include <string>

enum class AdapterKind { ParallelPort, Ftdi, Gpio };
enum class FtdiMode { Async, Sync };

// 10 000 samples per second: a data bit (four samples) lasts 0.4 ms, far slower than any
// serial input of the chip needs, and a 23-bit transfer still takes only about 11 ms.
inline constexpr uint32_t kDefaultFtdiRate = 10000;
// The bit-bang rates these chips can run at, in samples per second (the slowest: about 183
// baud, 16 baud-clock ticks a sample).
inline constexpr uint32_t kMinFtdiRate = 3000;
inline constexpr uint32_t kMaxFtdiRate = 3000000;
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
inline constexpr char kParallelKindName[] = "Parallel";
inline constexpr char kFtdiKindName[] = "FTDI";
inline constexpr char kGpioKindName[] = "GPIO";
inline constexpr char kAsyncModeName[] = "Async";
inline constexpr char kSyncModeName[] = "Sync";

// "Parallel", "FTDI", "GPIO".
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
    FtdiMode mode = FtdiMode::Async;

    bool operator==(const AdapterConfig&) const = default;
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
