// SPDX-License-Identifier: GPL-3.0-or-later
// The chip model fed with the port's samples. Its rules with a clock the test moves; then the
// words of every source (the panel's Send All, the pokes, the planner, quorax-send) on random
// wirings, read by the model and by sigrok's SPI decoder from the same waveform file.

#include "../common/recording_port.h"
#include "../common/serial_frame.h"
#include "../common/test_files.h"
#include "../common/tool_run.h"

#include "chip/chip_model.h"
#include "device/register_words.h"
#include "device/vcd_writer.h"
#include "device/waveform.h"
#include "panel/panel.h"
#include "plan/frequency_text.h"
#include "plan/planner.h"
#include "settings/profile.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <random>

using namespace chip;

namespace {

// A clock the test sets.
struct FakeClock {
    std::shared_ptr<int64_t> us = std::make_shared<int64_t>(0);
    ChipModel::Clock clock() const {
        return [t = us] { return *t; };
    }
};

// D0 Data, D1 Clock, D2 Enable, D3 Ratio, D4 ZRatio; the board wired the same.
Tport usualPort() {
    Tport p;
    p.portAddress = 0x378;
    const uint16_t roles[kLineCount] = {Data, Clock, Enable, Ratio, ZRatio, Low, Low, Low};
    std::copy(std::begin(roles), std::end(roles), p.lineRole);
    return p;
}

const std::vector<RatioEntry> kQd5501 = {{3, 32}, {0, 64}, {2, 128}};

ChipConfig usualBoard() {
    ChipConfig c;
    c.wiring = {0, 1, 2, 3, 4};
    c.ratios = kQd5501;
    c.referenceHz = 10e6;
    c.vcoMinHz = 500e6;
    c.vcoMaxHz = 2500e6;
    c.lockTimeUs = 1000;
    return c;
}

// Builds each word as the port would carry it and feeds it to the chip.
struct Bench {
    Tport port = usualPort();
    uint32_t prescalerBits = 0; // ratio 64
    Waveform w;
    FakeClock time;
    ChipModel chip;

    explicit Bench(ChipConfig c = usualBoard()) : chip(std::move(c), time.clock()) {}
    void send(const RegisterWord& word) {
        const int n = w.Build(word.value, word.bits, port, prescalerBits);
        chip.feed(w.samples(), n);
    }
    // Status active and dual, N, A, R: (64 x 1000 + 45) x 10 MHz / 400 = 1601.125 MHz.
    void loadAll(uint32_t status = 0x379d, uint32_t n = 1000, uint32_t a = 45, uint32_t r = 400) {
        send(prescalerWord());
        send(statusWord(status, true));
        send(nWord(n, a, true));
        send(rWord(r));
    }
    void after(int64_t us) { *time.us += us; }
};

QString bits(const Load& l) {
    return serial_frame::bin(l.bits, l.length).right(l.length);
}

QString sigrokCli() {
    return QStandardPaths::findExecutable(QStringLiteral("sigrok-cli"));
}

} // namespace

class TestChipModel : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // Each register from its word; f_vco from P, N, A and R.
    void loadsEveryRegister() {
        Bench b;
        b.loadAll();
        const Registers& r = b.chip.registers();
        QVERIFY(r.statusLoaded && r.nLoaded && r.rLoaded);
        QCOMPARE(r.status, 0x379du);
        QCOMPARE(r.n, 1000u);
        QCOMPARE(r.a, 45u);
        QCOMPARE(r.r, 400u);
        QCOMPARE(b.chip.prescalerRatio(), std::optional<int>(64));
        QVERIFY(b.chip.dualMode());
        QCOMPARE(*b.chip.vcoHz(), (64.0 * 1000 + 45) * 10e6 / 400);
        // The prescaler's frame carries no bits: three loads, each into its register.
        QCOMPARE(b.chip.loads().size(), size_t(3));
        QCOMPARE(b.chip.loads()[1].target, std::optional<Target>(Target::N));
        // A short status replaces bits 3..0 only; single mode drops A from f_vco.
        b.send(statusWord(0x3780, false));
        QCOMPARE(b.chip.registers().status, 0x3790u);
        b.send(statusWord(0x378d, true));
        QVERIFY(!b.chip.dualMode());
        QCOMPARE(*b.chip.vcoHz(), 64.0 * 1000 * 10e6 / 400);
        // A 16-bit N load leaves A as it was.
        b.send(nWord(1200, 0, false));
        QCOMPARE(b.chip.registers().n, 1200u);
        QCOMPARE(b.chip.registers().a, 45u);
        // The ratio lines pick P from the type's table.
        b.prescalerBits = 2;
        b.send(prescalerWord());
        QCOMPARE(b.chip.prescalerRatio(), std::optional<int>(128));
        b.prescalerBits = 1;
        b.send(prescalerWord());
        QCOMPARE(b.chip.prescalerRatio(), std::optional<int>());
    }

    // Lock detect: active a lock time after the last load that changed N or R, dropped at once
    // by such a load, untouched by a load that changes neither.
    void lockFollowsTheLockTime() {
        Bench b;
        b.loadAll();
        QCOMPARE(b.chip.lockState(), chip::LockState::Settling);
        QVERIFY(!b.chip.lockDetect());
        b.after(999);
        QVERIFY(!b.chip.lockDetect());
        b.after(1);
        QVERIFY(b.chip.lockDetect());
        b.send(statusWord(0x379d, true)); // status again: no change of N or R
        b.send(rWord(400));               // the same R: no change
        QVERIFY(b.chip.lockDetect());
        b.send(nWord(1001, 45, true));
        QCOMPARE(b.chip.lockState(), chip::LockState::Settling);
        QCOMPARE(b.chip.lockAtUs(), std::optional<int64_t>(*b.time.us + 1000));
        b.after(500);
        b.send(rWord(401));
        b.after(999);
        QVERIFY(!b.chip.lockDetect());
        b.after(1);
        QVERIFY(b.chip.lockDetect());
        // Power-up forgets everything.
        b.chip.powerUp();
        QVERIFY(!b.chip.registers().nLoaded);
        QCOMPARE(b.chip.lockState(), chip::LockState::Unlocked);
    }

    void lockConditions_data() {
        QTest::addColumn<uint32_t>("status");
        QTest::addColumn<uint32_t>("n");
        QTest::addColumn<uint32_t>("a");
        QTest::addColumn<uint32_t>("r");
        QTest::addColumn<uint32_t>("ratioBits");
        QTest::addColumn<QString>("why");
        QTest::newRow("locks") << 0x379du << 1000u << 45u << 400u << 0u << QString();
        QTest::newRow("pre-amps on locks") << 0x369du << 1000u << 45u << 400u << 0u << QString();
        QTest::newRow("standby") << 0x349du << 1000u << 45u << 400u << 0u
                                 << QStringLiteral("the status word sets standby");
        QTest::newRow("standby 2") << 0x359du << 1000u << 45u << 400u << 0u
                                   << QStringLiteral("the status word sets standby");
        QTest::newRow("A above N")
            << 0x379du << 40u << 45u << 4u << 0u << QStringLiteral("A (45) is above N (40)");
        QTest::newRow("R 0") << 0x379du << 1000u << 45u << 0u << 0u << QStringLiteral("R is 0");
        QTest::newRow("below the range")
            << 0x379du << 1000u << 45u << 4000u << 0u
            << QStringLiteral("f_vco 160.112500 MHz is outside the VCO range 500.000000 MHz to "
                              "2500.000000 MHz");
        QTest::newRow("above the range")
            << 0x379du << 1000u << 45u << 40u << 0u
            << QStringLiteral("f_vco 16011.250000 MHz is outside the VCO range 500.000000 MHz to "
                              "2500.000000 MHz");
        QTest::newRow("no ratio for the code")
            << 0x379du << 1000u << 45u << 400u << 1u
            << QStringLiteral("the ratio lines' code 1 selects no ratio of the prescaler");
    }
    void lockConditions() {
        QFETCH(uint32_t, status);
        QFETCH(uint32_t, n);
        QFETCH(uint32_t, a);
        QFETCH(uint32_t, r);
        QFETCH(uint32_t, ratioBits);
        QFETCH(QString, why);
        Bench b;
        b.prescalerBits = ratioBits;
        b.loadAll(status, n, a, r);
        b.after(10'000);
        QCOMPARE(QString::fromStdString(b.chip.whyUnlocked()), why);
        QCOMPARE(b.chip.lockDetect(), why.isEmpty());
    }

    // Until every register has been loaded since power-up there is no lock.
    void unloadedRegistersKeepItUnlocked() {
        Bench b;
        b.send(statusWord(0x379d, true));
        b.send(nWord(1000, 45, true));
        b.after(10'000);
        QCOMPARE(QString::fromStdString(b.chip.whyUnlocked()),
                 QStringLiteral("the R counter has not been loaded since power-up"));
        Bench c;
        c.send(statusWord(0x379d, false)); // a short status is not the whole status word
        c.send(nWord(1000, 45, true));
        c.send(rWord(400));
        c.after(10'000);
        QCOMPARE(QString::fromStdString(c.chip.whyUnlocked()),
                 QStringLiteral("the long status word has not been loaded since power-up"));
    }

    // A board wired otherwise than the Interface says loads nothing and never locks.
    void wrongWiringLoadsNothing_data() {
        QTest::addColumn<int>("data");
        QTest::addColumn<int>("clock");
        QTest::addColumn<int>("enable");
        QTest::newRow("data and clock swapped") << 1 << 0 << 2;
        QTest::newRow("clock and enable swapped") << 0 << 2 << 1;
        QTest::newRow("enable on a Low line") << 0 << 1 << 5;
        QTest::newRow("enable not connected") << 0 << 1 << kNoLine;
        QTest::newRow("clock not connected") << 0 << kNoLine << 2;
    }
    void wrongWiringLoadsNothing() {
        QFETCH(int, data);
        QFETCH(int, clock);
        QFETCH(int, enable);
        ChipConfig c = usualBoard();
        c.wiring.data = data;
        c.wiring.clock = clock;
        c.wiring.enable = enable;
        Bench b(c);
        for (int i = 0; i < 3; ++i)
            b.loadAll(0x379d, 1000 + i, 45, 400);
        b.after(10'000);
        const Registers& r = b.chip.registers();
        QVERIFY(!r.statusLoaded);
        QVERIFY(!r.nLoaded);
        QVERIFY(!r.rLoaded);
        QVERIFY(!b.chip.lockDetect());
        for (const Load& l : b.chip.loads())
            QVERIFY2(!l.target || *l.target == Target::ShortStatus, qPrintable(bits(l)));
    }

    // The words of every source on 25 random wirings. For each wiring one waveform file holds
    // the panel's Send All, a poke of each item, a plan applied and sent, and what quorax-send
    // wrote; sigrok's SPI decoder and the model must find the same bits in it, the model put
    // every word into the register its select bits name, and lock when the board matches.
    void everySourceDecodesAsSigrokDoes() {
        const QString sigrok = sigrokCli();
        QVERIFY2(!sigrok.isEmpty(), "sigrok-cli is missing: scripts/setup.sh installs it");
        QVERIFY(dir.isValid());
        std::mt19937 random(47);
        const char* const names[] = {"Data", "Clock", "Enable", "Ratio", "ZRatio"};
        const int ratios[] = {32, 64, 128};
        for (int wiring = 0; wiring < 25; ++wiring) {
            int lines[kLineCount] = {0, 1, 2, 3, 4, 5, 6, 7};
            std::shuffle(std::begin(lines), std::end(lines), random);
            QString roles[kLineCount];
            for (int i = 0; i < 5; ++i)
                roles[lines[i]] = QString::fromLatin1(names[i]);
            for (int i = 5; i < kLineCount; ++i)
                roles[lines[i]] = random() % 2 ? QStringLiteral("High") : QStringLiteral("Low");
            const int ratio = ratios[random() % 3];
            const uint32_t fileN = 1000 + random() % 9000, fileA = random() % 64,
                           fileR = 1 + random() % 2000;
            QString ini = QStringLiteral("[QUORAX]\nStatus=0x379d\nNCounter=%1\nACounter=%2\n"
                                         "RCounter=%3\n[Prescaler]\nType=QD5501\nRatio=%4\n"
                                         "[Interface]\nPort=0x378\n")
                              .arg(fileN)
                              .arg(fileA)
                              .arg(fileR)
                              .arg(ratio);
            for (int i = 0; i < kLineCount; ++i)
                ini += QStringLiteral("D%1=%2\n").arg(i).arg(roles[i]);
            const QString iniPath = dir.filePath(QStringLiteral("wiring%1.ini").arg(wiring));
            QVERIFY(writeFile(iniPath, ini.toLatin1()));

            // The panel core, its pokes and the planner.
            auto log = std::make_shared<RecordingPort::Log>();
            Panel panel(std::make_unique<RecordingPort>(log));
            panel.apply(Profile::parse(ini.toLatin1()));
            panel.send({}, true);
            QVERIFY(panel.poke(PanelItem::StatusLong, "0x3b9d").kind == PokeResult::Ack);
            QVERIFY(panel.poke(PanelItem::StatusShort, "0x5").kind == PokeResult::Ack);
            QVERIFY(
                panel.poke(PanelItem::NCounter, QByteArray::number(int(random() % 16384))).kind ==
                PokeResult::Ack);
            QVERIFY(
                panel.poke(PanelItem::RCounter, QByteArray::number(int(random() % 65536))).kind ==
                PokeResult::Ack);
            QVERIFY(panel.poke(PanelItem::Prescaler, QByteArray::number(ratio)).kind ==
                    PokeResult::Ack);
            plan::PlanRequest q;
            q.reference = 10 * plan::kMicroHzPerHz * 1'000'000;
            q.spacing = 25'000 * plan::kMicroHzPerHz;
            q.target = (800'000'000LL + 25'000LL * (random() % 20'000)) * plan::kMicroHzPerHz;
            const plan::Plan p = plan::makePlan(q);
            QVERIFY(p.reachable);
            panel.applyPlan(p, QStringLiteral("10 MHz"), QStringLiteral("25 kHz"));
            panel.send({false, false, true, true});
            QVERIFY(panel.poke(PanelItem::Frequency, "901.2 MHz").kind == PokeResult::Ack);

            // quorax-send on the same file.
            const QString capture = dir.filePath(QStringLiteral("capture%1.txt").arg(wiring));
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QUORAX_PORT_CAPTURE"), capture);
            const ToolRun run =
                runTool(qEnvironmentVariable("QUORAX_BINARY_DIR") + QStringLiteral("/quorax-send"),
                        {iniPath}, {}, env, 30000);
            QCOMPARE(run.err, QString());
            QCOMPARE(run.exitCode, 0);
            const QStringList captured =
                QString::fromLatin1(readFile(capture)).split(u'\n', Qt::SkipEmptyParts);
            QCOMPARE(captured.size(), 4);
            for (const QString& line : captured)
                log->append({0x378, serial_frame::captureBytes(line)});

            // One file for sigrok, the same samples for the model.
            std::vector<std::vector<uint16_t>> samples;
            for (const RecordingPort::Transfer& t : *log) {
                std::vector<uint16_t> s;
                for (char c : t.bytes)
                    s.push_back(static_cast<unsigned char>(c));
                samples.push_back(std::move(s));
            }
            std::vector<VcdTransfer> transfers;
            for (const auto& s : samples)
                transfers.push_back({s.data(), int(s.size())});
            const Tport& port = panel.device().port;
            const QString vcd = dir.filePath(QStringLiteral("wiring%1.vcd").arg(wiring));
            QVERIFY(writeFile(vcd, QByteArray::fromStdString(vcdDocument(
                                       transfers.data(), int(transfers.size()), port.lineRole))));

            ChipConfig board;
            board.wiring = {lines[0], lines[1], lines[2], lines[3], lines[4]};
            board.ratios = kQd5501;
            board.vcoMinHz = 1;
            board.vcoMaxHz = 1e12;
            FakeClock time;
            ChipModel model(board, time.clock());
            for (const auto& s : samples)
                model.feed(s.data(), int(s.size()));

            const QString spi =
                QStringLiteral("spi:clk=%1:mosi=%2:cs=%3:cs_polarity=active-low:cpol=0:cpha=0:"
                               "bitorder=msb-first:wordsize=1")
                    .arg(QString::fromStdString(vcdLineName(lines[1], Clock)),
                         QString::fromStdString(vcdLineName(lines[0], Data)),
                         QString::fromStdString(vcdLineName(lines[2], Enable)));
            const ToolRun decoded =
                runTool(sigrok,
                        {QStringLiteral("-i"), vcd, QStringLiteral("-P"), spi, QStringLiteral("-A"),
                         QStringLiteral("spi=mosi-transfer")},
                        {}, QProcessEnvironment::systemEnvironment(), 60000);
            QCOMPARE(decoded.exitCode, 0);
            QStringList sigrokWords;
            for (const QString& line : decoded.out.split(u'\n', Qt::SkipEmptyParts)) {
                QVERIFY2(line.startsWith(QStringLiteral("spi-1: ")), qPrintable(line));
                QString word;
                for (const QString& bit : line.mid(7).split(u' ', Qt::SkipEmptyParts))
                    word += bit.back();
                sigrokWords << word;
            }
            QStringList modelWords;
            for (const Load& l : model.loads()) {
                QVERIFY2(l.target, qPrintable(bits(l)));
                modelWords << bits(l);
            }
            // Send All 3, five pokes (the prescaler's carries no bits) 4, the plan 2, the
            // Frequency poke 2, quorax-send 3.
            QCOMPARE(modelWords.size(), 14);
            QCOMPARE(modelWords, sigrokWords);

            // quorax-send sent the file's words last.
            const Registers& r = model.registers();
            QCOMPARE(r.status, 0x379du);
            QCOMPARE(r.n, fileN);
            QCOMPARE(r.a, fileA);
            QCOMPARE(r.r, fileR);
            QCOMPARE(model.prescalerRatio(), std::optional<int>(ratio));
            *time.us += board.lockTimeUs;
            QVERIFY2(model.lockDetect(), model.whyUnlocked().c_str());
        }
    }
};

QTEST_GUILESS_MAIN(TestChipModel)
#include "test_chip_model.moc"
