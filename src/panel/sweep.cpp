// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/sweep.h"

#include "device/adapter_descriptor.h"
#include "device/register_words.h"
#include "device/waveform.h"
#include "panel/panel.h"
#include "panel/plan_words.h"
#include "plan/frequency_text.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace sweep {

namespace {

// Makes lists of frequencies with dwells and sends them to the panel's device on time. A list
// comes from a range, a number of points or CSV text; check() plans it and compares each dwell
// with the transfer time, and start() copies the plans that can be sent into run. From there a
// timer leads through arm(), fire(), sendStep() and advance() for each step, while in a Bus run
// trigger() takes the place of the timer. These methods share next, pass and deadline, and
// completion, failure and stop() all end in finish().
QString quoted(std::string_view text) {
    return QLatin1Char('"') + QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())) +
           QLatin1Char('"');
}

// The result is a view into the caller's text, so it is valid only as long as that text. The casts
// matter because isspace() is undefined for negative values, which bytes of UTF-8 text can be
// where char is signed.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Only a is lowered, so b must be given in lower case: "MS" matches "ms", but nothing with letters
// would match "MS" as b.
bool sameWord(std::string_view a, const char* b) {
    if (a.size() != std::strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    return true;
}

QString people(plan::MicroHz f) {
    return QString::fromStdString(plan::formatFrequency(f));
}

// Per adapter, what one transfer costs at the least, and why:
// - the capture file: one append of a line per transfer;
// - the parallel port: one write of the data register a sample, an I/O bus cycle of about a
//   microsecond plus the ppdev call;
// - a GPIO chip: one line-values call a sample, or its write rate's period when paced;
// - an FTDI chip: the samples at its bit-bang rate, after a USB frame to reach the chip, and a
//   second frame for the echo in synchronous mode.
// - the simulated chip: its model reading the samples in memory.
constexpr Micros kCaptureTransfer = 50;
constexpr Micros kParallelPerSample = 2;
constexpr Micros kGpioPerSample = 5;
constexpr Micros kUsbFrame = 1000;
constexpr Micros kSimulatorTransfer = 10;

// "The steps cannot be planned: no reference frequency is set (...)."
QString cannotPlan(const QString& why) {
    return QStringLiteral("The steps cannot be planned: %1.").arg(why);
}

} // namespace

// Works on digit strings and integers, so no value is rounded. "1.5 ms" splits into whole "1" and
// frac "5"; frac is padded to "500", and 1 * 1000 + 500 gives 1500. A sign is no digit, so "-1"
// leaves both strings empty and fails.
std::optional<Micros> parseDuration(std::string_view text, QString* error) {
    const auto fail = [error](const QString& why) -> std::optional<Micros> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const std::string_view t = trimmed(text);
    if (t.empty())
        return fail(QStringLiteral("no duration given"));
    size_t i = 0;
    std::string whole, frac;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
        whole += t[i++];
    // Either side of the point may be empty: "1." and ".5" are both numbers, a lone "." is not.
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
            frac += t[i++];
    }
    if (whole.empty() && frac.empty())
        return fail(quoted(t) + QStringLiteral(" is no duration (write it like 10ms, 0.5 s or "
                                               "250us)"));
    const std::string_view unit = trimmed(t.substr(i));
    Micros factor = kMicrosPerSecond;
    int digits = 6; // decimals the unit keeps to the microsecond
    if (unit.empty() || sameWord(unit, "s")) {
    } else if (sameWord(unit, "ms")) {
        factor = kMicrosPerMs;
        digits = 3;
    } else if (sameWord(unit, "us") || unit == "\xc2\xb5s" || unit == "\xce\xbcs") {
        // The micro sign and the Greek letter mu look alike but have different UTF-8 bytes, so
        // both are accepted, compared byte for byte.
        factor = 1;
        digits = 0;
    } else {
        return fail(quoted(t) + QStringLiteral(": unknown unit ") + quoted(unit) +
                    QStringLiteral(" (use s, ms or us)"));
    }
    // Trailing zeros go before the digits are counted: "1.5000 ms" keeps one decimal and passes,
    // while "0.0001 ms" has four and fails the limit of three.
    while (!frac.empty() && frac.back() == '0')
        frac.pop_back();
    if (static_cast<int>(frac.size()) > digits)
        return fail(quoted(t) + QStringLiteral(" is finer than a microsecond"));
    while (!whole.empty() && whole.front() == '0')
        whole.erase(0, 1);
    if (whole.size() > 8)
        return fail(quoted(t) + QStringLiteral(" is longer than a day"));
    // std::stoll() throws on an empty string, so a missing whole part, as in ".5", is taken as 0
    // here.
    Micros value = (whole.empty() ? 0 : std::stoll(whole)) * factor;
    // The check above leaves at most digits characters, so this only pads. Padded, frac is a count
    // of microseconds: for seconds "5" becomes "500000".
    frac.resize(static_cast<size_t>(digits), '0');
    if (!frac.empty())
        value += std::stoll(frac);
    if (value > kMaxDwell)
        return fail(quoted(t) + QStringLiteral(" is longer than a day"));
    return value;
}

// Integer division gives the whole part and the remainder the decimals, padded with zeros to keep
// their place: 1005 us has the remainder "005" and reads "1.005 ms". Trailing zeros are cut
// afterwards, so 12,500,000 us reads "12.5 s" and 10,000 us reads "10 ms".
QString formatDuration(Micros us) {
    const bool seconds = us >= 10 * kMicrosPerSecond;
    const Micros unit = seconds ? kMicrosPerSecond : kMicrosPerMs;
    QString s = QString::number(us / unit);
    QString frac = QStringLiteral("%1").arg(us % unit, seconds ? 6 : 3, 10, QLatin1Char('0'));
    while (frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    if (!frac.isEmpty())
        s += QLatin1Char('.') + frac;
    return s + (seconds ? QStringLiteral(" s") : QStringLiteral(" ms"));
}

StepList stepsFromRange(plan::MicroHz start, plan::MicroHz stop, plan::MicroHz step, Micros dwell) {
    StepList out;
    if (step <= 0) {
        out.errors << QStringLiteral("The step must be above 0 Hz.");
        return out;
    }
    const plan::MicroHz span = stop >= start ? stop - start : start - stop;
    // The division drops any remainder, so stop is left out when the steps do not land on it: a
    // span of 25 in steps of 10 gives 3 steps, at 0, 10 and 20 from start.
    const plan::MicroHz count = span / step + 1;
    // Tested before the loop, so that a tiny step over a wide span fails here instead of filling
    // memory.
    if (count > kMaxSteps) {
        out.errors << QStringLiteral("%1 to %2 in steps of %3 makes %4 steps; a sweep has at most "
                                     "%5.")
                          .arg(people(start), people(stop), people(step))
                          .arg(count)
                          .arg(kMaxSteps);
        return out;
    }
    const plan::MicroHz sign = stop >= start ? 1 : -1;
    for (plan::MicroHz i = 0; i < count; ++i)
        out.steps.push_back({start + sign * i * step, dwell, 0});
    return out;
}

StepList stepsFromPoints(plan::MicroHz start, plan::MicroHz stop, int points, Micros dwell) {
    StepList out;
    if (points < 1 || points > kMaxSteps) {
        out.errors << QStringLiteral("A sweep has from 1 to %1 points.").arg(kMaxSteps);
        return out;
    }
    for (int i = 0; i < points; ++i) {
        // Rounded to the nearest micro-hertz; 128 bits, as span x points can pass 63.
        const __int128 span = static_cast<__int128>(stop) - start;
        // A single point has no interval to divide by; with 1 as divisor and i at 0 it falls on
        // start.
        const __int128 d = points > 1 ? points - 1 : 1;
        __int128 q = span * i;
        // Division truncates toward zero, so half the divisor is added away from zero first. With
        // a span of -10 and 4 points, d is 3: the offsets are 0, -3, -7 and -10. The last point
        // always lands exactly on stop.
        q = (q >= 0 ? q + d / 2 : q - d / 2) / d;
        out.steps.push_back({start + static_cast<plan::MicroHz>(q), dwell, 0});
    }
    return out;
}

// A faulty line adds its message and is passed over, so one call reports the faults of many lines.
// Steps from the good lines stay in the result beside the errors.
StepList stepsFromCsv(const QByteArray& text, Micros defaultDwell, const QString& name) {
    StepList out;
    const std::string_view all(text.constData(), static_cast<size_t>(text.size()));
    size_t at = 0;
    int line = 0;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        if (end == std::string_view::npos)
            end = all.size();
        std::string_view row = all.substr(at, end - at);
        at = end + 1;
        // Counted before blank and comment lines are dropped, so the number in a message matches
        // the line in the file.
        ++line;
        const auto fault = [&](const QString& why) {
            out.errors << QStringLiteral("%1, line %2: %3").arg(name).arg(line).arg(why);
        };
        const size_t hash = row.find('#');
        if (hash != std::string_view::npos)
            row = row.substr(0, hash);
        // This also removes the carriage return left over from CRLF line ends.
        row = trimmed(row);
        if (row.empty())
            continue;
        const size_t comma = row.find(',');
        // Without a comma the count is npos, and substr() takes the whole row.
        const std::string_view fText = trimmed(row.substr(0, comma));
        std::optional<std::string_view> dText;
        if (comma != std::string_view::npos) {
            dText = trimmed(row.substr(comma + 1));
            if (dText->find(',') != std::string_view::npos) {
                fault(QStringLiteral("more than two values (write frequency[,dwell])"));
                continue;
            }
        }
        std::string why;
        const std::optional<plan::MicroHz> f = plan::parseFrequency(fText, &why);
        if (!f) {
            fault(QString::fromStdString(why));
            continue;
        }
        Micros dwell = defaultDwell;
        // A comma with nothing after it counts as no dwell: "1 GHz," takes defaultDwell just as "1
        // GHz" does.
        if (dText && !dText->empty()) {
            QString dwellWhy;
            const std::optional<Micros> d = parseDuration(*dText, &dwellWhy);
            if (!d) {
                fault(QStringLiteral("the dwell: ") + dwellWhy);
                continue;
            }
            dwell = *d;
        } else if (defaultDwell <= 0) {
            fault(QStringLiteral("no dwell (give one after a comma, or a dwell for the whole "
                                 "list)"));
            continue;
        }
        // Tested before the step is added, so a list of exactly kMaxSteps passes. Leaving the loop
        // gives one message rather than one for each further line.
        if (static_cast<int>(out.steps.size()) == kMaxSteps) {
            fault(QStringLiteral("more than %1 steps").arg(kMaxSteps));
            break;
        }
        out.steps.push_back({*f, dwell, line});
    }
    // Holds for a file with only comments and blanks; where lines were faulty, their own messages
    // already say why there are no steps.
    if (out.steps.empty() && out.errors.isEmpty())
        out.errors << name + QStringLiteral(": no steps (one frequency a line)");
    return out;
}

Micros transferTime(const AdapterConfig& adapter, int samples) {
    const AdapterDescriptor& d = activeAdapter(adapter);
    // The capture file is recognised by the address of its descriptor, ahead of the switch,
    // because adapter.kind still names the configured adapter.
    if (&d == &captureDescriptor())
        return kCaptureTransfer;
    switch (adapter.kind) {
    case AdapterKind::ParallelPort:
        return kParallelPerSample * samples;
    case AdapterKind::Gpio: {
        // Paced, each write after the first waits a period.
        const Micros rate = adapter.gpioRate;
        // The first write needs no wait, hence samples - 1 periods, rounded up, plus one write.
        // For 11 samples at a rate of 1000, if in range, that is 10,000 + 5 us. A rate out of
        // range gives 0, meaning unpaced.
        const Micros paced =
            rate >= kMinGpioRate && rate <= kMaxGpioRate && samples > 0
                ? ((samples - 1) * kMicrosPerSecond + rate - 1) / rate + kGpioPerSample
                : 0;
        // The calls themselves may take longer than a fast pace asks for, so the larger time
        // counts.
        return std::max(kGpioPerSample * samples, paced);
    }
    case AdapterKind::Simulator:
        return kSimulatorTransfer;
    case AdapterKind::Ftdi: {
        // A rate outside the limits is replaced by the default, which also keeps a zero rate out
        // of the division below.
        const Micros rate = adapter.rate >= kMinFtdiRate && adapter.rate <= kMaxFtdiRate
                                ? adapter.rate
                                : kDefaultFtdiRate;
        const Micros frames = adapter.mode == FtdiMode::Sync ? 2 : 1;
        // Rounded up to a whole microsecond: 100 samples at 30,000 a second take 3334 us, plus
        // 1000 us for each USB frame.
        return (samples * kMicrosPerSecond + rate - 1) / rate + frames * kUsbFrame;
    }
    }
    return 0;
}

QString adapterWords(const AdapterConfig& adapter) {
    return QStringLiteral("the ") + QString::fromLatin1(activeAdapter(adapter).name);
}

// The clock and the timer of a real run.

namespace {

int64_t monotonicNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

class MonotonicClock : public Clock {
public:
    int64_t nowNs() const override { return monotonicNs(); }
};

// One pending callback is shared by two ways of waking: the timerfd where it works, the QTimer
// otherwise. Both take the callback out before they run it, which makes each start() fire at most
// once.
class DeadlineTimer : public Timer {
public:
    DeadlineTimer() : fd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
        if (fd >= 0) {
            // The notifier reports the descriptor as readable once the timer has expired, which
            // brings the callback into the event loop.
            notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                             [this] { expired(); });
        }
        // Where the timerfd cannot be had (out of descriptors), a precise QTimer, to the
        // millisecond.
        fallback.setSingleShot(true);
        fallback.setTimerType(Qt::PreciseTimer);
        QObject::connect(&fallback, &QTimer::timeout, [this] {
            // The callback may itself call start() and assign a new one, so it runs from a local
            // copy that the assignment cannot destroy.
            if (std::function<void()> f = std::move(callback))
                f();
        });
    }
    ~DeadlineTimer() override {
        // The notifier watches fd, so it has to go before the descriptor is closed.
        notifier.reset();
        if (fd >= 0)
            ::close(fd);
    }
    void start(int64_t deadlineNs, std::function<void()> f) override {
        callback = std::move(f);
        // steady_clock is CLOCK_MONOTONIC on Linux, so the deadline is the timerfd's time. A
        // deadline of 0 or earlier would disarm it: one nanosecond fires at once instead.
        const int64_t at = std::max<int64_t>(deadlineNs, 1);
        itimerspec spec{};
        spec.it_value.tv_sec = at / 1'000'000'000;
        spec.it_value.tv_nsec = at % 1'000'000'000;
        if (fd >= 0 && ::timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr) == 0)
            return;
        // The QTimer takes a wait, not a time, so the deadline is turned into one and rounded up
        // to avoid firing early: 1,200,000 ns becomes 2 ms. A past deadline gives 0 and fires from
        // the event loop.
        const int64_t waitNs = std::max<int64_t>(deadlineNs - monotonicNs(), 0);
        fallback.start(static_cast<int>((waitNs + 999'999) / 1'000'000));
    }
    void stop() override {
        // With the callback gone, a wake-up that is already under way finds nothing to run.
        callback = nullptr;
        fallback.stop();
        if (fd >= 0) {
            // An all-zero setting disarms a timerfd.
            const itimerspec off{};
            ::timerfd_settime(fd, 0, &off, nullptr);
        }
    }

private:
    void expired() {
        uint64_t count = 0;
        // The read also clears the readable state; without it the notifier would go on firing. The
        // descriptor is non-blocking, so an early wake-up fails here at once instead of hanging
        // the event loop.
        if (::read(fd, &count, sizeof count) != sizeof count)
            return; // disarmed or re-armed since it woke us
        if (std::function<void()> f = std::move(callback))
            f();
    }

    int fd;
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer fallback;
    std::function<void()> callback;
};

} // namespace

std::unique_ptr<Clock> makeMonotonicClock() {
    return std::make_unique<MonotonicClock>();
}

std::unique_ptr<Timer> makeDeadlineTimer() {
    return std::make_unique<DeadlineTimer>();
}

// The check before a run.

QStringList listed(const QStringList& lines, int most) {
    // The closing line comes on top of the limit: 12 lines with most at 10 give 11, the last being
    // "... and 2 more.".
    if (lines.size() <= most)
        return lines;
    QStringList out = lines.mid(0, most);
    out << QStringLiteral("... and %1 more.").arg(lines.size() - most);
    return out;
}

// A general error stands alone, since no steps were examined then. Otherwise the two groups of
// faults follow each other, with a blank line between them only when both are present.
QString Check::message() const {
    if (!error.isEmpty())
        return error;
    QStringList lines;
    if (!unreachable.isEmpty())
        lines << QStringLiteral("%1 step(s) cannot be reached:").arg(unreachable.size())
              << listed(unreachable);
    if (!shortDwells.isEmpty()) {
        if (!lines.isEmpty())
            lines << QString();
        lines << QStringLiteral("The shortest possible dwell is %1 (one step's transfers).")
                     .arg(formatDuration(shortestDwell))
              << listed(shortDwells);
    }
    return lines.join(QLatin1Char('\n'));
}

Sweep::Sweep(Panel& p, std::unique_ptr<Clock> c, std::unique_ptr<Timer> t)
    : panel(p), clock(std::move(c)), timer(std::move(t)) {}

Sweep::~Sweep() {
    // The timer's callbacks hold this, so none may stay armed past this point. The end listener is
    // not called from here.
    timer->stop();
    if (panel.runningSweep() == this)
        panel.setRunningSweep(nullptr);
}

bool Sweep::setSteps(std::vector<Step> steps) {
    // A run refers to its steps by index into list, and advance() reads their dwells there, so the
    // list must not change under it.
    if (runState != State::Idle)
        return false;
    list = std::move(steps);
    return true;
}

std::vector<PlannedStep> Sweep::planned() const {
    std::vector<PlannedStep> out;
    out.reserve(list.size());
    for (const Step& s : list) {
        PlannedStep p{s, {}, {}};
        QString why;
        if (std::optional<plan::Plan> planned = panel.planFor(s.target, &why))
            p.plan = std::move(*planned);
        // Set after the plan is moved in, so a step without a plan still carries its frequency.
        p.plan.target = s.target;
        // A reason from planFor() means that no judgement on the frequency was made, so it goes
        // ahead of the reachable test.
        if (!why.isEmpty())
            p.problem = cannotPlan(why);
        else if (!p.plan.reachable)
            p.problem = unreachableText(p.plan);
        out.push_back(std::move(p));
    }
    return out;
}

namespace {

// "Step 3" or "Step 3 (line 5)".
QString stepName(int index, const Step& s) {
    QString name = QStringLiteral("Step %1").arg(index + 1);
    if (s.line > 0)
        name += QStringLiteral(" (line %1)").arg(s.line);
    return name;
}

int nBits(const Panel& panel) {
    return panel.state().singleMode ? registers::kNSingleBits : registers::kNDualBits;
}

} // namespace

Check Sweep::check() const {
    Check c;
    if (list.empty()) {
        c.error = QStringLiteral("The list holds no steps.");
        return c;
    }
    QString why;
    // The first step serves as a probe: when it cannot be planned at all, the check ends with one
    // error instead of repeating it for each step of a long list.
    if (!panel.planFor(list.front().target, &why)) {
        c.error = cannotPlan(why);
        return c;
    }
    const AdapterConfig& adapter = panel.state().adapter;
    // Both transfers are counted although sendStep() leaves R out when it is unchanged, so the
    // limit holds for the step that needs the most time.
    c.shortestDwell = transferTime(adapter, Waveform::sampleCount(nBits(panel))) +
                      transferTime(adapter, Waveform::sampleCount(registers::kRBits));
    const std::vector<PlannedStep> steps = planned();
    for (size_t i = 0; i < steps.size(); ++i) {
        const PlannedStep& p = steps[i];
        const QString name = stepName(static_cast<int>(i), p.step);
        if (!p.problem.isEmpty()) {
            c.unreachable << name + QStringLiteral(": ") + p.problem;
            // An unreachable step is neither counted as sendable nor has its dwell judged, since
            // it will not be sent.
            continue;
        }
        ++c.sendable;
        if (p.step.dwell < c.shortestDwell)
            c.shortDwells << QStringLiteral("%1: a dwell of %2 is shorter than one step's "
                                            "transfers on %3 take; the shortest possible is %4.")
                                 .arg(name, formatDuration(p.step.dwell), adapterWords(adapter),
                                      formatDuration(c.shortestDwell));
    }
    return c;
}

// Each refusal comes before the first change to the run's fields, so a failed start leaves the
// counts of the previous run readable.
bool Sweep::start(const Options& options, QString* why) {
    const auto refuse = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    if (runState != State::Idle)
        return refuse(QStringLiteral("A sweep is under way; stop it first."));
    if (const Sweep* other = panel.runningSweep(); other && other != this)
        return refuse(other->owner.isEmpty()
                          ? QStringLiteral("Another sweep is under way on this panel; stop it "
                                           "first.")
                          : QStringLiteral("A sweep from %1 is under way on this panel; stop it "
                                           "first.")
                                .arg(other->owner));
    const Check c = check();
    if (!c.error.isEmpty())
        return refuse(c.error);
    if (!c.shortDwells.isEmpty())
        return refuse(
            QStringLiteral("The shortest possible dwell is %1 (one step's transfers "
                           "on %2).\n")
                .arg(formatDuration(c.shortestDwell), adapterWords(panel.state().adapter)) +
            listed(c.shortDwells).join(QLatin1Char('\n')));
    if (!c.unreachable.isEmpty() && !options.skipUnreachable)
        return refuse(c.message() +
                      QStringLiteral("\nSkip them, or change the list or the panel's plan."));
    // Gets this far with nothing to send only when unreachable steps are skipped. It ensures that
    // run is not empty, which sendStep() needs to index it.
    if (c.sendable == 0)
        return refuse(QStringLiteral("No step of the list can be reached."));
    if (!options.continuous && options.repeat < 1)
        return refuse(QStringLiteral("The repeat count must be at least 1."));

    run.clear();
    // The plans are copied into run and reused in each pass, so later changes to the panel's
    // reference or spacing do not alter a run under way.
    const std::vector<PlannedStep> steps = planned();
    for (size_t i = 0; i < steps.size(); ++i)
        if (steps[i].problem.isEmpty())
            run.push_back({static_cast<int>(i), steps[i].plan});
    opts = options;
    // With 5 steps in the list and 2 unreachable, run holds 3 and skipped is 2.
    skipped = static_cast<int>(list.size() - run.size());
    next = 0;
    pass = 0;
    sent = 0;
    lastIndex = -1;
    lastDrift = 0;
    // No R counts as sent yet, so the first step sends it even when the previous run ended on the
    // same value.
    lastR.reset();
    runState = State::Running;
    panel.setRunningSweep(this);
    // The first deadline is the present, so an Immediate run sends its first step from the event
    // loop, after start() has returned. A Bus run sets the deadline anew at each trigger.
    deadline = clock->nowNs();
    if (opts.trigger == TriggerSource::Immediate)
        arm();
    return true;
}

void Sweep::arm() {
    timer->start(deadline, [this] { fire(); });
}

void Sweep::fire() {
    // A step listener may pause the run inside sendStep(), and advance() then still arms the
    // timer. This test drops that firing, and resume() arms the timer again.
    if (runState != State::Running || opts.trigger != TriggerSource::Immediate)
        return;
    if (!sendStep())
        return;
    advance();
}

bool Sweep::trigger() {
    if (runState != State::Running || opts.trigger != TriggerSource::Bus)
        return false;
    deadline = clock->nowNs(); // a triggered step is due when triggered
    if (sendStep())
        advance();
    // True says that the trigger was taken, not that the transfer worked; a port failure is told
    // to the end listener.
    return true;
}

// Sends the step at `next`: its counters on the panel, N, then R when it differs from the R
// last sent. A port failure ends the run.
bool Sweep::sendStep() {
    const RunStep& step = run[next];
    const plan::Plan& p = step.plan;
    const int64_t startNs = clock->nowNs();
    Device& dev = panel.device();
    TransferOrigin origin{TransferSource::Sweep, nullptr};
    origin.sweepStep = static_cast<uint32_t>(sent + 1);
    origin.stepDeadlineUs = deadline / 1000;
    origin.stepStartUs = startNs / 1000;
    // Declared for the whole function, so the origin is in place for both the N and the R
    // transfer.
    const TransferOriginScope scope(dev, origin);

    // Only steps without a problem get into run, and the code relies on such a plan having R and
    // N. A is tested because it may be absent.
    panel.setCounterText(Register::R, QString::number(*p.r));
    panel.setCounterText(Register::N, QString::number(*p.n));
    if (p.a)
        panel.setCounterText(Register::NA, QString::number(*p.a));
    // The last argument tells a plan without A from one whose A is 0, as both pass 0 for the
    // value.
    const RegisterWord n =
        nWord(static_cast<uint32_t>(*p.n), static_cast<uint32_t>(p.a.value_or(0)), p.a.has_value());
    PortResult r = dev.Send(n.value, n.bits);
    // An empty lastR differs from any number. For R values 100, 100 and 200 the R word goes out
    // with the first and third steps.
    const bool sendR = r.ok && lastR != *p.r;
    if (sendR) {
        const RegisterWord w = rWord(static_cast<uint32_t>(*p.r));
        // Overwrites the result of N, so from here r.ok means that every transfer of the step went
        // through.
        r = dev.Send(w.value, w.bits);
        if (r.ok)
            lastR = *p.r;
    }
    lastIndex = step.index;
    lastDrift = startNs - deadline;
    if (r.ok)
        ++sent;
    if (stepListener) {
        StepReport rep;
        rep.index = step.index;
        rep.pass = pass;
        rep.number = sent;
        // A run of 4 sendable steps repeated 3 times reports 12; skipped steps are not in the
        // total.
        rep.total = opts.continuous ? 0 : opts.repeat * static_cast<int>(run.size());
        rep.deadlineNs = deadline;
        rep.startNs = startNs;
        rep.rSent = sendR;
        rep.ok = r.ok;
        stepListener(rep);
    }
    // Tested before r.ok: when the listener stops the run on a failed step, the end has been
    // reported already and must not follow a second time as Failed.
    if (runState == State::Idle)
        return false; // a listener stopped the run
    if (!r.ok) {
        finish(EndReason::Failed, QString::fromStdString(r.message));
        return false;
    }
    return true;
}

// On to the next step: its deadline is the last one plus the dwell, never "now plus the
// dwell", so lateness does not add up over a run.
void Sweep::advance() {
    if (runState == State::Idle)
        return; // a listener stopped the run
    // Has to come before next moves on, as run[next] is still the step just sent. A dwell of 10
    // ms, 10,000 us, moves the deadline by 10,000,000 ns.
    deadline += list[static_cast<size_t>(run[next].index)].dwell * 1000; // microseconds to ns
    if (++next == run.size()) {
        // After the last pass this leaves next at 0 with pass equal to the repeat count, the state
        // by which resume() knows that only the final dwell is left.
        next = 0;
        ++pass;
        if (!opts.continuous && pass >= opts.repeat) {
            // The run ends when the last step's dwell is over: a Bus run at once.
            if (opts.trigger == TriggerSource::Bus) {
                finish(EndReason::Completed);
            } else {
                timer->start(deadline, [this] { finish(EndReason::Completed); });
            }
            return;
        }
    }
    if (opts.trigger == TriggerSource::Immediate)
        arm();
}

void Sweep::pause() {
    if (runState != State::Running)
        return;
    timer->stop();
    // Kept so that resume() can work out how long the pause lasted.
    pausedAt = clock->nowNs();
    runState = State::Paused;
}

void Sweep::resume() {
    if (runState != State::Paused)
        return;
    // Every later deadline moves by the time spent paused; the step under way keeps the rest
    // of its dwell.
    deadline += clock->nowNs() - pausedAt;
    runState = State::Running;
    // A Bus run has no timer to arm; it waits for the next trigger().
    if (opts.trigger != TriggerSource::Immediate)
        return;
    // All steps have gone out and the pause fell in the last dwell, so the end is armed. Calling
    // arm() here would send the first step once more.
    if (next == 0 && !opts.continuous && pass >= opts.repeat)
        timer->start(deadline, [this] { finish(EndReason::Completed); });
    else
        arm();
}

void Sweep::stop() {
    if (runState == State::Idle)
        return;
    finish(EndReason::Stopped);
}

void Sweep::finish(EndReason reason, const QString& message) {
    // Needed when the run ends early, so that a step or completion still armed does not fire
    // afterwards.
    timer->stop();
    runState = State::Idle;
    if (panel.runningSweep() == this)
        panel.setRunningSweep(nullptr);
    RunEnd end;
    end.reason = reason;
    end.message = message;
    end.stepsSent = sent;
    end.stepsSkipped = skipped;
    end.driftNs = lastDrift;
    // Called last, with the state Idle, the panel released and the results copied into end, so the
    // listener can start another run straight away.
    if (endListener)
        endListener(end);
}

} // namespace sweep
