// SPDX-License-Identifier: GPL-3.0-or-later
// quorax-send --wait-lock run as a user runs it, on the simulated chip: locked in time, not
// locked (exit 3), and the uses of the option it refuses.

#include "../common/test_files.h"
#include "../common/tool_run.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the quorax-send program on settings files put together from text pieces and checks its exit
// code and output. The constants and panelFile() give the pieces, each test joins the ones its
// case needs, and send() writes them to a file and starts the program on it. The simulator's
// wiring stays fixed here, so a test makes the two sides disagree by changing the Interface lines
// alone.
const QByteArray kBoard = "[Adapter]\nKind=Simulator\n"
                          "[Simulator]\nData=D0\nClock=D1\nEnable=D2\nRatio=D3\nZRatio=D4\n"
                          "LockDetect=Ack\nType=QD5501\nReference=10 MHz\nVcoMin=500 MHz\n"
                          "VcoMax=2.5 GHz\nLockTime=5\n";
// Kept apart from kBoard so that a case can leave the lock line out.
const QByteArray kLock = "[Lock]\nParallel=Ack\nActive=High\n";

// The default lines match kBoard's wiring. With it the counters give (64 x 1000 + 45) x 10 MHz /
// 400 = 1601.125 MHz, inside the board's 500 MHz to 2.5 GHz, so the chip can lock. A replacement
// must give all of D0 to D2, each line ending in a newline.
QByteArray panelFile(const QByteArray& d0to2 = "D0=Data\nD1=Clock\nD2=Enable\n") {
    return "[QUORAX]\nStatus=0x379d\nNCounter=1000\nACounter=45\nRCounter=400\n"
           "[Prescaler]\nType=QD5501\nRatio=64\n[Interface]\nPort=0x378\n" +
           d0to2 + "D3=Ratio\nD4=ZRatio\nD5=Low\nD6=Low\nD7=Low\n";
}

} // namespace

class TestSendWaitLock : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // The static counter gives each call a file of its own in the shared directory. The capture
    // variable is removed so that one set in the caller's environment does not reach the program.
    ToolRun send(const QStringList& args, const QByteArray& settings) {
        static int serial = 0;
        const QString path = dir.filePath(QStringLiteral("wait%1.ini").arg(++serial));
        writeFile(path, settings);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QUORAX_PORT_CAPTURE"));
        return runTool(qEnvironmentVariable("QUORAX_BINARY_DIR") + QStringLiteral("/quorax-send"),
                       QStringList(args) << path, {}, env, 30000);
    }

private slots:
    void locksInTime() {
        const ToolRun r = send({QStringLiteral("--wait-lock"), QStringLiteral("5000")},
                               panelFile() + kBoard + kLock);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.endsWith(QStringLiteral("locked\n")), qPrintable(r.out));
    }

    // The board is wired otherwise than the Interface: the chip never locks.
    void notLockedExitsThree() {
        // D0 and D1 are swapped against kBoard. The limit is short because this case has to wait
        // it out.
        const ToolRun r = send({QStringLiteral("--wait-lock=50")},
                               panelFile("D0=Clock\nD1=Data\nD2=Enable\n") + kBoard + kLock);
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(r.err, QStringLiteral("quorax-send: the chip did not lock within 50 ms\n"));
    }

    void refusedUses_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("error");
        // The simulator's own LockDetect=Ack is not enough: without kLock the option is refused.
        QTest::newRow("no lock line")
            << QStringList{QStringLiteral("--wait-lock"), "100"} << panelFile() + kBoard
            << "--wait-lock: the settings file gives no lock line "
               "([Lock]), so no lock can be seen";
        QTest::newRow("dry run") << QStringList{QStringLiteral("--dry-run"),
                                                QStringLiteral("--wait-lock=100")}
                                 << panelFile() + kBoard + kLock
                                 << "--wait-lock and --dry-run: nothing reaches the chip";
        QTest::newRow("no number")
            << QStringList{QStringLiteral("--wait-lock"), "soon"} << panelFile() + kBoard + kLock
            << "--wait-lock: \"soon\" is no time in milliseconds (0 to "
               "600000)";
    }
    void refusedUses() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, settings);
        QFETCH(QString, error);
        const ToolRun r = send(args, settings);
        QCOMPARE(r.exitCode, 2);
        // Only the start is compared, so the program may print more after the message.
        QVERIFY2(r.err.startsWith(QStringLiteral("quorax-send: ") + error), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(TestSendWaitLock)
#include "test_send_wait_lock.moc"
