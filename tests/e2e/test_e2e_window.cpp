// SPDX-License-Identifier: GPL-3.0-or-later
// The real program under Xvfb: its window, its fixed size, the panel's pixels on screen, the
// logo's Info box, the command-line rule and Exit.

#include "x_session.h"

#include "../common/test_files.h"

#include <QFile>
#include <QRegularExpression>
#include <memory>

#include <csignal>

namespace {

// Size of the panel without the menu bar. XSession::locatePanel subtracts the same 305 from the
// window height to find the panel's top, so the two numbers have to change together or clicks land
// beside their targets.
constexpr int kPanelW = 385;
constexpr int kPanelH = 305;
// xdotool takes the name as a regular expression; without the anchors any title containing "Info"
// would match.
const QString kInfoName = QStringLiteral("^Info$");

// Panel points for clicks: the "R Counter" check box and the "&Send" button.
constexpr QPoint kRCounterBox(95, 274);
constexpr QPoint kSendButton(200, 250);

// A settings file whose only mark is the port address a transfer goes to.
QByteArray settingsFor(int portAddress) {
    // The number is written in decimal, so 0x278 becomes "Port=632", while commandLine() looks for
    // it as "0x0278" in the capture.
    return "[Interface]\nPort=" + QByteArray::number(portAddress) +
           "\nD0=Data\nD1=Clock\nD2=Enable\n";
}

// The X server has to come first: environment() hands the program the display number that startX()
// reads from Xvfb.
bool startSession(XSession& s, const QStringList& args, const QString& workDir = QString()) {
    if (!s.startX())
        return false;
    return s.startProgram(args, workDir);
}

// Picks WIDTH and HEIGHT out of xdotool's KEY=number lines. A key that is absent reads as 0, so a
// failed call gives 0 x 0, which matches no real window, and a caller that polls simply tries
// again.
QSize windowSize(const XSession& s) {
    const QString geo =
        s.xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), s.windowId});
    const auto value = [&](const char* key) {
        // MultilineOption makes ^ and $ match at line breaks; without it the pattern would have to
        // fit the whole output.
        const QRegularExpression re(QStringLiteral("^%1=(\\d+)$").arg(QLatin1String(key)),
                                    QRegularExpression::MultilineOption);
        return re.match(geo).captured(1).toInt();
    };
    return {value("WIDTH"), value("HEIGHT")};
}

// Returns standard output alone. A program that cannot be started gives an empty string and no
// error, so callers judge by the text or by the file it should have written.
QString run(const XSession& s, const QString& program, const QStringList& args) {
    QProcess p;
    // Sets DISPLAY to the private server, so the tools look at the test's screen and not at the
    // desktop of whoever runs it.
    p.setProcessEnvironment(s.environment());
    p.start(program, args);
    p.waitForFinished(15000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// A screenshot as binary PPM, read with no more than QtCore.
struct Screen {
    // A width of 0 marks "no picture"; readPpm() resets it to 0 when the pixel data is too short.
    int width = 0, height = 0;
    QByteArray rgb;
    bool isNull() const { return width <= 0; }
    // The point must lie inside the picture, see contains(). Rows follow one another with three
    // bytes a pixel: at width 1024, point (2, 1) starts at byte (1024 + 2) * 3 = 3078. The uchar
    // casts keep a byte such as 0xc0 from being sign-extended over the higher colours.
    uint pixel(QPoint p) const { // 0xRRGGBB
        const qsizetype at = (qsizetype(p.y()) * width + p.x()) * 3;
        return uint(uchar(rgb[at])) << 16 | uint(uchar(rgb[at + 1])) << 8 |
               uint(uchar(rgb[at + 2]));
    }
    bool contains(QPoint p) const {
        return p.x() >= 0 && p.y() >= 0 && p.x() < width && p.y() < height;
    }
};

// Gives a null Screen for a file that cannot be opened, has another format or is cut short.
Screen readPpm(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = f.readAll();
    // "P6" width height maxval, each followed by one blank; the last blank ends the header.
    QList<QByteArray> fields;
    qsizetype i = 0;
    // The field count is tested before blanks are skipped, so nothing is skipped after the fourth
    // field. That matters because the first pixel byte may itself have the value of a blank.
    while (fields.size() < 4 && i < data.size()) {
        while (i < data.size() && QChar::isSpace(data[i]))
            ++i;
        qsizetype j = i;
        while (j < data.size() && !QChar::isSpace(data[j]))
            ++j;
        fields << data.mid(i, j - i);
        i = j + 1;
    }
    Screen s;
    // A maximum of 255 means one byte per sample, which the arithmetic in pixel() relies on.
    if (fields.size() < 4 || fields[0] != "P6" || fields[3] != "255")
        return s;
    s.width = fields[1].toInt();
    s.height = fields[2].toInt();
    s.rgb = data.mid(i);
    // Guards the indexing in pixel(): a 1024 x 768 screen needs 2359296 bytes.
    if (s.rgb.size() < qsizetype(s.width) * s.height * 3)
        s.width = 0;
    return s;
}

// The whole screen, through ImageMagick's import or xwd; null when neither is there. A PNG
// copy is kept for a look by eye.
Screen screenshot(const XSession& s, const QString& keepAs, QString* why) {
    const QString png = s.dir.filePath(QStringLiteral("screen.png"));
    const QString ppm = s.dir.filePath(QStringLiteral("screen.ppm"));
    // Both ways need convert, since the PPM is made from the PNG at the end.
    const bool haveConvert = !QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty();
    if (!QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty() && haveConvert) {
        run(s, QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), png});
    } else if (!QStandardPaths::findExecutable(QStringLiteral("xwd")).isEmpty() && haveConvert) {
        const QString xwd = s.dir.filePath(QStringLiteral("screen.xwd"));
        run(s, QStringLiteral("xwd"),
            {QStringLiteral("-root"), QStringLiteral("-silent"), QStringLiteral("-out"), xwd});
        run(s, QStringLiteral("convert"), {xwd, png});
    } else {
        *why = QStringLiteral(
            "neither ImageMagick (import, convert) nor xwd with convert is installed");
        return {};
    }
    // The exit codes of these tools are not looked at; a failure in any step shows up as a null
    // picture below.
    run(s, QStringLiteral("convert"), {png, QStringLiteral("ppm:") + ppm});
    // QFile::copy does not overwrite, so without this the picture of an earlier run would stay.
    QFile::remove(keepAs);
    QFile::copy(png, keepAs);
    const Screen shot = readPpm(ppm);
    if (shot.isNull())
        *why = QStringLiteral("the screenshot could not be taken or read");
    return shot;
}

} // namespace

class TestE2eWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void window();
    void panelPixelsOnScreen_data();
    void panelPixelsOnScreen();
    void logoOpensInfo();
    void signalWhileABoxIsOpen();
    void commandLine_data();
    void commandLine();
    void exitEndsAtOnce();
    void cleanupTestCase() { shotSession.reset(); }

private:
    // Empty until the first pixel row fills it. The picture and the reason for a missing one are
    // kept with it, so later rows can check or skip without starting anything.
    std::unique_ptr<XSession> shotSession;
    Screen shot;
    QString noShot;
};

void TestE2eWindow::initTestCase() {
    // Checked before the tools, so that a missing build fails instead of passing as a skip.
    QVERIFY2(QFile::exists(XSession::binary(QStringLiteral("quorax"))),
             "build the quorax target first");
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("Xvfb and xdotool are needed (scripts/setup installs them)");
}

void TestE2eWindow::window() {
    XSession s;
    QVERIFY(startSession(s, {}));
    // Found by its exact caption; the client area is the panel, below the menu bar.
    QCOMPARE(s.xdotool({QStringLiteral("getwindowname"), s.windowId}).trimmed(),
             QStringLiteral("QUORAX Control Program"));
    // A start with the parallel port maps none of the adapters' libraries.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(s.program.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    // Shows that the map really lists the program's libraries; otherwise an empty read would
    // satisfy the checks below.
    QVERIFY(mapped.contains("/libQt6Widgets.so"));
    for (const char* library :
         {"/quorax-adapters.so", "/libftdi1.so", "/libusb-1.0.so", "/libgpiod.so", "/libudev.so"})
        QVERIFY2(!mapped.contains(library), library);

    const QSize size = windowSize(s);
    QCOMPARE(size.width(), kPanelW);
    // What the window has beyond the panel's height is the menu bar, whose exact height is left
    // open.
    const int menuBar = size.height() - kPanelH;
    QVERIFY2(menuBar > 10 && menuBar < 60, qPrintable(QString::number(menuBar)));

    // The size hints tell a window manager the one size there is.
    const QString hints =
        run(s, QStringLiteral("xprop"),
            {QStringLiteral("-id"), s.windowId, QStringLiteral("WM_NORMAL_HINTS")});
    // Without xprop the output is empty and the hints go unchecked.
    if (!hints.isEmpty()) {
        const QString one = QStringLiteral("%1 by %2").arg(size.width()).arg(size.height());
        QVERIFY2(hints.contains(QStringLiteral("minimum size: ") + one), qPrintable(hints));
        QVERIFY2(hints.contains(QStringLiteral("maximum size: ") + one), qPrintable(hints));
    }

    // With no window manager to honour the hints, a forced size is undone by the program.
    for (const QSize forced : {QSize(600, 500), QSize(200, 100)}) {
        // One size is larger and one smaller than the window in both directions. The program
        // reacts in its own time, hence the polling.
        s.xdotool({QStringLiteral("windowsize"), s.windowId, QString::number(forced.width()),
                   QString::number(forced.height())});
        QVERIFY2(
            waitFor([&] { return windowSize(s) == size; }),
            qPrintable(
                QStringLiteral("%1x%2").arg(windowSize(s).width()).arg(windowSize(s).height())));
    }
}

// The border runs one pixel inside the 385 x 305 panel, from (1, 1) to (383, 303), so the corners
// (0, 0) and (384, 304) stay grey. The status frame has its light and shadow sides the other way
// round.
void TestE2eWindow::panelPixelsOnScreen_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<uint>("colour"); // 0xRRGGBB
    const uint grey = 0xc0c0c0, light = 0xffffff, shadow = 0x808080;
    QTest::newRow("outside the border") << QPoint(0, 0) << grey;
    QTest::newRow("border top-left") << QPoint(1, 1) << light;
    QTest::newRow("border left edge") << QPoint(1, 150) << light;
    QTest::newRow("border top-right") << QPoint(383, 1) << shadow;
    QTest::newRow("border bottom-right") << QPoint(383, 303) << shadow;
    QTest::newRow("border bottom edge") << QPoint(200, 303) << shadow;
    QTest::newRow("status frame left") << QPoint(10, 100) << shadow;
    QTest::newRow("status frame right") << QPoint(250, 100) << light;
    QTest::newRow("counter underline") << QPoint(330, 55) << shadow;
    QTest::newRow("surface") << QPoint(5, 220) << grey;
    QTest::newRow("last column") << QPoint(384, 304) << grey;
}

void TestE2eWindow::panelPixelsOnScreen() {
    QFETCH(QPoint, point);
    QFETCH(uint, colour);
    if (!shotSession) {
        // One program and one screenshot serve every row.
        shotSession = std::make_unique<XSession>();
        QVERIFY(startSession(*shotSession, {}));
        // A copy is kept beside the build for a look by eye.
        const QString keep = QDir(qEnvironmentVariable("QUORAX_BINARY_DIR"))
                                 .filePath(QStringLiteral("e2e_window.png"));
        // Shot again until the first paint has landed: the border's white corner shows.
        const QPoint corner(shotSession->panelX + 1, shotSession->panelY + 1);
        waitFor([&] {
            shot = screenshot(*shotSession, keep, &noShot);
            return shot.isNull() || (shot.contains(corner) && shot.pixel(corner) == 0xffffff);
        });
    }
    if (shot.isNull())
        QSKIP(qPrintable(noShot));
    const QPoint screen(shotSession->panelX + point.x(), shotSession->panelY + point.y());
    QVERIFY(shot.contains(screen));
    QCOMPARE(QString::number(shot.pixel(screen), 16), QString::number(colour, 16));
}

void TestE2eWindow::logoOpensInfo() {
    XSession s;
    QVERIFY(startSession(s, {}));
    // This search also finds hidden windows. Empty here, it shows that the click opens the box;
    // empty after Escape, that the box is gone and not just hidden.
    QVERIFY(s.xdotool({QStringLiteral("search"), QStringLiteral("--name"), kInfoName})
                .trimmed()
                .isEmpty());
    // The point is the middle of the field: 270 + 50 and 230 + 30.
    s.click(320, 260); // the logo field at (270, 230), 100 x 60
    // Shown, not only named, and holding the focus before the key goes to it.
    const QString info = s.waitForWindow(QStringLiteral("Info"), 5000);
    QVERIFY(!info.isEmpty());
    QVERIFY(s.waitForFocus(info));
    s.key(QStringLiteral("Escape"));
    QVERIFY(waitFor([&] {
        return s.xdotool({QStringLiteral("search"), QStringLiteral("--name"), kInfoName})
            .trimmed()
            .isEmpty();
    }));
    QCOMPARE(s.program.state(), QProcess::Running);
}

// A signal to end while a box runs its own event loop ends that loop and the program's, as
// File -> Exit would: exit code 0 and the socket removed.
void TestE2eWindow::signalWhileABoxIsOpen() {
    XSession s;
    QVERIFY(startSession(s, {}));
    const QDir sockets(s.runtimeDir + QStringLiteral("/dde"));
    QCOMPARE(sockets.entryList(QDir::System | QDir::NoDotAndDotDot).size(), 1);
    s.click(320, 260); // the logo: the Info box
    QVERIFY(!s.waitForWindow(QStringLiteral("Info"), 5000).isEmpty());
    QCOMPARE(::kill(pid_t(s.program.processId()), SIGTERM), 0);
    QVERIFY(s.program.waitForFinished(10000));
    QCOMPARE(s.program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(s.program.exitCode(), 0);
    QVERIFY(sockets.entryList(QDir::System | QDir::NoDotAndDotDot).isEmpty());
}

void TestE2eWindow::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("address"); // where the transfer goes: which file was read
    // 150 + 1 + 130 makes 281 characters, yet both parts stay below the 255 that Linux file
    // systems commonly allow for one name. commandLine() builds the same path again, so change
    // both together.
    const QString longPath =
        QString(150, QLatin1Char('d')) + QLatin1Char('/') + QString(130, QLatin1Char('f'));
    QTest::newRow("none: the default file") << QStringList{} << "0x0278";
    QTest::newRow("one that looks like a toolkit option") << QStringList{"-reverse"} << "0x0378";
    QTest::newRow("one, longer than 255, relative") << QStringList{longPath} << "0x03bc";
    QTest::newRow("two: the default file") << QStringList{"-reverse", longPath} << "0x0278";
}

// The three settings files exist in every row and differ in their port address, so reading the
// wrong one shows as a wrong address and not as a missing file.
void TestE2eWindow::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, address);
    XSession s;
    QDir work(s.dir.filePath(QStringLiteral("work")));
    QVERIFY(work.mkpath(QStringLiteral(".")));
    QVERIFY(writeFile(work.filePath(QStringLiteral("QUORAX.ini")), settingsFor(0x278)));
    QVERIFY(writeFile(work.filePath(QStringLiteral("-reverse")), settingsFor(0x378)));
    const QString longPath =
        QString(150, QLatin1Char('d')) + QLatin1Char('/') + QString(130, QLatin1Char('f'));
    QVERIFY(work.mkpath(QString(150, QLatin1Char('d'))));
    QVERIFY(writeFile(work.filePath(longPath), settingsFor(0x3bc)));

    // The relative names in the arguments are resolved against this working directory.
    QVERIFY(startSession(s, arguments, work.path()));
    s.click(kRCounterBox.x(), kRCounterBox.y());
    s.click(kSendButton.x(), kSendButton.y());
    const QStringList lines = s.captureLines(1);
    QCOMPARE(lines.size(), 1);
    // The colon ends the address, so a longer number with the same beginning does not match.
    QVERIFY2(lines.first().startsWith(address + QLatin1Char(':')),
             qPrintable(lines.first().left(40)));
}

void TestE2eWindow::exitEndsAtOnce() {
    XSession s;
    QDir work(s.dir.filePath(QStringLiteral("work")));
    QVERIFY(work.mkpath(QStringLiteral(".")));
    const QByteArray settings = settingsFor(0x278);
    QVERIFY(writeFile(work.filePath(QStringLiteral("QUORAX.ini")), settings));
    QVERIFY(startSession(s, {}, work.path()));
    s.click(kRCounterBox.x(), kRCounterBox.y()); // an unsaved change
    s.xdotool({QStringLiteral("windowfocus"), s.windowId});
    QVERIFY2(s.openFileMenu(), "the File menu did not open");
    s.key(QStringLiteral("x")); // "E&xit"
    QVERIFY(s.program.waitForFinished(10000));
    QCOMPARE(s.program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(s.program.exitCode(), 0);
    QFile f(work.filePath(QStringLiteral("QUORAX.ini")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), settings); // nothing saved
    QCOMPARE(work.entryList(QDir::Files), QStringList{QStringLiteral("QUORAX.ini")});
}

// The windows belong to the program under test; the test process opens none and needs no display
// itself.
QTEST_GUILESS_MAIN(TestE2eWindow)
#include "test_e2e_window.moc"
