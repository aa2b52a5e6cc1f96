// SPDX-License-Identifier: GPL-3.0-or-later
// The chip model's cost per decoded transfer beside the cost of building the same Waveform,
// measured in the same run (the goal: at most 3 times the build); then one read of the lock
// line per back-end, through a fake of its library seam that answers at once.
#include "../common/null_adapter_io.h"

#include "chip/chip_model.h"
#include "device/direct_io_port.h"
#include "device/ftdi_port.h"
#include "device/gpio_port.h"
#include "device/register_words.h"
#include "device/simulated_chip_port.h"
#include "device/system_port.h"
#include "device/waveform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/ppdev.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWords = 1024; // different words, as a session sends them
constexpr int kIterations = 200000;
constexpr int kReadIterations = 20000;
constexpr int kRuns = 7; // the best run counts: the others met other load on the machine
constexpr double kGoalRatio = 3.0;

volatile unsigned sink = 0;

struct StatusIo : SystemIo {
    int open(const char*, int) override { return 7; }
    int ioctl(int, unsigned long request, void* arg) override {
        if (request == PPRSTATUS)
            *static_cast<unsigned char*>(arg) = 0x40;
        return 0;
    }
    int close(int) override { return 0; }
    int ioperm(unsigned long, unsigned long, int) override { return 0; }
    void outb(unsigned char value, unsigned short) override { sink = sink + value; }
    int inb(unsigned short) override { return 0x40; }
    int claim(int, int) override { return 0; }
};

// Pins and an input line that read at once.
struct PinsFtdi : NullFtdiIo {
    int readPins(uint8_t* pins) override {
        *pins = 0x20;
        return 0;
    }
};

struct InputGpio : NullGpioIo {
    int requestInput(unsigned, const char*) override { return 0; }
    int readInput() override { return 1; }
};

// Best nanoseconds per call over kRuns runs of `iterations` calls; step gets the call's index.
double nsPerCall(int iterations, const std::function<void(int)>& step) {
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < iterations; ++i)
            step(i);
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best,
                        std::chrono::duration<double, std::nano>(end - start).count() / iterations);
    }
    return best;
}

// A /proc with parport0 at 0x378, as the kernel lays it out.
std::string fakeProc() {
    namespace fs = std::filesystem;
    const fs::path root =
        fs::temp_directory_path() / ("bench_chip_proc_" + std::to_string(::getpid()));
    fs::create_directories(root / "sys/dev/parport/parport0");
    std::ofstream(root / "sys/dev/parport/parport0/base-addr") << "888\t1912\n";
    std::ofstream(root / "ioports") << "  0378-037a : parport0\n";
    return root.string();
}

} // namespace

int main() {
    Tport port;
    port.portAddress = 0x378;
    const uint16_t roles[kLineCount] = {Data, Clock, Enable, Ratio, ZRatio, High, Low, Low};
    std::copy(std::begin(roles), std::end(roles), port.lineRole);

    // The words of a session: N and A, R and status in turn.
    std::vector<RegisterWord> words;
    for (int i = 0; i < kWords; ++i)
        words.push_back(i % 3 == 0   ? nWord(1000 + i, i % 64, true)
                        : i % 3 == 1 ? rWord(400 + i)
                                     : statusWord(0x379d, true));
    // The same transfers laid out once, for the model to decode.
    std::vector<std::vector<uint16_t>> frames;
    Waveform waveform;
    for (const RegisterWord& w : words) {
        const int n = waveform.Build(w.value, w.bits, port, 0);
        frames.emplace_back(waveform.samples(), waveform.samples() + n);
    }

    const double build = nsPerCall(kIterations, [&](int i) {
        const RegisterWord& w = words[i % kWords];
        sink = sink + static_cast<unsigned>(waveform.Build(w.value, w.bits, port, 0));
    });
    chip::ChipConfig board;
    board.wiring = {0, 1, 2, 3, 4};
    board.ratios = {{0, 64}};
    int64_t fakeNow = 0;
    chip::ChipModel model(board, [&fakeNow] { return fakeNow; });
    const double decode = nsPerCall(kIterations, [&](int i) {
        const std::vector<uint16_t>& f = frames[i % kWords];
        model.feed(f.data(), int(f.size()));
        ++fakeNow;
    });
    sink = sink + model.registers().n;

    std::printf("chip model: %d different words (23, 18 and 16 bits); best of %d runs of %d "
                "transfers\n",
                kWords, kRuns, kIterations);
    std::printf("%-34s %10.1f ns/transfer  (baseline)\n", "Waveform::Build", build);
    std::printf("%-34s %10.1f ns/transfer  ratio to Build %.2f (goal <= %.0f)\n",
                "ChipModel::feed, decoded", decode, decode / build, kGoalRatio);

    const std::string proc = fakeProc();
    StatusIo io;
    SystemPort parallel(io, proc, "/dev");
    parallel.setLockLine(6, false);
    parallel.write(0x378, frames[0].data(), int(frames[0].size()));
    DirectIoPort direct(io, proc);
    PinsFtdi ftdiIo;
    FtdiPort ftdi(ftdiIo, "", kDefaultFtdiRate, FtdiMode::Async, 5);
    ftdi.write(0, frames[0].data(), int(frames[0].size()));
    InputGpio gpioIo;
    const int pi[kLineCount] = {17, 27, 22, 23, 24, -1, -1, -1};
    GpioPort gpio(gpioIo, "gpiochip0", pi, 25);
    gpio.write(0, frames[0].data(), int(frames[0].size()));
    SimulatorConfig simBoard;
    simBoard.ratios = {{0, 64}};
    LockLineConfig lock;
    lock.parallelInput = 6;
    SimulatedChipPort simulated(simBoard, lock);

    struct Row {
        const char* name;
        double ns;
    };
    std::string why;
    const Row rows[] = {
        {"ppdev PPRSTATUS",
         nsPerCall(kReadIterations,
                   [&](int) { sink = sink + int(parallel.readLock(0x378).state); })},
        {"direct I/O base+1 (reads ioports)",
         nsPerCall(kReadIterations, [&](int) { sink = sink + direct.readStatus(0x378, &why); })},
        {"FTDI ftdi_read_pins",
         nsPerCall(kReadIterations, [&](int) { sink = sink + int(ftdi.readLock(0).state); })},
        {"GPIO input line",
         nsPerCall(kReadIterations, [&](int) { sink = sink + int(gpio.readLock(0).state); })},
        {"simulated chip",
         nsPerCall(kReadIterations, [&](int) { sink = sink + int(simulated.readLock(0).state); })},
    };
    std::printf("lock line: one read through each back-end's fake; best of %d runs of %d reads\n",
                kRuns, kReadIterations);
    for (const Row& r : rows)
        std::printf("%-34s %10.1f ns/read  ratio to Build %.2f\n", r.name, r.ns, r.ns / build);
    std::filesystem::remove_all(proc);
    return 0;
}
