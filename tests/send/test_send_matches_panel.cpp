// SPDX-License-Identifier: GPL-3.0-or-later
// quorax-send loads a settings file by the panel's rules: for the same file, what it writes to
// the capture port is byte for byte what the real panel's "Send All" (or "&Send" with boxes
// ticked) writes to its port.

#include "../app/app_fixture.h"
#include "../common/test_files.h"

#include "app/tiw.h"
#include "controls/panel_controls.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Transfers = QList<QPair<uint16_t, QByteArray>>;

// "[QUORAX]" ... with these lines in place of the usual ones.
QByteArray settingsText(const QByteArray& main, const QByteArray& prescaler,
                        const QByteArray& iface) {
    // The headers are joined on directly, so each argument has to end in a newline or be empty. An
    // empty prescaler leaves a [Prescaler] section with no keys in it.
    return "[QUORAX]\n" + main + "[Prescaler]\n" + prescaler + "[Interface]\n" + iface;
}

// Port is left out, since a row gives it itself, in hex or in decimal: the 888 of one row is
// 0x378.
const QByteArray kUsualLines = "D0=Data\nD1=Clock\nD2=Enable\nD3=Ratio\nD4=ZRatio\n";

} // namespace

// The panel is the reference here: no expected bytes are written down, so a new row needs only its
// settings, the boxes to tick and the status form.
class TestSendMatchesPanel : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Raised once for each row, when the settings file is named, and used again for the capture
    // file: same1.ini goes with same1.txt, and a row does not read what an earlier one captured.
    int serial = 0;

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        createPanelFonts();
    }
    void cleanupTestCase() { releasePanelFonts(); }

    void sameBytes_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("only"); // empty: Send All
        QTest::addColumn<bool>("shortStatus");
        const QByteArray usual = SettingsFile{}.text();
        const QByteArray counters = "NCounter=1000\nACounter=45\nRCounter=2500\n";
        QTest::newRow("the usual file") << usual << QStringList{} << false;
        QTest::newRow("short status") << usual << QStringList{} << true;
        // sameBytes() ticks the R box for whatever name is not "prescaler", so a row with another
        // register needs that choice extended first.
        QTest::newRow("some boxes ticked") << usual << QStringList{"prescaler", "r"} << false;
        QTest::newRow("status bits 14 and 15, above 16 bits")
            << settingsText("Status=0x1ffff\n" + counters, "Type=QD5501\nRatio=32\n",
                            "Port=0x378\n" + kUsualLines)
            << QStringList{} << false;
        QTest::newRow("single pre-amps")
            << settingsText("Status=0x378d\n" + counters, "Type=QD5501\nRatio=128\n",
                            "Port=0x378\n" + kUsualLines)
            << QStringList{} << false;
        QTest::newRow("type 2, a ratio it lacks")
            << settingsText("Status=0x2b5c\n" + counters, "Type=QD5502\nRatio=32\n",
                            "Port=888\n" + kUsualLines)
            << QStringList{} << false;
        // A ratio beyond 16 bits is not loaded as written: the tool refuses it (test_send_tool).
        QTest::newRow("unknown type, a ratio no type has")
            << settingsText("Status=0x0\n" + counters, "Type=junk\nRatio=100\n",
                            "Port=0x278\n" + kUsualLines)
            << QStringList{} << false;
        QTest::newRow("roles in any case, unknown ones kept")
            << settingsText("Status=0x379d\n" + counters, "Type=QD5501\nRatio=128\n",
                            "Port=0x378\nD0=zratio\nD1=c\nD2=ratio\nD3=Xyz\nD4=enable\nD5=data\n"
                            "D6=h\nD7=\n")
            << QStringList{} << false;
        QTest::newRow("counters in hex, missing keys")
            << settingsText("NCounter=0x3fff\nRCounter=0xffff\n", "", "Port=0x378\n" + kUsualLines)
            << QStringList{} << false;
        // 16384 is one past 16383, the top of N's 14-bit range, so this row reaches the message
        // box and the exit status 1 checked in sameBytes().
        QTest::newRow("N refused")
            << settingsText("Status=0x379d\nNCounter=16384\nACounter=1\nRCounter=7\n", "",
                            "Port=0x378\n" + kUsualLines)
            << QStringList{} << false;
    }

    void sameBytes() {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, only);
        QFETCH(bool, shortStatus);
        const QString ini = dir.filePath(QStringLiteral("same%1.ini").arg(++serial));
        QVERIFY(writeFile(ini, settings));

        PanelUnderTest p(ini);
        Tiw& w = *p.panel;
        w.show();
        if (shortStatus)
            QTest::mouseClick(w.controls().statusSelect, Qt::LeftButton);
        // Shows that the panel starts with the long status and that the click took effect;
        // otherwise --short would be compared with a panel in the other form.
        QCOMPARE(w.core().state().longStatus, shortStatus ? 0 : 1);
        // The clicks run inside the callback so that the boxes they raise are collected as text.
        // An empty list means the panel refused nothing, and the tool must then exit with 0.
        const QStringList panelBoxes = messageBoxTexts([&] {
            if (only.isEmpty()) {
                QTest::mouseClick(w.controls().sendAllButton, Qt::LeftButton);
                return;
            }
            for (const QString& step : only)
                QTest::mouseClick(step == QLatin1String("prescaler") ? w.controls().prescalerCheck
                                                                     : w.controls().rCounterCheck,
                                  Qt::LeftButton);
            QTest::mouseClick(w.controls().sendButton, Qt::LeftButton);
        });
        Transfers panel;
        for (const RecordingPort::Transfer& t : *p.port->transfers)
            panel << qMakePair(t.address, t.bytes);
        // Two empty lists would compare equal further down, so a panel that sent nothing has to
        // fail here.
        QVERIFY(!panel.isEmpty());

        const QString capture = dir.filePath(QStringLiteral("same%1.txt").arg(serial));
        QStringList args;
        if (shortStatus)
            args << QStringLiteral("--short");
        if (!only.isEmpty())
            args << QStringLiteral("--only") << only.join(u',');
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORAX_PORT_CAPTURE"), capture);
        tool.setProcessEnvironment(env);
        tool.start(qEnvironmentVariable("QUORAX_BINARY_DIR") + QStringLiteral("/quorax-send"),
                   args << ini);
        QVERIFY(tool.waitForFinished(30000));
        const QString err = QString::fromLocal8Bit(tool.readAllStandardError());
        // The same refusals, in the same words.
        QCOMPARE(tool.exitCode(), panelBoxes.isEmpty() ? 0 : 1);
        // The first line of a box is passed over; each line after it must stand in the tool's
        // error output behind "not sent: ".
        for (const QString& box : panelBoxes)
            for (const QString& line : box.split(u'\n').mid(1))
                QVERIFY2(err.contains(QStringLiteral("not sent: ") + line), qPrintable(err));

        Transfers sent;
        for (const QString& line :
             QString::fromLatin1(readFile(capture)).split(u'\n', Qt::SkipEmptyParts)) {
            bool ok = false;
            // A line such as "0x0378: ..." has its address in characters 0 to 5, the separator in
            // 6 and 7 and the bytes in hex from 8 on. Base 16 accepts the 0x prefix.
            const uint address = line.left(6).toUInt(&ok, 16);
            QVERIFY2(ok && line.mid(6, 2) == QLatin1String(": "), qPrintable(line));
            sent << qMakePair(uint16_t(address), QByteArray::fromHex(line.mid(8).toLatin1()));
        }
        QCOMPARE(sent.size(), panel.size());
        for (qsizetype i = 0; i < sent.size(); ++i) {
            QCOMPARE(sent[i].first, panel[i].first);
            QCOMPARE(sent[i].second.toHex(' '), panel[i].second.toHex(' '));
        }
    }
};

// The panel is made of widgets and needs a GUI application object, which this macro sets up.
QTEST_MAIN(TestSendMatchesPanel)
#include "test_send_matches_panel.moc"
