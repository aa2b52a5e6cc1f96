// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/gpio_port.h"

#include "device/adapter_plugin.h"
#include "device/port_error.h"
#include "device/waveform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

constexpr char kDevPrefix[] = "/dev/";
constexpr char kGpioChipPrefix[] = "gpiochip";
// Left to spin on the clock before a deadline: a sleep may wake tens of microseconds late
// (the kernel's timer slack, the scheduler), and a write must never come sooner than due.
constexpr int64_t kSpinNs = 200000;

int lineValue(uint16_t sample, int dataLine) {
    return (sample >> dataLine) & 1;
}

} // namespace

GpioPort::GpioPort(GpioIo& io, std::string chip, const int (&lineOffsets)[kLineCount],
                   int lockOffset, bool lockActiveLow, uint32_t writesPerSecond)
    : io(io), chipText(std::move(chip)), lockOffset(lockOffset < 0 ? kNoLockLine : lockOffset),
      lockActiveLow(lockActiveLow), rate(writesPerSecond) {
    std::copy(std::begin(lineOffsets), std::end(lineOffsets), offsets);
}

GpioPort::~GpioPort() {
    release();
}

// openName stays set, so a message built after the release still names the chip; openChip() clears
// it.
void GpioPort::release() {
    if (open)
        io.close();
    open = false;
}

PortResult GpioPort::failure(const std::string& reason, const std::string& fix) const {
    const std::string name = openName.empty() ? chipText : openName;
    return {false, "Cannot write to the GPIO chip " + name + ": " + reasonAndFix(reason, fix)};
}

// Works out the device node for the permission advice: "/dev/gpiochip0" and "gpiochip0" both give
// /dev/gpiochip0, while a label such as "pinctrl-bcm2711" that did not open gives /dev/gpiochipN.
PortResult GpioPort::failure(int err) const {
    std::string name = openName.empty() ? chipText : openName;
    if (name.rfind(kDevPrefix, 0) == 0)
        name.erase(0, std::strlen(kDevPrefix));
    if (name.rfind(kGpioChipPrefix, 0) != 0)
        name = "gpiochipN"; // a label: the node is not known
    const std::string node = kDevPrefix + name;
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return failure("No such GPIO chip (no chip has that name or label)",
                       "Pick a chip in Properties -> Adapter (gpiodetect lists them), then send "
                       "again.");
    case EACCES:
    case EPERM:
        return failure("Permission denied", "Add your user to the group that owns " + node +
                                                " (ls -l " + node +
                                                "; usually gpio) and log in again.");
    case EBUSY:
        return failure("Device or resource busy",
                       "Another program holds one of the lines (gpioinfo names it); close it "
                       "and send again.");
    case EINVAL:
        return failure("The chip refused the lines",
                       "Check the line offsets in Properties -> Adapter.");
    case ELIBACC:
        return failure(adapterSupportMissing(), kReinstallAdvice);
    default:
        return failure(std::strerror(err), "Check the chip and its driver, then send again.");
    }
}

PortResult GpioPort::prepare(uint16_t) {
    if (open)
        return {};
    if (chipText.empty())
        return failure("no chip is chosen", "Pick the GPIO chip in Properties -> Adapter.");
    for (const GpioChipInfo& c : io.chips())
        if (chipText == c.name || chipText == "/dev/" + c.name || chipText == c.label)
            return {};
    return failure("there is no such GPIO chip",
                   "Pick one of the chips listed in Properties -> Adapter.");
}

PortResult GpioPort::openChip(uint16_t firstSample) {
    openName.clear();
    lineCount = 0;
    unsigned requestOffsets[kLineCount];
    for (int line = 0; line < kLineCount; ++line) {
        if (offsets[line] < 0)
            continue;
        requestOffsets[lineCount] = static_cast<unsigned>(offsets[line]);
        dataLine[lineCount++] = line;
    }
    if (chipText.empty())
        return failure("no chip is chosen", "Pick a chip in Properties -> Adapter.");
    if (lineCount == 0)
        return failure("no data line has a line offset",
                       "Give D0..D7 their offsets in Properties -> Adapter.");

    // A name first ("/dev/" may be left out), then a label.
    std::string name = chipText;
    if (name.rfind(kDevPrefix, 0) == 0)
        name.erase(0, std::strlen(kDevPrefix));
    int rc = io.openByName(name);
    if (rc == -ENOENT)
        rc = io.openByLabel(chipText);
    if (rc < 0)
        return failure(-rc);
    openName = io.chipName();
    open = true;

    const int chipLines = io.lineCount();
    for (int k = 0; k < lineCount; ++k) {
        if (static_cast<int>(requestOffsets[k]) >= chipLines) {
            release();
            return failure("D" + std::to_string(dataLine[k]) + " is set to line " +
                               std::to_string(requestOffsets[k]) +
                               ", but the chip has lines 0 to " + std::to_string(chipLines - 1),
                           "Correct the offset in Properties -> Adapter.");
        }
        for (int j = 0; j < k; ++j)
            if (requestOffsets[j] == requestOffsets[k]) {
                release();
                return failure("D" + std::to_string(dataLine[j]) + " and D" +
                                   std::to_string(dataLine[k]) + " are both set to line " +
                                   std::to_string(requestOffsets[k]),
                               "Give each data line its own offset in Properties -> Adapter.");
            }
    }

    // The lines start at the transfer's first levels, so requesting them makes no edge.
    int values[kLineCount];
    for (int k = 0; k < lineCount; ++k)
        values[k] = lineValue(firstSample, dataLine[k]);
    rc = io.requestOutputs(requestOffsets, lineCount, kAdapterConsumer, values);
    if (rc >= 0 && lockOffset != kNoLockLine) {
        if (lockOffset >= chipLines) {
            release();
            return failure("the lock line is set to line " + std::to_string(lockOffset) +
                               ", but the chip has lines 0 to " + std::to_string(chipLines - 1),
                           "Correct the lock line in Properties -> Adapter.");
        }
        rc = io.requestInput(static_cast<unsigned>(lockOffset), kAdapterConsumer);
    }
    if (rc < 0) {
        const PortResult result = failure(-rc);
        release();
        return result;
    }
    return {};
}

LockReading GpioPort::readLock(uint16_t) {
    if (lockOffset == kNoLockLine)
        return {LockState::Unknown, "no lock line is configured"};
    const std::string line = "line " + std::to_string(lockOffset) + " of " + chipText +
                             " (GPIO input, " + lockPolarityName(lockActiveLow) + ")";
    if (!open)
        return {LockState::Unknown, "the GPIO chip is not open yet: send once first", {}, line};
    const int level = io.readInput();
    if (level < 0) {
        const int err = -level;
        const PortResult why =
            err == ENODEV || err == EIO || err == ENXIO
                ? failure("The chip went away while its lock line was read (unplugged?)",
                          "Check the adapter; the next transfer opens the chip again.")
                : failure(err);
        release();
        return {LockState::Unknown, lockReadFailure(why.message), {}, line};
    }
    return lockFromLevel(level != 0, lockActiveLow, line);
}

// Long waits sleep most of the way, so that a slow rate costs no processor time; the last
// stretch, and every short period, spins.
int64_t GpioPort::waitUntil(int64_t deadline) {
    int64_t now = io.now();
    if (deadline - now > kSpinNs) {
        io.sleepUntil(deadline - kSpinNs);
        now = io.now();
    }
    while (now < deadline)
        now = io.now();
    return now;
}

PortResult GpioPort::write(uint16_t, const uint16_t* samples, int count) {
    if (count < 0)
        count = 0;
    if (count > Waveform::kSampleCount)
        count = Waveform::kSampleCount;
    if (!open) {
        PortResult opened = openChip(count > 0 ? samples[0] : 0);
        if (!opened.ok)
            return opened;
    }
    // Each sample is due a whole period (in nanoseconds, rounded up) after the one before
    // reached the lines, so that the cost of a write falls inside the period instead of adding
    // to it. When a write reached the lines is known only to lie between the clock reads around
    // it: one slower than the quickest write so far may have been held up on its way (the
    // machine was busy), so its period counts from its return less the quickest write. A late
    // write thus holds back the rest, and none follows another sooner than a period.
    const int64_t period = rate ? (GpioIo::kNsPerSecond + rate - 1) / rate : 0;
    int64_t reached = 0;
    int values[kLineCount];
    for (int s = 0; s < count; ++s) {
        for (int k = 0; k < lineCount; ++k)
            values[k] = lineValue(samples[s], dataLine[k]);
        int64_t before = 0;
        if (rate)
            before = s == 0 ? io.now() : waitUntil(reached + period);
        const int rc = io.setValues(values);
        if (rc < 0) {
            const int err = -rc;
            PortResult result =
                err == ENODEV || err == EIO || err == ENXIO
                    ? failure("The chip went away during the transfer (unplugged?); the "
                              "transfer did not complete",
                              "Check the adapter and send again: the next transfer opens the "
                              "chip again.")
                    : failure(err);
            release();
            return result;
        }
        if (rate) {
            const int64_t after = io.now();
            const int64_t took = after - before;
            // The port's first write, with none to compare, counts from its return.
            reached = quickestWrite < 0 ? after : after - std::min(quickestWrite, took);
            quickestWrite = quickestWrite < 0 ? took : std::min(quickestWrite, took);
        }
    }
    return {};
}
