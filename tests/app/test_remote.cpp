// SPDX-License-Identifier: GPL-3.0-or-later
// The window's SCPI server: Properties -> Remote, the [Remote] section, and commands from a
// real TCP client reaching the panel and its controls.

#include "app_fixture.h"

#include "../common/serial_frame.h"
#include "../common/test_files.h"

#include "app/remote_dialog.h"
#include "controls/panel_controls.h"
#include "settings/profile.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace serial_frame;

namespace {

// The argument is the body of [Remote], one "Key=value" line each. The [Plan] section comes along
// because the FREQ command needs a reference and a spacing to work out the counters.
QByteArray remoteSettings(const QByteArray& remote) {
    SettingsFile s;
    return s.text() + "[Plan]\nReference=10M\nSpacing=25k\n[Remote]\n" + remote;
}

// Sends a line and waits, spinning the event loop the server runs on, for one answer line.
QByteArray ask(QTcpSocket& c, const QByteArray& line) {
    c.write(line + "\n");
    QByteArray got;
    (void)QTest::qWaitFor(
        [&] {
            // An answer may arrive in pieces, so they are collected until the newline. After five
            // seconds the wait ends and whatever has come is returned, so a missing answer fails
            // in the caller's comparison and does not hang.
            got += c.readAll();
            return got.endsWith('\n');
        },
        5000);
    return got;
}

} // namespace

class TestRemote : public QObject {
    Q_OBJECT
private slots:
    void dialogRefusesWhatCannotServe_data();
    void dialogRefusesWhatCannotServe();
    void dialogStoresTheChoice();
    void offByDefault();
    void commandsReachThePanelAndItsControls();
    void lockDisablesTheControlsUntilTheClientLeaves();
    void remoteSectionSavedAndUnusedSectionAbsent();
};

// Each row spoils one field and leaves the other two empty, so the message can only come from that
// field.
void TestRemote::dialogRefusesWhatCannotServe_data() {
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QString>("allow");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("message");
    QTest::newRow("host name") << "localhost:5025"
                               << ""
                               << ""
                               << "Listen on: \"localhost\" is no IPv4 or IPv6 address.";
    QTest::newRow("no port") << "127.0.0.1"
                             << ""
                             << ""
                             << "Listen on: \"127.0.0.1\" is not ADDRESS:PORT.";
    // The first range is valid, which shows that the list is checked entry by entry and that the
    // message names the entry at fault.
    QTest::newRow("bad range") << ""
                               << "192.168.1.0/24, 10.0.0.0/33"
                               << ""
                               << "Peers: \"10.0.0.0/33\": the prefix length must be 0 to 32.";
    QTest::newRow("no folder") << ""
                               << ""
                               << "/no/such/folder"
                               << "/no/such/folder is no folder.";
}

void TestRemote::dialogRefusesWhatCannotServe() {
    QFETCH(QString, listen);
    QFETCH(QString, allow);
    QFETCH(QString, folder);
    QFETCH(QString, message);
    RemoteSettings data;
    RemoteDialog dlg(nullptr, &data);
    // The server is switched on in every row: the test is about settings that would be used, not
    // about ones stored while it is off.
    dlg.enabledBox->setChecked(true);
    dlg.listenEdit->setText(listen);
    dlg.allowEdit->setText(allow);
    dlg.folderEdit->setText(folder);
    QCOMPARE(messageBoxText([&] { dlg.okButton->click(); }), message);
    // Rejected is also the result of a dialog that was never closed, so this shows that OK did not
    // accept.
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QCOMPARE(data, RemoteSettings{}); // nothing stored
}

void TestRemote::dialogStoresTheChoice() {
    QTemporaryDir dir;
    RemoteSettings data;
    RemoteDialog dlg(nullptr, &data);
    QVERIFY(!dlg.enabledBox->isChecked());
    dlg.enabledBox->setChecked(true);
    // The blanks at both ends are dropped before storing, as the comparison below shows.
    dlg.listenEdit->setText(QStringLiteral(" 0.0.0.0:5025 "));
    dlg.allowEdit->setText(QStringLiteral("192.168.1.0/24"));
    // A folder that exists, since OK refuses any other.
    dlg.folderEdit->setText(dir.path());
    dlg.okButton->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(data, (RemoteSettings{true, QStringLiteral("0.0.0.0:5025"),
                                   QStringLiteral("192.168.1.0/24"), dir.path()}));
}

void TestRemote::offByDefault() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plain.ini"));
    QVERIFY(writeFile(path, SettingsFile{}.text()));
    PanelUnderTest t(path);
    t.panel->ServeRemote();
    // Port 0 stands for no server listening.
    QCOMPARE(t.panel->remotePort(), uint16_t(0));
}

void TestRemote::commandsReachThePanelAndItsControls() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("remote.ini"));
    // With port 0 the system picks a free port, so the test cannot collide with another program.
    // The port actually in use is then read from remotePort.
    QVERIFY(writeFile(path, remoteSettings("Enabled=1\nListen=127.0.0.1:0\n")));
    PanelUnderTest t(path);
    t.panel->ServeRemote();
    QVERIFY(t.panel->remotePort() != 0);
    QTcpSocket client;
    client.connectToHost(QStringLiteral("127.0.0.1"), t.panel->remotePort());
    QTRY_COMPARE(client.state(), QAbstractSocket::ConnectedState);

    // FREQ gives no answer of its own, so *OPC? is added to get a line to wait for. Its 1 comes
    // after the FREQ before it on the line has been dealt with.
    QCOMPARE(ask(client, "FREQ 915.025 MHz;*OPC?"), QByteArray("1\n"));
    // The N word and then the R word; R is 10 MHz / 25 kHz = 400.
    QCOMPARE(t.port->transfers->size(), 2);
    QCOMPARE(decodeBits(t.port->transfers->at(1).bytes), bin(400, 16) + QStringLiteral("11"));
    // The controls show what went out.
    QTRY_COMPARE(t.panel->controls().rEdit->text(), QStringLiteral("400"));
    // 915.025 MHz / 25 kHz is M 36601 = 64 x 571 + 57. The fields are polled because they may
    // follow the answer a little later.
    QTRY_COMPARE(t.panel->controls().nEdit->text(), QStringLiteral("571"));
    QTRY_COMPARE(t.panel->controls().aEdit->text(), QStringLiteral("57"));
    // What the user typed into a field is what a command reads.
    t.panel->controls().rEdit->SetText(QStringLiteral("777"));
    QCOMPARE(ask(client, "PLL:R?"), QByteArray("777\n"));
    // Only the first 30 characters, the two names with their commas, are compared; what follows is
    // left open.
    QCOMPARE(ask(client, "*IDN?").left(30), QByteArray("QUORAX,QUORAX Control Program,"));
}

void TestRemote::lockDisablesTheControlsUntilTheClientLeaves() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("remote.ini"));
    QVERIFY(writeFile(path, remoteSettings("Enabled=1\nListen=127.0.0.1:0\n")));
    PanelUnderTest t(path);
    t.panel->ServeRemote();
    // Client and server share one thread, so the connection is awaited with QTRY_COMPARE, which
    // keeps the event loop running for both.
    auto client = std::make_unique<QTcpSocket>();
    client->connectToHost(QStringLiteral("127.0.0.1"), t.panel->remotePort());
    QTRY_COMPARE(client->state(), QAbstractSocket::ConnectedState);
    QVERIFY(t.panel->isEnabled());
    // *OPC? makes sure the lock has been carried out before the panel is looked at.
    QCOMPARE(ask(*client, "SYST:RWL;*OPC?"), QByteArray("1\n"));
    QVERIFY(!t.panel->isEnabled());
    QCOMPARE(ask(*client, "SYST:LOC;*OPC?"), QByteArray("1\n"));
    QVERIFY(t.panel->isEnabled());
    // Locked a second time, so that the release below can only come from the client leaving and
    // not from SYST:LOC.
    QCOMPARE(ask(*client, "SYST:RWL;*OPC?"), QByteArray("1\n"));
    QVERIFY(!t.panel->isEnabled());
    client->disconnectFromHost();
    // The server learns of the disconnect through the event loop, so the state is polled and not
    // checked at once.
    QTRY_VERIFY(t.panel->isEnabled());
}

void TestRemote::remoteSectionSavedAndUnusedSectionAbsent() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("remote.ini"));
    QVERIFY(writeFile(path, remoteSettings("Enabled=1\nListen=127.0.0.1:0\nAllow=10.0.0.0/8\n")));
    PanelUnderTest t(path);
    const RemoteSettings r = t.panel->core().state().remote;
    // The file has no folder key, so the last member stays empty.
    QCOMPARE(r, (RemoteSettings{true, QStringLiteral("127.0.0.1:0"), QStringLiteral("10.0.0.0/8"),
                                QString()}));
    const QString copy = dir.filePath(QStringLiteral("copy.ini"));
    QString error;
    QVERIFY2(t.panel->core().save(copy, &error), qPrintable(error));
    // Reads the copy straight from disk, without a panel, to show that the section itself holds
    // the settings.
    QCOMPARE(readRemoteSettings(Profile::read(copy)), r);
    // Turned off, the key says so; a panel that never served writes no [Remote] at all.
    RemoteSettings off = r;
    off.enabled = false;
    t.panel->core().setRemote(off);
    QVERIFY(t.panel->core().save(copy, &error));
    // The key is looked up in the file because a missing key could also read as off. It must be
    // there and say 0.
    QCOMPARE(Profile::read(copy).getString(QStringLiteral("Remote"), QStringLiteral("Enabled"),
                                           QString(), 8),
             QStringLiteral("0"));
    const QString plainPath = dir.filePath(QStringLiteral("plain.ini"));
    QVERIFY(writeFile(plainPath, SettingsFile{}.text()));
    PanelUnderTest plain(plainPath);
    const QString plainCopy = dir.filePath(QStringLiteral("plain-copy.ini"));
    QVERIFY(plain.panel->core().save(plainCopy, &error));
    QVERIFY(!Profile::read(plainCopy).hasSection(QStringLiteral("Remote")));
}

// The tests need widgets and sockets in one event loop, which the application object made here
// provides.
QTEST_MAIN(TestRemote)
#include "test_remote.moc"
