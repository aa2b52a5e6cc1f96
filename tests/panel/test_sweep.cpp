// SPDX-License-Identifier: GPL-3.0-or-later
// The sweep core on a fake clock and timer: deadlines that do not drift, pause and resume,
// repeats, skipped steps, the refusal of short dwells, lists from ranges and CSV files and
// their errors. What reaches the port is read back as the chip would see it and compared with
// the planner's counters.

#include "../common/recording_port.h"
#include "../common/serial_frame.h"
#include "../common/test_files.h"

#include "panel/panel.h"
#include "panel/sweep.h"
#include "plan/frequency_text.h"
#include "settings/profile.h"

#include <QTest>

using namespace serial_frame;
using namespace sweep;

namespace {

// Runs a Sweep by hand on simulated time. A Rig joins a Panel whose output records what is sent, a
// clock the test sets and a timer that just remembers its deadline; Sweep owns these objects while
// the test keeps shared handles to their state. A run goes setSteps(), start(), then fireNext() or
// fireAll(), which move the clock to the deadline and call back into Sweep to send a step and arm
// the next. The tests compare reports, ends and recorded bits with worked figures or with the
// planner's own answer. realTimer() does without the fakes.
constexpr int64_t kMs = 1'000'000; // nanoseconds
// Simulated runs begin at 5 s, and expected times are written as kT0 plus an offset. Being above
// zero, the deadlines stay clear of the -1 that marks an unarmed timer. In the transfer record,
// which counts microseconds, kT0 is 5'000'000.
constexpr int64_t kT0 = 5'000 * kMs;

// Sweep owns the clock, so the time itself sits behind a shared pointer: the test writes to its
// own handle and Sweep sees the new time at its next nowNs(). Time stands still between such
// writes.
struct FakeClock : Clock {
    std::shared_ptr<int64_t> now;
    explicit FakeClock(std::shared_ptr<int64_t> n) : now(std::move(n)) {}
    int64_t nowNs() const override { return *now; }
};

// Keeps the armed deadline; the test fires it by moving the clock there (or later).
struct FakeTimer : Timer {
    // Shared between the timer, which Sweep owns, and the test, which has to look at the deadline
    // and take the callback out from outside.
    struct Armed {
        int64_t deadline = -1; // -1: not armed
        std::function<void()> fire;
        // start() appends and stop() leaves the list alone, so it shows the deadlines in the order
        // they were asked for, including any that a pause or stop cancelled.
        std::vector<int64_t> history; // every deadline armed
    };
    std::shared_ptr<Armed> armed;
    explicit FakeTimer(std::shared_ptr<Armed> a) : armed(std::move(a)) {}
    // A second start() replaces the armed deadline and callback, so at most one firing is pending
    // at a time. Nothing runs from here, even if the deadline has already passed.
    void start(int64_t deadlineNs, std::function<void()> f) override {
        armed->deadline = deadlineNs;
        armed->fire = std::move(f);
        armed->history.push_back(deadlineNs);
    }
    // Clears the callback as well as the deadline; fireNext() needs both and returns false once
    // either is gone.
    void stop() override {
        armed->deadline = -1;
        armed->fire = nullptr;
    }
};

// Builds the profile text for a Rig. A null plan gives the default section with 10 MHz and 25 kHz,
// hence R = 10 MHz / 25 kHz = 400; a plan that is not null takes the place of that section as it
// stands.
QByteArray settingsText(unsigned status = kDualStatus, const QString& plan = {}) {
    SettingsFile s;
    s.status = status;
    return s.text() + (plan.isNull() ? QByteArray("[Plan]\nReference=10MHz\nSpacing=25kHz\n")
                                     : plan.toLatin1());
}

// The sweep is declared after the panel it refers to and is therefore destroyed before it. The
// callbacks set in the constructor capture this, so a Rig has to stay where it was built.
struct Rig {
    std::shared_ptr<RecordingPort::Log> log = std::make_shared<RecordingPort::Log>();
    std::shared_ptr<int64_t> now = std::make_shared<int64_t>(kT0);
    std::shared_ptr<FakeTimer::Armed> armed = std::make_shared<FakeTimer::Armed>();
    std::unique_ptr<Panel> panel;
    std::unique_ptr<Sweep> sweep;
    std::vector<StepReport> reports;
    std::vector<RunEnd> ends;

    // The result given here is what both recording ports answer to a transfer, so a failing one
    // makes the run's first step fail.
    explicit Rig(const QByteArray& settings = settingsText(), PortResult result = {}) {
        panel = std::make_unique<Panel>(std::make_unique<RecordingPort>(log, result));
        panel->apply(Profile::parse(settings));
        // Set after apply(), so that the recording port is the output in use when the sweep
        // starts.
        panel->device().setOutput(std::make_unique<RecordingPort>(log, result));
        // Log and record are emptied after the set-up, so that anything sent while the settings
        // were applied is not counted and the first entry belongs to the sweep's first step.
        log->clear();
        panel->transfers().clear();
        sweep = std::make_unique<Sweep>(*panel, std::make_unique<FakeClock>(now),
                                        std::make_unique<FakeTimer>(armed));
        sweep->onStep([this](const StepReport& r) { reports.push_back(r); });
        sweep->onEnd([this](const RunEnd& e) { ends.push_back(e); });
    }
    // Moves the clock to the armed deadline plus late and fires it; false when none is armed.
    bool fireNext(int64_t late = 0) {
        // A paused, stopped or finished run leaves nothing armed; the tests rely on false here to
        // prove that nothing more would be sent.
        if (armed->deadline < 0 || !armed->fire)
            return false;
        *now = std::max(*now, armed->deadline + late);
        // The callback is taken out and the deadline reset before the call, because the call
        // itself may arm the next deadline through start(). Resetting afterwards would wipe that
        // new deadline and end the run after one step.
        const std::function<void()> f = std::move(armed->fire);
        armed->deadline = -1;
        f();
        return true;
    }
    // Fires until nothing is armed and returns how often it did. A timed run of five steps gives
    // 6, the last firing being the end of the fifth dwell. The cap is what ends the loop for a
    // continuous run, which keeps arming.
    int fireAll(int64_t late = 0, int most = 100000) {
        int n = 0;
        while (n < most && fireNext(late))
            ++n;
        return n;
    }
    // Decodes the log in sending order, one transfer after the other, so that N and R of the same
    // step show up next to each other.
    QStringList bits() const {
        QStringList out;
        for (const RecordingPort::Transfer& t : *log)
            out << decodeBits(t.bytes);
        return out;
    }
};

// The text must be a valid frequency, since the result is dereferenced without a check. Tests of
// bad texts go through the CSV reader instead.
plan::MicroHz f(const char* text) {
    return *plan::parseFrequency(text);
}

// Drops the errors, so a refused range comes back as an empty list. Tests that want the error text
// call stepsFromRange() themselves.
std::vector<Step> range(const char* start, const char* stop, const char* step, Micros dwell) {
    return stepsFromRange(f(start), f(stop), f(step), dwell).steps;
}

// What the planner makes of a target with the rig's plan (10 MHz, 25 kHz, QD5501 at 64/65).
plan::Plan expected(plan::MicroHz target, plan::Mode mode = plan::Mode::Dual) {
    plan::PlanRequest q;
    // These two must match the default plan in settingsText(); with other values the expected
    // counters would no longer be those the panel plans.
    q.reference = f("10MHz");
    q.spacing = f("25kHz");
    q.type = plan::kTypeQd5501;
    q.ratio = 64;
    q.mode = mode;
    q.target = target;
    return plan::makePlan(q);
}

} // namespace

// Qt Test calls the private slots one by one and feeds each row of a _data slot to the slot of the
// same name. Sweeps and panels are built anew inside each slot, so the process environment is what
// could carry over from one to the next.
class TestSweep : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test. transferTimes() sets this variable for the whole process, and left in
    // place it would reach later slots such as shortDwellsRefused(), whose figures are those of
    // the parallel port.
    void init() { qunsetenv("QUORAX_PORT_CAPTURE"); }

    void durations_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qlonglong>("us"); // -1: refused
        QTest::addColumn<QString>("error");
        QTest::newRow("ms") << "10ms" << 10'000LL << "";
        QTest::newRow("blank before unit") << "10 ms" << 10'000LL << "";
        QTest::newRow("seconds") << "0.5 s" << 500'000LL << "";
        // Without a unit the number counts seconds, so 2 is 2'000'000 us and not 2 ms.
        QTest::newRow("bare number is seconds") << "2" << 2'000'000LL << "";
        QTest::newRow("us") << "250us" << 250LL << "";
        // The two escaped bytes are the micro sign in UTF-8. The second escape ends before the s
        // because s is no hexadecimal digit.
        QTest::newRow("micro sign") << "250 \xc2\xb5s" << 250LL << "";
        // Units ignore case here, so MS is still milliseconds; frequency texts differ, as there m
        // and M are not the same.
        QTest::newRow("upper case") << "1.25MS" << 1'250LL << "";
        // Digits beyond a microsecond are accepted as long as they are zeros: 1.2500000 ms is
        // 1250.0000 us. Compare 1.0005 ms below, which is 1000.5 us and is refused rather than
        // rounded.
        QTest::newRow("trailing zeros") << "1.2500000 ms" << 1'250LL << "";
        QTest::newRow("empty") << "  " << -1LL << "no duration given";
        QTest::newRow("words") << "soon" << -1LL << "\"soon\" is no duration";
        QTest::newRow("unit") << "10 min" << -1LL << "unknown unit \"min\"";
        QTest::newRow("too fine") << "1.0005 ms" << -1LL << "finer than a microsecond";
        QTest::newRow("negative") << "-1ms" << -1LL << "is no duration";
        // A day has 86'400 s, so 100'000 s is over the limit.
        QTest::newRow("too long") << "100000 s" << -1LL << "longer than a day";
    }
    void durations() {
        QFETCH(QString, text);
        QFETCH(qlonglong, us);
        QFETCH(QString, error);
        QString why;
        const std::optional<Micros> d = parseDuration(text.toStdString(), &why);
        if (us < 0) {
            QVERIFY(!d);
            // The row holds a fragment of the message, so the rest of the wording can change
            // without touching the table.
            QVERIFY2(why.contains(error), qPrintable(why));
        } else {
            QVERIFY2(d, qPrintable(why));
            QCOMPARE(*d, us);
        }
    }

    // Durations below a millisecond stay in milliseconds with decimals, and 1.5 s is still written
    // as 1500 ms; 12.5 s is already given in seconds.
    void durationText() {
        QCOMPARE(formatDuration(10'000), QStringLiteral("10 ms"));
        QCOMPARE(formatDuration(392), QStringLiteral("0.392 ms"));
        QCOMPARE(formatDuration(1'500'000), QStringLiteral("1500 ms"));
        QCOMPARE(formatDuration(12'500'000), QStringLiteral("12.5 s"));
    }

    void ranges() {
        // 100 kHz in steps of 25 kHz makes four intervals and so five steps.
        const std::vector<Step> up = range("900MHz", "900.1MHz", "25kHz", 10'000);
        QCOMPARE(up.size(), size_t(5)); // the stop lands on the grid: included
        QCOMPARE(up.front().target, f("900MHz"));
        QCOMPARE(up.back().target, f("900.1MHz"));
        QCOMPARE(up[1].dwell, Micros(10'000));
        // The direction comes from start and stop, the step being positive either way. 100 kHz
        // holds three whole steps of 30 kHz, so the list ends 10 kHz before the stop instead of
        // overshooting it.
        const std::vector<Step> down = range("900.1MHz", "900MHz", "30kHz", 1);
        QCOMPARE(down.size(), size_t(4)); // 900.1, 900.07, 900.04, 900.01
        QCOMPARE(down.back().target, f("900.01MHz"));

        // A step of zero would never get to the stop, so it gives an error and an empty list.
        StepList zero = stepsFromRange(f("1MHz"), f("2MHz"), 0, 1);
        QVERIFY(zero.steps.empty());
        QCOMPARE(zero.errors, QStringList{"The step must be above 0 Hz."});
        // 1999 MHz in steps of 1 Hz makes 1'999'000'000 intervals plus the start. The list comes
        // back empty with the count named, not cut off at 100'000.
        StepList huge = stepsFromRange(f("1MHz"), f("2GHz"), f("1Hz"), 1);
        QVERIFY(huge.steps.empty());
        QVERIFY2(
            huge.errors.value(0).contains("makes 1999000001 steps; a sweep has at most 100000"),
            qPrintable(huge.errors.value(0)));

        // The count includes both ends: three points over 1 MHz lie 500 kHz apart.
        const StepList points = stepsFromPoints(f("900MHz"), f("901MHz"), 3, 5);
        QCOMPARE(points.steps.size(), size_t(3));
        QCOMPARE(points.steps[1].target, f("900.5MHz"));
        QCOMPARE(points.steps[2].target, f("901MHz"));
        // One point is a valid request although it leaves no interval to divide by; zero points is
        // an error.
        QCOMPARE(stepsFromPoints(f("900MHz"), f("901MHz"), 1, 5).steps.size(), size_t(1));
        QVERIFY(!stepsFromPoints(f("900MHz"), f("901MHz"), 0, 5).errors.isEmpty());
    }

    void csvList() {
        const QByteArray text = "# hop list\n"
                                "915.025 MHz, 10 ms\n"
                                "\n"
                                "915.050MHz   # the default dwell\n"
                                "  915100000 , 0.5s\r\n"
                                "915.2M,\n";
        // The 2'000 us given here are the default dwell, used for lines that name none.
        const StepList l = stepsFromCsv(text, 2'000, QStringLiteral("hops.csv"));
        QCOMPARE(l.errors, QStringList{});
        QCOMPARE(l.steps.size(), size_t(4));
        QCOMPARE(l.steps[0].target, f("915.025MHz"));
        QCOMPARE(l.steps[0].dwell, Micros(10'000));
        QCOMPARE(l.steps[0].line, 2);
        QCOMPARE(l.steps[1].dwell, Micros(2'000));
        QCOMPARE(l.steps[1].line, 4);
        // A number without a unit is in hertz. This line also has blanks at its start and around
        // the comma and ends in a carriage return, none of which may end up in the values.
        QCOMPARE(l.steps[2].target, f("915.1MHz"));
        QCOMPARE(l.steps[2].dwell, Micros(500'000));
        QCOMPARE(l.steps[3].dwell, Micros(2'000)); // an empty dwell takes the default
    }

    void csvErrors() {
        const QByteArray text = "915MHz,10ms\n"
                                "abc\n"
                                "916MHz,10 min\n"
                                "917 MHz, 1ms, 3\n"
                                "918 mm\n"
                                "919MHz\n"
                                "# fine\n";
        // A default dwell of 0 means that none was given, so 919MHz without a dwell of its own is
        // an error here.
        const StepList l = stepsFromCsv(text, 0, QStringLiteral("bad.csv"));
        // A bad line does not end the reading: the good one is kept and each of the five bad ones
        // adds its own error.
        QCOMPARE(l.steps.size(), size_t(1)); // only line 1 is a step
        const QStringList want = {
            "bad.csv, line 2: \"abc\" is no frequency",
            "bad.csv, line 3: the dwell: \"10 min\": unknown unit \"min\"",
            "bad.csv, line 4: more than two values (write frequency[,dwell])",
            "bad.csv, line 5: \"918 mm\": unknown unit \"mm\"",
            "bad.csv, line 6: no dwell (give one after a comma, or a dwell for the whole list)"};
        // The sizes are compared first because the loop indexes both lists; a failed QCOMPARE
        // leaves the slot before an index can run past the end.
        QCOMPARE(l.errors.size(), want.size());
        for (int i = 0; i < want.size(); ++i)
            QVERIFY2(l.errors[i].startsWith(want[i]), qPrintable(l.errors[i]));
        // A file with nothing but comments and blank lines is an error too, not an empty list
        // without a word.
        QCOMPARE(stepsFromCsv("# nothing\n\n", 1000, "empty.csv").errors,
                 QStringList{"empty.csv: no steps (one frequency a line)"});
    }

    // Each step on its deadline, however late the timer fires: deadlines are the run's start
    // plus the dwells before, never the firing time plus the dwell.
    void deadlinesDoNotDrift() {
        Rig rig;
        QVERIFY(rig.sweep->setSteps(range("900MHz", "900.1MHz", "25kHz", 10'000)));
        QString why;
        QVERIFY2(rig.sweep->start({}, &why), qPrintable(why));
        QCOMPARE(rig.sweep->state(), State::Running);
        // start() arms the first step for the present moment instead of sending it, so the first
        // transfer also goes out through the timer.
        QCOMPARE(rig.armed->deadline, kT0);
        // Every firing 3 ms late.
        QCOMPARE(rig.fireAll(3 * kMs), 6); // five steps and the end of the last dwell
        const std::vector<int64_t> want = {
            kT0, kT0 + 10 * kMs, kT0 + 20 * kMs, kT0 + 30 * kMs, kT0 + 40 * kMs, kT0 + 50 * kMs};
        // If each deadline were counted from the firing before it, the 3 ms would pile up over six
        // firings to 18 ms. Here the history holds exact multiples of 10 ms.
        QCOMPARE(rig.armed->history, want);
        QCOMPARE(rig.reports.size(), size_t(5));
        for (size_t i = 0; i < rig.reports.size(); ++i) {
            QCOMPARE(rig.reports[i].deadlineNs, kT0 + int64_t(i) * 10 * kMs);
            QCOMPARE(rig.reports[i].startNs - rig.reports[i].deadlineNs, 3 * kMs);
            // The index counts from 0 and gives the place in the list; the number counts from 1
            // and gives the place in the run.
            QCOMPARE(rig.reports[i].index, int(i));
            QCOMPARE(rig.reports[i].number, int(i) + 1);
            QCOMPARE(rig.reports[i].total, 5);
        }
        QCOMPARE(rig.ends.size(), size_t(1));
        QCOMPARE(rig.ends[0].reason, EndReason::Completed);
        QCOMPARE(rig.ends[0].stepsSent, 5);
        // The last firing comes at kT0 + 53 ms while the end was due at kT0 + 50 ms, so the run is
        // off by one firing's delay and not by the sum of them.
        QCOMPARE(rig.ends[0].driftNs, 3 * kMs);
        QCOMPARE(rig.sweep->state(), State::Idle);
    }

    // N with every step, R only when it changes (here: with the first); the panel shows the
    // last step's counters; the record tags each transfer with its step and timing.
    void stepsGoOutThroughThePanel_data() {
        QTest::addColumn<unsigned>("status");
        QTest::newRow("dual") << kDualStatus;
        QTest::newRow("single") << kSingleStatus;
    }
    void stepsGoOutThroughThePanel() {
        QFETCH(unsigned, status);
        const bool dual = status == kDualStatus;
        Rig rig(settingsText(status));
        unsigned changes = 0;
        // The notices are gathered into one mask, since the changes may arrive in several calls.
        rig.panel->addListener([&changes](unsigned what) { changes |= what; });
        // Multiples of P x f_pfd, which single mode reaches too.
        const std::vector<Step> steps = range("897.6MHz", "904MHz", "1.6MHz", 1'000);
        QVERIFY(rig.sweep->setSteps(steps));
        // The steps are 897.6, 899.2, 900.8, 902.4 and 904 MHz. With P = 64 and 25 kHz, one step
        // of N is 1.6 MHz, so N goes from 561 to 565.
        QVERIFY(rig.sweep->start({}));
        rig.fireAll();
        QStringList want;
        const plan::Mode mode = dual ? plan::Mode::Dual : plan::Mode::Single;
        for (size_t i = 0; i < steps.size(); ++i) {
            const plan::Plan p = expected(steps[i].target, mode);
            // Checked before the counters are read: an unreachable plan has no N to dereference.
            QVERIFY(p.reachable);
            // Within a step N goes out before R. The order matters here, as the lists are compared
            // entry by entry.
            want << (dual ? nDualBits(*p.n, *p.a) : nSingleBits(*p.n));
            if (i == 0)
                want << rBits(*p.r);
        }
        QCOMPARE(rig.bits(), want);
        const plan::Plan last = expected(steps.back().target, mode);
        QCOMPARE(rig.panel->state().nText, QString::number(*last.n));
        QCOMPARE(rig.panel->state().rText, QString::number(*last.r));
        if (dual)
            QCOMPARE(rig.panel->state().aText, QString::number(*last.a));
        QVERIFY(changes & changed::kNText);

        const TransferRecord& rec = rig.panel->transfers();
        // One entry per transfer: five N and one R, six in all.
        QCOMPARE(rec.size(), want.size());
        QCOMPARE(rec.at(0).source, TransferSource::Sweep);
        QCOMPARE(rec.at(0).sweepStep, 1u);
        QCOMPARE(rec.at(1).sweepStep, 1u); // R of the first step
        QCOMPARE(rec.at(2).sweepStep, 2u);
        // The record holds microseconds while Sweep works in nanoseconds. Entry 2 is the N of step
        // 2, due one dwell of 1 ms after the start, at 5'001'000 us; since the firing was on time,
        // the start equals the deadline.
        QCOMPARE(rec.at(2).stepDeadlineUs, (kT0 + 1 * kMs) / 1000);
        QCOMPARE(rec.at(2).stepStartUs, (kT0 + 1 * kMs) / 1000);
        QCOMPARE(QString::fromLatin1(transferSourceName(rec.at(0).source)), QString("sweep"));
    }

    void pauseAndResume() {
        Rig rig;
        QVERIFY(rig.sweep->setSteps(range("900MHz", "900.1MHz", "25kHz", 10'000)));
        QVERIFY(rig.sweep->start({}));
        rig.fireNext(); // step 1 at kT0
        rig.fireNext(); // step 2 at kT0 + 10 ms
        *rig.now = kT0 + 13 * kMs;
        // Step 3 is due at kT0 + 20 ms, so a pause at 13 ms leaves 7 ms of the second dwell to
        // run.
        rig.sweep->pause();
        QCOMPARE(rig.sweep->state(), State::Paused);
        QVERIFY(!rig.fireNext()); // nothing armed while paused
        *rig.now = kT0 + 100 * kMs;
        rig.sweep->resume();
        // Step 3 was due 7 ms after the pause: it is due 7 ms after the resume.
        QCOMPARE(rig.armed->deadline, kT0 + 107 * kMs);
        rig.fireAll();
        QCOMPARE(rig.reports.size(), size_t(5));
        // The whole rest of the run moves by the length of the pause: step 3 at 107 ms, step 4 at
        // 117 ms and step 5 at 127 ms, where it would have been 40 ms without the 87 ms pause.
        QCOMPARE(rig.reports[4].deadlineNs, kT0 + 127 * kMs);
        QCOMPARE(rig.ends.size(), size_t(1));
        QCOMPARE(rig.ends[0].reason, EndReason::Completed);
    }

    void repeatAndContinuous() {
        Rig rig;
        QVERIFY(rig.sweep->setSteps(range("900MHz", "900.05MHz", "25kHz", 1'000)));
        Sweep::Options o;
        o.repeat = 2;
        QVERIFY(rig.sweep->start(o));
        rig.fireAll();
        QCOMPARE(rig.reports.size(), size_t(6));
        for (size_t i = 0; i < 6; ++i) {
            // Three steps in two passes: report 4 has index 1 and pass 1. The pass counts from 0
            // and the index starts again with each pass.
            QCOMPARE(rig.reports[i].index, int(i % 3));
            QCOMPARE(rig.reports[i].pass, int(i / 3));
            QCOMPARE(rig.reports[i].rSent, i == 0); // R is the same throughout
        }
        QCOMPARE(rig.bits().size(), 7); // six N, one R
        QCOMPARE(rig.ends.at(0).stepsSent, 6);

        Rig c;
        QVERIFY(c.sweep->setSteps(range("900MHz", "900.05MHz", "25kHz", 1'000)));
        Sweep::Options endless;
        endless.continuous = true;
        QVERIFY(c.sweep->start(endless));
        // An endless run always has a next deadline, so the cap of 50 is what stops the loop, with
        // as many steps sent.
        QCOMPARE(c.fireAll(0, 50), 50); // still going
        // A total of 0 stands for a run without a known end. The fiftieth step lies in pass 49 / 3
        // = 16.
        QCOMPARE(c.reports.back().total, 0);
        QCOMPARE(c.reports.back().pass, 16);
        QVERIFY(c.ends.empty());
        // stop() ends the run at once from outside a firing: one end is reported, the timer is
        // disarmed and the state is Idle again.
        c.sweep->stop();
        QCOMPARE(c.ends.size(), size_t(1));
        QCOMPARE(c.ends[0].reason, EndReason::Stopped);
        QCOMPARE(c.ends[0].stepsSent, 50);
        QVERIFY(!c.fireNext());
        QCOMPARE(c.sweep->state(), State::Idle);
    }

    // An unreachable step refuses the run, named with its reason; skipped, the others run.
    void unreachableSteps() {
        Rig rig;
        // 1 kHz is 0.04 of the 25 kHz f_pfd, far below the lowest multiple the counters make. It
        // stands in the middle of the list to show that the step after it is still handled.
        const QByteArray csv = "900MHz,1ms\n1kHz,1ms\n900.025MHz,1ms\n";
        QVERIFY(rig.sweep->setSteps(stepsFromCsv(csv, 0, "l.csv").steps));
        // check() looks at the list without starting it, so the same reason can be shown before a
        // run and again when start() refuses.
        const Check c = rig.sweep->check();
        QCOMPARE(c.unreachable.size(), 1);
        QVERIFY2(c.unreachable[0].startsWith("Step 2 (line 2): 1 kHz cannot be reached: below"),
                 qPrintable(c.unreachable[0]));
        QCOMPARE(c.sendable, 2);
        QString why;
        QVERIFY(!rig.sweep->start({}, &why));
        QVERIFY2(why.contains("Step 2 (line 2): 1 kHz cannot be reached"), qPrintable(why));
        QCOMPARE(rig.sweep->state(), State::Idle);
        // The refusal comes before anything is sent, although the first step is reachable.
        QVERIFY(rig.log->isEmpty());

        Sweep::Options skip;
        skip.skipUnreachable = true;
        QVERIFY2(rig.sweep->start(skip, &why), qPrintable(why));
        rig.fireAll();
        QCOMPARE(rig.reports.size(), size_t(2));
        // A skipped step keeps its place in the numbering: the second report has index 2, the
        // third entry of the list.
        QCOMPARE(rig.reports[1].index, 2);
        QCOMPARE(rig.reports[1].deadlineNs, kT0 + 1 * kMs); // a skipped step takes no time
        QCOMPARE(rig.ends.at(0).stepsSkipped, 1);
    }

    void panelCannotPlan() {
        Rig rig(settingsText(kDualStatus, QStringLiteral("")));
        // An R typed into the panel is not enough to plan with; without a reference there is no
        // f_pfd to divide the target by.
        rig.panel->setCounterText(Register::R, QStringLiteral("400"));
        QVERIFY(rig.sweep->setSteps(range("900MHz", "900MHz", "1kHz", 1'000)));
        QString why;
        QVERIFY(!rig.sweep->start({}, &why));
        QCOMPARE(why, QStringLiteral("The steps cannot be planned: no reference frequency is set "
                                     "(Tools, Frequency plan)."));
        // An empty list can be set, and is refused at start().
        QVERIFY(rig.sweep->setSteps({}));
        QVERIFY(!rig.sweep->start({}, &why));
        QCOMPARE(why, QStringLiteral("The list holds no steps."));
    }

    void transferTimes() {
        AdapterConfig a;
        // The parallel port takes 2 us a sample: 108 x 2 = 216.
        QCOMPARE(transferTime(a, 108), Micros(216)); // parallel port
        a.kind = AdapterKind::Gpio;
        // An unpaced GPIO write takes 5 us a sample: 100 x 5 = 500.
        QCOMPARE(transferTime(a, 100), Micros(500));
        a.gpioRate = 1000; // paced: 99 periods of a millisecond, then the last write
        QCOMPARE(transferTime(a, 100), Micros(99'000 + 5));
        a.gpioRate = 1'000'000; // faster than the writes themselves go
        // At 1 MHz the 99 periods come to 99 us, less than the 500 us the writes take by
        // themselves, so the slower of the two counts.
        QCOMPARE(transferTime(a, 100), Micros(500));
        a.gpioRate = kUnpacedGpio;
        a.kind = AdapterKind::Ftdi;
        a.rate = 10'000;
        // 108 samples at 10'000 a second take 10.8 ms, and 1 ms is added on top; synchronous mode
        // below adds 2 ms.
        QCOMPARE(transferTime(a, 108), Micros(10'800 + 1'000));
        a.mode = FtdiMode::Sync;
        QCOMPARE(transferTime(a, 108), Micros(10'800 + 2'000));
        a.kind = AdapterKind::Simulator;
        QCOMPARE(transferTime(a, 108), Micros(10));
        a.kind = AdapterKind::Ftdi;
        // The variable wins over the adapter set in the configuration. It stays set after this
        // slot, and init() removes it before the next.
        qputenv("QUORAX_PORT_CAPTURE", "/tmp/x");
        QCOMPARE(transferTime(a, 108), Micros(50)); // the capture file stands in
        QCOMPARE(adapterWords(a), QStringLiteral("the capture file"));
    }

    // A dwell below one step's N and R transfers is refused with the shortest possible.
    void shortDwellsRefused() {
        Rig rig;
        // Parallel port, dual mode: N 23 bits (108 samples), R 18 bits (88) at 2 us a sample.
        QVERIFY(rig.sweep->setSteps(range("900MHz", "900.025MHz", "25kHz", 391)));
        QString why;
        QVERIFY(!rig.sweep->start({}, &why));
        QVERIFY2(why.startsWith("The shortest possible dwell is 0.392 ms (one step's transfers on "
                                "the parallel port)."),
                 qPrintable(why));
        QVERIFY2(why.contains("Step 2: a dwell of 0.391 ms is shorter"), qPrintable(why));
        QVERIFY(rig.log->isEmpty());
        Sweep::Options skip;
        skip.skipUnreachable = true; // skipping does not let a short dwell through
        QVERIFY(!rig.sweep->start(skip, &why));
        // A dwell equal to the limit is accepted.
        QVERIFY(rig.sweep->setSteps(range("900MHz", "900.025MHz", "25kHz", 392)));
        QVERIFY2(rig.sweep->start({}, &why), qPrintable(why));
    }

    void portFailureEndsTheRun() {
        Rig rig(settingsText(), PortResult{false, "the port is gone"});
        QVERIFY(rig.sweep->setSteps(range("900MHz", "900.1MHz", "25kHz", 1'000)));
        // start() succeeds even on a dead port, since nothing is sent before the timer fires.
        QVERIFY(rig.sweep->start({}));
        // The failed step ends the run inside the first firing and arms nothing more, so the count
        // is 1.
        QCOMPARE(rig.fireAll(), 1);
        QCOMPARE(rig.ends.size(), size_t(1));
        QCOMPARE(rig.ends[0].reason, EndReason::Failed);
        QCOMPARE(rig.ends[0].message, QStringLiteral("the port is gone"));
        // A failed step does not count as sent, yet it is still reported, with ok false.
        QCOMPARE(rig.ends[0].stepsSent, 0);
        QCOMPARE(rig.reports.at(0).ok, false);
    }

    // A Bus trigger sends one step per trigger, nothing on its own.
    void busTrigger() {
        Rig rig;
        QVERIFY(rig.sweep->setSteps(range("900MHz", "900.05MHz", "25kHz", 1'000)));
        Sweep::Options o;
        o.trigger = TriggerSource::Bus;
        QVERIFY(rig.sweep->start(o));
        // With this trigger start() arms no timer, so there is nothing to fire and nothing has
        // been sent.
        QVERIFY(!rig.fireNext());
        QVERIFY(rig.log->isEmpty());
        QVERIFY(rig.sweep->trigger());
        QCOMPARE(rig.reports.size(), size_t(1));
        QVERIFY(rig.sweep->trigger());
        QVERIFY(rig.ends.empty());
        // The third trigger sends the last step and ends the run on the spot; no last dwell is
        // waited for, unlike in a timed run.
        QVERIFY(rig.sweep->trigger());
        QCOMPARE(rig.ends.size(), size_t(1));
        QCOMPARE(rig.ends[0].stepsSent, 3);
        QVERIFY(!rig.sweep->trigger());   // the run is over
        QVERIFY(rig.sweep->setSteps({})); // the list can change again
    }

    void listIsKeptDuringARun() {
        Rig rig;
        QVERIFY(rig.sweep->setSteps(range("900MHz", "900.05MHz", "25kHz", 1'000)));
        QVERIFY(rig.sweep->start({}));
        // Changing the list under a run would shift the steps still to come, so setSteps() answers
        // false until the run has ended.
        QVERIFY(!rig.sweep->setSteps({}));
        QString why;
        QVERIFY(!rig.sweep->start({}, &why));
        QCOMPARE(why, QStringLiteral("A sweep is under way; stop it first."));
        rig.sweep->stop();
        QVERIFY(rig.sweep->setSteps({}));
    }

    // Two sweeps over one panel (the window's dialog and an SCPI client) would interleave
    // their steps: the second is refused with the first's owner named until the first ends.
    void oneSweepAtATimeOnAPanel() {
        Rig rig;
        rig.sweep->setOwner(QStringLiteral("the Sweep dialog"));
        // Shares the panel and the clock with the rig but has a timer state of its own, so
        // rig.fireAll() cannot fire it. It is declared after the rig and so is destroyed before
        // the panel it refers to.
        Sweep other(*rig.panel, std::make_unique<FakeClock>(rig.now),
                    std::make_unique<FakeTimer>(std::make_shared<FakeTimer::Armed>()));
        other.setOwner(QStringLiteral("an SCPI client"));
        QVERIFY(rig.sweep->setSteps(range("900MHz", "900.05MHz", "25kHz", 1'000)));
        QVERIFY(other.setSteps(range("910MHz", "910.05MHz", "25kHz", 1'000)));
        QVERIFY(rig.sweep->start({}));
        const int sent = rig.log->size();
        QString why;
        QVERIFY(!other.start({}, &why));
        QCOMPARE(why, QStringLiteral("A sweep from the Sweep dialog is under way on this panel; "
                                     "stop it first."));
        QCOMPARE(other.state(), State::Idle);
        // Compared with the size before the attempt, since both sweeps write to the same log.
        QCOMPARE(rig.log->size(), sent); // the refused one sent nothing
        rig.fireAll();
        QCOMPARE(rig.ends.size(), size_t(1));
        // Once the first has ended, by itself or stopped, the other may run.
        QVERIFY2(other.start({}, &why), qPrintable(why));
        QVERIFY(!rig.sweep->start({}, &why));
        QCOMPARE(why, QStringLiteral("A sweep from an SCPI client is under way on this panel; "
                                     "stop it first."));
        other.stop();
        QVERIFY(rig.sweep->start({}));
        // A sweep destroyed while it runs leaves the panel free.
        {
            Sweep gone(*rig.panel, std::make_unique<FakeClock>(rig.now),
                       std::make_unique<FakeTimer>(std::make_shared<FakeTimer::Armed>()));
            // The rig's run holds the panel at this point and has to end before another sweep can
            // start.
            rig.sweep->stop();
            QVERIFY(gone.setSteps(range("920MHz", "920.05MHz", "25kHz", 1'000)));
            QVERIFY(gone.start({}));
        }
        // This start would be refused if the destroyed sweep still held the panel, and with its
        // owner gone nobody could release it.
        QVERIFY(other.start({}, &why));
    }

    // A step's listener may stop the run (as a signal handler's notifier may): one end, and
    // nothing armed after it.
    void stopFromAListener() {
        Rig rig(settingsText(), PortResult{false, "gone"});
        QVERIFY(rig.sweep->setSteps(range("900MHz", "900.1MHz", "25kHz", 1'000)));
        // The failing port and this listener each end the run within the same firing. The
        // listener's stop takes effect first, so the reason is Stopped, and the failure must not
        // add a second end.
        rig.sweep->onStep([&rig](const StepReport&) { rig.sweep->stop(); });
        QVERIFY(rig.sweep->start({}));
        QVERIFY(rig.fireNext());
        QCOMPARE(rig.ends.size(), size_t(1));
        QCOMPARE(rig.ends[0].reason, EndReason::Stopped);
        QVERIFY(!rig.fireNext());
    }

    // The real clock and deadline timer on the event loop: every step goes out and the run
    // ends by itself.
    void realTimer() {
        std::shared_ptr<RecordingPort::Log> log = std::make_shared<RecordingPort::Log>();
        Panel panel(std::make_unique<RecordingPort>(log));
        panel.apply(Profile::parse(settingsText()));
        panel.device().setOutput(std::make_unique<RecordingPort>(log));
        log->clear();
        // Built from the panel alone, the sweep uses its own clock and timer.
        Sweep s(panel);
        std::vector<StepReport> reports;
        int ends = 0;
        s.onStep([&reports](const StepReport& r) { reports.push_back(r); });
        s.onEnd([&ends](const RunEnd&) { ++ends; });
        QVERIFY(s.setSteps(range("900MHz", "900.1MHz", "25kHz", 2'000)));
        QVERIFY(s.start({}));
        // Keeps the event loop running until the end arrives or the macro's time limit is over.
        // The run itself takes five dwells of 2 ms, about 10 ms.
        QTRY_COMPARE(ends, 1);
        QCOMPARE(reports.size(), size_t(5));
        QCOMPARE(log->size(), 6);
        for (size_t i = 1; i < reports.size(); ++i) {
            // Deadlines are computed, so their distance is exact even on real time. The starts
            // depend on the machine's load; they are only required not to be early.
            QCOMPARE(reports[i].deadlineNs - reports[i - 1].deadlineNs, 2 * kMs);
            QVERIFY(reports[i].startNs >= reports[i].deadlineNs);
        }
    }
};

// Creates a QCoreApplication, whose event loop realTimer() needs, without asking for a display.
QTEST_GUILESS_MAIN(TestSweep)
#include "test_sweep.moc"
