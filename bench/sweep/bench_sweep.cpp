// SPDX-License-Identifier: GPL-3.0-or-later
// A sweep of 1,000 steps at 10 ms dwell on the capture port: how far each step's start lies
// from its deadline (p50, p99, the worst), the drift at the end, and how long each step held
// the event loop. The baseline, measured in the same run: a bare precise QTimer at the same
// period, each tick against the same kind of grid, and one step's transfers (N and R) made
// bare on the same port. Goals: p99 <= 1 ms, drift <= 1 ms, no step holding the loop longer
// than its own transfers plus 0.1 ms. Exits 1 when a goal is missed.
//
// bench_sweep [STEPS [DWELL-MS]]

#include "device/capture_port.h"
#include "panel/panel.h"
#include "panel/sweep.h"
#include "settings/profile.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr char kSettings[] = "[QUORAX]\nStatus=0x379d\nNCounter=1000\nACounter=45\nRCounter=400\n"
                             "[Prescaler]\nType=QD5501\nRatio=64\n"
                             "[Interface]\nPort=0x378\nD0=Data\nD1=Clock\nD2=Enable\n"
                             "[Plan]\nReference=10MHz\nSpacing=25kHz\n";

int64_t nowNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

struct Figures {
    double p50 = 0, p99 = 0, worst = 0, drift = 0; // microseconds
};

Figures figures(std::vector<int64_t> lateNs, int64_t driftNs) {
    Figures f;
    if (lateNs.empty())
        return f;
    std::sort(lateNs.begin(), lateNs.end());
    const auto at = [&lateNs](double q) {
        return lateNs[static_cast<size_t>(q * static_cast<double>(lateNs.size() - 1))] / 1000.0;
    };
    f.p50 = at(0.50);
    f.p99 = at(0.99);
    f.worst = lateNs.back() / 1000.0;
    f.drift = driftNs / 1000.0;
    return f;
}

// The capture port, timing every write: what a step holds the loop for beyond its transfers.
class TimedCapture : public PortOutput {
public:
    explicit TimedCapture(std::string path) : port(std::move(path)) {}
    PortResult write(uint16_t address, const uint16_t* samples, int count) override {
        const int64_t t0 = nowNs();
        PortResult r = port.write(address, samples, count);
        writingNs += nowNs() - t0;
        return r;
    }
    int64_t writingNs = 0; // in every write so far

private:
    CapturePort port;
};

double ratio(double ours, double base) {
    return base != 0 ? ours / base : 0;
}

// Ticks of a precise QTimer, each against the grid from the first tick.
Figures bareTimer(int ticks, int periodMs) {
    std::vector<int64_t> late;
    late.reserve(static_cast<size_t>(ticks));
    QTimer t;
    t.setTimerType(Qt::PreciseTimer);
    t.setInterval(periodMs);
    int64_t start = 0;
    int n = 0;
    QObject::connect(&t, &QTimer::timeout, [&] {
        const int64_t due = start + int64_t(n) * periodMs * 1'000'000;
        late.push_back(nowNs() - due);
        if (++n == ticks) {
            t.stop();
            QCoreApplication::quit();
        }
    });
    // The grid starts where the first tick is due, as the sweep's starts with its first step.
    start = nowNs() + int64_t(periodMs) * 1'000'000;
    t.start();
    QCoreApplication::exec();
    return figures(late, late.empty() ? 0 : late.back());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int dwellMs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

    QTemporaryDir dir;
    if (qEnvironmentVariableIsEmpty("QUORAX_PORT_CAPTURE"))
        qputenv("QUORAX_PORT_CAPTURE", QFile::encodeName(dir.filePath("capture.txt")));

    // The file of $QUORAX_PORT_CAPTURE, timed; a file without [Adapter] keeps this port.
    auto timed = std::make_unique<TimedCapture>(qgetenv("QUORAX_PORT_CAPTURE").toStdString());
    TimedCapture* port = timed.get();
    Panel panel(std::move(timed));
    panel.apply(Profile::parse(kSettings));

    // One step's transfers made bare, on the same port: the least a step can hold the loop.
    std::vector<int64_t> bare;
    for (int i = 0; i < 1000; ++i) {
        const int64_t t0 = nowNs();
        panel.device().Send(nWord(560 + i % 8, 17, true).value, nWord(0, 0, true).bits);
        panel.device().Send(rWord(400).value, rWord(400).bits);
        bare.push_back(nowNs() - t0);
    }
    std::sort(bare.begin(), bare.end());
    const double bareUs = bare[bare.size() / 2] / 1000.0;
    const double bareWorstUs = bare.back() / 1000.0;

    std::printf("%d steps at %d ms on the capture port %s\n", steps, dwellMs,
                qgetenv("QUORAX_PORT_CAPTURE").constData());
    const Figures base = bareTimer(steps, dwellMs);

    sweep::Sweep s(panel);
    const plan::MicroHz start = 900'000'000LL * plan::kMicroHzPerHz;
    const plan::MicroHz step = 25'000LL * plan::kMicroHzPerHz;
    s.setSteps(sweep::stepsFromPoints(start, start + step * (steps - 1), steps,
                                      int64_t(dwellMs) * sweep::kMicrosPerMs)
                   .steps);
    std::vector<int64_t> late;
    late.reserve(static_cast<size_t>(steps));
    std::vector<int64_t> holds, beyond; // a step's hold of the loop; the part not in writes
    holds.reserve(static_cast<size_t>(steps));
    beyond.reserve(static_cast<size_t>(steps));
    int64_t writingBefore = 0;
    int64_t lastDeadline = 0;
    int64_t endLate = 0;
    s.onStep([&](const sweep::StepReport& r) {
        late.push_back(r.startNs - r.deadlineNs);
        const int64_t hold = nowNs() - r.startNs;
        holds.push_back(hold);
        beyond.push_back(hold - (port->writingNs - writingBefore));
        writingBefore = port->writingNs;
        lastDeadline = r.deadlineNs;
    });
    bool ok = false;
    s.onEnd([&](const sweep::RunEnd& e) {
        ok = e.reason == sweep::EndReason::Completed && e.stepsSent == steps;
        // The run ends when the last dwell is over: how late, against the first deadline's grid.
        endLate = nowNs() - (lastDeadline + int64_t(dwellMs) * 1'000'000);
        QCoreApplication::quit();
    });
    writingBefore = port->writingNs;
    QString why;
    if (!s.start({}, &why)) {
        std::fprintf(stderr, "bench_sweep: the sweep does not start: %s\n", qPrintable(why));
        return 1;
    }
    QCoreApplication::exec();
    if (!ok) {
        std::fprintf(stderr, "bench_sweep: the sweep did not send every step\n");
        return 1;
    }
    const Figures ours = figures(late, endLate);

    std::printf("%-28s %12s %12s %8s\n", "start - deadline (us)", "sweep", "bare QTimer", "ratio");
    std::printf("%-28s %12.1f %12.1f %8.2f\n", "p50", ours.p50, base.p50,
                ratio(ours.p50, base.p50));
    std::printf("%-28s %12.1f %12.1f %8.2f\n", "p99", ours.p99, base.p99,
                ratio(ours.p99, base.p99));
    std::printf("%-28s %12.1f %12.1f %8.2f\n", "worst", ours.worst, base.worst,
                ratio(ours.worst, base.worst));
    std::printf("%-28s %12.1f %12.1f %8.2f\n", "drift at the end", ours.drift, base.drift,
                ratio(ours.drift, base.drift));
    std::sort(holds.begin(), holds.end());
    const double holdUs = holds[holds.size() / 2] / 1000.0;
    const double holdWorstUs = holds.back() / 1000.0;
    std::printf("%-28s %12s %12s %8s\n", "loop held by a step (us)", "sweep", "bare N+R", "ratio");
    std::printf("%-28s %12.1f %12.1f %8.2f\n", "p50", holdUs, bareUs, ratio(holdUs, bareUs));
    std::printf("%-28s %12.1f %12.1f %8.2f\n", "worst", holdWorstUs, bareWorstUs,
                ratio(holdWorstUs, bareWorstUs));
    // A step holds the loop for its own transfers and a little bookkeeping (the plan's
    // counters onto the panel, the record); the goal allows the bookkeeping 0.1 ms.
    std::sort(beyond.begin(), beyond.end());
    const double beyondWorstUs = beyond.back() / 1000.0;
    std::printf("%-28s %12.1f %12s\n", "worst beyond its transfers", beyondWorstUs, "-");
    const bool met = ours.p99 <= 1000 && std::abs(ours.drift) <= 1000 && beyondWorstUs <= 100;
    std::printf("goals: p99 <= 1000 us, |drift| <= 1000 us, no step holding the loop more than "
                "100 us beyond its transfers: %s\n",
                met ? "met" : "MISSED");
    return met ? 0 : 1;
}
