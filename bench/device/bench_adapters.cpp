// SPDX-License-Identifier: GPL-3.0-or-later
// What each adapter back-end adds to a transfer, over a fake of its library seam that only
// swallows the calls, beside the cost of building the Waveform that every transfer pays.
// Prints nanoseconds per transfer and the ratio of each back-end to the Waveform's build.
#include "device/ftdi_port.h"
#include "device/gpio_port.h"
#include "device/waveform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

constexpr int kBits = Waveform::kMaxBits; // the longest transfer: 108 samples
constexpr int kIterations = 200000;
constexpr int kRuns = 7; // the best run counts: the others met other load on the machine

// Keeps the compiler from dropping work whose result nobody reads.
volatile unsigned sink = 0;

struct NullFtdiIo : FtdiIo {
    int list(uint16_t, uint16_t, std::vector<FtdiDeviceInfo>&) override { return 0; }
    int open(uint16_t, uint16_t, const std::string&) override { return 0; }
    int setBaudrate(int) override { return 0; }
    int setBitmode(uint8_t, uint8_t) override { return 0; }
    int purgeInput() override { return 0; }
    int write(const uint8_t* data, int size) override {
        sink = sink + data[size - 1];
        return size;
    }
    int read(uint8_t*, int size) override { return size; }
    void close() override {}
    // The swallowed samples never have to drain: the ports' release at the end waits for none.
    void pause(int) override {}
    std::string errorText() const override { return {}; }
};

struct NullGpioIo : GpioIo {
    std::vector<GpioChipInfo> chips() override { return {}; }
    int openByName(const std::string&) override { return 0; }
    int openByLabel(const std::string&) override { return 0; }
    std::string chipName() const override { return "gpiochip0"; }
    int lineCount() const override { return 64; }
    int requestOutputs(const unsigned*, int, const char*, const int*) override { return 0; }
    int setValues(const int* values) override {
        sink = sink + static_cast<unsigned>(values[0]);
        return 0;
    }
    void close() override {}
};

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
    return 0;
}
