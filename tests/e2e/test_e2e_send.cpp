// SPDX-License-Identifier: GPL-3.0-or-later
// The real program under Xvfb: the user ticks boxes and presses "&Send" / "Send &All", and the
// capture port's lines are read back by a frame decoder and compared with the register layouts
// written out from the settings file's values.

#include "x_session.h"

#include "../common/serial_frame.h"
#include "../common/test_files.h"
#include "../common/tool_run.h"

#include <QTest>

#include <memory>

namespace {

using namespace serial_frame;

// Values of the settings file: D3 Ratio, D4 ZRatio, the rest Low. Ratio 128 of the QD5501 has
// line bits 0x2: Ratio low, ZRatio (D4) high.
constexpr unsigned kStatus = kDualStatus;
constexpr unsigned kN = 1000;
constexpr unsigned kA = 45;
constexpr unsigned kR = 2500;
constexpr int kStaticLevels = 0x10;

QByteArray settings() {
    SettingsFile s;
    s.ratio = 128;
    s.d3to7 = {QStringLiteral("Ratio"), QStringLiteral("ZRatio")};
    return s.text();
}

// Panel places of the controls, and the point inside them that is clicked.
const QPoint kStatusBox(20, 240);
const QPoint kPrescalerBox(20, 265);
const QPoint kNCounterBox(90, 240);
const QPoint kRCounterBox(90, 265);
const QPoint kCheckBoxMiddle(32, 10);
const QPoint kSendButton(165, 240);
const QPoint kSendAllButton(165, 265);
const QPoint kButtonMiddle(37, 10);
const QPoint kNField(310 + 25, 65 + 7);

const QString kStatusBits = bin(kStatus, 14) + QStringLiteral("01");
const QString kRBits = bin(kR, 16) + QStringLiteral("11");

// One capture line read back as the chip sees it, so a line that decodes cleanly is fixed byte
// for byte by its bits and the levels of D3..D7. Anything else comes back as "error: ..." and
// fails the comparison.
QString decodeLine(const QString& line) {
    const Frame f = decodeCaptureLine(line);
    if (f.error.isEmpty() && f.statics != kStaticLevels)
        return QStringLiteral("error: D3..D7 at %1 in %2").arg(f.statics, 2, 16).arg(line);
    return bitsOrError(f);
}

QStringList decodeLines(const QStringList& lines) {
    QStringList out;
    for (const QString& l : lines)
        out << decodeLine(l);
    return out;
}

} // namespace

class TestE2eSend : public QObject {
    Q_OBJECT

    std::unique_ptr<XSession> x;

    void clickAt(QPoint place, QPoint inside) {
        x->click(place.x() + inside.x(), place.y() + inside.y());
    }
    void tick(QPoint box) { clickAt(box, kCheckBoxMiddle); }
    void press(QPoint button) { clickAt(button, kButtonMiddle); }

private slots:
    void init() {
        x = std::make_unique<XSession>();
        QVERIFY(x->dir.isValid());
        if (!x->startX())
            QSKIP("Xvfb cannot run here");
        const QString path = x->dir.filePath(QStringLiteral("bench.ini"));
        QVERIFY(writeFile(path, settings()));
        QVERIFY(x->startProgram({path}));
    }

    void cleanup() { x.reset(); }

    // "&Send" with nothing ticked sends nothing: the four lines of the Send All pressed after
    // it are the only ones, in the order prescaler, status, N with A, R.
    void sendAllSendsEveryRegister() {
        press(kSendButton);
        press(kSendAllButton);
        const QStringList lines = x->captureLines(4);
        QCOMPARE(decodeLines(lines),
                 (QStringList{QString(), kStatusBits,
                              bin(kA, 7) + bin(kN, 14) + QStringLiteral("10"), kRBits}));
    }

    // Only the ticked registers go out, in their fixed order; a second click unticks a box.
    void sendFollowsTheCheckBoxes() {
        tick(kRCounterBox);
        tick(kStatusBox);
        press(kSendButton);
        QCOMPARE(decodeLines(x->captureLines(2)), (QStringList{kStatusBits, kRBits}));

        tick(kStatusBox);
        tick(kPrescalerBox);
        press(kSendButton);
        QCOMPARE(decodeLines(x->captureLines(4)),
                 (QStringList{kStatusBits, kRBits, QString(), kRBits}));
    }

    // A value typed into the N field (in hexadecimal) is what the chip receives.
    void typedNCounterArrives() {
        x->click(kNField.x(), kNField.y());
        x->key(QStringLiteral("ctrl+a"));
        x->type(QStringLiteral("0x2A"));
        tick(kNCounterBox);
        press(kSendButton);
        QCOMPARE(decodeLines(x->captureLines(1)),
                 QStringList{bin(kA, 7) + bin(0x2a, 14) + QStringLiteral("10")});
    }

    // One code path under three entrances: for the same settings file, the window's "Send All",
    // one poke per register and quorax-send put the very same lines on the capture port.
    void windowPokesAndToolAgree() {
        press(kSendAllButton);
        const QStringList window = x->captureLines(4);
        QCOMPARE(window.size(), 4);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), x->runtimeDir);
        const QStringList pokes[] = {
            {QStringLiteral("Prescaler"), QStringLiteral("128")},
            {QStringLiteral("StatusLong"), QStringLiteral("0x%1").arg(kStatus, 0, 16)},
            {QStringLiteral("NCounter"), QString::number(kA * 16384 + kN)},
            {QStringLiteral("RCounter"), QString::number(kR)},
        };
        for (const QStringList& poke : pokes) {
            const ToolRun r = runTool(XSession::binary(QStringLiteral("quorax-dde")),
                                      QStringList{QStringLiteral("poke")} + poke, {}, env);
            QCOMPARE(r.out.trimmed(), QStringLiteral("ACK"));
        }
        const QStringList all = x->captureLines(8);
        QCOMPARE(all.size(), 8);
        QCOMPARE(all.mid(4), window);

        const QString toolCapture = x->dir.filePath(QStringLiteral("send-capture.txt"));
        env.insert(QStringLiteral("QUORAX_PORT_CAPTURE"), toolCapture);
        const ToolRun sent = runTool(XSession::binary(QStringLiteral("quorax-send")),
                                     {x->dir.filePath(QStringLiteral("bench.ini"))}, {}, env);
        QCOMPARE(sent.exitCode, 0);
        QCOMPARE(QString::fromLatin1(readFile(toolCapture)).split(u'\n', Qt::SkipEmptyParts),
                 window);
        QCOMPARE(decodeLines(window),
                 (QStringList{QString(), kStatusBits,
                              bin(kA, 7) + bin(kN, 14) + QStringLiteral("10"), kRBits}));
    }
};

QTEST_MAIN(TestE2eSend)
#include "test_e2e_send.moc"
