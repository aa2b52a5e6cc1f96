// What a plan costs: one plan and a sweep of 10,000 targets, each beside a bare loop of the
// integer divisions a plan cannot do without (M from the target, N and A from M, the frequency
// reached from M), measured in the same run; the ratios are printed at the end.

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

int main(int argc, char** argv) {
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
    return 0;
}
