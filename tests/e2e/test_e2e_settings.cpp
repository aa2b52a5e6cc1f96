// The real program under Xvfb and its settings files: the file named on the command line,
// "QUORAX.ini" in the current directory when no single file is named, and "Sa&ve as ..."
// driven from the keyboard. What was loaded is read back from the capture port after
// "Send &All".

#include "x_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

namespace {

// Every line wired: D0 Data, D1 Clock, D2 Enable, D3 Ratio, D4 ZRatio, D5 High, D6 Low,
// D7 High.
constexpr int kDataLine = 0;
constexpr int kClockLine = 1;
constexpr int kEnableLine = 2;
constexpr unsigned kStaticLines = 0xF8; // D3..D7 hold one level through a transfer
constexpr unsigned kFixedHigh = 0xA0;   // D5 and D7
constexpr unsigned kRatioLine = 0x08;
constexpr unsigned kZRatioLine = 0x10;
const QString kAddress = QStringLiteral("0x0378");

const QByteArray kWiring = "[Interface]\nPort=0x378\nD0=Data\nD1=Clock\nD2=Enable\nD3=Ratio\n"
                           "D4=ZRatio\nD5=High\nD6=Low\nD7=High\n";

// One set-up as a file and as what Send All must send for it.
struct Setup {
    unsigned status;
    unsigned n, a, r;
    const char* type;
    int ratio;
    unsigned statics; // D3..D7 during every transfer

    QByteArray file() const {
        return QStringLiteral("[QUORAX]\nStatus=0x%1\nNCounter=%2\nACounter=%3\nRCounter=%4\n"
                              "[Prescaler]\nType=%5\nRatio=%6\n")
                   .arg(QString::number(status, 16))
                   .arg(n)
                   .arg(a)
                   .arg(r)
                   .arg(QLatin1String(type))
                   .arg(ratio)
                   .toLatin1() +
               kWiring;
    }
    bool dual() const { return status & 0x10; }
};

// Field 5 on "Dual  LH Edge"; QD5501 ratio 32 puts both ratio lines high.
const Setup kSetupA{0x2010, 1000, 45, 2500, "QD5501", 32, kFixedHigh | kRatioLine | kZRatioLine};
// Single mode; QD5501 ratio 128 puts only the ZRatio line high.
const Setup kSetupB{0x0400, 300, 9, 77, "QD5501", 128, kFixedHigh | kZRatioLine};

// Places on the panel.
const QPoint kSendAll(165 + 37, 265 + 10);
const QPoint kNField(310 + 25, 65 + 7);
const QPoint kBlankFace(5, 300);

QString bin(unsigned value, int width) {
    return QString::number(value, 2).rightJustified(width, QLatin1Char('0'));
}

bool level(unsigned char sample, int line) {
    return (sample >> line) & 1;
}

// One capture line as the chip receives it: "<bits>@<static levels in hex>", or "error: ..."
// when a sample breaks the frame (8 framing samples either side, four per bit, clock L H H L,
// enable low and data steady across the data bits, D3..D7 unchanged).
QString decodeLine(const QString& line) {
    const QString prefix = kAddress + QStringLiteral(": ");
    if (!line.startsWith(prefix))
        return QStringLiteral("error: ") + line;
    const QByteArray bytes = QByteArray::fromHex(line.mid(prefix.size()).toLatin1());
    const int n = int(bytes.size());
    if (n < 16 || (n - 16) % 4 != 0)
        return QStringLiteral("error: %1 samples").arg(n);
    const unsigned statics = static_cast<unsigned char>(bytes[0]) & kStaticLines;
    QString bits;
    for (int s = 0; s < n; ++s) {
        const auto b = static_cast<unsigned char>(bytes[s]);
        const bool framing = s < 8 || s >= n - 8;
        const bool steady =
            framing ? !level(b, kDataLine)
                    : level(b, kDataLine) ==
                          level(static_cast<unsigned char>(bytes[s - (s - 8) % 4]), kDataLine);
        if ((b & kStaticLines) != statics || level(b, kClockLine) != (s % 4 == 1 || s % 4 == 2) ||
            level(b, kEnableLine) != framing || !steady)
            return QStringLiteral("error: sample %1 of %2").arg(s).arg(line);
        if (!framing && s % 4 == 1)
            bits += level(b, kDataLine) ? QLatin1Char('1') : QLatin1Char('0');
    }
    return bits + QStringLiteral("@%1").arg(statics, 2, 16, QLatin1Char('0'));
}

// What Send All sends for a set-up: prescaler (no bits), long status, N (with A in dual
// mode), R.
QStringList expectedSendAll(const Setup& s) {
    const QString at = QStringLiteral("@%1").arg(s.statics, 2, 16, QLatin1Char('0'));
    const QString nBits = s.dual() ? bin(s.a, 7) + bin(s.n, 14) : bin(s.n, 14);
    return {at, bin(s.status, 14) + QStringLiteral("01") + at, nBits + QStringLiteral("10") + at,
            bin(s.r, 16) + QStringLiteral("11") + at};
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestE2eSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<XSession> x;

    QStringList sendAll() {
        x->click(kSendAll.x(), kSendAll.y());
        QStringList decoded;
        for (const QString& l : x->captureLines(4))
            decoded << decodeLine(l);
        return decoded;
    }

    // The id of the first window titled title, waiting up to ten seconds.
    QString waitForWindow(const QString& title) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            const QString id = x->xdotool({QStringLiteral("search"), QStringLiteral("--name"),
                                           QStringLiteral("^%1$").arg(title)})
                                   .trimmed()
                                   .section(QLatin1Char('\n'), 0, 0);
            if (!id.isEmpty())
                return id;
            QThread::msleep(100);
        }
        return {};
    }

    // A directory of the session's own with the given QUORAX.ini.
    QString workDirWith(const Setup& s) {
        const QString work = x->dir.filePath(QStringLiteral("work"));
        if (!QDir().mkpath(work) || !writeFile(work + QStringLiteral("/QUORAX.ini"), s.file()))
            return {};
        return work;
    }

private slots:
    void init() {
        x = std::make_unique<XSession>();
        QVERIFY(x->dir.isValid());
        if (!x->startX())
            QSKIP("Xvfb cannot run here");
    }

    void cleanup() { x.reset(); }

    // The file named as the only argument is loaded; Save as from the keyboard (Alt+F, V, a
    // typed absolute name, Return) writes the panel, with a counter edited as typed.
    void saveAsFromTheKeyboard() {
        const QString settings = x->dir.filePath(QStringLiteral("bench.ini"));
        QVERIFY(writeFile(settings, kSetupA.file()));
        QVERIFY(x->startProgram({settings}));

        x->click(kNField.x(), kNField.y());
        x->key(QStringLiteral("ctrl+a"));
        x->type(QStringLiteral("0x10"));
        x->click(kBlankFace.x(), kBlankFace.y());
        x->key(QStringLiteral("alt+f"));
        QThread::msleep(200);
        x->key(QStringLiteral("v"));
        const QString dialog = waitForWindow(QStringLiteral("Save As"));
        QVERIFY2(!dialog.isEmpty(), "no Save As chooser");
        x->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog});

        const QString target = x->dir.filePath(QStringLiteral("saved/copy.ini"));
        QVERIFY(QDir().mkpath(QFileInfo(target).path()));
        x->type(target);
        x->key(QStringLiteral("Return"));

        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), 10000);
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList lines;
        for (const QByteArray& l : f.readAll().split('\n'))
            if (!l.trimmed().isEmpty())
                lines << QString::fromLatin1(l);
        QCOMPARE(lines, (QStringList{QStringLiteral("[QUORAX]"), QStringLiteral("Status=0x2010"),
                                     QStringLiteral("NCounter=0x10"), QStringLiteral("ACounter=45"),
                                     QStringLiteral("RCounter=2500"), QStringLiteral("[Prescaler]"),
                                     QStringLiteral("Type=QD5501"), QStringLiteral("Ratio=32"),
                                     QStringLiteral("[Interface]"), QStringLiteral("Port=0x378"),
                                     QStringLiteral("D0=Data"), QStringLiteral("D1=Clock"),
                                     QStringLiteral("D2=Enable"), QStringLiteral("D3=Ratio"),
                                     QStringLiteral("D4=ZRatio"), QStringLiteral("D5=High"),
                                     QStringLiteral("D6=Low"), QStringLiteral("D7=High")}));
        QCOMPARE(waitForWindowGone(QStringLiteral("Save As")), true);
    }

    // Without an argument, "QUORAX.ini" of the current directory is the start-up file.
    void startUpFileFromTheCurrentDirectory() {
        const QString work = workDirWith(kSetupA);
        QVERIFY(!work.isEmpty());
        QVERIFY(x->startProgram({}, work));
        QCOMPARE(sendAll(), expectedSendAll(kSetupA));
    }

    // Two arguments name no settings file: the start falls back to "QUORAX.ini".
    void twoArgumentsAreIgnored() {
        const QString work = workDirWith(kSetupA);
        QVERIFY(!work.isEmpty());
        const QString other = x->dir.filePath(QStringLiteral("other.ini"));
        QVERIFY(writeFile(other, kSetupB.file()));
        QVERIFY(x->startProgram({other, other}, work));
        QCOMPARE(sendAll(), expectedSendAll(kSetupA));
    }

    // The same file as the only argument is loaded instead (so the test above tells them apart).
    void oneArgumentIsTheStartUpFile() {
        const QString work = workDirWith(kSetupA);
        QVERIFY(!work.isEmpty());
        const QString other = x->dir.filePath(QStringLiteral("other.ini"));
        QVERIFY(writeFile(other, kSetupB.file()));
        QVERIFY(x->startProgram({other}, work));
        QCOMPARE(sendAll(), expectedSendAll(kSetupB));
    }

private:
    bool waitForWindowGone(const QString& title) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            if (x->xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                            QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)})
                    .trimmed()
                    .isEmpty())
                return true;
            QThread::msleep(100);
        }
        return false;
    }
};

QTEST_MAIN(TestE2eSettings)
#include "test_e2e_settings.moc"
