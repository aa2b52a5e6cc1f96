// The real program under Xvfb: the user ticks boxes and presses "&Send" / "Send &All", and the
// capture port's lines are read back by a frame decoder and compared with the register layouts
// written out from the settings file's values.

#include "x_session.h"

#include <QFile>
#include <QTest>

#include <memory>

namespace {

// The wiring of the settings file: D0 Data, D1 Clock, D2 Enable, D3 Ratio, D4 ZRatio, the
// rest Low.
constexpr int kDataLine = 0;
constexpr int kClockLine = 1;
constexpr int kEnableLine = 2;
constexpr unsigned kStaticLines = 0xF8; // D3..D7 keep one level through a transfer

// Values of the settings file. Status: every field away from its first entry, field 5 on
// "Dual  LH Edge". Ratio 128 of the QD5501 has line bits 0x2: Ratio low, ZRatio (D4) high.
constexpr unsigned kStatus = 0x379d;
constexpr unsigned kN = 1000;
constexpr unsigned kA = 45;
constexpr unsigned kR = 2500;
constexpr int kStaticLevels = 0x10;
const QString kAddress = QStringLiteral("0x0378");

const QByteArray kSettings = "[QUORAX]\nStatus=0x379d\nNCounter=1000\nACounter=45\nRCounter=2500\n"
                             "[Prescaler]\nType=QD5501\nRatio=128\n"
                             "[Interface]\nPort=0x378\nD0=Data\nD1=Clock\nD2=Enable\nD3=Ratio\n"
                             "D4=ZRatio\n";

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

QString bin(unsigned value, int width) {
    return QString::number(value, 2).rightJustified(width, QLatin1Char('0'));
}

const QString kStatusBits = bin(kStatus, 14) + QStringLiteral("01");
const QString kRBits = bin(kR, 16) + QStringLiteral("11");

bool level(char sample, int line) {
    return (static_cast<unsigned char>(sample) >> line) & 1;
}

// One capture line read back as the chip sees it: the bits latched at each rising clock edge
// while enable is low, with every sample checked against the frame, so a line that decodes
// cleanly is fixed byte for byte by its bits and the levels of D3..D7. Anything else comes
// back as "error: ..." and fails the comparison.
QString decodeLine(const QString& line) {
    const QString prefix = kAddress + QStringLiteral(": ");
    if (!line.startsWith(prefix))
        return QStringLiteral("error: not at ") + kAddress + QStringLiteral(": ") + line;
    const QByteArray bytes = QByteArray::fromHex(line.mid(prefix.size()).toLatin1());
    const int n = int(bytes.size());
    if (n < 16 || (n - 16) % 4 != 0)
        return QStringLiteral("error: %1 samples").arg(n);
    QString bits;
    for (int s = 0; s < n; ++s) {
        const char b = bytes[s];
        const bool framing = s < 8 || s >= n - 8;
        const bool ok = int(static_cast<unsigned char>(b) & kStaticLines) == kStaticLevels &&
                        level(b, kClockLine) == (s % 4 == 1 || s % 4 == 2) &&
                        level(b, kEnableLine) == framing &&
                        (framing ? !level(b, kDataLine)
                                 : level(b, kDataLine) == level(bytes[s - (s - 8) % 4], kDataLine));
        if (!ok)
            return QStringLiteral("error: sample %1 of %2").arg(s).arg(line);
        const bool risingEdge =
            level(b, kClockLine) && (s == 0 || !level(bytes[s - 1], kClockLine));
        if (risingEdge && !level(b, kEnableLine))
            bits += level(b, kDataLine) ? QLatin1Char('1') : QLatin1Char('0');
    }
    return bits;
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
        const QString settings = x->dir.filePath(QStringLiteral("bench.ini"));
        QFile f(settings);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kSettings);
        f.close();
        QVERIFY(x->startProgram({settings}));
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
};

QTEST_MAIN(TestE2eSend)
#include "test_e2e_send.moc"
