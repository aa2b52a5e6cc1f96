// SPDX-License-Identifier: GPL-3.0-or-later
// The planner core on its own: frequency texts, a table of plans worked out by hand, and
// random targets whose plans must all satisfy the counters' constraints.

#include "plan/frequency_text.h"
#include "plan/planner.h"

#include <QTest>

#include <algorithm>
#include <limits>
#include <random>

using namespace plan;

namespace {

// Puts requests to the planner and compares the whole answer. Most slots are tables: request()
// turns texts into a PlanRequest, makePlan() plans it, and summary() turns the plan into one line
// to compare, while reasons and miss texts are checked apart from that. Frequencies are whole
// micro-hertz in 64 bits, so results are compared exactly, and the limit of that count is tested
// too. Two slots with random input check plans against frequencyOf(), which goes the other way
// from counters to frequency, and feed named neighbours back into makePlan().
constexpr MicroHz kHz = kMicroHzPerHz;
constexpr MicroHz kKHz = 1000 * kHz;
constexpr MicroHz kMHz = 1000 * kKHz;

// An optional value as text, so a table row reads like the plan: "null" where there is none.
template <typename T> QString opt(const std::optional<T>& v) {
    return v ? QString::number(*v) : QStringLiteral("null");
}
// Plain hertz without a unit and with no digit dropped, so that an error of a single micro-hertz
// shows up in a row.
QString optHz(const std::optional<MicroHz>& v) {
    return v ? QString::fromStdString(formatHz(*v)) : QStringLiteral("null");
}

// The plan's counters and frequencies in one line, in the order the rows give them.
QString summary(const Plan& p) {
    // The nine values go into one arg() call, which fills the places in a single pass. The plan's
    // reason is left out, as the rows would otherwise depend on its wording.
    return QStringLiteral("%1 R=%2 N=%3 A=%4 P=%5 reached=%6 error=%7 below=%8 above=%9")
        .arg(p.reachable ? QStringLiteral("ok") : QStringLiteral("unreachable"), opt(p.r), opt(p.n),
             opt(p.a), opt(p.p), optHz(p.reached), optHz(p.error), optHz(p.nearestBelow),
             optHz(p.nearestAbove));
}

// A null spacing becomes 0, which makes the planner take r as it is given; with a spacing, R is
// worked out from the reference and r is left at 0. A ratio of 0 lets the planner choose P.
PlanRequest request(const char* ref, const char* spacing, int r, int type, int ratio, Mode mode,
                    const char* target) {
    PlanRequest q;
    // value() throws on a text that does not parse, so a mistyped row stops the test instead of
    // planning with a random number.
    q.reference = parseFrequency(ref).value();
    q.spacing = spacing ? parseFrequency(spacing).value() : 0;
    q.r = r;
    q.type = type;
    q.ratio = ratio;
    q.mode = mode;
    q.target = parseFrequency(target).value();
    return q;
}

} // namespace

// Lets a PlanRequest be a column of a test table. It must stand outside the namespaces and before
// the first addColumn() or QFETCH of the type.
Q_DECLARE_METATYPE(plan::PlanRequest)

class TestPlan : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds the table of a slot by its name plus _data and runs the slot once for each
    // row; slots without such a partner run once.
    void parsesFrequencyTexts_data();
    void parsesFrequencyTexts();
    void refusesWhatIsNoFrequency_data();
    void refusesWhatIsNoFrequency();
    void formatsExactly_data();
    void formatsExactly();
    void formatsToThePrecisionOfAPlan_data();
    void formatsToThePrecisionOfAPlan();

    void workedPlans_data();
    void workedPlans();
    void reasonsSayWhy_data();
    void reasonsSayWhy();
    void missTextSaysWhy_data();
    void missTextSaysWhy();
    void errorAndPpmOfANearestM();
    void fractionalPfdStaysExact();
    void frequencyOfCounters_data();
    void frequencyOfCounters();

    void boardLimits_data();
    void boardLimits();
    void autoRatioKeepsTheCounterBelowItsMaximum();
    void randomTargetsKeepTheConstraints();
    void largeTargetsNameOnlyRealFrequencies();
};

void TestPlan::parsesFrequencyTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("microHz");
    // The expected values are built from whole numbers of hertz or larger units, so that no
    // floating-point rounding enters the comparison.
    QTest::newRow("MHz glued") << "915.2MHz" << qint64(915'200'000) * kHz;
    QTest::newRow("MHz with a blank") << "915.2 MHz" << qint64(915'200'000) * kHz;
    QTest::newRow("bare M") << "10M" << qint64(10) * kMHz;
    QTest::newRow("bare k") << "25k" << qint64(25) * kKHz;
    QTest::newRow("kHz with a fraction") << "12.5 kHz" << qint64(12'500) * kHz;
    QTest::newRow("plain hertz") << "915200000" << qint64(915'200'000) * kHz;
    QTest::newRow("GHz") << "1.5GHz" << qint64(1'500) * kMHz;
    QTest::newRow("bare G") << "2G" << qint64(2'000) * kMHz;
    // The Hz part may be written in any case, as long as the letter in front of it is clear.
    QTest::newRow("Hz in any case") << "915.2MHZ" << qint64(915'200'000) * kHz;
    QTest::newRow("lower-case hz") << "915.2Mhz" << qint64(915'200'000) * kHz;
    QTest::newRow("lower-case kHz") << "12.5khz" << qint64(12'500) * kHz;
    QTest::newRow("lower-case GHz") << "1.5ghz" << qint64(1'500) * kMHz;
    // K and k both mean kilo. With M and m it is different: a small m is refused below.
    QTest::newRow("upper-case K") << "25K" << qint64(25) * kKHz;
    QTest::newRow("Hz and blanks around") << "  7 Hz\t" << qint64(7) * kHz;
    // The smallest frequency that can be held, a count of 1.
    QTest::newRow("one micro-hertz") << "0.000001" << qint64(1);
    // The fifteenth decimal of a gigahertz is one micro-hertz: the count is 10^15 + 1, and the
    // last digit must survive the scaling.
    QTest::newRow("finest digit of a GHz") << "1.000000000000001 GHz" << qint64(1'000 * kMHz + 1);
    // Decimals past the sixth are allowed in hertz if they are zeros, as they change nothing.
    QTest::newRow("zeros beyond the micro-hertz") << "1.50000000 Hz" << qint64(1'500'000);
    // Digits may be missing on one side of the point, as here before it and in the next row after
    // it.
    QTest::newRow("point first") << ".5k" << qint64(500) * kHz;
    QTest::newRow("point last") << "3.M" << qint64(3) * kMHz;
}

void TestPlan::parsesFrequencyTexts() {
    QFETCH(QString, text);
    QFETCH(qint64, microHz);
    std::string why;
    // The reason is kept so that a row that fails to parse says why in the test's output.
    const std::optional<MicroHz> f = parseFrequency(text.toStdString(), &why);
    QVERIFY2(f.has_value(), why.c_str());
    QCOMPARE(qint64(*f), microHz);
}

void TestPlan::refusesWhatIsNoFrequency_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("why");
    QTest::newRow("empty") << ""
                           << "no frequency";
    QTest::newRow("letters") << "abc"
                             << "is no frequency";
    QTest::newRow("negative") << "-5M"
                              << "negative";
    QTest::newRow("two points") << "915.2.3M"
                                << "\"915.2.3M\" has more than one decimal point (write it like "
                                   "915.2MHz, 12.5 kHz or 915200000)";
    // Taking m for mega would be a guess that is off by a factor of 10^9 if milli was meant, so
    // the text is refused and the message explains the letter.
    QTest::newRow("bare m is milli") << "5m"
                                     << "\"5m\": \"m\" is milli (mHz is millihertz)";
    QTest::newRow("mHz is millihertz") << "915.2mHz"
                                       << "\"915.2mHz\": \"mHz\" is milli (mHz is millihertz), "
                                          "too fine for a frequency here; write M or MHz for mega";
    // A unit all in lower case is refused for the same reason, although khz and ghz are accepted:
    // their first letters have just one meaning.
    QTest::newRow("mhz in lower case too") << "915.2 mhz"
                                           << "\"mhz\" is milli";
    QTest::newRow("MHz after an m") << "5mMHz"
                                    << "unknown unit";
    // Digits after the e make it an exponent, with or without a sign; in the row 5e no digit
    // follows, so there the e is treated as an unknown unit.
    QTest::newRow("exponent") << "1e9"
                              << "\"1e9\" has an exponent, which a frequency here cannot have "
                                 "(write it like 915.2MHz, 12.5 kHz or 915200000)";
    QTest::newRow("exponent with a sign") << "2.5E-3"
                                          << "has an exponent";
    QTest::newRow("e as a unit") << "5e"
                                 << "unknown unit \"e\"";
    // Zero is a well-formed number but no frequency, and it has its own message.
    QTest::newRow("zero") << "0"
                          << "\"0\": a frequency must be above zero";
    QTest::newRow("zero with a unit") << "0.000 MHz"
                                      << "\"0.000 MHz\": a frequency must be above zero";
    QTest::newRow("unit only") << "MHz"
                               << "is no frequency";
    // 1.0000001 Hz would be 1'000'000.1 micro-hertz. It is refused and not rounded, so that a plan
    // is always made for the very frequency that was typed.
    QTest::newRow("finer than a micro-hertz") << "1.0000001"
                                              << "finer than a micro-hertz";
    QTest::newRow("too large") << "99999999999999 GHz"
                               << "\"99999999999999 GHz\" is above the planner's limit of "
                                  "9223372036854.775807 Hz";
    // The largest 64-bit count is 9'223'372'036'854'775'807; this text is one micro-hertz more,
    // the first value that has to be refused.
    QTest::newRow("just above the limit") << "9223372036854.775808"
                                          << "above the planner's limit of 9223372036854.775807 Hz";
    // Thirty digits do not fit into 64 bits at all. The answer must be the limit's message and not
    // a number that has wrapped round.
    QTest::newRow("too many digits") << "123456789012345678901234567890"
                                     << "above the planner's limit";
}

void TestPlan::refusesWhatIsNoFrequency() {
    QFETCH(QString, text);
    QFETCH(QString, why);
    std::string error;
    QVERIFY(!parseFrequency(text.toStdString(), &error));
    // Rows hold either a whole message or a fragment of it, so containment is what is checked.
    QVERIFY2(QString::fromStdString(error).contains(why), error.c_str());
}

void TestPlan::formatsExactly_data() {
    QTest::addColumn<qint64>("microHz");
    QTest::addColumn<QString>("hz");
    // Each count is written in two ways: plain hertz, as used in summary(), and a number with a
    // unit for reading. Neither drops a digit.
    QTest::addColumn<QString>("forPeople");
    QTest::newRow("MHz") << qint64(915'200'000) * kHz << "915200000"
                         << "915.2 MHz";
    QTest::newRow("kHz") << qint64(12'500) * kHz << "12500"
                         << "12.5 kHz";
    // The unit is the largest one that leaves at least 1 in front of the point, so 999 Hz is not
    // written as 0.999 kHz.
    QTest::newRow("Hz") << qint64(999) * kHz << "999"
                        << "999 Hz";
    QTest::newRow("micro-hertz") << qint64(1) << "0.000001"
                                 << "0.000001 Hz";
    QTest::newRow("GHz to the micro-hertz") << qint64(1'000 * kMHz + 1) << "1000000000.000001"
                                            << "1.000000000000001 GHz";
    // Negative counts occur as errors, when the plan lies below the target.
    QTest::newRow("negative") << qint64(-2'500'000) << "-2.5"
                              << "-2.5 Hz";
    // Zero can be formatted, as the error of an exact plan, though it cannot be read back as a
    // frequency.
    QTest::newRow("zero") << qint64(0) << "0"
                          << "0 Hz";
}

void TestPlan::formatsExactly() {
    QFETCH(qint64, microHz);
    QFETCH(QString, hz);
    QFETCH(QString, forPeople);
    QCOMPARE(QString::fromStdString(formatHz(microHz)), hz);
    QCOMPARE(QString::fromStdString(formatFrequency(microHz)), forPeople);
}

void TestPlan::formatsToThePrecisionOfAPlan_data() {
    QTest::addColumn<qint64>("microHz");
    QTest::addColumn<QString>("forPeople");
    QTest::newRow("short stays") << qint64(915'200'000) * kHz << "915.2 MHz";
    // 915.201099369814 MHz is cut to ten significant digits: 915.2010994.
    QTest::newRow("ten digits") << qint64(915'201'099'369'814) << "915.2010994 MHz";
    QTest::newRow("repeating") << qint64(3'333'333'333'333'333) << "3.333333333 GHz";
    // 12.345678905 kHz has eleven digits and the last is a 5. It rounds up here, and for the
    // negative value in the next row the size grows in the same way.
    QTest::newRow("half away from zero") << qint64(12'345'678'905) << "12.34567891 kHz";
    QTest::newRow("negative half away") << qint64(-12'345'678'905) << "-12.34567891 kHz";
    // One micro-hertz less rounds down to 12.34567890, whose last zero is dropped.
    QTest::newRow("below the tenth digit") << qint64(12'345'678'904) << "12.3456789 kHz";
    // 99.999999999 kHz rounds up to 100, which has one more digit before the point. The carry has
    // to run through all the nines.
    QTest::newRow("carries into a new digit") << qint64(99'999'999'999) << "100 kHz";
    // Few digits are left as they are: the precision is an upper limit and adds no zeros.
    QTest::newRow("micro-hertz") << qint64(1) << "0.000001 Hz";
    // Rounding up would leave the range: the largest count rounds down instead.
    QTest::newRow("the planner's limit") << std::numeric_limits<qint64>::max() << "9223.372036 GHz";
}

void TestPlan::formatsToThePrecisionOfAPlan() {
    QFETCH(qint64, microHz);
    QFETCH(QString, forPeople);
    QCOMPARE(QString::fromStdString(formatPlanFrequency(microHz)), forPeople);
}

// Every row worked by hand: M = target x R / f_ref, then N = M div P, A = M mod P.
void TestPlan::workedPlans_data() {
    QTest::addColumn<PlanRequest>("q");
    QTest::addColumn<QString>("expected");
    // Short names keep each request on one line. In the rows the fourth argument is the type and
    // the fifth the ratio, with 0 for automatic.
    const auto D = Mode::Dual;
    const auto S = Mode::Single;
    const int t1 = kTypeQd5501, t2 = kTypeQd5502;
    // 10 MHz / 25 kHz: R = 400, f_pfd = 25 kHz.
    QTest::newRow("exact, auto takes 32")
        << request("10M", "25k", 0, t1, 0, D, "915.2MHz")
        << "ok R=400 N=1144 A=0 P=32 reached=915200000 error=0 below=null above=null";
    // 915.225 MHz / 25 kHz = 36609 = 32 x 1144 + 1, so A moves the output by one channel of 25 kHz
    // where one step of N would move it by 32 of them.
    QTest::newRow("A counts one channel")
        << request("10M", "25k", 0, t1, 0, D, "915.225 MHz")
        << "ok R=400 N=1144 A=1 P=32 reached=915225000 error=0 below=null above=null";
    // The same M = 36609 split by 64: 64 x 572 + 1. The frequency is the same, N is half as large.
    QTest::newRow("explicit 64")
        << request("10M", "25k", 0, t1, 64, D, "915.225 MHz")
        << "ok R=400 N=572 A=1 P=64 reached=915225000 error=0 below=null above=null";
    // This type has no 32, so automatic starts with the next ratio: 36608 / 64 = 572.
    QTest::newRow("QD5502 auto starts at 64")
        << request("10M", "25k", 0, t2, 0, D, "915.2MHz")
        << "ok R=400 N=572 A=0 P=64 reached=915200000 error=0 below=null above=null";
    // M = 100, P = 32: N = 3, A = 4 > N. Reachable around it: 3 x 32 + 3 = 99 and 4 x 32 = 128;
    // 99 is the nearer.
    QTest::newRow("gap below P x (P - 1)")
        << request("10M", "25k", 0, t1, 32, D, "2.5M")
        << "ok R=400 N=3 A=3 P=32 reached=2475000 error=-25000 below=null above=null";
    // M = 99.6: 100 cannot be made, 99 is 15 kHz away.
    QTest::newRow("near a reachable channel in the gap")
        << request("10M", "25k", 0, t1, 32, D, "2.49M")
        << "ok R=400 N=3 A=3 P=32 reached=2475000 error=-15000 below=null above=null";
    // M = 99.5, a tie between 99 and the unmakeable 100.
    QTest::newRow("tie beside the gap")
        << request("10M", "25k", 0, t1, 32, D, "2.4875M")
        << "ok R=400 N=3 A=3 P=32 reached=2475000 error=-12500 below=null above=null";
    // M = 991: N = 30, A = 31 > 30; 990 = 30 x 32 + 30 and 992 = 32 x 31 are equally near.
    QTest::newRow("last M of the gap, a tie to the lower")
        << request("10M", "25k", 0, t1, 32, D, "24.775M")
        << "ok R=400 N=30 A=30 P=32 reached=24750000 error=-25000 below=null above=null";
    // M = 36608.5 between two reachable channels: the lower.
    QTest::newRow("tie between channels")
        << request("10M", "25k", 0, t1, 32, D, "915.2125M")
        << "ok R=400 N=1144 A=0 P=32 reached=915200000 error=-12500 below=null above=null";
    // M = 31.6 rounds to the lowest M, 32; M = 31.4 is more than half a step below it.
    QTest::newRow("just below the lowest M")
        << request("10M", "25k", 0, t1, 32, D, "790k")
        << "ok R=400 N=1 A=0 P=32 reached=800000 error=10000 below=null above=null";
    // M = 31.5 is exactly half a step below 32, and that still counts as reached, 12.5 kHz high.
    QTest::newRow("half a step below the lowest M")
        << request("10M", "25k", 0, t1, 32, D, "787.5k")
        << "ok R=400 N=1 A=0 P=32 reached=800000 error=12500 below=null above=null";
    // M = 31.4 is too far down. The plan then has no counters, but it names 800 kHz as the next
    // frequency above.
    QTest::newRow("further below the lowest M")
        << request("10M", "25k", 0, t1, 32, D, "785k")
        << "unreachable R=400 N=null A=null P=32 reached=null error=null below=null "
           "above=800000";
    // The top, 32 x 16383 + 31 = 524287 (13.107175 GHz), and half a step above it.
    QTest::newRow("half a step above the top")
        << request("10M", "25k", 0, t1, 32, D, "13.1071875G")
        << "ok R=400 N=16383 A=31 P=32 reached=13107175000 error=-12500 below=null above=null";
    // M = 524287.504, just more than half a step above the highest M of 524287. What is left is
    // the neighbour below, 13.107175 GHz.
    QTest::newRow("further above the top")
        << request("10M", "25k", 0, t1, 32, D, "13.1071876G")
        << "unreachable R=400 N=null A=null P=32 reached=null error=null below=13107175000 "
           "above=null";
    // M = 992 = 32 x 31 with A = 0 is where the gaps end. From here N is at least 31, so no
    // remainder up to 31 can be larger than N.
    QTest::newRow("P x (P - 1) itself")
        << request("10M", "25k", 0, t1, 32, D, "24.8M")
        << "ok R=400 N=31 A=0 P=32 reached=24800000 error=0 below=null above=null";
    // M = 100 with 64: N = 1, A = 36, the nearest is 65; with 128 it is below the lowest M.
    // 32 comes closest (99).
    QTest::newRow("auto in the gap takes the closest")
        << request("10M", "25k", 0, t1, 0, D, "2.5M")
        << "ok R=400 N=3 A=3 P=32 reached=2475000 error=-25000 below=null above=null";
    // No ratio reaches 10 kHz (M = 0.4): the closest lowest M is 32's.
    QTest::newRow("auto below every ratio's lowest M")
        << request("10M", "25k", 0, t1, 0, D, "10k")
        << "unreachable R=400 N=null A=null P=32 reached=null error=null below=null "
           "above=800000";
    // M = 600000 > 32 x 16383 + 31 = 524287; with 64: N = 9375, A = 0.
    QTest::newRow("auto goes up past 32's top")
        << request("10M", "25k", 0, t1, 0, D, "15GHz")
        << "ok R=400 N=9375 A=0 P=64 reached=15000000000 error=0 below=null above=null";
    // With P fixed at 32 there is no way up for M = 600000, unlike in the automatic row before.
    // The neighbour below is 524287 x 25 kHz.
    QTest::newRow("N out of range")
        << request("10M", "25k", 0, t1, 32, D, "15GHz")
        << "unreachable R=400 N=null A=null P=32 reached=null error=null below=13107175000 "
           "above=null";
    // Single mode has no A, so its top is 128 x 16383 = 2097024, times 25 kHz 52.4256 GHz.
    QTest::newRow("N out of range, single")
        << request("10M", "25k", 0, t1, 128, S, "60GHz")
        << "unreachable R=400 N=null A=null P=128 reached=null error=null below=52425600000 "
           "above=null";
    // In single mode M has to be a multiple of P. 36608 = 32 x 1144 is one, and A is missing from
    // the plan, not 0.
    QTest::newRow("single, a multiple of P")
        << request("10M", "25k", 0, t1, 0, S, "915.2MHz")
        << "ok R=400 N=1144 A=null P=32 reached=915200000 error=0 below=null above=null";
    // M = 36609 is no multiple of 32: 36608 and 36640 are, 36608 the nearer.
    QTest::newRow("single, no multiple of P")
        << request("10M", "25k", 0, t1, 32, S, "915.225MHz")
        << "ok R=400 N=1144 A=null P=32 reached=915200000 error=-25000 below=null above=null";
    // M = 36608.6 rounds to 36609, but 36608 is 15 kHz away.
    QTest::newRow("single, near a step")
        << request("10M", "25k", 0, t1, 32, S, "915.215MHz")
        << "ok R=400 N=1144 A=null P=32 reached=915200000 error=-15000 below=null above=null";
    // Halfway between 36608 and 36640: the lower.
    QTest::newRow("single, halfway between steps")
        << request("10M", "25k", 0, t1, 32, S, "915.6MHz")
        << "ok R=400 N=1144 A=null P=32 reached=915200000 error=-400000 below=null above=null";
    // One hertz past the middle tips the choice to 36640 = 32 x 1145, so the error of 399999 Hz is
    // one hertz less than the half step.
    QTest::newRow("single, just past halfway")
        << request("10M", "25k", 0, t1, 32, S, "915.600001MHz")
        << "ok R=400 N=1145 A=null P=32 reached=916000000 error=399999 below=null above=null";
    // The lowest single-mode M is P = 32 (800 kHz): half a single step (400 kHz) below it is
    // still planned, more is not.
    QTest::newRow("single, half a step below the lowest M")
        << request("10M", "25k", 0, t1, 32, S, "400k")
        << "ok R=400 N=1 A=null P=32 reached=800000 error=400000 below=null above=null";
    // One hertz below the half step of 400 kHz, and the target is refused with the lowest
    // frequency named.
    QTest::newRow("single, further below the lowest M")
        << request("10M", "25k", 0, t1, 32, S, "399.999k")
        << "unreachable R=400 N=null A=null P=32 reached=null error=null below=null "
           "above=800000";
    // Without a spacing R = 400 is taken as given. M = 36608.404 rounds to 36608, which is 10.1
    // kHz below the target.
    QTest::newRow("R given, nearest M")
        << request("10M", nullptr, 400, t1, 0, D, "915.2101M")
        << "ok R=400 N=1144 A=0 P=32 reached=915200000 error=-10100 below=null above=null";
    // 10 MHz / 3 MHz is no whole number, so there is no R. With the ratio on automatic none has
    // been chosen yet either, and P stays empty too.
    QTest::newRow("R not whole")
        << request("10M", "3M", 0, t1, 0, D, "100M")
        << "unreachable R=null N=null A=null P=null reached=null error=null below=null "
           "above=null";
    // 10 MHz / 100 Hz = 100000 does not fit into R. The P that was asked for is still shown, since
    // it does not depend on R.
    QTest::newRow("R above 65535")
        << request("10M", "100", 0, t1, 32, D, "100M")
        << "unreachable R=null N=null A=null P=32 reached=null error=null below=null above=null";
    // With neither a spacing nor an R there is nothing to divide the reference by.
    QTest::newRow("R given as 0")
        << request("10M", nullptr, 0, t1, 0, D, "100M")
        << "unreachable R=null N=null A=null P=null reached=null error=null below=null "
           "above=null";
    // R is worked out before the ratio is judged and stays in the answer, but no neighbours are
    // named: the ratio does not exist for this type.
    QTest::newRow("ratio the type lacks")
        << request("10M", "25k", 0, t2, 32, D, "915.2M")
        << "unreachable R=400 N=null A=null P=32 reached=null error=null below=null above=null";
    // 5 GHz x 1845 is above the largest micro-hertz count (9223372036854.775807 Hz): the
    // highest M the planner can name is 1844 (N = 57, A = 20).
    QTest::newRow("reached beyond the largest frequency")
        << request("5G", nullptr, 1, t1, 32, D, "9223372036854.775807")
        << "unreachable R=1 N=null A=null P=32 reached=null error=null below=9220000000000 "
           "above=null";
    // M = 922337 lies between 7205 x 128 and 7206 x 128, whose frequency no count can hold.
    QTest::newRow("nearest above beyond the largest frequency")
        << request("10M", nullptr, 1, t1, 128, S, "9223372036854.775807")
        << "unreachable R=1 N=null A=null P=128 reached=null error=null below=9222400000000 "
           "above=null";
    // The same target as in the automatic case, now with P given as 32: M = 0.4 is far below 32.
    QTest::newRow("below the lowest M")
        << request("10M", "25k", 0, t1, 32, D, "10k")
        << "unreachable R=400 N=null A=null P=32 reached=null error=null below=null "
           "above=800000";
}

void TestPlan::workedPlans() {
    QFETCH(PlanRequest, q);
    QFETCH(QString, expected);
    // One text comparison covers the counters, the error and the neighbours, so a field that
    // should be empty and is not fails the row as well.
    QCOMPARE(summary(makePlan(q)), expected);
}

void TestPlan::reasonsSayWhy_data() {
    QTest::addColumn<PlanRequest>("q");
    QTest::addColumn<QString>("words");
    // The lowest M is N = 1 and A = 0, which is 32 x 25 kHz = 800 kHz.
    QTest::newRow("below") << request("10M", "25k", 0, kTypeQd5501, 32, Mode::Dual, "10k")
                           << "below 800000 Hz, the lowest frequency P = 32 reaches";
    QTest::newRow("top") << request("10M", "25k", 0, kTypeQd5501, 32, Mode::Dual, "15G")
                         << "above the highest frequency";
    // f_pfd is 5 GHz, and 1844 x 5 GHz = 9220 GHz is the last multiple that fits into the count.
    // The message gives that figure instead of the counters' own top, which is beyond it.
    QTest::newRow("largest frequency")
        << request("5G", nullptr, 1, kTypeQd5501, 32, Mode::Dual, "9223372036854.775807")
        << "above 9220000000000 Hz, the highest frequency P = 32 reaches within the planner's "
           "limit of 9223372036854.775807 Hz";
    // Here f_pfd is itself the largest count, so even the lowest M of 32 would go past the limit
    // and there is no neighbour to name.
    QTest::newRow("no frequency fits") << request("9223372036854.775807", nullptr, 1, kTypeQd5501,
                                                  32, Mode::Dual, "9223372036854.775807")
                                       << "P = 32 reaches no frequency within the planner's limit";
    QTest::newRow("R") << request("10M", "3M", 0, kTypeQd5501, 0, Mode::Dual, "100M")
                       << "no whole multiple of the spacing 3 MHz";
    // The ratios on offer depend on the type; the message lists them, with automatic among them.
    QTest::newRow("type") << request("10M", "25k", 0, kTypeQd5502, 32, Mode::Dual, "100M")
                          << "QD5502 offers no ratio \"32\" (it offers auto, 64, 128)";
    // The texts refuse zero; a request made in code may still hold it.
    PlanRequest zero = request("10M", "25k", 0, kTypeQd5501, 0, Mode::Dual, "1");
    // Each row keeps a copy of the request, so the variable can be changed for the next row. The
    // target is set back to 1 before the reference is cleared, which leaves one fault at a time.
    zero.target = 0;
    QTest::newRow("zero target") << zero << "the target must be above zero";
    zero.target = 1;
    zero.reference = 0;
    QTest::newRow("zero reference") << zero << "the reference must be above zero";
}

void TestPlan::reasonsSayWhy() {
    QFETCH(PlanRequest, q);
    QFETCH(QString, words);
    const Plan p = makePlan(q);
    QVERIFY(!p.reachable);
    // The reason is filled in when a plan is refused; the words in the table are the part that
    // tells one refusal from another.
    QVERIFY2(QString::fromStdString(p.reason).contains(words), p.reason.c_str());
}

void TestPlan::missTextSaysWhy_data() {
    QTest::addColumn<PlanRequest>("q");
    QTest::addColumn<QString>("words");
    const auto D = Mode::Dual;
    const auto S = Mode::Single;
    const int t1 = kTypeQd5501;
    // An exact plan has nothing to explain, so its text is empty.
    QTest::newRow("exact") << request("10M", "25k", 0, t1, 32, D, "915.2M") << "";
    QTest::newRow("between channels")
        << request("10M", nullptr, 400, t1, 0, D, "915.2101M")
        << "915.2101 MHz is no whole multiple of f_pfd = 25 kHz: the nearest M misses it by "
           "-10100 Hz (-11.036 ppm)";
    // 2.5 MHz lies exactly on M = 100 = 32 x 3 + 4, but A may not exceed N. The miss comes from
    // the prescaler and not from the spacing, and the text must say so: 25 kHz of 2.5 MHz is 10000
    // ppm.
    QTest::newRow("on a channel in the gap")
        << request("10M", "25k", 0, t1, 32, D, "2.5M")
        << "2.5 MHz needs M = 100, which P = 32 cannot make (M = 100 needs A = 4 > N = 3, in the "
           "gap below P x (P - 1) = 992); the nearest M it can make, 99, misses it by -25000 Hz "
           "(-10000.000 ppm)";
    // Two causes at once: M = 99.6 is not whole, and the 100 nearest to it cannot be made. The
    // error is measured from the target, 2.475 - 2.49 MHz = -15 kHz.
    QTest::newRow("between channels, beside the gap")
        << request("10M", "25k", 0, t1, 32, D, "2.49M")
        << "2.49 MHz is no whole multiple of f_pfd = 25 kHz, and its nearest M, 100, P = 32 "
           "cannot make (M = 100 needs A = 4 > N = 3, in the gap below P x (P - 1) = 992); the "
           "nearest M it can make, 99, misses it by -15000 Hz (-6024.096 ppm)";
    // M = 36609 is whole, yet single mode takes multiples of 32 alone. The miss of 25 kHz in
    // 915.225 MHz is 27.316 ppm.
    QTest::newRow("single mode")
        << request("10M", "25k", 0, t1, 32, S, "915.225M")
        << "915.225 MHz needs M = 36609, which P = 32 cannot make (single mode: M = 36609 is no "
           "multiple of 32); the nearest M it can make, 36608, misses it by -25000 Hz "
           "(-27.316 ppm)";
}

void TestPlan::missTextSaysWhy() {
    QFETCH(PlanRequest, q);
    QFETCH(QString, words);
    const Plan p = makePlan(q);
    // A miss text belongs to a plan that can be carried out but is not exact; refused targets have
    // a reason instead.
    QVERIFY(p.reachable);
    QCOMPARE(QString::fromStdString(missText(p)), words);
}

// The VCO range and the prescaler's and counter's highest input frequencies.
void TestPlan::boardLimits_data() {
    QTest::addColumn<PlanRequest>("q");
    QTest::addColumn<QString>("words"); // empty: reachable
    // A null limit is stored as 0, which the planner takes as no limit. Reference and spacing are
    // the same in all rows, which is why the test can expect R = 400 throughout.
    const auto limited = [](const char* target, int ratio, const char* vcoMin, const char* vcoMax,
                            const char* prescaler, const char* counter) {
        PlanRequest q = request("10M", "25k", 0, kTypeQd5501, ratio, Mode::Dual, target);
        q.vcoMin = vcoMin ? parseFrequency(vcoMin).value() : 0;
        q.vcoMax = vcoMax ? parseFrequency(vcoMax).value() : 0;
        q.prescalerMax = prescaler ? parseFrequency(prescaler).value() : 0;
        q.counterMax = counter ? parseFrequency(counter).value() : 0;
        return q;
    };
    // All four limits are set and all are met: the automatic ratio of 32 puts 915.2 / 32 = 28.6
    // MHz into the counter, below its 100 MHz.
    QTest::newRow("inside the range")
        << limited("915.2M", 0, "500M", "2.5G", "3G", "100M") << QString();
    QTest::newRow("below the range") << limited("400M", 0, "500M", "2.5G", nullptr, nullptr)
                                     << "below the VCO range (500 MHz to 2.5 GHz)";
    QTest::newRow("above the range") << limited("2.6G", 0, "500M", "2.5G", nullptr, nullptr)
                                     << "above the VCO range (500 MHz to 2.5 GHz)";
    // A range with just a top is valid; its missing lower end is written as 0 Hz.
    QTest::newRow("only a top") << limited("2.6G", 0, nullptr, "2.5G", nullptr, nullptr)
                                << "above the VCO range (0 Hz to 2.5 GHz)";
    QTest::newRow("prescaler") << limited("2.2G", 0, nullptr, nullptr, "2G", nullptr)
                               << "above the prescaler's maximum input frequency of 2 GHz";
    // With the ratio given, the planner may not switch to a larger P to bring the 28.6 MHz down,
    // so it refuses the target.
    QTest::newRow("given ratio over the counter")
        << limited("915.2M", 32, nullptr, nullptr, nullptr, "20M")
        << "f_vco / P = 28.6 MHz with P = 32 is above the N counter's maximum input frequency "
           "of 20 MHz";
    // On automatic the refusal comes once the largest ratio fails too: 915.2 / 128 = 7.15 MHz is
    // still above 5 MHz.
    QTest::newRow("every ratio over the counter")
        << limited("915.2M", 0, nullptr, nullptr, nullptr, "5M")
        << "every ratio puts more than the N counter's maximum input frequency of 5 MHz into "
           "it (f_vco / 128 = 7.15 MHz)";
    // The nearest M lands just above the range's top.
    QTest::newRow("reached above the range")
        << limited("915.2126M", 0, nullptr, "915.2126M", nullptr, nullptr)
        << "reaches 915.225 MHz, above the VCO range";
}

void TestPlan::boardLimits() {
    QFETCH(PlanRequest, q);
    QFETCH(QString, words);
    const Plan p = makePlan(q);
    // An empty text marks the row that must be reachable, so the words column also serves as the
    // expected outcome.
    QCOMPARE(p.reachable, words.isEmpty());
    if (!words.isEmpty()) {
        QVERIFY2(QString::fromStdString(p.reason).contains(words), p.reason.c_str());
        // A refused plan must not leave an N behind that someone could send.
        QVERIFY(!p.n);
        // R is known from the reference and spacing, whichever limit refused the target.
        QCOMPARE(p.r, std::optional<int>(400));
        QCOMPARE(p.pfd, std::optional<MicroHz>(25 * kKHz));
    }
}

// The smallest ratio that is exact would be 32; with the counter held to 20 MHz the automatic
// choice moves to the smallest P that keeps f_vco / P below it.
void TestPlan::autoRatioKeepsTheCounterBelowItsMaximum() {
    PlanRequest q = request("10M", "25k", 0, kTypeQd5501, 0, Mode::Dual, "915.2M");
    // Without a counter limit the smallest exact ratio is taken. This is the starting point for
    // the two limits that follow.
    QCOMPARE(*makePlan(q).p, 32);
    // 915.2 / 32 = 28.6 MHz is now too much, while 915.2 / 64 = 14.3 MHz fits.
    q.counterMax = 20 * kMHz;
    const Plan p = makePlan(q);
    QVERIFY(p.reachable);
    QCOMPARE(*p.p, 64);
    // Written as a product, since a division of whole micro-hertz could round a value just over
    // the limit down to it.
    QVERIFY(*p.reached <= 64 * q.counterMax);
    // Now 14.3 MHz is too much as well, and 915.2 / 128 = 7.15 MHz leaves the last ratio.
    q.counterMax = 10 * kMHz;
    QCOMPARE(*makePlan(q).p, 128);
}

void TestPlan::errorAndPpmOfANearestM() {
    // 915.2101 MHz with f_pfd 25 kHz: M = 36608.404 -> 36608, 10.1 kHz low.
    const Plan p = makePlan(request("10M", nullptr, 400, kTypeQd5501, 0, Mode::Dual, "915.2101M"));
    // The error is reached minus target, so a plan that lies low has a negative one.
    QCOMPARE(*p.error, -MicroHz(10'100) * kHz);
    // -10100 / 915210100 x 1e6 = -11.0357... ppm
    QCOMPARE(*p.errorMilliPpm, -11036LL);
    // The relative error is kept as a whole number of thousandths of a ppm: -11.0357 ppm becomes
    // -11036 and is printed with three decimals.
    QCOMPARE(QString::fromStdString(formatPpm(*p.errorMilliPpm)), QStringLiteral("-11.036 ppm"));
    QCOMPARE(*p.pfd, 25 * kKHz);
}

void TestPlan::fractionalPfdStaysExact() {
    // R = 3: f_pfd = 3.333... MHz. M = 1000 = 32 x 31 + 8.
    const Plan p =
        makePlan(request("10M", nullptr, 3, kTypeQd5501, 0, Mode::Dual, "3333333333.333333"));
    // M has to come from target x R / f_ref and not from a rounded f_pfd: 1000 x 3333333.333333 Hz
    // would be 3333333333.333 Hz, 333 micro-hertz low, and the error would not be 0.
    QCOMPARE(summary(p), QStringLiteral("ok R=3 N=31 A=8 P=32 reached=3333333333.333333 error=0 "
                                        "below=null above=null"));
    // The f_pfd in the plan is cut to whole micro-hertz for showing; working on with it would
    // bring that error in.
    QCOMPARE(QString::fromStdString(formatHz(*p.pfd)), QStringLiteral("3333333.333333"));
}

void TestPlan::frequencyOfCounters_data() {
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("p");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("single");
    QTest::addColumn<QString>("hz");
    // The way back from counters to frequency: (32 x 1144 + 1) x 25 kHz.
    QTest::newRow("dual") << 400 << 32 << 1144 << 1 << 0 << "915225000";
    // The same counters in single mode leave A out of the sum, so the result is 25 kHz lower.
    QTest::newRow("single ignores A") << 400 << 32 << 1144 << 1 << 1 << "915200000";
    // A = 4 with N = 3 is the M = 100 that the planner avoids. The reverse direction refuses it
    // too, so the random tests can use this function as their judge.
    QTest::newRow("A above N") << 400 << 32 << 3 << 4 << 0 << "null";
    QTest::newRow("R zero") << 0 << 32 << 1144 << 0 << 0 << "null";
    // One above the highest N of 16383.
    QTest::newRow("N too large") << 400 << 32 << 16384 << 0 << 1 << "null";
    // A = 128 is refused even though N is far larger: A has a highest value of its own, 127.
    QTest::newRow("A too large") << 400 << 128 << 16383 << 128 << 0 << "null";
    // Each counter is within its range here, but M = 2097151 times 10 MHz is about 20971 GHz, more
    // than the count of micro-hertz can hold. The answer is empty and not a wrapped number.
    QTest::newRow("beyond the largest frequency") << 1 << 128 << 16383 << 127 << 0 << "null";
}

void TestPlan::frequencyOfCounters() {
    QFETCH(int, r);
    QFETCH(int, p);
    QFETCH(int, n);
    QFETCH(int, a);
    QFETCH(int, single);
    QFETCH(QString, hz);
    // The reference is 10 MHz in each row, so R = 400 stands for 25 kHz. The mode travels through
    // the table as a number and is turned back here.
    QCOMPARE(optHz(frequencyOf(10 * kMHz, r, p, n, a, single ? Mode::Single : Mode::Dual)), hz);
}

// Random references, spacings, modes, types, ratios and targets: whatever comes back must be
// a plan the chip can carry out, and it must give the frequency it claims.
void TestPlan::randomTargetsKeepTheConstraints() {
    // A fixed seed makes each run draw the same cases, so the case number in a failure message is
    // enough to find it again.
    std::mt19937_64 rng(16);
    const MicroHz refs[] = {10 * kMHz, 12'800 * kKHz, 19'200 * kKHz, 26 * kMHz, 100 * kMHz};
    // A spacing of 0 makes the planner use q.r. The others divide each of the references evenly;
    // 100 MHz with 1 kHz still fails, because R would be 100000.
    const MicroHz spacings[] = {0, 1 * kKHz, 6'250 * kHz, 12'500 * kHz, 25 * kKHz, 200 * kKHz};
    int reachable = 0, missed = 0;
    for (int i = 0; i < 20000; ++i) {
        PlanRequest q;
        q.reference = refs[rng() % std::size(refs)];
        q.spacing = spacings[rng() % std::size(spacings)];
        q.r = 1 + int(rng() % kRMax);
        q.type = rng() % 2 ? kTypeQd5501 : kTypeQd5502;
        const auto offered = ratiosOf(q.type);
        // Half of the draws leave the ratio to the planner, the others take one that the type
        // really offers.
        q.ratio = rng() % 2 ? 0 : offered[rng() % offered.size()];
        q.mode = rng() % 3 ? Mode::Dual : Mode::Single;
        // Spread over 1 Hz .. 20 GHz, with many low targets to reach the gap.
        const MicroHz top = rng() % 4 ? 20'000 * kMHz : 50 * kMHz;
        // The 1 Hz added keeps the target above zero, which the planner would refuse. A quarter of
        // the draws stay within 50 MHz, where small N make A > N likely.
        q.target = 1 * kHz + MicroHz(rng() % uint64_t(top));
        const Plan p = makePlan(q);
        // Carries the whole case into each check below, since a random case has no row name to
        // show.
        const QString row = QStringLiteral("case %1: %2 (target %3, %4)")
                                .arg(i)
                                .arg(summary(p))
                                .arg(QString::fromStdString(formatHz(q.target)))
                                .arg(QString::fromStdString(p.reason));
        // A reason is there exactly when the plan is refused; callers can go by either.
        QVERIFY2(p.reason.empty() == p.reachable, qPrintable(row));
        if (!p.reachable) {
            QVERIFY2(!p.n && !p.a && !p.reached && !p.error, qPrintable(row));
            if (p.nearestBelow)
                QVERIFY2(*p.nearestBelow < q.target, qPrintable(row));
            if (p.nearestAbove)
                QVERIFY2(*p.nearestAbove > q.target, qPrintable(row));
            // A named neighbour is itself reachable, with the same R and P.
            for (const auto& nb : {p.nearestBelow, p.nearestAbove}) {
                if (!nb)
                    continue;
                // Spacing 0 hands R over directly, and the ratio is pinned to the one the
                // neighbour was worked out for. A plan that names a neighbour has both, as they
                // are read here without a check.
                PlanRequest again = q;
                again.spacing = 0;
                again.r = *p.r;
                again.ratio = *p.p;
                again.target = *nb;
                const Plan q2 = makePlan(again);
                QVERIFY2(q2.reachable && *q2.reached == *nb, qPrintable(row));
            }
            continue;
        }
        ++reachable;
        const int r = *p.r, n = *p.n, ratio = *p.p;
        QVERIFY2(r >= kRMin && r <= kRMax, qPrintable(row));
        QVERIFY2(n >= 0 && n <= kNMax, qPrintable(row));
        QVERIFY2(std::find(offered.begin(), offered.end(), ratio) != offered.end(),
                 qPrintable(row));
        if (q.ratio)
            QVERIFY2(ratio == q.ratio, qPrintable(row));
        // The product must give the reference exactly: R is a whole quotient, never a rounded one.
        if (q.spacing)
            QVERIFY2(MicroHz(r) * q.spacing == q.reference, qPrintable(row));
        else
            QVERIFY2(r == q.r, qPrintable(row));
        // Stays 0 in single mode, so that M = P x N + A below holds for both modes.
        int a = 0;
        if (q.mode == Mode::Dual) {
            QVERIFY2(p.a.has_value(), qPrintable(row));
            a = *p.a;
            // A <= N is the prescaler's condition; a plan that breaks it is the one the gap tests
            // are about.
            QVERIFY2(a >= 0 && a <= kAMax && a <= n, qPrintable(row));
        } else {
            QVERIFY2(!p.a, qPrintable(row));
        }
        // The counters give the frequency the plan claims.
        QCOMPARE(frequencyOf(q.reference, r, ratio, n, a, q.mode), p.reached);
        // The nearest M the counters can make, the lower on a tie: none of those around it
        // (reachable M lie at most P apart) comes closer.
        const long long m = (long long)ratio * n + a;
        // Compares distances without dividing: both sides are multiplied by R, so the order stays
        // the same and nothing is rounded. The products need 128 bits, as 20 GHz in micro-hertz
        // times R = 65535 is about 1.3 x 10^21, above the 64-bit limit of 9.2 x 10^18.
        auto offBy = [&](long long mm) {
            const __int128 d = __int128(mm) * q.reference - __int128(q.target) * r;
            return d < 0 ? -d : d;
        };
        // Goes two ratios and a bit to each side of the chosen M, more than the distance between
        // makeable neighbours, and never below M = 1.
        for (long long other = std::max(1LL, m - 2 * ratio - 2); other <= m + 2 * ratio + 2;
             ++other) {
            if (other == m || (q.mode == Mode::Single && other % ratio != 0))
                continue;
            // Quotient and remainder are the one split with A below P, so an empty answer means
            // that the counters cannot make this M.
            if (!frequencyOf(q.reference, r, ratio, int(other / ratio), int(other % ratio), q.mode))
                continue;
            // Another M may be equally near only if it is the higher one; a lower one at the same
            // distance should have been chosen.
            QVERIFY2(offBy(other) > offBy(m) || (offBy(other) == offBy(m) && other > m),
                     qPrintable(row + QStringLiteral(" M %1 is nearer").arg(other)));
        }
        // Counts plans whose counters give another M than the plan's channel. The check after the
        // loop needs some of these.
        missed += m != p.channel;
        const MicroHz diff = *p.reached - q.target;
        // One micro-hertz of difference is allowed, because the frequency reached is itself
        // rounded when f_pfd is no whole count, as with 10 MHz / 3.
        QVERIFY2(*p.error - diff <= 1 && diff - *p.error <= 1, qPrintable(row));
        // Auto: no smaller offered ratio would have been exact.
        if (!q.ratio && *p.error == 0)
            for (int smaller : offered) {
                // Leaving the loop here relies on the ratios being offered in rising order.
                if (smaller >= ratio)
                    break;
                PlanRequest other = q;
                other.ratio = smaller;
                const Plan o = makePlan(other);
                // A smaller ratio may be reachable with an error, but it must not be exact, or the
                // automatic choice should have taken it.
                QVERIFY2(!(o.reachable && *o.error == 0), qPrintable(row));
            }
        // The texts read back as the same micro-hertz.
        QCOMPARE(parseFrequency(formatHz(*p.reached)), p.reached);
        // Both texts keep all digits and can be read back. The plan format with its ten digits
        // could not promise that and is left out.
        QCOMPARE(parseFrequency(formatFrequency(*p.reached)), p.reached);
    }
    // The draw must have reached both kinds, or it proved little.
    QVERIFY(reachable > 1000);
    // The plans that had to move away from their channel are the rarer kind, so they get a lower
    // bound of their own.
    QVERIFY(missed > 50);
}

// Targets near the largest micro-hertz count, with f_pfd such that M lies around the
// counters' range: every frequency a plan names is one the counters really give.
void TestPlan::largeTargetsNameOnlyRealFrequencies() {
    constexpr MicroHz kMax = std::numeric_limits<MicroHz>::max();
    std::mt19937_64 rng(63);
    int reachable = 0, capped = 0;
    for (int i = 0; i < 5000; ++i) {
        // The highest M the counters make is 128 x 16383 + 127 = 2097151. Drawing up to 2.2
        // million puts some targets just out of the counters' reach.
        const MicroHz m0 = 1 + MicroHz(rng() % 2'200'000);
        PlanRequest q;
        // R is held to m0 at most, so that the reference worked out in the next line cannot exceed
        // the largest count.
        q.r = 1 + int(rng() % uint64_t(std::min<MicroHz>(m0, kRMax)));
        // Dividing first makes f_pfd a whole number of micro-hertz, kMax / m0, and the reference
        // an exact multiple of it. The order matters: multiplying first would overflow.
        q.reference = kMax / m0 * q.r;
        q.type = rng() % 2 ? kTypeQd5501 : kTypeQd5502;
        q.mode = rng() % 3 ? Mode::Dual : Mode::Single;
        // Half of them within two steps of f_pfd of the largest count.
        const MicroHz spread = rng() % 2 ? kMax / 8 : 2 * (q.reference / q.r);
        q.target = kMax - MicroHz(rng() % uint64_t(spread));
        const Plan p = makePlan(q);
        const QString row = QStringLiteral("case %1: %2 (ref %3, target %4, %5)")
                                .arg(i)
                                .arg(summary(p))
                                .arg(QString::fromStdString(formatHz(q.reference)))
                                .arg(QString::fromStdString(formatHz(q.target)))
                                .arg(QString::fromStdString(p.reason));
        if (p.reachable) {
            ++reachable;
            // Single mode has no A, and 0 stands in for it in the call.
            QCOMPARE(frequencyOf(q.reference, *p.r, *p.p, *p.n, p.a.value_or(0), q.mode),
                     p.reached);
            // No tolerance is needed here, unlike in the other random test: f_pfd is whole, so the
            // reached frequency is never rounded.
            QVERIFY2(*p.reached - q.target == *p.error, qPrintable(row));
            continue;
        }
        // Counts the refusals that are due to the size of the count itself, to be told apart from
        // those due to the counters' range.
        capped += p.reason.find("planner's limit") != std::string::npos;
        if (p.nearestBelow)
            QVERIFY2(*p.nearestBelow < q.target, qPrintable(row));
        if (p.nearestAbove)
            QVERIFY2(*p.nearestAbove > q.target, qPrintable(row));
        for (const auto& nb : {p.nearestBelow, p.nearestAbove}) {
            if (!nb)
                continue;
            // The ratio is pinned because the automatic choice might settle on another P for the
            // neighbour's frequency. R stays the one drawn, as no spacing was set.
            PlanRequest again = q;
            again.ratio = *p.p;
            again.target = *nb;
            const Plan q2 = makePlan(again);
            // The neighbour must be reached exactly; a frequency whose true value lies beyond the
            // limit could not pass.
            QVERIFY2(q2.reachable && *q2.reached == *nb, qPrintable(row));
        }
    }
    // Both outcomes have to occur often enough, or the checks inside the loop would pass without
    // having looked at much.
    QVERIFY(reachable > 500);
    // Targets within half a step above the highest M are planned there, so fewer are capped.
    QVERIFY(capped > 200);
}

// No application object is created: the planner works without an event loop.
QTEST_APPLESS_MAIN(TestPlan)
#include "test_plan.moc"
