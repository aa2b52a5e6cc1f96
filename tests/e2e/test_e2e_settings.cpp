// SPDX-License-Identifier: GPL-3.0-or-later
// The real program under Xvfb and its settings files: the file named on the command line,
// "QUORAX.ini" in the current directory when no single file is named, and "Sa&ve as ..."
// driven from the keyboard. What was loaded is read back from the capture port after
// "Send &All".

#include "x_session.h"

#include "../common/serial_frame.h"
#include "../common/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

namespace {

using namespace serial_frame;

// Every line wired: D3 Ratio, D4 ZRatio, D5 High, D6 Low, D7 High.
constexpr unsigned kFixedHigh = 0xA0; // D5 and D7
constexpr unsigned kRatioLine = 0x08;
constexpr unsigned kZRatioLine = 0x10;

// One set-up as a file and as what Send All must send for it.
struct Setup {
    unsigned status;
    unsigned n, a, r;
    const char* type;
    int ratio;
    unsigned statics; // D3..D7 during every transfer

    QByteArray file() const {
        SettingsFile f;
        f.status = status;
        f.n = n;
        f.a = a;
        f.r = r;
        f.type = QLatin1String(type);
        f.ratio = ratio;
        f.d3to7 = {QStringLiteral("Ratio"), QStringLiteral("ZRatio"), QStringLiteral("High"),
                   QStringLiteral("Low"), QStringLiteral("High")};
        return f.text();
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

// One capture line as the chip receives it: "<bits>@<static levels in hex>", or "error: ..."
// when a sample breaks the frame.
QString decodeLine(const QString& line) {
    const Frame f = decodeCaptureLine(line);
    if (!f.error.isEmpty())
        return bitsOrError(f);
    return f.bits + QStringLiteral("@%1").arg(f.statics, 2, 16, QLatin1Char('0'));
}

// What Send All sends for a set-up: prescaler (no bits), long status, N (with A in dual
// mode), R.
QStringList expectedSendAll(const Setup& s) {
    const QString at = QStringLiteral("@%1").arg(s.statics, 2, 16, QLatin1Char('0'));
    const QString nBits = s.dual() ? bin(s.a, 7) + bin(s.n, 14) : bin(s.n, 14);
    return {at, bin(s.status, 14) + QStringLiteral("01") + at, nBits + QStringLiteral("10") + at,
            bin(s.r, 16) + QStringLiteral("11") + at};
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
        const QString target = x->dir.filePath(QStringLiteral("saved/copy.ini"));
        QVERIFY(QDir().mkpath(QFileInfo(target).path()));
        QVERIFY2(x->saveAs(kBlankFace, target), "no Save As chooser");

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
        return waitFor([&] { return x->visibleWindow(title).isEmpty(); });
    }
};

QTEST_MAIN(TestE2eSettings)
#include "test_e2e_settings.moc"
