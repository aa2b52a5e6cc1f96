// SPDX-License-Identifier: GPL-3.0-or-later
// The panel core on the simulated chip: its board and lock line kept in the settings file,
// the chip's registers after the panel's transfers, the lock read after a transfer that
// changes N or R, the Lock request and the wait for lock.

#include "../common/test_files.h"

#include "chip/chip_model.h"
#include "panel/panel.h"
#include "settings/profile.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray kBoard = "[Adapter]\nKind=Simulator\n"
                          "[Simulator]\nData=D0\nClock=D1\nEnable=D2\nRatio=D3\nZRatio=D4\n"
                          "LockDetect=Ack\nType=QD5501\nReference=10 MHz\nVcoMin=500 MHz\n"
                          "VcoMax=2.5 GHz\nLockTime=5\n"
                          "[Lock]\nParallel=Ack\nActive=High\n";

// R 400: (64 x 1000 + 45) x 10 MHz / 400 = 1601.125 MHz, inside the VCO range.
QByteArray panelFile(const QString& d0to4 = QStringLiteral("D0=Data\nD1=Clock\nD2=Enable\n"
                                                           "D3=Ratio\nD4=ZRatio\n")) {
    return "[QUORAX]\nStatus=0x379d\nNCounter=1000\nACounter=45\nRCounter=400\n"
           "[Prescaler]\nType=QD5501\nRatio=64\n[Interface]\nPort=0x378\n" +
           d0to4.toLatin1() + "D5=Low\nD6=Low\nD7=Low\n";
}

} // namespace

class TestPanelChip : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() {
        qunsetenv("QUORAX_PORT_CAPTURE");
        QVERIFY(dir.isValid());
    }

    // The board, the lock line and the kind come back from the file, and a save writes the
    // file's own bytes again; a file without them saves without them.
    void settingsRoundTrip_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("simulated chip") << panelFile() + kBoard;
        QTest::newRow("no board, no lock line") << panelFile();
        QTest::newRow("planner limits")
            << panelFile() + "[Plan]\nReference=10 MHz\nVcoMin=1 GHz\nVcoMax=2 GHz\n"
                             "PrescalerMax=2.5 GHz\nCounterMax=40 MHz\n";
        QTest::newRow("lock line on FTDI") << panelFile() +
                                                  "[Adapter]\nKind=FTDI\nDevice=\nOffsets=,,,,,,,\n"
                                                  "Rate=10000\nMode=Async\n"
                                                  "[Lock]\nFTDI=D6\nActive=Low\n";
    }
    void settingsRoundTrip() {
        QFETCH(QByteArray, text);
        const QString path = dir.filePath(QStringLiteral("round.ini"));
        QVERIFY(writeFile(path, text));
        Panel p;
        p.apply(Profile::read(path));
        QString error;
        QVERIFY2(p.save(path, &error), qPrintable(error));
        QCOMPARE(readFile(path), text);
    }

    void readsTheBoard() {
        Panel p;
        p.apply(Profile::parse(panelFile(QStringLiteral("D0=Clock\nD1=Data\nD2=Enable\n"
                                                        "D3=Ratio\nD4=ZRatio\n")) +
                               kBoard));
        const AdapterConfig& a = p.state().adapter;
        QCOMPARE(a.kind, AdapterKind::Simulator);
        QCOMPARE(a.simulator.wiring, (chip::BoardWiring{0, 1, 2, 3, 4})); // the board's own
        QCOMPARE(a.simulator.lockTimeMs, 5.0);
        QCOMPARE(a.simulator.vcoMaxHz, 2.5e9);
        QCOMPARE(a.lock.parallelInput, 6);
        QVERIFY(p.hasLockLine());
        // Without a [Simulator] section the board starts wired as the Interface.
        Panel q;
        q.apply(Profile::parse(panelFile(QStringLiteral("D0=Clock\nD1=Data\nD2=Enable\n"
                                                        "D3=Ratio\nD4=ZRatio\n")) +
                               "[Adapter]\nKind=Simulator\n"));
        QCOMPARE(q.state().adapter.simulator.wiring, (chip::BoardWiring{1, 0, 2, 3, 4}));
        QVERIFY(!q.state().adapter.simulator.ratios.empty());
    }

    // Send All loads the chip; the line is read after the N and R transfers (the chip is still
    // settling then), and the wait sees it lock.
    void sendAllLocksTheChip() {
        Panel p;
        p.apply(Profile::parse(panelFile() + kBoard));
        QVERIFY(p.simulatedChip());
        unsigned changes = 0;
        p.addListener([&](unsigned what) { changes |= what; });
        QVERIFY(p.send({}, true).message().isEmpty());
        const chip::Registers& r = p.simulatedChip()->registers();
        QCOMPARE(r.n, 1000u);
        QCOMPARE(r.a, 45u);
        QCOMPARE(r.r, 400u);
        QCOMPARE(r.status, 0x379du);
        QVERIFY(changes & changed::kLock);
        QCOMPARE(p.lastLock().state, LockState::Unlocked);
        QCOMPARE(p.waitForLock(5000).state, LockState::Locked);
        QCOMPARE(p.request(PanelItem::Lock), std::optional<QByteArray>("1"));
        // A new N drops lock at once.
        QCOMPARE(p.poke(PanelItem::NCounter, "1001").kind, PokeResult::Ack);
        QCOMPARE(p.lastLock().state, LockState::Unlocked);
        QCOMPARE(p.request(PanelItem::Lock), std::optional<QByteArray>("0"));
        QCOMPARE(p.waitForLock(5000).state, LockState::Locked);
    }

    // The panel passes the line's level through as read: the board drives Ack high once the
    // chip has locked, whichever polarity the program reads it with.
    void lineLevelThroughThePanel_data() {
        QTest::addColumn<QByteArray>("active");
        QTest::addColumn<int>("state");
        QTest::newRow("active high") << QByteArray("High") << int(LockState::Locked);
        QTest::newRow("active low") << QByteArray("Low") << int(LockState::Unlocked);
    }
    void lineLevelThroughThePanel() {
        QFETCH(QByteArray, active);
        QFETCH(int, state);
        Panel p;
        QByteArray board = kBoard;
        board.replace("Active=High", "Active=" + active);
        p.apply(Profile::parse(panelFile() + board));
        QCOMPARE(p.lockState().high, std::optional<bool>(false)); // nothing loaded yet
        QVERIFY(p.send({}, true).message().isEmpty());
        QTRY_VERIFY(p.simulatedChip()->lockDetect());
        const LockReading r = p.lockState();
        QCOMPARE(r.high, std::optional<bool>(true));
        QCOMPARE(int(r.state), state);
        QCOMPARE(p.lastLock(), r);
        QVERIFY2(r.line.starts_with("Ack (status input, pin 10, active "), r.line.c_str());
    }

    // A board wired otherwise than the Interface: nothing loads, no lock in time.
    void wrongInterfaceNeverLocks() {
        Panel p;
        p.apply(Profile::parse(
            panelFile(QStringLiteral("D0=Clock\nD1=Data\nD2=Enable\nD3=Ratio\nD4=ZRatio\n")) +
            kBoard));
        p.send({}, true);
        QVERIFY(!p.simulatedChip()->registers().nLoaded);
        QVERIFY(!p.simulatedChip()->registers().rLoaded);
        const LockReading r = p.waitForLock(30);
        QCOMPARE(r.state, LockState::Unlocked);
        QCOMPARE(r.reason, std::string("the chip did not lock within 30 ms"));
    }

    // The planner knows the board's limits: a Frequency poke outside the VCO range is refused
    // with the reason, one inside is planned and sent, and the chip locks on it.
    void plannerKeepsToTheVcoRange() {
        Panel p;
        p.apply(Profile::parse(panelFile() + kBoard +
                               "[Plan]\nReference=10 MHz\nSpacing=25 kHz\nVcoMin=1 GHz\n"
                               "VcoMax=2 GHz\nCounterMax=40 MHz\n"));
        const PokeResult low = p.poke(PanelItem::Frequency, "915.2 MHz");
        QCOMPARE(low.kind, PokeResult::NotProcessed);
        QCOMPARE(low.message,
                 QStringLiteral("Frequency: 915.2 MHz cannot be reached: below the VCO "
                                "range (1 GHz to 2 GHz)."));
        QCOMPARE(p.poke(PanelItem::Frequency, "1.5 GHz").kind, PokeResult::Ack);
        p.send({false, true, false, false}); // the status, which the chip needs to lock
        QCOMPARE(p.simulatedChip()->registers().r, 400u);
        QCOMPARE(*p.simulatedChip()->vcoHz(), 1.5e9);
        QCOMPARE(p.waitForLock(5000).state, LockState::Locked);
        // A limit that is no frequency is named.
        Panel q;
        q.apply(Profile::parse(panelFile() + "[Plan]\nReference=10 MHz\nVcoMax=lots\n"));
        const PokeResult bad = q.poke(PanelItem::Frequency, "1.5 GHz");
        QCOMPARE(bad.kind, PokeResult::NotProcessed);
        QVERIFY2(bad.message.contains(QStringLiteral("[Plan] VcoMax = \"lots\" is no frequency")),
                 qPrintable(bad.message));
    }

    // A refused adapter with a lock line: the lock cannot be read, and the request says why
    // the adapter was refused rather than that it has no lock line.
    void refusedAdapterSaysWhy() {
        Panel p;
        p.apply(Profile::parse(panelFile() + "[Adapter]\nKind=FTDI\nDevice=\nOffsets=,,,,,,,\n"
                                             "Rate=10000\nMode=Async\n"
                                             "[Lock]\nFTDI=D1\nActive=High\n"));
        QVERIFY(p.hasLockLine());
        QString why;
        QCOMPARE(p.request(PanelItem::Lock, &why), std::optional<QByteArray>());
        QVERIFY2(why.startsWith(QStringLiteral("D1 carries Clock")), qPrintable(why));
        QCOMPARE(p.waitForLock(60'000).state, LockState::Unknown);
    }

    // No lock line: the request has no data and says why; the wait ends at once.
    void noLockLine() {
        Panel p;
        p.apply(Profile::parse(panelFile() + "[Adapter]\nKind=Simulator\n"));
        QVERIFY(!p.hasLockLine());
        QString why;
        QCOMPARE(p.request(PanelItem::Lock, &why), std::optional<QByteArray>());
        QVERIFY2(why.startsWith(QStringLiteral("no lock line is configured")), qPrintable(why));
        QCOMPARE(p.waitForLock(60'000).state, LockState::Unknown);
        QCOMPARE(p.poke(PanelItem::Lock, "1").kind, PokeResult::NotProcessed);
    }
};

QTEST_GUILESS_MAIN(TestPanelChip)
#include "test_panel_chip.moc"
