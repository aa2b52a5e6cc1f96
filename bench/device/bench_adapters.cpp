// SPDX-License-Identifier: GPL-3.0-or-later
// What each adapter back-end adds to a transfer, over a fake of its library seam that only
// swallows the calls, beside the cost of building the Waveform that every transfer pays.
// Prints nanoseconds per transfer and the ratio of each back-end to the Waveform's build; then
// the GPIO back-end paced at several rates on the real clock: how long a transfer takes and the
// closest two writes came, beside a pacer that sleeps a period after each write, and the ideal.
#include "../common/null_adapter_io.h"

#include "device/ftdi_port.h"
#include "device/gpio_port.h"
#include "device/waveform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <time.h>
#include <vector>

namespace {

constexpr int kBits = Waveform::kMaxBits; // the longest transfer: 108 samples
constexpr int kIterations = 200000;
constexpr int kRuns = 7; // the best run counts: the others met other load on the machine

// Keeps the compiler from dropping work whose result nobody reads.
volatile unsigned sink = 0;

// Swallows the calls as NullGpioIo does, and notes the clock at each write.
struct StampingGpioIo : NullGpioIo {
    int setValues(const int* values) override {
        stamps.push_back(now());
        return NullGpioIo::setValues(values);
    }
    std::vector<int64_t> stamps;
};

double cpuNs() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

struct Paced {
    double wallNs = 0; // per transfer
    double cpuNs = 0;  // per transfer
    int64_t closestNs = 0;
};

// `transfers` transfers of `count` samples through `send`, which writes into io.
Paced pacedRun(StampingGpioIo& io, int transfers, int count, const std::function<void()>& send) {
    Paced p;
    p.closestNs = INT64_MAX;
    const double cpuStart = cpuNs();
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < transfers; ++t) {
        io.stamps.clear();
        io.stamps.reserve(count);
        send();
        for (size_t i = 1; i < io.stamps.size(); ++i)
            p.closestNs = std::min(p.closestNs, io.stamps[i] - io.stamps[i - 1]);
    }
    const auto end = std::chrono::steady_clock::now();
    p.wallNs = std::chrono::duration<double, std::nano>(end - start).count() / transfers;
    p.cpuNs = (cpuNs() - cpuStart) / transfers;
    return p;
}

void printPaced(const Waveform& waveform, int count) {
    const int pi[kLineCount] = {17, 27, 22, 23, 24, 25, 5, 6};
    std::printf("\nGPIO paced, %d samples a transfer, on the real clock\n", count);
    std::printf("%9s %12s | %12s %7s %11s %6s | %12s %7s %11s\n", "writes/s", "ideal us", "ours us",
                "/ideal", "closest us", "cpu %", "sleeps us", "/ideal", "closest us");
    for (uint32_t rate : {kMaxGpioRate, 300000u, 100000u, 10000u, 1000u, kMinGpioRate}) {
        const int64_t period = (GpioIo::kNsPerSecond + rate - 1) / rate;
        const double ideal = double(count - 1) * double(period);
        // About a third of a second of transfers each, at least two.
        const int transfers = std::max(2, static_cast<int>(3e8 / ideal));
        StampingGpioIo io;
        GpioPort gpio(io, "gpiochip0", pi, kNoLockLine, false, rate);
        gpio.write(0, waveform.samples(), count); // opened before timing
        const Paced ours =
            pacedRun(io, transfers, count, [&] { gpio.write(0, waveform.samples(), count); });
        // The baseline: a period's sleep after each write, as a pacer without deadlines would;
        // far slower at the high rates, it runs a twentieth as many transfers.
        const int values[kLineCount] = {};
        const Paced naive = pacedRun(io, std::max(2, transfers / 20), count, [&] {
            for (int s = 0; s < count; ++s) {
                io.setValues(values);
                if (s + 1 < count)
                    std::this_thread::sleep_for(std::chrono::nanoseconds(period));
            }
        });
        std::printf("%9u %12.1f | %12.1f %7.3f %11.3f %6.1f | %12.1f %7.3f %11.3f\n", rate,
                    ideal / 1e3, ours.wallNs / 1e3, ours.wallNs / ideal,
                    double(ours.closestNs) / 1e3, 100 * ours.cpuNs / ours.wallNs,
                    naive.wallNs / 1e3, naive.wallNs / ideal, double(naive.closestNs) / 1e3);
    }
}

// Best nanoseconds per call of `step` over kRuns runs of kIterations calls.
double nsPerCall(const std::function<void(uint32_t)>& step) {
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        uint32_t value = 0x5a3c96;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kIterations; ++i) {
            step(value);
            value = value * 1664525u + 1013904223u; // a new word each time, as in real use
        }
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count() /
                                  kIterations);
    }
    return best;
}

} // namespace

int main() {
    Tport port;
    port.portAddress = 0x378;
    const uint16_t roles[kLineCount] = {Data, Clock, Enable, Ratio, ZRatio, High, Low, Data};
    std::copy(std::begin(roles), std::end(roles), port.lineRole);
    Waveform waveform;
    const int count = waveform.Build(0x5a3c96, kBits, port, 2);

    const double build = nsPerCall([&](uint32_t v) {
        sink = sink + static_cast<unsigned>(waveform.Build(v, kBits, port, 2));
    });

    NullFtdiIo ftdiIo;
    FtdiPort asyncPort(ftdiIo, "", kDefaultFtdiRate, FtdiMode::Async);
    FtdiPort syncPort(ftdiIo, "", kDefaultFtdiRate, FtdiMode::Sync);
    NullGpioIo gpioIo;
    const int pi[kLineCount] = {17, 27, 22, 23, 24, 25, 5, 6};
    GpioPort gpioPort(gpioIo, "gpiochip0", pi);
    // Opened before timing: a transfer on an open adapter is what repeats.
    asyncPort.write(0, waveform.samples(), count);
    syncPort.write(0, waveform.samples(), count);
    gpioPort.write(0, waveform.samples(), count);

    struct Row {
        const char* name;
        double ns;
    };
    const Row rows[] = {
        {"FTDI async write", nsPerCall([&](uint32_t) {
             sink = sink + asyncPort.write(0, waveform.samples(), count).ok;
         })},
        {"FTDI sync write + echo read", nsPerCall([&](uint32_t) {
             sink = sink + syncPort.write(0, waveform.samples(), count).ok;
         })},
        {"GPIO set-values per sample", nsPerCall([&](uint32_t) {
             sink = sink + gpioPort.write(0, waveform.samples(), count).ok;
         })},
    };

    std::printf("transfer of %d bits = %d samples; best of %d runs of %d transfers\n", kBits, count,
                kRuns, kIterations);
    std::printf("%-30s %10.1f ns/transfer  (baseline)\n", "Waveform::Build", build);
    for (const Row& r : rows)
        std::printf("%-30s %10.1f ns/transfer  ratio to Build %.2f\n", r.name, r.ns, r.ns / build);
    printPaced(waveform, count);
    return 0;
}
