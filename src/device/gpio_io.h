// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The few libgpiod (v1 API) calls the GPIO back-end makes, behind one seam so that tests can
// drive the back-end without a GPIO chip. One object holds at most one open chip and one
// request of lines. Calls return >= 0 on success or -errno (-ENOENT no such chip, -EACCES no
// permission on /dev/gpiochipN, -EBUSY a line held by another program, -ENODEV the chip went
// away).

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

struct GpioChipInfo {
    std::string name;  // "gpiochip0"
    std::string label; // "pinctrl-bcm2711", "ftdi-cbus"
    unsigned lines = 0;
    int error = 0; // errno when the chip could not be opened to read its label and lines
};

struct GpioIo {
    virtual ~GpioIo() = default;
    // Every /dev/gpiochipN, by name.
    virtual std::vector<GpioChipInfo> chips() = 0;
    virtual int openByName(const std::string& name) = 0;
    virtual int openByLabel(const std::string& label) = 0;
    // Name and line count of the open chip.
    virtual std::string chipName() const = 0;
    virtual int lineCount() const = 0;
    // Requests the lines as outputs held under `consumer`, starting at `values`.
    virtual int requestOutputs(const unsigned* offsets, int count, const char* consumer,
                               const int* values) = 0;
    // Sets every requested line in one call, values in request order.
    virtual int setValues(const int* values) = 0;
    // Requests one more line as an input (the lock line), held under `consumer`.
    virtual int requestInput(unsigned offset, const char* consumer) {
        (void)offset, (void)consumer;
        return -ENOSYS;
    }
    // The input line's level, 0 or 1, or -errno.
    virtual int readInput() { return -ENOSYS; }
    // Releases the lines and closes the chip, if open.
    virtual void close() = 0;
    // Nanoseconds on the monotonic clock that paced writes keep their deadlines on (tests keep
    // their own clock).
    virtual int64_t now() const {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        return int64_t(t.tv_sec) * kNsPerSecond + t.tv_nsec;
    }
    // Sleeps until that clock reads `deadline`, or a little later (tests move their clock).
    virtual void sleepUntil(int64_t deadline) {
        const timespec t{static_cast<time_t>(deadline / kNsPerSecond),
                         static_cast<long>(deadline % kNsPerSecond)};
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
        }
    }

    static constexpr int64_t kNsPerSecond = 1000000000;
};

// A seam over libgpiod itself, from the adapters' plugin (adapter_plugin.h), which is looked
// for at the seam's first call. When the plugin cannot be used, it lists no chips and every
// open fails with -ELIBACC.
std::unique_ptr<GpioIo> makeLibGpiodIo();
