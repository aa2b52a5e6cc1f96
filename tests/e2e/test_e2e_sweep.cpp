// SPDX-License-Identifier: GPL-3.0-or-later
// A 100-step sweep from the real window under Xvfb (Tools -> Sweep ..., typed in as a user
// would) and from quorax-send, each read back from the capture port step by step and compared
// with the planner's counters; the window answers a remote request while its sweep runs.

#include "x_session.h"

#include "../common/serial_frame.h"
#include "../common/test_files.h"
#include "../common/tool_run.h"

#include "plan/frequency_text.h"
#include "plan/planner.h"

#include <QTest>

using namespace serial_frame;

namespace {

constexpr int kSteps = 100;
const QByteArray kPlan = "[Plan]\nReference=10 MHz\nSpacing=25 kHz\n";

// What the planner makes of step i of 900 MHz + i x 25 kHz with the file's plan (dual mode,
// QD5501 at 64/65).
plan::Plan stepPlan(int i) {
    plan::PlanRequest q;
    q.reference = *plan::parseFrequency("10MHz");
    q.spacing = *plan::parseFrequency("25kHz");
    q.ratio = 64;
    q.target = *plan::parseFrequency("900MHz") + i * *plan::parseFrequency("25kHz");
    return plan::makePlan(q);
}

// The capture lines a sweep of kSteps from 900 MHz must have made: N of each step, R after
// the first; empty when they match, else the first difference.
QString sweepMismatch(const QStringList& lines) {
    if (lines.size() != kSteps + 1)
        return QStringLiteral("%1 transfers, not %2").arg(lines.size()).arg(kSteps + 1);
    int line = 0;
    for (int i = 0; i < kSteps; ++i) {
        const plan::Plan p = stepPlan(i);
        if (!p.reachable)
            return QStringLiteral("step %1 unreachable").arg(i);
        QStringList want{bin(*p.a, 7) + bin(*p.n, 14) + QStringLiteral("10")};
        if (i == 0)
            want << bin(*p.r, 16) + QStringLiteral("11");
        for (const QString& w : want) {
            const QString got = decodeBits(captureBytes(lines[line]));
            if (got != w)
                return QStringLiteral("step %1, transfer %2: %3, not %4")
                    .arg(i + 1)
                    .arg(line + 1)
                    .arg(got, w);
            ++line;
        }
    }
    return {};
}

} // namespace

class TestE2eSweep : public QObject {
    Q_OBJECT
private slots:
    void fromTheWindow() {
        XSession x;
        QVERIFY(x.dir.isValid());
        if (!x.startX())
            QSKIP("Xvfb cannot run here");
        const QString path = x.dir.filePath(QStringLiteral("sweep.ini"));
        QVERIFY(writeFile(path, SettingsFile().text() + kPlan));
        QVERIFY(x.startProgram({path}));

        x.xdotool({QStringLiteral("windowfocus"), x.windowId});
        x.key(QStringLiteral("alt+t"));
        QThread::msleep(200);
        x.key(QStringLiteral("s")); // "&Sweep ..."
        const QString dialog = x.waitForWindow(QStringLiteral("Sweep"));
        QVERIFY(!dialog.isEmpty());
        QVERIFY(x.waitForFocus(dialog));
        // Start, Stop, Step and Dwell in tab order; a field entered by Tab is selected whole.
        x.type(QStringLiteral("900 MHz\t902.475 MHz\t25 kHz\t20 ms"));
        x.key(QStringLiteral("alt+r")); // "&Run"

        // Two seconds of sweep; meanwhile the window serves a remote request.
        QVERIFY(x.captureLines(10).size() >= 10);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), x.runtimeDir);
        const ToolRun r =
            runTool(XSession::binary(QStringLiteral("quorax-dde")), {}, "request Frequency\n", env);
        QVERIFY2(r.out.startsWith(QStringLiteral("DATA ")), qPrintable(r.out + r.err));
        const int during = int(x.captureLines(1).size());
        QVERIFY2(during < kSteps + 1, "the run was over before the request was answered");

        const QStringList lines = x.captureLines(kSteps + 1, 20000);
        const QString wrong = sweepMismatch(lines);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void fromQuoraxSend() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("sweep.ini"));
        QVERIFY(writeFile(path, SettingsFile().text() + kPlan));
        const QString capture = dir.filePath(QStringLiteral("capture.txt"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORAX_PORT_CAPTURE"), capture);
        const ToolRun r = runTool(XSession::binary(QStringLiteral("quorax-send")),
                                  {QStringLiteral("--sweep"), QStringLiteral("900MHz"),
                                   QStringLiteral("902.475MHz"), QStringLiteral("25kHz"),
                                   QStringLiteral("--dwell"), QStringLiteral("10ms"), path},
                                  {}, env, 30000);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.count(QLatin1Char('\n')), kSteps);
        const QStringList lines =
            QString::fromLatin1(readFile(capture)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QString wrong = sweepMismatch(lines);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
};

QTEST_MAIN(TestE2eSweep)
#include "test_e2e_sweep.moc"
