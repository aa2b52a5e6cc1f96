// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sweeps and hop lists: the panel stepped through a list of frequencies, each held for its
// dwell. Every step is planned with the panel's reference, spacing, prescaler type, ratio and
// pre-amp mode (as the Frequency poke plans), and goes out through the panel, so the panel
// shows the counters as they are sent and the transfer record keeps each step. Steps start on
// absolute deadlines of a monotonic clock; the clock and the timer are injectable.
//
// The run lives on the event loop: a timer fires at each step's deadline, the step's
// transfers run to completion, the next deadline is armed. Nothing here waits or sleeps.

#include "plan/planner.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class Panel;
struct AdapterConfig;

namespace sweep {

// Durations are whole microseconds.
using Micros = int64_t;
inline constexpr Micros kMicrosPerMs = 1000;
inline constexpr Micros kMicrosPerSecond = 1'000'000;
// The longest dwell a step can have: a day.
inline constexpr Micros kMaxDwell = 24LL * 3600 * kMicrosPerSecond;
// The most steps one list holds; a list this long takes a while to plan and to show.
inline constexpr int kMaxSteps = 100'000;

// A duration as people write it: a decimal number and a unit s, ms, us (or µs), blanks
// allowed between; a bare number is seconds. Digits finer than a microsecond must be zeros.
std::optional<Micros> parseDuration(std::string_view text, QString* error = nullptr);
// "10 ms", "0.216 ms", "1.5 s": milliseconds below ten seconds, else seconds.
QString formatDuration(Micros us);

struct Step {
    plan::MicroHz target = 0;
    Micros dwell = 0;
    int line = 0; // the CSV line it came from, 0 when made from a range
};

// A list, or what is wrong with its making (one message per fault, each naming its line).
struct StepList {
    std::vector<Step> steps;
    QStringList errors;
};

// start, start + step, ... up to stop (included when the steps land on it); downwards when
// stop is below start. step is a magnitude and must not be 0.
StepList stepsFromRange(plan::MicroHz start, plan::MicroHz stop, plan::MicroHz step, Micros dwell);
// points frequencies from start to stop, both included, evenly spaced to the micro-hertz.
StepList stepsFromPoints(plan::MicroHz start, plan::MicroHz stop, int points, Micros dwell);
// A hop list: one step a line, "frequency[,dwell]" with units allowed, "#" starts a comment,
// blank lines are skipped. Lines without a dwell take defaultDwell (0: none, an error). name
// is how messages name the file.
StepList stepsFromCsv(const QByteArray& text, Micros defaultDwell, const QString& name);

// How long one transfer of `samples` port samples takes on the adapter, at the least; the
// capture file stands in for every adapter while $QUORAX_PORT_CAPTURE is set.
Micros transferTime(const AdapterConfig& adapter, int samples);
// The name of the adapter the transfers go to, for messages ("the capture file").
QString adapterWords(const AdapterConfig& adapter);

// The monotonic clock the deadlines are read from, in nanoseconds.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t nowNs() const = 0;
};
// A single-shot timer that calls back at an absolute time of the clock.
class Timer {
public:
    virtual ~Timer() = default;
    // Replaces any armed deadline; a deadline already past fires at once (from the event loop,
    // never from inside this call).
    virtual void start(int64_t deadlineNs, std::function<void()> fire) = 0;
    virtual void stop() = 0;
};
// CLOCK_MONOTONIC.
std::unique_ptr<Clock> makeMonotonicClock();
// A timerfd on CLOCK_MONOTONIC with an absolute deadline, watched from the Qt event loop:
// to the microsecond, where a QTimer rounds to the millisecond.
std::unique_ptr<Timer> makeDeadlineTimer();

// A planned step, for the list people see.
struct PlannedStep {
    Step step;
    plan::Plan plan;
    QString problem; // why it cannot be sent; empty when it can
};

// What checking a list before a run found.
struct Check {
    QString error;            // the panel cannot plan at all (no reference ...); nothing runs
    QStringList unreachable;  // "Step 3 (line 5): 2 GHz cannot be reached: ...", one a step
    QStringList shortDwells;  // steps whose dwell is below the shortest possible
    Micros shortestDwell = 0; // one step's transfers (N and R) on the chosen adapter
    int sendable = 0;         // steps that can be sent
    bool ok() const { return error.isEmpty() && unreachable.isEmpty() && shortDwells.isEmpty(); }
    // Every fault in words, one a line (at most kMostListed steps of each kind); empty when
    // there is none.
    QString message() const;
};

// A message box or a terminal shows this many steps' faults, then how many more there are.
inline constexpr int kMostListed = 10;
// lines, or its first `most` and "... and N more.".
QStringList listed(const QStringList& lines, int most = kMostListed);

enum class TriggerSource { Immediate, Bus };
enum class State { Idle, Running, Paused };
enum class EndReason { Completed, Stopped, Failed };

// One step as it went out.
struct StepReport {
    int index = 0;  // in the list
    int pass = 0;   // from 0
    int number = 0; // steps sent in this run, this one included
    int total = 0;  // steps the run will send (0 when continuous)
    int64_t deadlineNs = 0;
    int64_t startNs = 0; // when its first transfer began
    bool rSent = false;
    bool ok = true;
};

struct RunEnd {
    EndReason reason = EndReason::Completed;
    QString message;      // the port's failure; empty otherwise
    int stepsSent = 0;    // steps whose transfers all reached the port
    int stepsSkipped = 0; // unreachable steps left out of each pass
    int64_t driftNs = 0;  // the last step's start minus its deadline
};

// The sweep core. One run at a time; the panel must outlive it.
//
// Use: setSteps(), then check() to show what is wrong, then start(). With TriggerSource::Bus
// the run waits for trigger() before each step instead of its deadline. pause() holds the run
// (the step under way keeps the rest of its dwell for resume()); stop() ends it. The end
// callback runs once per run, also after stop().
class Sweep {
public:
    struct Options {
        int repeat = 1;          // passes through the list (ignored when continuous)
        bool continuous = false; // until stopped
        bool skipUnreachable = false;
        TriggerSource trigger = TriggerSource::Immediate;
    };

    explicit Sweep(Panel& panel, std::unique_ptr<Clock> clock = makeMonotonicClock(),
                   std::unique_ptr<Timer> timer = makeDeadlineTimer());
    ~Sweep();
    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;

    // Who runs this sweep, for the refusal another sweep over the same panel meets while this
    // one runs ("the Sweep dialog", "an SCPI client").
    void setOwner(const QString& name) { owner = name; }

    // Replaces the list; refused (false) while a run is under way.
    bool setSteps(std::vector<Step> steps);
    const std::vector<Step>& steps() const { return list; }
    // Plans every step with what the panel holds now.
    std::vector<PlannedStep> planned() const;
    // Plans the list and says what would keep a run from starting.
    Check check() const;

    // Starts a run: the list is planned; unreachable steps refuse the run unless
    // options.skipUnreachable, a dwell below the shortest possible always does. False, with
    // *why, when it does not start. The first step goes out at once (Immediate) or at the
    // first trigger() (Bus).
    bool start(const Options& options, QString* why = nullptr);
    void pause();
    void resume();
    void stop();
    // Bus trigger: sends the next step now; false when no Bus run waits for one.
    bool trigger();

    State state() const { return runState; }
    const Options& options() const { return opts; }
    // Steps the run sends per pass (the list less skipped steps).
    int stepsPerPass() const { return static_cast<int>(run.size()); }
    // The index in the list of the step last sent; -1 before the first.
    int currentIndex() const { return lastIndex; }
    int currentPass() const { return pass; }
    int stepsSent() const { return sent; }

    void onStep(std::function<void(const StepReport&)> f) { stepListener = std::move(f); }
    void onEnd(std::function<void(const RunEnd&)> f) { endListener = std::move(f); }

private:
    void fire();
    bool sendStep();
    void advance();
    void finish(EndReason reason, const QString& message = {});
    void arm();

    Panel& panel;
    QString owner;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<Timer> timer;
    std::vector<Step> list;

    // The run under way.
    struct RunStep {
        int index; // in list
        plan::Plan plan;
    };
    std::vector<RunStep> run;
    Options opts;
    State runState = State::Idle;
    size_t next = 0; // in run
    int pass = 0;
    int sent = 0;
    int skipped = 0;
    int lastIndex = -1;
    int64_t deadline = 0; // of the next step
    int64_t pausedAt = 0;
    int64_t lastDrift = 0;
    std::optional<int> lastR; // the R last sent in this run
    std::function<void(const StepReport&)> stepListener;
    std::function<void(const RunEnd&)> endListener;
};

} // namespace sweep
