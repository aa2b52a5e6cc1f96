// SPDX-License-Identifier: GPL-3.0-or-later
// quorax-send's frequencies and sweeps run as a user runs them: --frequency, --sweep and
// --list on the capture port, read back as the chip sees them and compared with the planner;
// the refusals and their messages; SIGTERM stopping a run after the transfer under way.

#include "../common/planned_words.h"
#include "../common/serial_frame.h"
#include "../common/test_files.h"
#include "../common/tool_run.h"

#include "plan/frequency_text.h"
#include "plan/planner.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace serial_frame;

namespace {

// 10 MHz / 25 kHz gives the R=400 that the tests expect. They call planned() with the frequency
// alone for this file, so its defaults have to agree with these two lines.
const QByteArray kPlan = "[Plan]\nReference=10 MHz\nSpacing=25 kHz\n";

// The error text is kept whole, line ends included, because refusals() compares it exactly;
// standard output is split so that its size is the number of lines printed.
struct Result {
    int code = -1;
    QStringList out;
    QString err;
};

QString toolPath() {
    return qEnvironmentVariable("QUORAX_BINARY_DIR") + QStringLiteral("/quorax-send");
}

// Adds the capture file to a copy of the test's own environment. runTool() and the signal test,
// which starts its process itself, both take it from here.
QProcessEnvironment withCapture(const QString& capture) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORAX_PORT_CAPTURE"), capture);
    return env;
}

// The leading :: picks the shared runTool, which takes the program, the environment and a limit of
// 30 s; this one fills those in and splits the output.
Result runTool(const QStringList& args, const QString& capture) {
    const ToolRun t = ::runTool(toolPath(), args, {}, withCapture(capture), 30000);
    return {t.exitCode, t.out.split(u'\n', Qt::SkipEmptyParts), t.err};
}

// One string of bits for each captured transfer, in the order sent. A line that cannot be decoded
// gives a text starting with "error" in its place, which the signal test looks for.
QStringList captureBits(const QString& capture) {
    QStringList out;
    for (const QString& l : QString::fromLatin1(readFile(capture)).split(u'\n', Qt::SkipEmptyParts))
        out << bitsOrError(decodeCaptureLine(l));
    return out;
}

} // namespace

// Expected bits come from the planner through planned(), nBits() and rBits(), so the tests check
// that the tool sends what the planner chose, not that the planner chose well.
class TestSendSweep : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Named after the running test function by init(). The rows of refusals() therefore share one
    // name, and the removal in init() is what separates them.
    QString capture;
    QString ini;     // the usual file with a [Plan]
    QString bareIni; // without one

    // Gives the full path in the temporary folder, or an empty string when the write failed.
    QString file(const QString& name, const QByteArray& text) {
        const QString path = dir.filePath(name);
        return writeFile(path, text) ? path : QString();
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // Both files are written once and shared by the tests, which only hand them to the tool.
        // They differ in the [Plan] section alone, so a run with bareIni has to get its reference
        // and spacing from options.
        ini = file(QStringLiteral("plan.ini"), SettingsFile{}.text() + kPlan);
        bareIni = file(QStringLiteral("bare.ini"), SettingsFile{}.text());
    }
    void init() {
        capture = dir.filePath(QStringLiteral("capture-%1.txt")
                                   .arg(QString::fromLatin1(QTest::currentTestFunction())));
        // Qt Test calls init() before each data row too. A capture left by an earlier row would
        // break the check in refusals() that no file exists.
        QFile::remove(capture);
    }

    // N then R, planned with the file's [Plan], or with --ref and --spacing.
    void frequency() {
        Result r =
            runTool({QStringLiteral("--frequency"), QStringLiteral("915.025 MHz"), ini}, capture);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        // 915.025 MHz is 36601 steps of 25 kHz. p.n and p.a are dereferenced without a check, so
        // the frequency used here has to be one the planner can reach.
        const plan::Plan p = planned("915.025MHz");
        QCOMPARE(r.out, QStringList{QStringLiteral("915.025 MHz  R=400 N=%1 A=%2  (N and R sent)")
                                        .arg(*p.n)
                                        .arg(*p.a)});
        QCOMPARE(captureBits(capture), (QStringList{nBits(p), rBits(p)}));

        QFile::remove(capture);
        // Mixes the --name=value and --name value forms and the short units k and M. 20 MHz / 50
        // kHz gives R=400 again, but 915.05 MHz is now 18301 steps of 50 kHz.
        r = runTool({QStringLiteral("--ref=20MHz"), QStringLiteral("--spacing"),
                     QStringLiteral("50k"), QStringLiteral("--frequency=915.05M"),
                     QStringLiteral("--words"), bareIni},
                    capture);
        QCOMPARE(r.code, 0);
        const plan::Plan q = planned("915.05MHz", "20MHz", "50kHz");
        QCOMPARE(captureBits(capture), (QStringList{nBits(q), rBits(q)}));
        // With --words, one line is printed per transfer, so a single frequency gives two, for N
        // and for R; without it, one line covered both.
        QCOMPARE(r.out.size(), 2);
        QVERIFY(r.out[0].startsWith(QStringLiteral("0x")));
    }

    // A hop list with comments, units and dwells of its own; --repeat; R with the first step.
    void listAndRepeat() {
        // Three steps remain once the comment and the blank line are dropped. The second has no
        // dwell of its own and takes the 3 ms of --dwell; the others keep 2 ms and 1 ms.
        const QString list =
            file(QStringLiteral("hops.csv"), "# hops\n915MHz, 2ms\n\n915.1 MHz  # default dwell\n"
                                             "914.975MHz,1ms\n");
        const Result r =
            runTool({QStringLiteral("--list"), list, QStringLiteral("--dwell"),
                     QStringLiteral("3ms"), QStringLiteral("--repeat"), QStringLiteral("2"), ini},
                    capture);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out.size(), 6);
        QVERIFY2(r.out[0].startsWith(QStringLiteral("step 1  915 MHz  R=400 N=")),
                 qPrintable(r.out[0]));
        QVERIFY(r.out[0].endsWith(QStringLiteral("(N and R sent)")));
        QVERIFY(r.out[5].startsWith(QStringLiteral("step 6  914.975 MHz")));
        QVERIFY(r.out[5].endsWith(QStringLiteral("(N sent)")));
        // Six N words, three for each pass, with R put in at index 1, right after the first N:
        // seven transfers in all. The second pass begins without another R.
        QStringList want;
        for (int pass = 0; pass < 2; ++pass)
            for (const char* f : {"915MHz", "915.1MHz", "914.975MHz"})
                want << nBits(planned(f));
        want.insert(1, rBits(planned("915MHz")));
        QCOMPARE(captureBits(capture), want);
    }

    // Refusals: nothing reaches the port, and the message says why.
    void refusals_data() {
        QTest::addColumn<QStringList>("args"); // "INI" and "BARE" stand for the files
        QTest::addColumn<QByteArray>("list");  // written to hops.csv when not empty
        // In these rows 2 stands for a command line, settings file or list that cannot be used,
        // and 1 for a well-formed request with a frequency that cannot be reached.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("err");
        // Splits at spaces, so no argument in a row may contain one: frequencies are written 900M,
        // not 900 M.
        const auto words = [](const char* text) {
            return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
        };
        QTest::newRow("sweep without dwell")
            << words("--sweep 900M 901M 25k INI") << QByteArray() << 2
            << "quorax-send: --sweep needs --dwell\nTry 'quorax-send --help'.\n";
        QTest::newRow("dwell alone") << words("--dwell 10ms INI") << QByteArray() << 2
                                     << "quorax-send: --dwell, --repeat, --continuous, "
                                        "--skip-unreachable, --ref and --spacing go with "
                                        "--frequency, --sweep or --list\nTry 'quorax-send "
                                        "--help'.\n";
        QTest::newRow("two kinds")
            << words("--frequency 900M --list x.csv INI") << QByteArray() << 2
            << "quorax-send: give one of --frequency, --sweep and "
               "--list, once\nTry 'quorax-send --help'.\n";
        QTest::newRow("sweep short of values")
            << words("INI --sweep 900M 901M") << QByteArray() << 2
            << "quorax-send: --sweep needs START, STOP and "
               "STEP\nTry 'quorax-send --help'.\n";
        QTest::newRow("repeat 0") << words("--sweep 900M 901M 25k --dwell 1ms --repeat 0 INI")
                                  << QByteArray() << 2
                                  << "quorax-send: --repeat: \"0\" is no count of 1 or more\nTry "
                                     "'quorax-send --help'.\n";
        QTest::newRow("with --only") << words("--only n --frequency 900M INI") << QByteArray() << 2
                                     << "quorax-send: --only, --short, --vcd and --wait-lock "
                                        "do not go with --frequency, --sweep or --list\nTry "
                                        "'quorax-send --help'.\n";
        QTest::newRow("with --wait-lock")
            << words("--wait-lock 100 --sweep 900M 901M 25k --dwell 1ms INI") << QByteArray() << 2
            << "quorax-send: --only, --short, --vcd and --wait-lock do not go with --frequency, "
               "--sweep or --list\nTry 'quorax-send --help'.\n";
        QTest::newRow("bad frequency") << words("--frequency 9xx INI") << QByteArray() << 2
                                       << "quorax-send: --frequency: \"9xx\": unknown unit "
                                          "\"xx\" (use Hz, kHz, MHz, GHz, k, M or G)\n";
        QTest::newRow("bad dwell")
            << words("--sweep 900M 901M 25k --dwell 3min INI") << QByteArray() << 2
            << "quorax-send: --dwell: \"3min\": unknown unit \"min\" (use "
               "s, ms or us)\n";
        QTest::newRow("no reference")
            << words("--frequency 900M BARE") << QByteArray() << 2
            << "quorax-send: the steps cannot be planned: no reference frequency is "
               "set (Tools, Frequency plan).\n";
        // The file has no spacing either, yet the unreadable --ref is the only thing reported:
        // option values are read before the steps are planned.
        QTest::newRow("bad ref") << words("--ref 10Q --frequency 900M BARE") << QByteArray() << 2
                                 << "quorax-send: --ref: \"10Q\": unknown unit \"Q\" (use Hz, "
                                    "kHz, MHz, GHz, k, M or G)\n";
        // The sweep includes both ends, so 900 MHz to 900.025 MHz by 25 kHz is two steps. 10 us is
        // 0.01 ms, under the 0.1 ms limit, and each step gets its own message.
        QTest::newRow("short dwell")
            << words("--sweep 900M 900.025M 25k --dwell 10us INI") << QByteArray() << 2
            << "quorax-send: the shortest possible dwell is 0.1 ms (one step's transfers on the "
               "capture file)\nquorax-send: Step 1: a dwell of 0.01 ms is shorter than one "
               "step's transfers on the capture file take; the shortest possible is 0.1 ms.\n"
               "quorax-send: Step 2: a dwell of 0.01 ms is shorter than one step's transfers on "
               "the capture file take; the shortest possible is 0.1 ms.\n";
        QTest::newRow("list faults")
            << words("--list LIST INI") << QByteArray("900MHz\nabc,1ms\n901M,1ms,2\n") << 2
            << "quorax-send: LIST, line 1: no dwell (give one after a comma, or a dwell for the "
               "whole list)\nquorax-send: LIST, line 2: \"abc\" is no frequency (write it like "
               "915.2MHz, 12.5 kHz or 915200000)\nquorax-send: LIST, line 3: more than two "
               "values (write frequency[,dwell])\n";
        // The empty list text keeps refusals() from writing the file, which is what this row
        // needs.
        QTest::newRow("no list") << words("--list LIST INI") << QByteArray() << 2
                                 << "quorax-send: cannot read the list LIST: no such file\n";
        // The limit in the message is 64 x 25 kHz = 1.6 MHz. One unreachable step holds back the
        // whole run, the good first step included.
        QTest::newRow("unreachable")
            << words("--list LIST INI") << QByteArray("900MHz,1ms\n1kHz,1ms\n") << 1
            << "quorax-send: not sent: Step 2 (line 2): 1 kHz cannot be reached: below 1600000 "
               "Hz, the lowest frequency P = 64 reaches. Nearest: 1.6 MHz above.\nquorax-send: "
               "nothing sent; --skip-unreachable leaves those steps out\n";
        QTest::newRow("unreachable frequency")
            << words("--frequency 1kHz INI") << QByteArray() << 1
            << "quorax-send: not sent: 1 kHz cannot be reached: below 1600000 Hz, the lowest "
               "frequency P = 64 reaches. Nearest: 1.6 MHz above.\n";
    }
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, list);
        QFETCH(int, code);
        QFETCH(QString, err);
        const QString listPath =
            dir.filePath(
                   QStringLiteral("hops-%1.csv").arg(QString::fromLatin1(QTest::currentDataTag())))
                .replace(u' ', u'-');
        // The "no list" row relies on the file being absent, and the other list rows write it
        // afresh.
        QFile::remove(listPath);
        if (!list.isEmpty())
            QVERIFY(writeFile(listPath, list));
        // Only an argument that is exactly a placeholder is replaced, so the x.csv of "two kinds"
        // goes through as written.
        for (QString& a : args)
            a = a == QLatin1String("INI")    ? ini
                : a == QLatin1String("BARE") ? bareIni
                : a == QLatin1String("LIST") ? listPath
                                             : a;
        const Result r = runTool(args, capture);
        // replace() changes a string in place, so it works on a copy of err. It is case sensitive:
        // LIST becomes the path, while --list in a message stays.
        QCOMPARE(r.err, QString(err).replace(QStringLiteral("LIST"), listPath));
        QCOMPARE(r.code, code);
        // The file must not even exist: an empty one would mean that the tool had opened the port
        // before refusing.
        QVERIFY(!QFile::exists(capture));
    }

    // Skipped steps leave the others to run, and the exit status says not all went out.
    void skipUnreachable() {
        const QString list =
            file(QStringLiteral("skip.csv"), "900MHz,1ms\n1kHz,1ms\n900.05M,1ms\n");
        const Result r = runTool(
            {QStringLiteral("--list"), list, QStringLiteral("--skip-unreachable"), ini}, capture);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.startsWith(QStringLiteral("quorax-send: skipped: Step 2 (line 2): 1 kHz")),
                 qPrintable(r.err));
        // Two steps remain, which makes three transfers: N and R for 900 MHz, then N alone for
        // 900.05 MHz.
        QCOMPARE(captureBits(capture),
                 (QStringList{nBits(planned("900MHz")), rBits(planned("900MHz")),
                              nBits(planned("900.05MHz"))}));
    }

    // --dry-run: the whole timed run, nothing written.
    void dryRun() {
        const Result r = runTool({QStringLiteral("--dry-run"), QStringLiteral("--sweep"),
                                  QStringLiteral("900M"), QStringLiteral("900.1M"),
                                  QStringLiteral("25k"), QStringLiteral("--dwell=1ms"), ini},
                                 capture);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        // 100 kHz in steps of 25 kHz is four intervals, so five steps with both ends, each still
        // printed although nothing is sent.
        QCOMPARE(r.out.size(), 5);
        QVERIFY(!QFile::exists(capture));
    }

    // SIGTERM stops the run after the transfer under way: every transfer that reached the port
    // is whole, every step reported went out, and the exit status says not all did.
    void signalStopsBetweenTransfers() {
        // Started directly and not through runTool(), which returns only when the tool has ended;
        // the signal has to come while it runs.
        QProcess p;
        p.setProcessEnvironment(withCapture(capture));
        // 24.975 MHz / 25 kHz is 999 intervals, so 1000 steps. At 5 ms each the sweep needs about
        // 5 s, which leaves ample time to stop it after the first 20 transfers.
        p.start(toolPath(),
                {QStringLiteral("--sweep"), QStringLiteral("900M"), QStringLiteral("924.975M"),
                 QStringLiteral("25k"), QStringLiteral("--dwell"), QStringLiteral("5ms"), ini});
        QVERIFY(p.waitForStarted());
        // Counts line ends, so a line still being written is not taken for a transfer.
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromLatin1(readFile(capture)).count(u'\n') >= 20, 10000);
        p.terminate();
        QVERIFY(p.waitForFinished(10000));
        // A process killed by the signal would be reported as CrashExit. NormalExit shows that the
        // tool caught SIGTERM and ended by itself, and only then does the exit code mean anything.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        const QStringList out =
            QString::fromLocal8Bit(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // The number in the message has to equal the number of step lines printed, whichever step
        // the signal happened to hit.
        QVERIFY2(err.startsWith(QStringLiteral("quorax-send: stopped by a signal after %1 of "
                                               "1000 steps")
                                    .arg(out.size())),
                 qPrintable(err));
        QVERIFY(out.size() >= 19 && out.size() < 1000); // 20 transfers: 19 steps and one R
        const QStringList bits = captureBits(capture);
        QCOMPARE(bits.size(), out.size() + 1); // N of each step and one R
        for (int i = 0; i < bits.size(); ++i)
            QVERIFY2(!bits[i].startsWith(QStringLiteral("error")), qPrintable(bits[i]));
        // The last transfer is the N of the last step reported.
        const plan::MicroHz last =
            *plan::parseFrequency("900MHz") + (out.size() - 1) * *plan::parseFrequency("25kHz");
        // Step k lies at 900 MHz + (k - 1) x 25 kHz, so with 19 lines printed the last one is at
        // 900.45 MHz. formatHz() turns the sum back into text that planned() can read.
        QCOMPARE(bits.last(), nBits(planned(plan::formatHz(last).c_str())));
    }
};

// The tests only start other processes and read files, so an application object without a GUI is
// enough and no display is needed.
QTEST_GUILESS_MAIN(TestSendSweep)
#include "test_send_sweep.moc"
