// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of synthesising one transfer (Build + write into a back-end that discards the bytes),
// and how many heap allocations a transfer makes.
#include "device/device.h"

// Every heap allocation of the program is counted, so the loop below can count a transfer's.
#include "../../tests/common/count_allocations.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>

namespace {

class NullPort : public PortOutput {
public:
    PortResult write(uint16_t, const uint16_t* samples, int count) override {
        benchmark::DoNotOptimize(samples[count - 1]);
        return {};
    }
};

void sendTransfer(benchmark::State& state) {
    const int bitCount = static_cast<int>(state.range(0));
    Device device(std::make_unique<NullPort>());
    device.port.portAddress = 0x378;
    const uint16_t roles[kLineCount] = {Data, Clock, Enable, Ratio, ZRatio, High, Low, Data};
    for (int i = 0; i < kLineCount; ++i)
        device.port.lineRole[i] = roles[i];
    device.prescalerBits = 2;
    uint32_t value = 0x5a3c96;

    const long before = allocationCount.load(std::memory_order_relaxed);
    for (auto _ : state) {
        PortResult result = device.Send(value, bitCount);
        benchmark::DoNotOptimize(result);
        value = value * 1664525u + 1013904223u; // a new word each time, as in real use
    }
    const long made = allocationCount.load(std::memory_order_relaxed) - before;
    state.counters["allocs_per_transfer"] =
        benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
    state.counters["bytes_per_transfer"] = Waveform::sampleCount(bitCount);
}

} // namespace

BENCHMARK(sendTransfer)->Arg(0)->Arg(6)->Arg(16)->Arg(18)->Arg(23);

BENCHMARK_MAIN();
