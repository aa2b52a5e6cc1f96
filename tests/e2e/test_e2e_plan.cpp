// SPDX-License-Identifier: GPL-3.0-or-later
// build/quorax-plan run as a user would, its JSON read by jq; and the real program under Xvfb
// planning a remote Frequency poke from its settings file's [Plan], checked at the capture port.

#include "x_session.h"

#include "../common/serial_frame.h"
#include "../common/test_files.h"
#include "../common/tool_run.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

using namespace serial_frame;

// The tool is looked up through XSession::binary, which the window tests also use for quorax-dde.
// The result carries stdout, stderr and the exit code apart, so the tests can check which stream a
// message went to.
ToolRun plan(const QStringList& args) {
    return runTool(XSession::binary(QStringLiteral("quorax-plan")), args);
}

// Splits at every blank and drops empty pieces, so an argument that holds a blank itself, such as
// "10 MHz", cannot be written this way. Rows that need one build their QStringList by hand.
QStringList words(const char* text) {
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// A settings file as the window saves one, with its [Plan] section.
QByteArray withPlan(const char* plan) {
    // The [Plan] header comes after the window's own sections, so the lines in plan fall under it.
    // They must be Key=value lines, each with its newline.
    return SettingsFile().text() + "[Plan]\n" + plan;
}

// The limits tables' places: "@file" is a file holding the row's bytes, "@dir" its
// directory, "@missing" a name in it that is no file.
struct LimitsRun {
    // Must stay declared above file, whose initializer asks dir for its path; members are
    // initialized in declaration order. The directory and what is in it are removed when the
    // LimitsRun goes out of scope.
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("plan.ini"));

    // Takes text by value because replace() edits in place. limitsBadInput() passes its expected
    // messages through here too, so the tool's arguments and the message name the same path.
    QString placed(QString text) const {
        return text.replace(QLatin1String("@missing"), dir.filePath(QStringLiteral("none.ini")))
            .replace(QLatin1String("@file"), file)
            .replace(QLatin1String("@dir"), dir.path());
    }
    // Writes the row's file first and then starts the tool with the places filled in. Empty bytes
    // mean no file is written, which is what the rows with flags alone want. If the write fails,
    // the tool is not started and a default ToolRun comes back.
    ToolRun run(const QStringList& args, const QByteArray& bytes) const {
        if (!bytes.isEmpty() && !writeFile(file, bytes))
            return {};
        QStringList placedArgs;
        for (const QString& a : args)
            placedArgs << placed(a);
        return plan(placedArgs);
    }
};

} // namespace

// Qt Test runs the private slots as tests. A slot named like another with _data added fills that
// test's table, and the test then runs once for each row. The names in addColumn must match those
// in QFETCH, in name and type.
class TestE2ePlan : public QObject {
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void badInput_data();
    void badInput();
    void limits_data();
    void limits();
    void limitsBadInput_data();
    void limitsBadInput();
    void helpAndVersion();
    void jsonReadByJq();
    void jsonExactToTheMicroHertz();
    void sweep();
    void remoteFrequencyReachesThePort();
    void oneWordingInTheToolAndThePoke();
};

// Each row holds the arguments, the exit code and the whole of stdout. The figures follow from R =
// reference / spacing and M = target / spacing, with M = N * P + A in dual mode and M = N * P in
// single mode.
void TestE2ePlan::lines_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    // 10 MHz / 25 kHz gives R = 400, and 915.225 MHz / 25 kHz gives M = 36609 = 1144 * 32 + 1,
    // hence N = 1144 and A = 1 with no error.
    QTest::newRow("exact") << words("--ref 10M --spacing 25k 915.225MHz") << 0
                           << "915225000 Hz  R=400 N=1144 A=1 P=32  reached 915225000 Hz  "
                              "error 0 Hz (0.000 ppm)\n";
    // R = 400 implies a 25 kHz spacing. 915.2101 MHz is 36608.404 steps, so M = 36608 = 572 * 64
    // and A = 0. The error is reached minus target, hence negative here: -10100 Hz / 915.2101 MHz
    // = -11.036 ppm.
    QTest::newRow("units with blanks, R given, ratio 64")
        << (QStringList{"--ref", "10 MHz", "--r", "400", "--ratio", "64", "915.2101 MHz"}) << 0
        << "915210100 Hz  R=400 N=572 A=0 P=64  reached 915200000 Hz  error -10100 Hz "
           "(-11.036 ppm)\n";
    // Without A, a step is P * spacing = 64 * 25 kHz = 1.6 MHz, and 915.2 MHz is 572 of them. A is
    // printed as "-" and not as 0, since single mode has no such counter. The --ref=10M form is
    // covered here as well.
    QTest::newRow("single mode, no A")
        << words("--ref=10M --spacing=25k --mode single --type QD5502 915.2M") << 0
        << "915200000 Hz  R=400 N=572 A=- P=64  reached 915200000 Hz  error 0 Hz (0.000 ppm)\n";
    // The nearest channel the counters can make: beside the gap, on a tie in it, and in single
    // mode between steps.
    QTest::newRow("nearest reachable channel")
        << words("--ref 10M --spacing 25k --ratio 32 2.49M 2.4875M 24.775M") << 0
        << "2490000 Hz  R=400 N=3 A=3 P=32  reached 2475000 Hz  error -15000 Hz (-6024.096 ppm)\n"
           "2487500 Hz  R=400 N=3 A=3 P=32  reached 2475000 Hz  error -12500 Hz (-5025.126 ppm)\n"
           "24775000 Hz  R=400 N=30 A=30 P=32  reached 24750000 Hz  error -25000 Hz "
           "(-1009.082 ppm)\n";
    // A step is 32 * 25 kHz = 800 kHz. 915.215 MHz lies 15 kHz above 1144 steps and 785 kHz below
    // 1145, so N = 1144.
    QTest::newRow("single mode between steps")
        << words("--ref 10M --spacing 25k --ratio 32 --mode single 915.215M") << 0
        << "915215000 Hz  R=400 N=1144 A=- P=32  reached 915200000 Hz  error -15000 Hz "
           "(-16.390 ppm)\n";
    // One unreachable target makes the exit code 1, yet the reachable one is still planned and
    // printed. The floor of 800 kHz is N = 1, A = 0 with P = 32, that is 32 * 25 kHz; 785 kHz is
    // 31.4 steps.
    QTest::newRow("one of two below the lowest M")
        << words("--ref 10M --spacing 25k --ratio 32 24.8M 785k") << 1
        << "24800000 Hz  R=400 N=31 A=0 P=32  reached 24800000 Hz  error 0 Hz (0.000 ppm)\n"
           "785000 Hz  unreachable: below 800000 Hz, the lowest frequency P = 32 reaches; "
           "nearest 800000 Hz above\n";
    // 10 MHz / 3 MHz is 3.33, so no R exists and no target can be planned. This counts as
    // unreachable with exit code 1, not as bad input with 2.
    QTest::newRow("R not whole")
        << words("--ref 10M --spacing 3M 100M") << 1
        << "100000000 Hz  unreachable: the reference 10 MHz is no whole multiple of the spacing "
           "3 MHz, so R = f_ref / spacing is no whole number\n";
}

void TestE2ePlan::lines() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    const ToolRun r = plan(args);
    // The text is compared whole, with its double blanks and final newline. It comes before the
    // exit code because a failed QCOMPARE ends the test, and the differing text tells more than a
    // number.
    QCOMPARE(r.out, out);
    // Stays empty in the rows with exit code 1 too: an unreachable target is an answer on stdout,
    // not an error.
    QCOMPARE(r.err, QString());
    QCOMPARE(r.exitCode, exitCode);
}

// The message column holds a piece of the error text, not all of it; badInput() looks for it
// anywhere after the program's name.
void TestE2ePlan::badInput_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("no reference") << words("--spacing 25k 915M") << "--ref is missing";
    QTest::newRow("neither spacing nor R")
        << words("--ref 10M 915M") << "--spacing or --r is missing";
    QTest::newRow("both") << words("--ref 10M --spacing 25k --r 400 915M")
                          << "give --spacing or --r, not both";
    QTest::newRow("no target") << words("--ref 10M --spacing 25k") << "no target frequency";
    QTest::newRow("bad frequency")
        << words("--ref 10M --spacing 25k 915Mhx") << "target: \"915Mhx\": unknown unit";
    QTest::newRow("zero spacing") << words("--ref 10M --spacing 0 915M")
                                  << "--spacing: \"0\": a frequency must be above zero";
    QTest::newRow("R out of range")
        << words("--ref 10M --r 70000 915M") << "--r: \"70000\" is no R counter";
    // The ratio is checked against the chosen type: 32 is accepted in the rows of lines_data()
    // that name no type, but QD5502 starts at 64.
    QTest::newRow("ratio the type lacks")
        << words("--ref 10M --spacing 25k --type QD5502 --ratio 32 915M")
        << "QD5502 offers no ratio \"32\" (it offers auto, 64, 128)";
    QTest::newRow("unknown type") << words("--ref 10M --spacing 25k --type QD5503 915M")
                                  << "no prescaler type";
    QTest::newRow("unknown mode") << words("--ref 10M --spacing 25k --mode triple 915M")
                                  << "no pre-amp mode";
    // Case decides here: "M" is mega and "m" is milli. Reading this as MHz would be off by a
    // factor of a billion, so it is refused with a hint.
    QTest::newRow("millihertz is no megahertz")
        << words("--ref 10M --spacing 25k 915.2mHz")
        << "target: \"915.2mHz\": \"mHz\" is milli (mHz is millihertz), too fine for a "
           "frequency here; write M or MHz for mega";
    // A single dash followed by a number is read as a target and refused for its sign, not
    // reported as an unknown option.
    QTest::newRow("negative target") << words("--ref 10M --spacing 25k -915M")
                                     << "target: \"-915M\": a frequency cannot be negative";
    QTest::newRow("unknown option")
        << words("--ref 10M --spacing 25k --fast 915M") << "unknown option --fast";
    QTest::newRow("flag with a value")
        << words("--ref 10M --spacing 25k --json=yes 915M") << "--json takes no value";
    // The two spellings, "--ref 10M" and "--ref=12M", count as the same option. The second is
    // refused and does not quietly replace the first.
    QTest::newRow("doubled reference")
        << words("--ref 10M --spacing 25k --ref=12M 915M") << "--ref is given twice";
    QTest::newRow("doubled sweep")
        << words("--ref 10M --spacing 25k --sweep 1M 2M 1k --sweep 3M 4M 1k")
        << "--sweep is given twice";
    // --sweep takes three values, START STOP STEP, so the 5M after them is an ordinary target.
    QTest::newRow("sweep and targets")
        << words("--ref 10M --spacing 25k --sweep 1M 2M 1k 5M") << "not both";
    QTest::newRow("sweep backwards")
        << words("--ref 10M --spacing 25k --sweep 2M 1M 1k") << "STOP is below START";
    // From 1 MHz to 2 GHz in steps of 1 Hz would be about 1999 million targets, far above the
    // limit of 1000000.
    QTest::newRow("sweep too long")
        << words("--ref 10M --spacing 25k --sweep 1M 2G 1") << "more than 1000000 targets";
}

void TestE2ePlan::badInput() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const ToolRun r = plan(args);
    // Exit code 2 stands for input that cannot be used, as against 1 for a target that cannot be
    // reached. Stdout must then be empty, so that whoever reads it gets no half result.
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QString());
    QVERIFY2(r.err.startsWith(QLatin1String("quorax-plan: ")) && r.err.contains(message),
             qPrintable(r.err));
}

// The board's limits from the command line and from a settings file's [Plan]: a target
// outside one is unreachable with the planner's reason, and the automatic ratio never puts
// more than CounterMax into the N counter.
void TestE2ePlan::limits_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("file"); // written to @file when not empty
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    // Result lines shared by several rows: 915.2 MHz / 25 kHz = 36608 = 1144 * 32, and below 1.2
    // GHz / 25 kHz = 48000 = 1500 * 32. In over1G the lower end reads 0 Hz because no VcoMin is
    // set.
    const QString p32 =
        QStringLiteral("915200000 Hz  R=400 N=1144 A=0 P=32  reached 915200000 Hz  error 0 Hz "
                       "(0.000 ppm)\n");
    const QString over1G =
        QStringLiteral("1200000000 Hz  unreachable: above the VCO range (0 Hz to 1 GHz)\n");
    const QString reached1200M =
        QStringLiteral("1200000000 Hz  R=400 N=1500 A=0 P=32  reached 1200000000 Hz  error 0 Hz "
                       "(0.000 ppm)\n");
    QTest::newRow("VcoMax") << words("--ref 10M --spacing 25k --vco-max 1G 915.2M 1.2G")
                            << QByteArray() << 1 << p32 + over1G;
    QTest::newRow("VcoMin") << words("--ref 10M --spacing 25k --vco-min 500M 400M 915.2M")
                            << QByteArray() << 1
                            << "400000000 Hz  unreachable: below the VCO range (500 MHz to no "
                               "limit)\n" +
                                   p32;
    // No VCO range is given, so the prescaler's limit alone rejects the target.
    QTest::newRow("PrescalerMax")
        << words("--ref 10M --spacing 25k --prescaler-max 1.1G 1.2G") << QByteArray() << 1
        << "1200000000 Hz  unreachable: above the prescaler's maximum input frequency of "
           "1.1 GHz\n";
    // With --ratio 32 given, the planner must not move to a larger ratio to get under the limit;
    // the target is refused and the sum is shown.
    QTest::newRow("CounterMax, the ratio given")
        << words("--ref 10M --spacing 25k --counter-max 10M --ratio 32 915.2M") << QByteArray() << 1
        << "915200000 Hz  unreachable: f_vco / P = 28.6 MHz with P = 32 is above the N counter's "
           "maximum input frequency of 10 MHz\n";
    // Without the limit auto takes 32 (first row); 915.2 MHz / 32 = 28.6 MHz is above 20 MHz,
    // so 64 (14.3 MHz), while 600 MHz / 32 = 18.75 MHz keeps 32.
    QTest::newRow("no limit: the smallest ratio")
        << words("--ref 10M --spacing 25k 915.2M") << QByteArray() << 0 << p32;
    // The ratio is chosen per target, so one run can print different P values. 600 MHz / 25 kHz =
    // 24000 = 750 * 32, and 915.2 MHz / 25 kHz = 36608 = 572 * 64.
    QTest::newRow("CounterMax: auto passes over P = 32")
        << words("--ref 10M --spacing 25k --counter-max 20M 600M 915.2M") << QByteArray() << 0
        << "600000000 Hz  R=400 N=750 A=0 P=32  reached 600000000 Hz  error 0 Hz (0.000 ppm)\n"
           "915200000 Hz  R=400 N=572 A=0 P=64  reached 915200000 Hz  error 0 Hz (0.000 ppm)\n";
    // The largest ratio gives the N counter its lowest input, so the message quotes that best
    // case: 915.2 MHz / 128 = 7.15 MHz, still above 5 MHz.
    QTest::newRow("CounterMax: every ratio too much")
        << words("--ref 10M --spacing 25k --counter-max 5M 915.2M") << QByteArray() << 1
        << "915200000 Hz  unreachable: every ratio puts more than the N counter's maximum input "
           "frequency of 5 MHz into it (f_vco / 128 = 7.15 MHz)\n";
    // r and pfd_hz keep their values since they do not depend on the target. p is null because the
    // ratio was left to auto; with a given ratio it is kept, as jsonReadByJq() shows.
    QTest::newRow("the reason in JSON")
        << words("--ref 10M --spacing 25k --vco-max 1G --json 1.2G") << QByteArray() << 1
        << "[\n  {\"target_hz\": 1200000000, \"reachable\": false, \"r\": 400, \"n\": null, "
           "\"a\": null, \"p\": null, \"mode\": \"dual\", \"reached_hz\": null, "
           "\"error_hz\": null, \"pfd_hz\": 25000, \"reason\": \"above the VCO range (0 Hz to "
           "1 GHz)\", \"nearest_below_hz\": null, \"nearest_above_hz\": null}\n]\n";
    QTest::newRow("the file's reference, spacing and VcoMax")
        << words("--settings @file 915.2M 1.2G")
        << withPlan("Reference=10 MHz\nSpacing=25k\nVcoMax=1 GHz\n") << 1 << p32 + over1G;
    // The targets trip different limits: 400 MHz is below VcoMin, 915.2 MHz / 32 = 28.6 MHz is
    // above CounterMax and moves to P = 64, and 1.15 GHz is inside the VCO range but above
    // PrescalerMax.
    QTest::newRow("the file's VcoMin, PrescalerMax and CounterMax")
        << words("--settings=@file 400M 915.2M 1.15G")
        << withPlan("Reference=10 MHz\nSpacing=25k\nVcoMin=500M\nVcoMax=1.2G\n"
                    "PrescalerMax=1.1 GHz\nCounterMax=20 MHz\n")
        << 1
        << "400000000 Hz  unreachable: below the VCO range (500 MHz to 1.2 GHz)\n"
           "915200000 Hz  R=400 N=572 A=0 P=64  reached 915200000 Hz  error 0 Hz (0.000 ppm)\n"
           "1150000000 Hz  unreachable: above the prescaler's maximum input frequency of "
           "1.1 GHz\n";
    QTest::newRow("a flag wins over the file's limit")
        << words("--settings @file --vco-max 1.5G 1.2G")
        << withPlan("Reference=10M\nSpacing=25k\nVcoMax=1G\n") << 0 << reached1200M;
    // "none" removes a limit the file sets. It stands before --settings here, so the order of the
    // flags must not matter: the file may not overwrite what a flag has said.
    QTest::newRow("none lifts the file's limit")
        << words("--vco-max none --settings @file 1.2G")
        << withPlan("Reference=10M\nSpacing=25k\nVcoMax=1G\n") << 0 << reached1200M;
    // Both Reference and VcoMax are unreadable in this file, but flags replace them. Parsing the
    // file's values before looking at the flags would break this row; limitsBadInput_data() has
    // the same Reference refused when nothing replaces it.
    QTest::newRow("a replaced value is not read")
        << words("--settings @file --ref 10M --vco-max 1.5G 1.2G")
        << withPlan("Reference=10 Mhx\nSpacing=25k\nVcoMax=1 Gz\n") << 0 << reached1200M;
    // An empty value means no limit, unlike a zero, which is refused as bad input.
    QTest::newRow("empty keys are no limit")
        << words("--settings @file 1.2G")
        << withPlan("Reference=10M\nSpacing=25k\nVcoMin=\nVcoMax=\nCounterMax=\n") << 0
        << reached1200M;
    // 20 MHz / 25 kHz doubles R to 800, while N stays at 1144 because the spacing is unchanged.
    QTest::newRow("--ref wins over the file's Reference")
        << words("--settings @file --ref 20M 915.2M") << withPlan("Reference=10M\nSpacing=25k\n")
        << 0
        << "915200000 Hz  R=800 N=1144 A=0 P=32  reached 915200000 Hz  error 0 Hz (0.000 ppm)\n";
    // --r takes the place of the file's Spacing and does not clash with it. The spacing becomes 10
    // MHz / 200 = 50 kHz, so M = 18304 = 572 * 32.
    QTest::newRow("--r instead of the file's Spacing")
        << words("--settings @file --r 200 915.2M") << withPlan("Reference=10M\nSpacing=25k\n") << 0
        << "915200000 Hz  R=200 N=572 A=0 P=32  reached 915200000 Hz  error 0 Hz (0.000 ppm)\n";
}

void TestE2ePlan::limits() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, file);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    // A new one for each row, so no row sees the file of another.
    const LimitsRun run;
    const ToolRun r = run.run(args, file);
    QCOMPARE(r.out, out);
    QCOMPARE(r.err, QString());
    QCOMPARE(r.exitCode, exitCode);
}

void TestE2ePlan::limitsBadInput_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");
    // This local hides the function plan() for the rest of the function; here the name means the
    // bytes of a valid file.
    const QByteArray plan = withPlan("Reference=10M\nSpacing=25k\n");
    QTest::newRow("no frequency") << words("--ref 10M --spacing 25k --vco-min abc 915M")
                                  << QByteArray() << "--vco-min: \"abc\" is no frequency";
    QTest::newRow("zero") << words("--ref 10M --spacing 25k --counter-max 0 915M") << QByteArray()
                          << "--counter-max: \"0\": a frequency must be above zero";
    QTest::newRow("no value") << words("--ref 10M --spacing 25k 915M --prescaler-max")
                              << QByteArray() << "--prescaler-max needs a value";
    QTest::newRow("given twice") << words("--ref 10M --spacing 25k --vco-max 1G --vco-max=2G 915M")
                                 << QByteArray() << "--vco-max is given twice";
    // Both limits are valid frequencies alone; the fault shows when they are compared.
    QTest::newRow("empty VCO range")
        << words("--ref 10M --spacing 25k --vco-min 2G --vco-max 1G 915M") << QByteArray()
        << "the VCO range is empty: its lowest frequency 2 GHz is above its highest 1 GHz";
    // The range has to be checked after the flags and the file are merged, since one end comes
    // from each: 1.5 GHz from the flag, 1 GHz from the file.
    QTest::newRow("empty VCO range, flag and file")
        << words("--settings @file --vco-min 1.5G 915M")
        << withPlan("Reference=10M\nSpacing=25k\nVcoMax=1G\n")
        << "the VCO range is empty: its lowest frequency 1.5 GHz is above its highest 1 GHz";
    QTest::newRow("the file's limit no frequency")
        << words("--settings @file 915M")
        << withPlan("Reference=10M\nSpacing=25k\nCounterMax=fast\n")
        << "[Plan] CounterMax in @file: \"fast\" is no frequency";
    QTest::newRow("the file's reference no frequency")
        << words("--settings @file 915M") << withPlan("Reference=10 Mhx\nSpacing=25k\n")
        << "[Plan] Reference in @file: \"10 Mhx\": unknown unit";
    QTest::newRow("no such file") << words("--settings @missing --ref 10M --spacing 25k 915M")
                                  << QByteArray()
                                  << "cannot use the settings file @missing: No such file or "
                                     "directory";
    QTest::newRow("a directory") << words("--settings @dir 915M") << QByteArray()
                                 << "cannot use the settings file @dir: not a regular file";
    // The filler alone is 4 * 1024 * 1024 = 4194304 bytes, exactly the limit, and the valid
    // section in front of it pushes the file over.
    QTest::newRow("too large") << words("--settings @file 915M")
                               << plan + QByteArray(4 * 1024 * 1024, ';')
                               << "cannot use the settings file @file: larger than 4194304 bytes";
    QTest::newRow("no Reference in the file")
        << words("--settings @file 915M") << withPlan("Spacing=25k\n")
        << "--ref is missing, and @file's [Plan] has no Reference";
    // An empty Spacing counts as a missing one, so the message is the same as if the key were not
    // there.
    QTest::newRow("no Spacing in the file")
        << words("--settings @file 915M") << withPlan("Reference=10M\nSpacing=\n")
        << "--spacing or --r is missing, and @file's [Plan] has no Spacing";
    QTest::newRow("no file name") << words("--settings= 915M") << QByteArray()
                                  << "--settings needs a file name";
    QTest::newRow("two files") << words("--settings @file --settings @file 915M") << plan
                               << "--settings is given twice";
}

void TestE2ePlan::limitsBadInput() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    const LimitsRun run;
    const ToolRun r = run.run(args, file);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QString());
    // Must use the same run object as the call above: another LimitsRun would have another
    // directory, and the path in the message would not match.
    const QString expected = QStringLiteral("quorax-plan: ") + run.placed(message);
    // Stricter than badInput(): the error must begin with this text. What follows it is left open.
    QVERIFY2(r.err.startsWith(expected), qPrintable(r.err));
}

void TestE2ePlan::helpAndVersion() {
    const ToolRun help = plan({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    // The option is passed as the failure message, so a failed check names the entry that the help
    // text lacks.
    for (const char* option : {"--ref", "--spacing", "--r", "--type", "--ratio", "--mode", "--json",
                               "--sweep", "--vco-min", "--vco-max", "--prescaler-max",
                               "--counter-max", "--settings", "--version", "Exit status"})
        QVERIFY2(help.out.contains(QLatin1String(option)), option);
    const ToolRun version = plan({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    // Fixes the shape of the line and not the number, so a new version needs no change here.
    QVERIFY2(QRegularExpression(QStringLiteral("^quorax-plan \\d+\\.\\d+\\.\\d+\\n$"))
                 .match(version.out)
                 .hasMatch(),
             qPrintable(version.out));
}

// jq, not our own code, reads the JSON: every object has exactly the issue's keys in order,
// and the values are the plans'.
void TestE2ePlan::jsonReadByJq() {
    const QString jq = QStandardPaths::findExecutable(QStringLiteral("jq"));
    if (jq.isEmpty())
        QSKIP("jq is not installed (scripts/setup.sh installs it)");
    // The three targets cover the cases: reachable, below the lowest frequency and above the
    // highest. Two of them fail, hence exit code 1, and the JSON must still be complete.
    const ToolRun r = plan(words("--ref 10M --spacing 25k --ratio 32 --json 915.225M 785k 15G"));
    QCOMPARE(r.exitCode, 1);
    // keys_unsorted keeps the order in which the keys were written; jq's plain keys would sort
    // them and hide a change of order.
    const ToolRun keys = runTool(
        jq, {QStringLiteral("-c"), QStringLiteral("[.[] | keys_unsorted]")}, r.out.toUtf8());
    QCOMPARE(keys.exitCode, 0);
    const QString oneObject = QStringLiteral(
        "[\"target_hz\",\"reachable\",\"r\",\"n\",\"a\",\"p\",\"mode\",\"reached_hz\","
        "\"error_hz\",\"pfd_hz\",\"reason\",\"nearest_below_hz\",\"nearest_above_hz\"]");
    // arg() fills all three %1 places with the same text, one for each object.
    QCOMPARE(keys.out.trimmed(), QStringLiteral("[%1,%1,%1]").arg(oneObject));
    const ToolRun values =
        runTool(jq,
                {QStringLiteral("-c"),
                 QStringLiteral("[.[] | [.target_hz, .reachable, .r, .n, .a, .p, .mode, "
                                ".reached_hz, .error_hz, .pfd_hz, (.reason | length > 0), "
                                ".nearest_below_hz, .nearest_above_hz]]")},
                r.out.toUtf8());
    // The reason is tested by length because jq gives null a length of 0, so false means there is
    // none. 15 GHz has a nearest channel only below: N = 16383 and A = 31 give M = 524287, and
    // 524287 * 25 kHz = 13107175000 Hz.
    QCOMPARE(values.out.trimmed(),
             QStringLiteral("[[915225000,true,400,1144,1,32,\"dual\",915225000,0,25000,false,"
                            "null,null],"
                            "[785000,false,400,null,null,32,\"dual\",null,null,25000,true,"
                            "null,800000],"
                            "[15000000000,false,400,null,null,32,\"dual\",null,null,25000,true,"
                            "13107175000,null]]"));
}

void TestE2ePlan::jsonExactToTheMicroHertz() {
    // R 3: f_pfd 3.333... MHz; M = 1000 reaches 3333333333.333333 Hz to the micro-hertz.
    const ToolRun r = plan(words("--ref 10M --r 3 --json 3333333333.333333"));
    QCOMPARE(r.exitCode, 0);
    // A thousand times the rounded pfd_hz below would give 3333333333.333000, so this digit string
    // shows that the result is not worked out from the rounded value.
    QVERIFY2(r.out.contains(QLatin1String("\"reached_hz\": 3333333333.333333,")),
             qPrintable(r.out));
    QVERIFY2(r.out.contains(QLatin1String("\"pfd_hz\": 3333333.333333,")), qPrintable(r.out));
    // M = 1000 = 31 * 32 + 8.
    QVERIFY2(r.out.contains(QLatin1String("\"n\": 31, \"a\": 8,")), qPrintable(r.out));
    // With no whole R, r is null as well, whereas other unreachable targets keep it.
    const ToolRun none = plan(words("--ref 10M --spacing 3M --json 100M"));
    QCOMPARE(none.exitCode, 1);
    QVERIFY2(none.out.contains(QLatin1String("\"r\": null, \"n\": null, \"a\": null, \"p\": null")),
             qPrintable(none.out));
}

void TestE2ePlan::sweep() {
    const ToolRun r = plan(words("--ref 10M --spacing 25k --sweep 900M 900.1M 25k"));
    QCOMPARE(r.exitCode, 0);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // STOP is itself a target when a step lands on it: 900 to 900.1 MHz in steps of 25 kHz is five
    // targets, not four.
    QCOMPARE(lines.size(), 5);
    // 900 MHz is M = 36000 = 1125 * 32, so A counts up from 0 to 4 with the steps while N stays.
    for (int i = 0; i < 5; ++i)
        QVERIFY2(lines[i].startsWith(QStringLiteral("%1 Hz  R=400 N=1125 A=%2 P=32")
                                         .arg(900'000'000 + 25'000 * i)
                                         .arg(i)),
                 qPrintable(lines[i]));
    // A sweep that ends between steps stops at the last target below STOP.
    const ToolRun ragged = plan(words("--ref 10M --spacing 25k --json --sweep 900M 900.06M 25k"));
    // The targets are 900, 900.025 and 900.05 MHz; 900.075 would pass 900.06. Every JSON object
    // has the key target_hz once, so counting it counts the targets.
    QCOMPARE(ragged.out.count(QLatin1String("target_hz")), 3);
}

// The real program with a settings file that keeps a reference and a spacing: a remote poke
// of Frequency sends N then R, REQUEST answers the frequency, and an unreachable one says why.
void TestE2ePlan::remoteFrequencyReachesThePort() {
    XSession x;
    if (!x.startX())
        QSKIP("Xvfb cannot run here");
    SettingsFile s; // dual mode, QD5501
    // Fixes the ratio so that the N and A expected at the port, and the "P = 32" in the refusal,
    // are known.
    s.ratio = 32;
    const QString path = x.dir.filePath(QStringLiteral("plan.ini"));
    QVERIFY(writeFile(path, s.text() + "[Plan]\nReference=10 MHz\nSpacing=25 kHz\n"));
    QVERIFY(x.startProgram({path}));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The client has to get this session's runtime directory in place of the caller's own, so that
    // it talks to the program started here.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), x.runtimeDir);
    // The commands go in on stdin, one a line, and the replies come back one a line in the same
    // order. The second command reads back what the first one set.
    const ToolRun r = runTool(XSession::binary(QStringLiteral("quorax-dde")), {},
                              "poke Frequency 915.225 MHz\nrequest Frequency\npoke Frequency 785k\n"
                              "poke Frequency 915.2mHz\n",
                              env);
    const QStringList replies = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(replies.size(), 4);
    QCOMPARE(replies[0], QStringLiteral("ACK"));
    QCOMPARE(replies[1], QStringLiteral("DATA 9 915225000"));
    QCOMPARE(replies[2],
             QStringLiteral("NOTPROCESSED Frequency: 785 kHz cannot be reached: below 800000 Hz, "
                            "the lowest frequency P = 32 reaches. Nearest: 800 kHz above."));
    QCOMPARE(replies[3],
             QStringLiteral("NOTPROCESSED Frequency: \"915.2mHz\": \"mHz\" is milli (mHz is "
                            "millihertz), too fine for a frequency here; write M or MHz for "
                            "mega"));
    // Two of the four commands were refused, and the client reports that in its exit code although
    // the others succeeded.
    QCOMPARE(r.exitCode, 1);
    const QStringList lines = x.captureLines(2);
    QCOMPARE(lines.size(), 2);
    // The N word comes first: A = 1, then N = 1144, then the closing bits 10. The R word checked
    // next holds 400 and closes with 11.
    QCOMPARE(decodeBits(captureBytes(lines[0])), bin(1, 7) + bin(1144, 14) + QStringLiteral("10"));
    QCOMPARE(decodeBits(captureBytes(lines[1])), bin(400, 16) + QStringLiteral("11"));
}

// The tool and the real program's Frequency poke say the same about the same text.
void TestE2ePlan::oneWordingInTheToolAndThePoke() {
    XSession x;
    if (!x.startX())
        QSKIP("Xvfb cannot run here");
    const QString path = x.dir.filePath(QStringLiteral("plan.ini"));
    QVERIFY(writeFile(path, SettingsFile().text() + "[Plan]\nReference=10 MHz\nSpacing=25 kHz\n"));
    QVERIFY(x.startProgram({path}));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), x.runtimeDir);
    // Texts that fail as input in different ways, such as zero, an exponent, two decimal points,
    // too large a value and no number at all. An unreachable but readable frequency would not fit,
    // since the tool then exits with 1 and writes to stdout.
    const QStringList inputs{"0", "1e9", "915.2.3M", "99999999999999 GHz", "915.2mHz", "abc"};
    QByteArray pokes;
    for (const QString& in : inputs)
        pokes += "poke Frequency " + in.toUtf8() + "\n";
    const ToolRun dde = runTool(XSession::binary(QStringLiteral("quorax-dde")), {}, pokes, env);
    const QStringList replies = dde.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Has to hold before the loop, which pairs replies[i] with inputs[i].
    QCOMPARE(replies.size(), inputs.size());
    for (int i = 0; i < inputs.size(); ++i) {
        const ToolRun tool = plan({"--ref", "10M", "--spacing", "25k", inputs[i]});
        QCOMPARE(tool.exitCode, 2);
        // Takes the first line of stderr, so any further lines there play no part in the
        // comparison.
        const QString toolSaid = tool.err.section(QLatin1Char('\n'), 0, 0);
        const QString toolPrefix = QStringLiteral("quorax-plan: target: ");
        const QString pokePrefix = QStringLiteral("NOTPROCESSED Frequency: ");
        QVERIFY2(toolSaid.startsWith(toolPrefix), qPrintable(toolSaid));
        QVERIFY2(replies[i].startsWith(pokePrefix), qPrintable(replies[i]));
        // The two programs name the source of the text differently, so those prefixes are checked
        // and cut off, and the rest must be equal to the letter.
        QCOMPARE(replies[i].mid(pokePrefix.size()), toolSaid.mid(toolPrefix.size()));
    }
    // The loop compares the two programs with each other and would pass if both changed alike, so
    // one wording is also pinned here in full.
    QCOMPARE(replies[0], QStringLiteral("NOTPROCESSED Frequency: \"0\": a frequency must be above "
                                        "zero"));
}

// The guiless main gives the test a QCoreApplication, so the test process itself needs no display;
// only the program it starts uses the Xvfb one. The moc include is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestE2ePlan)
#include "test_e2e_plan.moc"
