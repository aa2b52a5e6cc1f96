// SPDX-License-Identifier: GPL-3.0-or-later
// quorax-send run as a user runs it: its output, its exit status, what reaches the capture
// port, and its waveform file read by sigrok-cli, a reader nobody here wrote.

#include "../common/serial_frame.h"
#include "../common/test_files.h"

#include "common/version.h"

#include <QProcess>

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace serial_frame;

namespace {

constexpr int kIdleGap = 16; // samples between two transfers in a waveform file

struct Result {
    int code = -1;
    QStringList out; // standard output, line by line
    QString err;
};

QString toolPath() {
    return qEnvironmentVariable("QUORAX_BINARY_DIR") + QStringLiteral("/quorax-send");
}

// Runs the tool in dir; capture empty: no capture port in its environment; output: a file
// that takes its standard output instead of the test.
Result runTool(const QStringList& args, const QString& dir, const QString& capture = {},
               const QString& output = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QUORAX_PORT_CAPTURE"));
    if (!capture.isEmpty())
        env.insert(QStringLiteral("QUORAX_PORT_CAPTURE"), capture);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    if (!output.isEmpty())
        p.setStandardOutputFile(output);
    p.start(toolPath(), args);
    Result r;
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.code = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QStringList lines(const QString& path) {
    return QString::fromLatin1(readFile(path)).split(u'\n', Qt::SkipEmptyParts);
}

// Runs another program; its standard output, or nothing when it failed.
std::optional<QByteArray> runProgram(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

QString sigrokCli() {
    return QStandardPaths::findExecutable(QStringLiteral("sigrok-cli"));
}

// The test files' usual values, as the chip must receive them.
const QString kStatusBits = bin(kDualStatus, 14) + QStringLiteral("01");
const QString kNABits = bin(45, 7) + bin(1000, 14) + QStringLiteral("10");
const QString kRBits = bin(2500, 16) + QStringLiteral("11");

// A wiring no other test uses: every role on a line of its own away from D0..D2, the
// prescaler lines split, D4 left at its start-up role.
const QByteArray kOddWiring = "[QUORAX]\nStatus=0x2b5c\nNCounter=0x1fff\nACounter=99\n"
                              "RCounter=54321\n"
                              "[Prescaler]\nType=QD5502\nRatio=128\n"
                              "[Interface]\nPort=0x278\nD0=Low\nD1=High\nD2=ZRatio\nD3=Clock\n"
                              "D4=?\nD5=Enable\nD6=Data\nD7=Ratio\n";

} // namespace

class TestSendTool : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString capture;

    QString file(const QString& name, const QByteArray& text) {
        const QString path = dir.filePath(name);
        return writeFile(path, text) ? path : QString();
    }

private slots:
    void init() {
        QVERIFY(dir.isValid());
        capture = dir.filePath(QStringLiteral("capture-%1.txt")
                                   .arg(QString::fromLatin1(QTest::currentTestFunction())));
        QFile::remove(capture);
    }

    // One line per transfer with its register, bit count, word and values; the capture port
    // receives the four frames of "Send All".
    void sendsEveryRegister() {
        const QString ini = file(QStringLiteral("bench1.ini"), SettingsFile{}.text());
        const Result r = runTool({ini}, dir.path(), capture);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, (QStringList{
                            "prescaler   0 bits  0x000000  ratio 64 / 65",
                            "long status  16 bits  0x00de75  status=0x379d (synchron, Ext. "
                            "mode 1, Positive, active, 5 ns, Dual  LH Edge, high, 1 mA)",
                            "N and A  23 bits  0x2d0fa2  N=1000 A=45",
                            "R  18 bits  0x002713  R=2500",
                        }));
        QStringList bits;
        for (const QString& l : lines(capture))
            bits << bitsOrError(decodeCaptureLine(l));
        QCOMPARE(bits, (QStringList{QString(), kStatusBits, kNABits, kRBits}));
    }

    // --only, --short and --words: the words of the registers asked for, always in the
    // sequence's order; --dry-run writes nothing.
    void options_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("out");
        QTest::addColumn<QStringList>("frames");
        QTest::newRow("words") << QStringList{"--words"}
                               << QStringList{"0x000000", "0x00de75", "0x2d0fa2", "0x002713"}
                               << QStringList{QString(), kStatusBits, kNABits, kRBits};
        QTest::newRow("only, any order")
            << QStringList{"--words", "--only", "r,status"} << QStringList{"0x00de75", "0x002713"}
            << QStringList{kStatusBits, kRBits};
        QTest::newRow("only=, upper case") << QStringList{"--only=N", "--words"}
                                           << QStringList{"0x2d0fa2"} << QStringList{kNABits};
        QTest::newRow("short status")
            << QStringList{"--short", "--only", "status"}
            << QStringList{"short status   6 bits  0x000034  status=0x000d (high, 1 mA)"}
            << QStringList{bin(0xd, 4) + QStringLiteral("00")};
        QTest::newRow("dry run") << QStringList{"--dry-run", "--words", "--only", "prescaler,r"}
                                 << QStringList{"0x000000", "0x002713"} << QStringList{};
    }

    void options() {
        QFETCH(QStringList, args);
        const QString ini = file(QStringLiteral("bench2.ini"), SettingsFile{}.text());
        const Result r = runTool(args << ini, dir.path(), capture);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        QTEST(r.out, "out");
        QStringList bits;
        for (const QString& l : lines(capture))
            bits << bitsOrError(decodeCaptureLine(l));
        QTEST(bits, "frames");
    }

    // Exit 2 before anything is sent for what cannot be used; exit 1 when a counter is
    // refused (the rest still goes out) or the port fails (the sequence stops there).
    void exitStatus_data() {
        // "INI" stands for the settings file, ">FILE" sends standard output to FILE
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("capture"); // "" the test's own capture file
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("transfers"); // that reached the capture port
        QTest::addColumn<int>("printed");   // lines on standard output
        const QByteArray good = SettingsFile{}.text();
        SettingsFile bigN;
        bigN.n = 20000;
        SettingsFile bigA;
        bigA.a = 200;
        SettingsFile bigASingle = bigA;
        bigASingle.status = kSingleStatus;
        SettingsFile noPort;
        noPort.port = QStringLiteral("0");

        QTest::newRow("no file") << QStringList{} << good << "" << 2 << "no settings file given"
                                 << 0 << 0;
        QTest::newRow("two files")
            << QStringList{"INI", "INI"} << good << "" << 2 << "one settings file only" << 0 << 0;
        QTest::newRow("missing file")
            << QStringList{"bench-typo.ini"} << good << "" << 2
            << "cannot use the settings file bench-typo.ini: No such file or directory" << 0 << 0;
        QTest::newRow("a folder") << QStringList{"."} << good << "" << 2
                                  << "cannot use the settings file .: not a regular file" << 0 << 0;
        QTest::newRow("unknown option")
            << QStringList{"--fast", "INI"} << good << "" << 2 << "unknown option --fast" << 0 << 0;
        QTest::newRow("flag with a value") << QStringList{"--short=1", "INI"} << good << "" << 2
                                           << "option --short takes no value" << 0 << 0;
        QTest::newRow("only: unknown name")
            << QStringList{"--only", "status,a", "INI"} << good << "" << 2
            << "--only: \"a\" is not one of prescaler, status, n, r" << 0 << 0;
        QTest::newRow("only: empty") << QStringList{"--only=", "INI"} << good << "" << 2
                                     << "--only: \"\" is not one of" << 0 << 0;
        QTest::newRow("only: no value") << QStringList{"INI", "--only"} << good << "" << 2
                                        << "option --only needs a value" << 0 << 0;
        QTest::newRow("only given twice")
            << QStringList{"--only", "n", "--only=r", "INI"} << good << "" << 2
            << "--only is given twice; name every register in one list" << 0 << 0;
        QTest::newRow("vcd given twice") << QStringList{"--vcd", "a.vcd", "--vcd", "b.vcd", "INI"}
                                         << good << "" << 2 << "--vcd is given twice" << 0 << 0;
        QTest::newRow("vcd in a missing folder")
            << QStringList{"--vcd", "no/such/dir/x.vcd", "INI"} << good << "" << 2
            << "cannot write the waveform file no/such/dir/x.vcd" << 0 << 0;
        QTest::newRow("port 0") << QStringList{"INI"} << noPort.text() << "" << 2
                                << "gives no port address ([Interface] Port is 0)" << 0 << 0;
        QTest::newRow("port 0, dry run")
            << QStringList{"--dry-run", "INI"} << noPort.text() << "" << 0 << "" << 0 << 4;
        QTest::newRow("N out of range")
            << QStringList{"INI"} << bigN.text() << "" << 1
            << "not sent: N counter: 20000 is outside the register's range 0 to 16383." << 3 << 3;
        QTest::newRow("A out of range, N left out too")
            << QStringList{"INI"} << bigA.text() << "" << 1
            << "not sent: A counter: 200 is outside the register's range 0 to 127." << 3 << 3;
        QTest::newRow("A not read in single mode")
            << QStringList{"INI"} << bigASingle.text() << "" << 0 << "" << 4 << 4;
        QTest::newRow("refused in a dry run too") << QStringList{"--dry-run", "INI"} << bigN.text()
                                                  << "" << 1 << "not sent: N counter" << 0 << 3;
        QTest::newRow("words to a full disk")
            << QStringList{"--words", "INI", ">/dev/full"} << good << "" << 1
            << "cannot write the standard output: No space left on device" << 4 << 0;
        // A value the window would replace by its default never reaches the chip.
        const auto with = [&good](const char* from, const char* to) {
            return QByteArray(good).replace(from, to);
        };
        QTest::newRow("R no number")
            << QStringList{"INI"} << with("RCounter=2500", "RCounter=abc") << "" << 1
            << "[QUORAX] RCounter=abc cannot be read, so the R counter is not sent" << 3 << 3;
        QTest::newRow("R too large")
            << QStringList{"INI"} << with("RCounter=2500", "RCounter=70000") << "" << 1
            << "[QUORAX] RCounter=70000 cannot be read, so the R counter is not sent" << 3 << 3;
        QTest::newRow("R negative") << QStringList{"INI"} << with("RCounter=2500", "RCounter=-1")
                                    << "" << 1 << "RCounter=-1 cannot be read" << 3 << 3;
        QTest::newRow("N beyond any integer")
            << QStringList{"INI"} << with("NCounter=1000", "NCounter=99999999999999999999") << ""
            << 1 << "NCounter=99999999999999999999 cannot be read, so the N counter is not sent"
            << 3 << 3;
        QTest::newRow("A no number, N left out")
            << QStringList{"INI"} << with("ACounter=45", "ACounter=") << "" << 1
            << "[QUORAX] ACounter= cannot be read, so the N counter is not sent" << 3 << 3;
        QTest::newRow("status no number")
            << QStringList{"INI"} << with("Status=0x379d", "Status=high") << "" << 1
            << "Status=high cannot be read, so the status word is not sent" << 3 << 3;
        QTest::newRow("ratio no number")
            << QStringList{"INI"} << with("Ratio=64", "Ratio=sixty-four") << "" << 1
            << "[Prescaler] Ratio=sixty-four cannot be read, so the prescaler ratio is not sent"
            << 3 << 3;
        QTest::newRow("ratio beyond 16 bits")
            << QStringList{"INI"} << with("Ratio=64", "Ratio=70000") << "" << 1
            << "[Prescaler] Ratio=70000 cannot be read" << 3 << 3;
        QTest::newRow("R unreadable, not asked for")
            << QStringList{"--only", "n", "INI"} << with("RCounter=2500", "RCounter=abc") << "" << 0
            << "" << 1 << 1;
        QTest::newRow("port no number")
            << QStringList{"INI"} << with("Port=0x378", "Port=LPT1") << "" << 2
            << "[Interface] Port=LPT1 cannot be read; give the port address as a number" << 0 << 0;
        // An [Adapter] section that cannot be used makes the whole file unusable.
        QTest::newRow("FTDI ids unreadable")
            << QStringList{"INI"} << good + "[Adapter]\nKind=FTDI\nDevice=04x3:6001\n"
            << "" << 2 << "The FTDI adapter \"04x3:6001\" names no adapter" << 0 << 0;
        QTest::newRow("GPIO without a chip")
            << QStringList{"INI"} << good + "[Adapter]\nKind=GPIO\nOffsets=0,1,2\n"
            << "" << 2 << "The GPIO chip: no chip is chosen. Pick a chip" << 0 << 0;
        QTest::newRow("GPIO without offsets")
            << QStringList{"INI"} << good + "[Adapter]\nKind=GPIO\nDevice=gpiochip0\n"
            << "" << 2 << "The GPIO chip gpiochip0: no data line has a line offset" << 0 << 0;
        QTest::newRow("GPIO clock line without offset")
            << QStringList{"INI"}
            << good + "[Adapter]\nKind=GPIO\nDevice=gpiochip0\nOffsets=17,x27,22,,,,,\n"
            << "" << 2 << "D1 (Clock) has no line offset on the GPIO chip gpiochip0" << 0 << 0;
        QTest::newRow("GPIO rate out of range")
            << QStringList{"INI"}
            << good + "[Adapter]\nKind=GPIO\nDevice=gpiochip0\nOffsets=17,27,22\nGpioRate=50\n"
            << "" << 2 << "The GPIO chip gpiochip0: the write rate 50 is out of range" << 0 << 0;
        QTest::newRow("port fails")
            << QStringList{"INI"} << good << "no/such/dir/capture.txt" << 1
            << "the transfer stopped: Cannot write to the parallel port at 0x0378 (capture file "
               "no/such/dir/capture.txt): No such file or directory. Point QUORAX_PORT_CAPTURE "
               "at a file in a writable folder."
            << 0 << 0;
    }

    void exitStatus() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, settings);
        QFETCH(QString, capture);
        QFETCH(int, code);
        QFETCH(QString, message);
        const QString ini = file(QStringLiteral("exit.ini"), settings);
        QString output;
        for (QString& a : args)
            if (a == QLatin1String("INI"))
                a = ini;
            else if (a.startsWith(u'>'))
                output = a.mid(1);
        args.removeIf([](const QString& a) { return a.startsWith(u'>'); });
        const Result r =
            runTool(args, dir.path(), capture.isEmpty() ? this->capture : capture, output);
        QCOMPARE(r.code, code);
        if (message.isEmpty()) {
            QCOMPARE(r.err, QString());
        } else {
            QVERIFY2(r.err.startsWith(QStringLiteral("quorax-send: ")), qPrintable(r.err));
            QVERIFY2(r.err.contains(message), qPrintable(r.err));
        }
        QTEST(int(lines(this->capture).size()), "transfers");
        QTEST(int(r.out.size()), "printed");
    }

    // The settings file's [Adapter] section picks the port, as in the window: a GPIO chip
    // needs no port address, and one that is not there stops the sequence with its advice.
    void adapterOfTheFile() {
        SettingsFile noPort;
        noPort.port = QStringLiteral("0");
        const QString ini =
            file(QStringLiteral("gpio.ini"),
                 noPort.text() + "\n[Adapter]\nKind=GPIO\nDevice=no-such-chip-label\n"
                                 "Offsets=0,1,2,,,,,\n");
        const Result r = runTool({ini}, dir.path());
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("No such GPIO chip")), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("no port address")), qPrintable(r.err));
        QCOMPARE(r.out.size(), 0);
    }

    // A settings file whose name is not valid UTF-8 is still the file named, byte for byte.
    void nameThatIsNotUtf8() {
        const QByteArray name = QByteArray("caf\xe9.ini");
        const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
        const QByteArray text = SettingsFile{}.text();
        FILE* f = std::fopen(path.constData(), "wb");
        QVERIFY(f);
        QCOMPARE(std::fwrite(text.constData(), 1, size_t(text.size()), f), size_t(text.size()));
        std::fclose(f);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORAX_PORT_CAPTURE"), capture);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf 'caf\\351.ini')\""),
                 toolPath()});
        QVERIFY(p.waitForFinished(30000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QCOMPARE(lines(capture).size(), 4);
    }

    // A port that fails in the middle stops the sequence there: the capture file may grow by
    // 400 bytes only, which holds the prescaler and status lines but not the N line, so N
    // fails and R is never tried.
    void portFailureStopsTheSequence() {
        const QString ini = file(QStringLiteral("bench3.ini"), SettingsFile{}.text());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORAX_PORT_CAPTURE"), capture);
        p.setProcessEnvironment(env);
        // A write beyond the limit fails with EFBIG once SIGXFSZ is ignored.
        p.start(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("trap '' XFSZ; exec prlimit --fsize=400 \"$0\" \"$@\""), toolPath(),
                 ini});
        QVERIFY(p.waitForFinished(30000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(err.contains(QStringLiteral("quorax-send: the transfer stopped: Cannot write to "
                                             "the parallel port at 0x0378 (capture file ")),
                 qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("File too large")), qPrintable(err));
        const QStringList out =
            QString::fromLocal8Bit(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(out.size(), 2);
        QVERIFY(out[1].startsWith(QStringLiteral("long status  16 bits")));
        const QStringList captured = lines(capture);
        QCOMPARE(captured.size(), 3); // the third is the part of the N line that fitted
        QCOMPARE(bitsOrError(decodeCaptureLine(captured[1])), kStatusBits);
        QCOMPARE(readFile(capture).size(), 400);
    }

    // sigrok's own SPI decoder reads the waveform file of an unusual wiring (chip select on the
    // Enable line, active low; mode 0; one bit per word). Each transfer it finds holds the bits
    // of its register, and the words printed by --words are the same.
    void sigrokDecodesEveryWord() {
        const QString sigrok = sigrokCli();
        QVERIFY2(!sigrok.isEmpty(), "sigrok-cli is missing: scripts/setup.sh installs it");
        const QString ini = file(QStringLiteral("odd1.ini"), kOddWiring);
        const QString vcd = dir.filePath(QStringLiteral("odd1.vcd"));
        const Result r = runTool({QStringLiteral("--words"), QStringLiteral("--vcd"), vcd, ini},
                                 dir.path(), capture);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        const std::optional<QByteArray> decoded = runProgram(
            sigrok, {QStringLiteral("-i"), vcd, QStringLiteral("-P"),
                     QStringLiteral("spi:clk=D3_Clock:mosi=D6_Data:cs=D5_Enable:cs_polarity="
                                    "active-low:cpol=0:cpha=0:bitorder=msb-first:wordsize=1"),
                     QStringLiteral("-A"), QStringLiteral("spi=mosi-transfer")});
        QVERIFY(decoded);
        // "spi-1: 01 00 01 ...": one line per transfer, one word of one bit after another.
        QStringList transfers;
        for (const QString& line : QString::fromLatin1(*decoded).split(u'\n', Qt::SkipEmptyParts)) {
            QVERIFY2(line.startsWith(QStringLiteral("spi-1: ")), qPrintable(line));
            QString bits;
            for (const QString& word : line.mid(7).split(u' ', Qt::SkipEmptyParts)) {
                QVERIFY2(word == QLatin1String("00") || word == QLatin1String("01"),
                         qPrintable(line));
                bits += word[1];
            }
            transfers << bits;
        }
        // The prescaler's frame has no data bits: chip select is never asserted in it.
        const QStringList expected = {bin(0x2b5c, 14) + QStringLiteral("01"),
                                      bin(99, 7) + bin(0x1fff, 14) + QStringLiteral("10"),
                                      bin(54321, 16) + QStringLiteral("11")};
        QCOMPARE(transfers, expected);
        QCOMPARE(r.out.size(), 4);
        QCOMPARE(r.out[0], QStringLiteral("0x000000"));
        for (int i = 0; i < 3; ++i) {
            bool ok = false;
            const uint word = r.out[i + 1].toUInt(&ok, 16);
            QVERIFY2(ok, qPrintable(r.out[i + 1]));
            QCOMPARE(bin(word, int(expected[i].size())), transfers[i]);
        }
    }

    // The capture port and the waveform file describe the same transfers: sigrok-cli turns the
    // file back into one sample per microsecond, which must be the captured samples with the
    // idle gap between transfers, sample by sample, on lines named by their roles.
    void waveformFileMatchesCapture() {
        const QString sigrok = sigrokCli();
        QVERIFY2(!sigrok.isEmpty(), "sigrok-cli is missing: scripts/setup.sh installs it");
        const QString ini = file(QStringLiteral("odd2.ini"), kOddWiring);
        const QString vcd = dir.filePath(QStringLiteral("odd2.vcd"));
        const Result r = runTool({QStringLiteral("--vcd"), vcd, ini}, dir.path(), capture);
        QCOMPARE(r.code, 0);

        QByteArray expected;
        const QStringList captured = lines(capture);
        QCOMPARE(captured.size(), 4);
        for (const QString& line : captured) {
            QVERIFY2(line.startsWith(QStringLiteral("0x0278: ")), qPrintable(line));
            if (!expected.isEmpty())
                expected.append(kIdleGap, expected.back());
            expected += QByteArray::fromHex(line.mid(8).toLatin1());
        }
        QCOMPARE(expected.size(), 16 + 80 + 108 + 88 + 3 * kIdleGap);

        const QString samples = dir.filePath(QStringLiteral("odd2.bin"));
        QVERIFY(runProgram(sigrok, {QStringLiteral("-i"), vcd, QStringLiteral("-O"),
                                    QStringLiteral("binary"), QStringLiteral("-o"), samples}));
        QByteArray got = readFile(samples);
        // Some versions put a line of metadata before the samples.
        if (got.startsWith("META "))
            got.remove(0, got.indexOf('\n') + 1);
        QCOMPARE(got.size(), expected.size());
        for (qsizetype s = 0; s < got.size(); ++s)
            QVERIFY2(got[s] == expected[s],
                     qPrintable(QStringLiteral("sample %1: file %2, port %3")
                                    .arg(s)
                                    .arg(uchar(got[s]), 2, 16, QLatin1Char('0'))
                                    .arg(uchar(expected[s]), 2, 16, QLatin1Char('0'))));

        const std::optional<QByteArray> shown =
            runProgram(sigrok, {QStringLiteral("-i"), vcd, QStringLiteral("--show")});
        QVERIFY(shown);
        QStringList channels;
        for (const QString& line : QString::fromLatin1(*shown).split(u'\n'))
            if (line.startsWith(QStringLiteral("- D")))
                channels << line.mid(2).section(u':', 0, 0);
        QCOMPARE(channels, (QStringList{"D0_Low", "D1_High", "D2_ZRatio", "D3_Clock", "D4_Low",
                                        "D5_Enable", "D6_Data", "D7_Ratio"}));
    }

    // A waveform "file" that is a FIFO (or a device such as /dev/stdout) is written into, not
    // replaced by a regular file of the same name.
    void waveformIntoAFifo() {
        const QString ini = file(QStringLiteral("fifo.ini"), SettingsFile{}.text());
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("wave.fifo")));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        // Held open for reading, so that the tool's open for writing does not wait.
        const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        const Result r = runTool(
            {QStringLiteral("--dry-run"), QStringLiteral("--vcd"), QFile::decodeName(fifo), ini},
            dir.path());
        QByteArray got(1 << 16, '\0');
        const ssize_t n = ::read(reader, got.data(), size_t(got.size()));
        ::close(reader);
        struct stat st {};
        QCOMPARE(::stat(fifo.constData(), &st), 0);
        QVERIFY2(S_ISFIFO(st.st_mode), "the FIFO was replaced");
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        QVERIFY(n > 0);
        got.resize(n);
        QVERIFY2(got.startsWith("$comment ") && got.endsWith("\n"), got.left(80).constData());
        QVERIFY(got.contains("$enddefinitions $end\n"));
    }

    void helpAndVersion() {
        const Result help = runTool({QStringLiteral("--help")}, dir.path());
        QCOMPARE(help.code, 0);
        QVERIFY(!help.out.isEmpty());
        QVERIFY(help.out.first().startsWith(QStringLiteral("usage: quorax-send ")));
        for (const char* word : {"--only", "--short", "--dry-run", "--words", "--vcd",
                                 "QUORAX_PORT_CAPTURE", "[Adapter]", "Exit status"})
            QVERIFY2(help.out.join(u'\n').contains(QLatin1String(word)), word);
        const Result version = runTool({QStringLiteral("--version")}, dir.path());
        QCOMPARE(version.code, 0);
        QCOMPARE(version.out, QStringList{QStringLiteral("quorax-send " QUORAX_VERSION)});
    }
};

QTEST_GUILESS_MAIN(TestSendTool)
#include "test_send_tool.moc"
