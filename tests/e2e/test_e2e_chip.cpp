// SPDX-License-Identifier: GPL-3.0-or-later
// The real program under Xvfb on the simulated chip, driven through build/quorax-dde as a
// script would: a target outside the VCO range refused, a plan applied and sent, and
// REQUEST Lock answering 1 once the chip has locked.

#include "x_session.h"

#include "../common/serial_frame.h"
#include "../common/test_files.h"
#include "../common/tool_run.h"

#include <QTest>

#include <memory>

namespace {

// In milliseconds. It bounds each run of the tool and, separately, the whole wait for lock.
constexpr int kWaitMs = 20000;

// The simulator reads the same lines the interface drives: D0 data, D1 clock, D2 enable, D3 and D4
// the ratio lines, with lock on Ack at both ends. Change one side only together with the other.
// The plan's VCO range, 1 to 2 GHz, is narrower than the simulated chip's.
const QByteArray kSettings =
    "[QUORAX]\nStatus=0x379d\nNCounter=1000\nACounter=45\nRCounter=400\n"
    "[Prescaler]\nType=QD5501\nRatio=64\n[Interface]\nPort=0x378\n"
    "D0=Data\nD1=Clock\nD2=Enable\nD3=Ratio\nD4=ZRatio\nD5=Low\nD6=Low\nD7=Low\n"
    "[Adapter]\nKind=Simulator\n"
    "[Simulator]\nData=D0\nClock=D1\nEnable=D2\nRatio=D3\nZRatio=D4\nLockDetect=Ack\n"
    "Type=QD5501\nReference=10 MHz\nVcoMin=500 MHz\nVcoMax=2.5 GHz\nLockTime=5\n"
    "[Lock]\nParallel=Ack\nActive=High\n"
    "[Plan]\nReference=10 MHz\nSpacing=25 kHz\nVcoMin=1 GHz\nVcoMax=2 GHz\n";

} // namespace

class TestE2eChip : public QObject {
    Q_OBJECT

    std::unique_ptr<XSession> x;

    // Needs the session from initTestCase, whose runtime directory lets the tool find this
    // program's socket. The output is trimmed so that answers compare without their line end.
    ToolRun tool(const QStringList& args) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), x->runtimeDir);
        ToolRun r = runTool(XSession::binary(QStringLiteral("quorax-dde")), args, {}, env, kWaitMs);
        r.out = r.out.trimmed();
        return r;
    }

private slots:
    void initTestCase() {
        x = std::make_unique<XSession>();
        // A skip here skips the test functions too, so they can count on a started session.
        if (!x->startX())
            QSKIP("Xvfb cannot run here");
        const QString path = x->dir.filePath(QStringLiteral("chip.ini"));
        QVERIFY(writeFile(path, kSettings));
        QVERIFY(x->startProgram({path}));
    }

    void planSentAndLocked() {
        // Nothing loaded yet: the chip cannot have locked.
        QCOMPARE(tool({QStringLiteral("request"), QStringLiteral("Lock")}).out,
                 QStringLiteral("DATA 1 0"));
        // 915.2 MHz is 36608 steps of 25 kHz, so it lies on the raster and only the range rules it
        // out.
        const ToolRun low =
            tool({QStringLiteral("poke"), QStringLiteral("Frequency"), QStringLiteral("915.2M")});
        QCOMPARE(low.out, QStringLiteral("NOTPROCESSED Frequency: 915.2 MHz cannot be reached: "
                                         "below the VCO range (1 GHz to 2 GHz)."));
        QCOMPARE(
            tool({QStringLiteral("poke"), QStringLiteral("StatusLong"), QStringLiteral("0x379d")})
                .out,
            QStringLiteral("ACK"));
        QCOMPARE(
            tool({QStringLiteral("poke"), QStringLiteral("Frequency"), QStringLiteral("1.5G")}).out,
            QStringLiteral("ACK"));
        // The simulated chip copies its transfers into the capture file: status, N, R.
        const QStringList lines = x->captureLines(3);
        // Exactly three: the refused poke left no transfer behind.
        QCOMPARE(lines.size(), 3);
        // R is 10 MHz / 25 kHz = 400, in 16 bits, followed by the select bits 11.
        QCOMPARE(serial_frame::decodeBits(serial_frame::captureBytes(lines[2])),
                 serial_frame::bin(400, 16) + QStringLiteral("11"));
        // Declared outside the lambda so that a timeout reports the last answer.
        QString answer;
        QVERIFY2(waitFor(
                     [&] {
                         answer = tool({QStringLiteral("request"), QStringLiteral("Lock")}).out;
                         return answer == QLatin1String("DATA 1 1");
                     },
                     kWaitMs),
                 qPrintable(answer));
        QCOMPARE(x->program.state(), QProcess::Running);
    }
};

// The test itself opens no window, so it needs no display of its own.
QTEST_GUILESS_MAIN(TestE2eChip)
#include "test_e2e_chip.moc"
