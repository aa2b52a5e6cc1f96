// SPDX-License-Identifier: GPL-3.0-or-later
// What a plan costs: one plan and a sweep of 10,000 targets near 900 MHz, the automatic ratio's
// fallback (no ratio exact, so all three are planned), the nearest reachable M in the gap, and
// targets no ratio reaches (three ratios, the reasons and the nearest named). Each beside a bare
// loop of the integer divisions a plan cannot do without (M from the target, N and A from M,
// the frequency reached from M; once per ratio tried), measured in the same run; the ratios
// are printed at the end.

#include "plan/planner.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace plan;

namespace {

constexpr MicroHz kRef = 10'000'000LL * kMicroHzPerHz;
constexpr MicroHz kSpacing = 25'000LL * kMicroHzPerHz;
constexpr int kR = 400;
constexpr int kSweepPoints = 10'000;

// Targets on and between channels, so the rounding and both kinds of plan are exercised.
std::vector<MicroHz> targets(int count) {
    std::vector<MicroHz> t;
    t.reserve(count);
    for (int i = 0; i < count; ++i)
        t.push_back(900'000'000LL * kMicroHzPerHz + i * (kSpacing / 2 + 3));
    return t;
}

// The divisions alone: M = round(target x R / f_ref), N = M div P, A = M mod P,
// reached = round(M x f_ref / R).
MicroHz bareDivisions(MicroHz target, int r, int p) {
    using Wide = __int128;
    const Wide m = (Wide(target) * r + kRef / 2) / kRef;
    const long long n = static_cast<long long>(m / p);
    const long long a = static_cast<long long>(m % p);
    const Wide reached = (m * kRef + r / 2) / r;
    return static_cast<MicroHz>(reached) + n + a;
}

// Targets that differ in each call, drawn from [from, from + count x step).
std::vector<MicroHz> spread(MicroHz from, MicroHz step, int count) {
    std::vector<MicroHz> t;
    t.reserve(count);
    for (int i = 0; i < count; ++i)
        t.push_back(from + i * step);
    return t;
}

// Between channels near 900 MHz: 7 kHz off a 25 kHz channel, so no ratio is exact.
std::vector<MicroHz> offChannel() {
    return spread(900'000'007LL * kMicroHzPerHz, kSpacing, 1024);
}
// In the gap of every ratio (below 32 x 31 x 25 kHz = 24.8 MHz) on channels the counters
// cannot make (M = 100 + 33k needs A > N for P = 32): the nearest reachable M is searched.
std::vector<MicroHz> inTheGap() {
    return spread(2'500'000LL * kMicroHzPerHz, 33 * kSpacing, 20);
}
// Below every ratio's lowest M (32 x 25 kHz = 800 kHz): unreachable for all three.
std::vector<MicroHz> belowEveryRatio() {
    return spread(10'000LL * kMicroHzPerHz, 700 * kMicroHzPerHz, 1024);
}

// The divisions for each of the three ratios the automatic choice tries.
MicroHz bareDivisionsThreeRatios(MicroHz target, int r) {
    return bareDivisions(target, r, 32) + bareDivisions(target, r, 64) +
           bareDivisions(target, r, 128);
}

PlanRequest request(MicroHz target) {
    PlanRequest q;
    q.reference = kRef;
    q.spacing = kSpacing;
    q.type = kTypeQd5501;
    q.ratio = 0; // auto: the costlier choice
    q.mode = Mode::Dual;
    q.target = target;
    return q;
}

void BM_OnePlan(benchmark::State& state) {
    const std::vector<MicroHz> t = targets(1024);
    size_t i = 0;
    for (auto _ : state) {
        Plan p = makePlan(request(t[i++ & 1023]));
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_OnePlan);

void BM_OneBaseline(benchmark::State& state) {
    const std::vector<MicroHz> t = targets(1024);
    size_t i = 0;
    int r = kR, p = 32;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(p);
        MicroHz v = bareDivisions(t[i++ & 1023], r, p);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_OneBaseline);

void BM_Sweep10000(benchmark::State& state) {
    const std::vector<MicroHz> t = targets(kSweepPoints);
    for (auto _ : state) {
        int reachable = 0;
        for (MicroHz f : t)
            reachable += makePlan(request(f)).reachable;
        benchmark::DoNotOptimize(reachable);
    }
    state.SetItemsProcessed(state.iterations() * kSweepPoints);
}
BENCHMARK(BM_Sweep10000)->Unit(benchmark::kMicrosecond);

void BM_SweepBaseline(benchmark::State& state) {
    const std::vector<MicroHz> t = targets(kSweepPoints);
    int r = kR, p = 32;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(p);
        MicroHz sum = 0;
        for (MicroHz f : t)
            sum += bareDivisions(f, r, p);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSweepPoints);
}
BENCHMARK(BM_SweepBaseline)->Unit(benchmark::kMicrosecond);

// One automatic plan per iteration over targets, beside the divisions for three ratios.
void autoPlans(benchmark::State& state, const std::vector<MicroHz>& t) {
    size_t i = 0;
    int reachable = 0;
    for (auto _ : state) {
        Plan p = makePlan(request(t[i++ % t.size()]));
        reachable += p.reachable;
        benchmark::DoNotOptimize(p);
    }
    benchmark::DoNotOptimize(reachable);
}
void threeRatioBaseline(benchmark::State& state, const std::vector<MicroHz>& t) {
    size_t i = 0;
    int r = kR;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r);
        MicroHz v = bareDivisionsThreeRatios(t[i++ % t.size()], r);
        benchmark::DoNotOptimize(v);
    }
}

void BM_AutoFallback(benchmark::State& state) {
    autoPlans(state, offChannel());
}
BENCHMARK(BM_AutoFallback);
void BM_AutoFallbackBaseline(benchmark::State& state) {
    threeRatioBaseline(state, offChannel());
}
BENCHMARK(BM_AutoFallbackBaseline);

void BM_NearestInTheGap(benchmark::State& state) {
    autoPlans(state, inTheGap());
}
BENCHMARK(BM_NearestInTheGap);
void BM_NearestInTheGapBaseline(benchmark::State& state) {
    threeRatioBaseline(state, inTheGap());
}
BENCHMARK(BM_NearestInTheGapBaseline);

void BM_Unreachable(benchmark::State& state) {
    autoPlans(state, belowEveryRatio());
}
BENCHMARK(BM_Unreachable);
void BM_UnreachableBaseline(benchmark::State& state) {
    threeRatioBaseline(state, belowEveryRatio());
}
BENCHMARK(BM_UnreachableBaseline);

// Keeps every run's time per iteration (ns) so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                nsPerIteration[r.benchmark_name()] =
                    r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMicrosecond ? 1e3 : 1.0);
    }
    std::map<std::string, double> nsPerIteration;
};

} // namespace

// Each set of targets takes the path its benchmark claims to time; false (and a word) if not.
bool targetsTakeTheirPaths() {
    auto all = [](const std::vector<MicroHz>& t, auto&& takes) {
        for (MicroHz f : t)
            if (!takes(makePlan(request(f))))
                return false;
        return true;
    };
    auto single = [](MicroHz f, int p) {
        PlanRequest q = request(f);
        q.ratio = p;
        return makePlan(q);
    };
    const bool fallback = all(offChannel(), [](const Plan& p) { return p.reachable && *p.error; });
    const bool gap = all(inTheGap(), [](const Plan& p) {
        return p.reachable && *p.p == 32 &&
               p.channel != static_cast<long long>(*p.p) * *p.n + p.a.value_or(0);
    });
    const bool unreachable = all(belowEveryRatio(), [](const Plan& p) { return !p.reachable; });
    // The automatic choice tried all three: none was exact on its own either.
    const bool triedAll = single(offChannel()[0], 32).error != 0 &&
                          single(offChannel()[0], 64).error != 0 &&
                          !single(belowEveryRatio()[0], 128).reachable;
    if (fallback && gap && unreachable && triedAll)
        return true;
    std::fprintf(stderr, "bench_plan: the targets no longer take their paths (%d%d%d%d)\n",
                 fallback, gap, unreachable, triedAll);
    return false;
}

int main(int argc, char** argv) {
    if (!targetsTakeTheirPaths())
        return 1;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto& ns = reporter.nsPerIteration;
    // scale: ns per printed unit.
    auto ratio = [&](const char* ours, const char* base, const char* what, double scale,
                     const char* unit, double target, const char* targetText) {
        if (!ns.count(ours) || !ns.count(base))
            return;
        std::printf("%-26s %9.3f %s   baseline %9.3f %s   ratio %5.2f   (target %s: %s)\n", what,
                    ns[ours] / scale, unit, ns[base] / scale, unit, ns[ours] / ns[base], targetText,
                    ns[ours] < target ? "met" : "NOT met");
    };
    std::printf("\n");
    ratio("BM_OnePlan", "BM_OneBaseline", "one plan (auto ratio)", 1.0, "ns", 1e3, "under 1 us");
    ratio("BM_Sweep10000", "BM_SweepBaseline", "sweep of 10,000 targets", 1e6, "ms", 10e6,
          "under 10 ms");
    ratio("BM_AutoFallback", "BM_AutoFallbackBaseline", "auto, no ratio exact", 1.0, "ns", 1e3,
          "under 1 us");
    ratio("BM_NearestInTheGap", "BM_NearestInTheGapBaseline", "auto, nearest in the gap", 1.0, "ns",
          1e3, "under 1 us");
    ratio("BM_Unreachable", "BM_UnreachableBaseline", "auto, unreachable", 1.0, "ns", 1e3,
          "under 1 us");
    return 0;
}
