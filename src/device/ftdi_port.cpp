// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/ftdi_port.h"

#include "device/adapter_plugin.h"
#include "device/port_error.h"
#include "device/waveform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ftdi.h>
#include <utility>

namespace {

constexpr uint8_t kAllPinsOut = 0xff;
// In bit-bang mode the chip takes a sample every 16 ticks of its baud clock; an H chip whose
// baud clock runs from its 12 MHz reference, every 5. libftdi picks that reference from 733
// baud up (its 120 MHz clock divided by 10 and by at most 14 bits' worth).
constexpr uint32_t kTicksPerSample = 16;
constexpr uint32_t kTicksPerSampleHighClock = 5;
constexpr uint32_t kLowestHighClockBaud = 733;
constexpr uint64_t kMicrosecondsPerSecond = 1000000;
// libftdi sets a baud rate up to 5 % off the one asked for, so the chip may clock its samples
// out at 19/20 of the rate: the wait for them counts with that.
constexpr uint64_t kRateToleranceNum = 19;
constexpr uint64_t kRateToleranceDen = 20;
// The largest transmit buffer of the known chips (FT2232H, per channel).
constexpr uint64_t kChipBufferBytes = 4096;
// Waited beyond the last sample's time, for the chip's output stage.
constexpr int kDrainMarginUs = 1000;
// A synchronous transfer echoes one byte per sample; the echo of a 108-sample transfer at the
// lowest rate takes 36 ms, and each empty read waits for the chip's latency time, set to
// 1 ms at open (16 ms unless set), after which it also sends a part-filled packet.
constexpr int kEchoReadTries = 128;
constexpr int kEchoLatencyMs = 1;
// Where the package installs the rule that opens the known chips to the user at the machine.
constexpr char kUdevAdvice[] =
    "Check that the udev rule /lib/udev/rules.d/60-quorax-ftdi.rules is installed (the package "
    "installs it), then unplug the adapter and plug it in again.";

// The baud rate that clocks `rate` samples a second out of the chip.
int bitbangBaud(uint32_t rate, bool highSpeedClock) {
    if (highSpeedClock) {
        const uint32_t baud = (rate + kTicksPerSampleHighClock / 2) / kTicksPerSampleHighClock;
        if (baud >= kLowestHighClockBaud)
            return static_cast<int>(baud);
    }
    return static_cast<int>((rate + kTicksPerSample / 2) / kTicksPerSample);
}

} // namespace

FtdiPort::FtdiPort(FtdiIo& io, std::string device, uint32_t rate, FtdiMode mode, int lockLine,
                   bool lockActiveLow)
    : io(io), deviceText(std::move(device)), rate(rate), mode(mode),
      lockLine(lockLine >= 0 && lockLine < 8 ? lockLine : kNoLockLine),
      lockActiveLow(lockActiveLow) {
    if (this->rate < kMinFtdiRate || this->rate > kMaxFtdiRate)
        this->rate = kDefaultFtdiRate;
}

FtdiPort::~FtdiPort() {
    release();
}

// How long the chip may take to clock out `samples`, at the slowest rate it may run at.
int64_t FtdiPort::timeFor(uint64_t samples) const {
    const uint64_t slowest = uint64_t(rate) * kRateToleranceNum;
    return static_cast<int64_t>(
        (samples * kMicrosecondsPerSecond * kRateToleranceDen + slowest - 1) / slowest);
}

// The chip holds a write's samples once the write has returned, and clocks them out after
// those it was given before.
void FtdiPort::queued(int count) {
    const int64_t now = io.now();
    if (queuedSamples > 0 && now >= busySince + timeFor(queuedSamples))
        queuedSamples = 0; // the chip ran dry: a new busy spell begins
    if (queuedSamples == 0)
        busySince = now;
    queuedSamples += uint64_t(count);
}

void FtdiPort::release() {
    if (!open)
        return;
    // Leaving bit-bang mode before the chip's buffer is empty would cut off the samples still
    // in it: the end of the last transfer, or whole transfers of a Send All.
    if (queuedSamples > 0) {
        // Never more than a full buffer's worth: what the chip has already sent is gone from it.
        const int64_t left =
            std::min(busySince + timeFor(queuedSamples) - io.now(), timeFor(kChipBufferBytes));
        if (left + kDrainMarginUs > 0)
            io.pause(static_cast<int>(left + kDrainMarginUs));
    }
    queuedSamples = 0;
    io.setBitmode(0, BITMODE_RESET);
    io.close();
    open = false;
}

PortResult FtdiPort::failure(const std::string& reason, const std::string& fix) const {
    std::string name = openName;
    if (name.empty())
        name = deviceText.empty() ? "the first FT232R, FT232H or FT2232H" : deviceText;
    return {false, "Cannot write to the FTDI adapter (" + name + "): " + reasonAndFix(reason, fix)};
}

PortResult FtdiPort::failure(int err) const {
    switch (err) {
    case ENODEV:
    case ENOENT:
        return failure("No such device", "Plug the adapter in, or pick one in Properties -> "
                                         "Adapter, then send again.");
    case EACCES:
    case EPERM:
        return failure("Permission denied", kUdevAdvice);
    case EBUSY:
        return failure("Device or resource busy",
                       "Another program is using the adapter; close it and send again.");
    case ELIBACC:
        return failure(adapterSupportMissing(), kReinstallAdvice);
    default: {
        const std::string text = io.errorText();
        return failure(text.empty() ? std::strerror(err) : text,
                       "Unplug the adapter, plug it in again and send again.");
    }
    }
}

PortResult FtdiPort::lost(int err) {
    // Whatever went wrong, the device is closed so the next transfer opens it afresh.
    io.close();
    open = false;
    queuedSamples = 0;
    if (err == EACCES || err == EPERM || err == EBUSY)
        return failure(err);
    return failure("The adapter stopped answering during the transfer (unplugged?); the "
                   "transfer did not complete",
                   "Check the USB cable and send again: the next transfer opens the adapter "
                   "again.");
}

PortResult FtdiPort::prepare(uint16_t) {
    if (open)
        return {};
    const std::optional<FtdiTarget> target = parseFtdiDevice(deviceText);
    if (!target)
        return failure("\"" + deviceText + "\" names no adapter",
                       "Pick the adapter in Properties -> Adapter.");
    for (const FtdiDeviceInfo& d : listFtdiAdapters(io)) {
        const bool ids =
            target->vendor == 0 || (d.vendor == target->vendor && d.product == target->product);
        if (ids && (target->serial.empty() || d.serial == target->serial))
            return {};
    }
    return failure("no such adapter is plugged in",
                   "Plug it in, or pick another one in Properties -> Adapter.");
}

PortResult FtdiPort::openAdapter() {
    openName.clear();
    const std::optional<FtdiTarget> target = parseFtdiDevice(deviceText);
    if (!target)
        return failure("\"" + deviceText + "\" names no adapter",
                       "Pick the adapter in Properties -> Adapter.");

    int rc = -ENODEV;
    FtdiChipId opened{};
    if (target->vendor != 0) {
        rc = io.open(target->vendor, target->product, target->serial);
        opened = {target->vendor, target->product, nullptr};
    } else {
        // The first of the known chips; a chip that is absent is no reason to stop looking,
        // one that is there but cannot be opened is.
        for (const FtdiChipId& chip : kFtdiChips) {
            rc = io.open(chip.vendor, chip.product, target->serial);
            opened = chip;
            if (rc != -ENODEV)
                break;
        }
    }
    if (rc < 0)
        return failure(-rc);

    openName = ftdiDeviceText(opened.vendor, opened.product, {});
    if (!target->serial.empty())
        openName += " serial " + target->serial;
    open = true;
    const uint8_t bitmode = mode == FtdiMode::Sync ? BITMODE_SYNCBB : BITMODE_BITBANG;
    // Bit-bang off first: libftdi multiplies a baud rate by four while it believes a bit-bang
    // mode is on, and closing does not end that belief (after an unplug, say).
    if ((rc = io.setBitmode(0, BITMODE_RESET)) < 0 ||
        (rc = io.setBaudrate(bitbangBaud(rate, io.highSpeedClock()))) < 0 ||
        (rc = io.setBitmode(directionMask(), bitmode)) < 0 ||
        (mode == FtdiMode::Sync &&
         ((rc = io.setLatency(kEchoLatencyMs)) < 0 || (rc = io.purgeInput()) < 0))) {
        const PortResult result = failure(-rc);
        io.close();
        open = false;
        return result;
    }
    return {};
}

PortResult FtdiPort::write(uint16_t, const uint16_t* samples, int count) {
    if (count < 0)
        count = 0;
    if (count > Waveform::kSampleCount)
        count = Waveform::kSampleCount;
    if (!open) {
        PortResult opened = openAdapter();
        if (!opened.ok)
            return opened;
    }
    if (count == 0)
        return {};

    uint8_t bytes[Waveform::kSampleCount];
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(samples[i] & 0xffu);
    const int written = io.write(bytes, count);
    if (written != count)
        return lost(written < 0 ? -written : EIO);
    if (mode == FtdiMode::Async)
        queued(count);

    if (mode == FtdiMode::Sync) {
        // The chip holds one read-back byte per sample; left unread they would stall it.
        uint8_t echo[Waveform::kSampleCount];
        int got = 0;
        for (int tries = 0; got < count && tries < kEchoReadTries; ++tries) {
            const int rc = io.read(echo + got, count - got);
            if (rc < 0)
                return lost(-rc);
            got += rc;
        }
        if (got < count)
            return lost(EIO);
    }
    return {};
}

uint8_t FtdiPort::directionMask() const {
    return lockLine == kNoLockLine ? kAllPinsOut
                                   : static_cast<uint8_t>(kAllPinsOut & ~(1u << lockLine));
}

LockReading FtdiPort::readLock(uint16_t) {
    if (lockLine == kNoLockLine)
        return {LockState::Unknown, "no lock line is configured"};
    const std::string line = "D" + std::to_string(lockLine) + " (FTDI data line ADBUS" +
                             std::to_string(lockLine) + ", " + lockPolarityName(lockActiveLow) +
                             ")";
    if (!open)
        return {LockState::Unknown, "the FTDI adapter is not open yet: send once first", {}, line};
    uint8_t pins = 0;
    const int rc = io.readPins(&pins);
    if (rc < 0) {
        const int err = -rc;
        io.close();
        open = false;
        queuedSamples = 0;
        const bool gone = err == EIO || err == ENODEV || err == ENOSYS;
        const std::string text =
            gone ? failure("The adapter stopped answering while its lock line was read "
                           "(unplugged?)",
                           "Check the USB cable; the next transfer opens the adapter again.")
                       .message
                 : failure(err).message;
        return {LockState::Unknown, lockReadFailure(text), {}, line};
    }
    return lockFromLevel((pins >> lockLine) & 1, lockActiveLow, line);
}

std::vector<FtdiDeviceInfo> listFtdiAdapters(FtdiIo& io) {
    std::vector<FtdiDeviceInfo> found;
    for (const FtdiChipId& chip : kFtdiChips)
        io.list(chip.vendor, chip.product, found);
    return found;
}

std::string ftdiAdapterLabel(const FtdiDeviceInfo& device) {
    const std::string ids = ftdiDeviceText(device.vendor, device.product, {});
    if (device.description.empty() && device.serial.empty()) // no permission, most likely
        return ids + " (name unreadable: see the README on the udev rule)";
    std::string label = device.description;
    if (!device.serial.empty())
        label += (label.empty() ? "serial " : ", serial ") + device.serial;
    return label + " (" + ids + ")";
}
