// SPDX-License-Identifier: GPL-3.0-or-later
// The real program under Xvfb as a remote-control server: clients through build/quorax-dde
// and raw peers on its socket, transfers read back from the capture port, the panel read back
// through "Sa&ve as ...". Bad peers are thrown at the same running program, which must go on
// serving after each of them.

#include "x_session.h"

#include "../common/raw_peer.h"
#include "../common/serial_frame.h"
#include "../common/test_files.h"
#include "../common/tool_run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 10000;

using namespace serial_frame;

// Wiring: D3 Ratio, D4 ZRatio, D5..D7 Low. The loaded ratio 64 / 65 of the QD5501 holds both
// ratio lines low.
constexpr unsigned kZRatioLevel = 0x10;

QByteArray settings() {
    SettingsFile s;
    s.d3to7 = {QStringLiteral("Ratio"), QStringLiteral("ZRatio"), QStringLiteral("Low"),
               QStringLiteral("Low"), QStringLiteral("Low")};
    return s.text();
}

const QPoint kBlankFace(370, 15);

} // namespace

class TestE2eDde : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void connectRules();
    void pokesReachThePortAndThePanel();
    void deletedCaptureFileMadeAfresh();
    void badLines_data();
    void badLines();
    void halfSentMessageWaits();
    void peerDies_data();
    void peerDies();
    void manyConnections();
    void peerThatStopsReading();
    void floodDelaysNobody();
    void menuOpensDuringFlood();
    void registrationFailureQuits();
    void signalEndsLikeExit_data();
    void signalEndsLikeExit();
    void readmeClient_data();
    void readmeClient();

private:
    ToolRun tool(const QStringList& args, const QByteArray& input = {}) const;
    QString socketPath() const;
    QStringList captures() const { return x->captureLines(0, 0); }
    // Served at once: a poke from the tool is acknowledged and reaches the port.
    void expectServing(int r);
    void waitForTheFloodsEnd(RawPeer& other);
    QStringList savedSettings();

    std::unique_ptr<XSession> x;
};

void TestE2eDde::initTestCase() {
    x = std::make_unique<XSession>();
    if (!x->startX())
        QSKIP("Xvfb cannot run here");
    const QString path = x->dir.filePath(QStringLiteral("remote.ini"));
    QVERIFY(writeFile(path, settings()));
    QVERIFY(x->startProgram({path}));
    QVERIFY2(!socketPath().isEmpty(), "the program made no socket");
}

ToolRun TestE2eDde::tool(const QStringList& args, const QByteArray& input) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), x->runtimeDir);
    ToolRun r = runTool(XSession::binary(QStringLiteral("quorax-dde")), args, input, env, kWaitMs);
    r.out = r.out.trimmed();
    r.err = r.err.trimmed();
    return r;
}

QString TestE2eDde::socketPath() const {
    const QDir dir(x->runtimeDir + QStringLiteral("/dde"));
    const QStringList names = dir.entryList({QStringLiteral("quorax2.*")}, QDir::System);
    return names.size() == 1 ? dir.filePath(names.first()) : QString();
}

void TestE2eDde::expectServing(int r) {
    const qsizetype before = captures().size();
    const ToolRun run =
        tool({QStringLiteral("poke"), QStringLiteral("RCounter"), QString::number(r)});
    QCOMPARE(run.out, QStringLiteral("ACK"));
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = x->captureLines(int(before) + 1);
    QCOMPARE(lines.size(), before + 1);
    QCOMPARE(decodeBits(captureBytes(lines.last())), bin(unsigned(r), 16) + QStringLiteral("11"));
    QCOMPARE(x->program.state(), QProcess::Running);
}

// The panel as "Sa&ve as ..." writes it, driven from the keyboard; the lines of the file.
QStringList TestE2eDde::savedSettings() {
    static int serial = 0;
    const QString target = x->dir.filePath(QStringLiteral("saved%1.ini").arg(++serial));
    if (!x->saveAs(kBlankFace, target))
        return {QStringLiteral("no Save As chooser")};
    waitFor([&] { return QFile::exists(target); }, kWaitMs);
    QFile f(target);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("nothing saved")};
    QStringList lines;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (!l.trimmed().isEmpty())
            lines << QString::fromLatin1(l.trimmed());
    return lines;
}

// Accept, refuse, one conversation at a time, no offer for a wildcard.
void TestE2eDde::connectRules() {
    RawPeer first(socketPath()), second(socketPath());
    QVERIFY(first.isOpen() && second.isOpen());
    QCOMPARE(first.ask("CONNECT QUORAX2 QUORAX2\n"), QStringLiteral("OK"));
    QCOMPARE(second.ask("CONNECT QUORAX2 QUORAX2\n"), QStringLiteral("REFUSED"));
    QCOMPARE(second.ask("CONNECT QUORAX2 System\n"), QStringLiteral("REFUSED"));
    QCOMPARE(second.ask("CONNECT OTHER QUORAX2\n"), QStringLiteral("REFUSED"));
    QCOMPARE(second.ask("CONNECT * QUORAX2\n"), QStringLiteral("NOOFFER"));
    QCOMPARE(second.ask("CONNECT QUORAX2 *\n"), QStringLiteral("NOOFFER"));

    const ToolRun busy =
        tool({QStringLiteral("poke"), QStringLiteral("RCounter"), QStringLiteral("1")});
    QCOMPARE(busy.exitCode, 3);
    QVERIFY2(busy.err.contains(QLatin1String("refused")), qPrintable(busy.err));
    const ToolRun wild =
        tool({QStringLiteral("--topic"), QStringLiteral("*"), QStringLiteral("poke"),
              QStringLiteral("RCounter"), QStringLiteral("1")});
    QCOMPARE(wild.exitCode, 3);

    QCOMPARE(first.ask("DISCONNECT\n"), QStringLiteral("OK"));
    QCOMPARE(second.ask("connect quorax2 quorax2\n"), QStringLiteral("OK"));
    QCOMPARE(first.ask("CONNECT QUORAX2 QUORAX2\n"), QStringLiteral("REFUSED"));
    second.close();
    expectServing(11);
}

// The items through the tool: each poke one transfer with every check box clear, the panel
// showing what was poked.
void TestE2eDde::pokesReachThePortAndThePanel() {
    const qsizetype before = captures().size();
    const QByteArray commands = "poke NCounter 16385\n"
                                "poke RCounter 0x40\n"
                                "poke StatusShort 9\n"
                                "poke Prescaler 128\n"
                                "poke StatusLong " +
                                QByteArray::number(kSingleStatus) +
                                "\n"
                                "poke NCounter 49154\n" // A 3, N 2 in single mode
                                "poke Voltage 12\n"     // an item the program does not know
                                "execute [open]\n"
                                "request StatusLong\n";
    const ToolRun run = tool({}, commands);
    QCOMPARE(run.out.split(QLatin1Char('\n')),
             (QStringList{QStringLiteral("ACK"), QStringLiteral("ACK"), QStringLiteral("ACK"),
                          QStringLiteral("ACK"), QStringLiteral("ACK"), QStringLiteral("ACK"),
                          QStringLiteral("ACK"), QStringLiteral("NOTPROCESSED"),
                          QStringLiteral("NODATA")}));
    QCOMPARE(run.exitCode, 1);

    const QStringList lines = x->captureLines(int(before) + 6);
    QCOMPARE(lines.size(), before + 6);
    QList<QByteArray> sent;
    for (qsizetype i = before; i < lines.size(); ++i)
        sent << captureBytes(lines[i]);
    // NCounter in dual mode: A 1 (7 bits), N 1 (14 bits), 1 0.
    QCOMPARE(decodeBits(sent[0]), QStringLiteral("0000001"
                                                 "00000000000001"
                                                 "10"));
    QCOMPARE(decodeBits(sent[1]), bin(64, 16) + QStringLiteral("11"));
    QCOMPARE(sent[2].toHex(' '),
             QByteArray("04 06 06 04 04 06 06 04 01 03 03 01 00 02 02 00 00 02 02 "
                        "00 01 03 03 01 00 02 02 00 00 02 02 00 04 06 06 04 04 "
                        "06 06 04"));
    // 128 / 129: Ratio (D3) low, ZRatio (D4) high, framing only.
    QCOMPARE(sent[3].toHex(' '), QByteArray("14 16 16 14 14 16 16 14 14 16 16 14 14 16 16 14"));
    QCOMPARE(decodeBits(sent[4]), bin(kSingleStatus, 14) + QStringLiteral("01"));
    QCOMPARE(static_cast<unsigned char>(sent[4][0]) & kStaticLines, kZRatioLevel);
    // Single mode: N and the select bits only.
    QCOMPARE(decodeBits(sent[5]), QStringLiteral("00000000000010"
                                                 "10"));

    // R shows the poked text; N the last N; A the dual poke's A, untouched by the single one.
    const QStringList saved = savedSettings();
    QVERIFY2(saved.contains(QStringLiteral("RCounter=0x40")),
             qPrintable(saved.join(QLatin1Char('|'))));
    QVERIFY2(saved.contains(QStringLiteral("NCounter=2")),
             qPrintable(saved.join(QLatin1Char('|'))));
    QVERIFY2(saved.contains(QStringLiteral("ACounter=1")),
             qPrintable(saved.join(QLatin1Char('|'))));
    QVERIFY2(saved.contains(QStringLiteral("Status=0x%1").arg(kSingleStatus, 0, 16)),
             qPrintable(saved.join(QLatin1Char('|'))));
    QVERIFY2(saved.contains(QStringLiteral("Ratio=128")), qPrintable(saved.join(QLatin1Char('|'))));
    // Saving sent nothing.
    QCOMPARE(captures().size(), before + 6);
    expectServing(12);
}

// A capture file deleted while the program runs is made afresh by the next transfer.
void TestE2eDde::deletedCaptureFileMadeAfresh() {
    expectServing(301);
    QVERIFY(QFile::remove(x->capturePath));
    const ToolRun run =
        tool({QStringLiteral("poke"), QStringLiteral("RCounter"), QStringLiteral("302")});
    QCOMPARE(run.out, QStringLiteral("ACK"));
    const QStringList lines = x->captureLines(1);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(decodeBits(captureBytes(lines.first())), bin(302, 16) + QStringLiteral("11"));
    expectServing(303);
}

void TestE2eDde::badLines_data() {
    QTest::addColumn<bool>("connectFirst");
    QTest::addColumn<QByteArray>("bad");
    QTest::addColumn<bool>("closes");
    QTest::newRow("unknown verb") << true << QByteArray("HELLO\n") << false;
    QTest::newRow("binary junk") << true << QByteArray("\x01\xfe\x7f\xff\n", 5) << false;
    QTest::newRow("poke without data length") << true << QByteArray("POKE RCounter\n") << false;
    QTest::newRow("length not a number") << true << QByteArray("POKE RCounter x5 12\n") << false;
    QTest::newRow("connect twice") << true << QByteArray("CONNECT QUORAX2 QUORAX2\n") << false;
    QTest::newRow("poke before connect") << false << QByteArray("POKE RCounter 1 5\n") << false;
    QTest::newRow("length over the limit") << true << QByteArray("POKE RCounter 70000 ") << true;
    // Eleven digits lose the framing as well.
    QTest::newRow("huge length") << true << QByteArray("POKE RCounter 99999999999 ") << true;
    QTest::newRow("line over 1024 bytes") << true << QByteArray(3000, 'A') << true;
    QTest::newRow("data without line end") << true << QByteArray("POKE RCounter 2 12XYZ\n") << true;
}

// Every bad line gets one ERROR; framing errors also close the connection and end its
// conversation at once; the program goes on serving.
void TestE2eDde::badLines() {
    QFETCH(bool, connectFirst);
    QFETCH(QByteArray, bad);
    QFETCH(bool, closes);
    const qsizetype before = captures().size();
    RawPeer peer(socketPath());
    QVERIFY(peer.isOpen());
    if (connectFirst)
        QCOMPARE(peer.ask("CONNECT QUORAX2 QUORAX2\n"), QStringLiteral("OK"));
    const QString answer = peer.ask(bad);
    QVERIFY2(answer.startsWith(QLatin1String("ERROR ")),
             qPrintable(QLatin1Char('"') + answer + QLatin1Char('"')));
    if (closes) {
        QCOMPARE(peer.readLine(), QStringLiteral("<closed>"));
    } else {
        // Still in step: the next request is answered, on the conversation if one is open.
        QCOMPARE(peer.ask("POKE RCounter 2 13\n"),
                 connectFirst ? QStringLiteral("ACK") : QStringLiteral("ERROR no conversation"));
        peer.close();
    }
    QCOMPARE(captures().size(), before + (connectFirst && !closes ? 1 : 0));
    expectServing(14);
}

// Half a poke waits for its rest; meanwhile the program answers others.
void TestE2eDde::halfSentMessageWaits() {
    const qsizetype before = captures().size();
    RawPeer slow(socketPath()), other(socketPath());
    QCOMPARE(slow.ask("CONNECT QUORAX2 QUORAX2\n"), QStringLiteral("OK"));
    QVERIFY(slow.send("POKE RCounter 5 12"));
    // The other peer's two answers come after a turn of the server that saw the half poke.
    QCOMPARE(other.ask("CONNECT QUORAX2 QUORAX2\n"), QStringLiteral("REFUSED"));
    QCOMPARE(other.ask("NONSENSE\n").left(6), QStringLiteral("ERROR "));
    QVERIFY(!slow.hasInput());
    QCOMPARE(captures().size(), before);
    QVERIFY(slow.send("345\n"));
    QCOMPARE(slow.readLine(), QStringLiteral("ACK"));
    const QStringList lines = x->captureLines(int(before) + 1);
    QCOMPARE(decodeBits(captureBytes(lines.last())), bin(12345, 16) + QStringLiteral("11"));
    slow.close();
    expectServing(15);
}

void TestE2eDde::peerDies_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("client tool killed") << "kill";
    QTest::newRow("closed after connect") << "connect";
    QTest::newRow("closed mid-poke") << "half";
}

// A peer that vanishes mid-conversation ends it at once: the next client connects without
// any retry.
void TestE2eDde::peerDies() {
    QFETCH(QString, how);
    if (how == QLatin1String("kill")) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), x->runtimeDir);
        p.setProcessEnvironment(env);
        p.start(XSession::binary(QStringLiteral("quorax-dde")), QStringList());
        QVERIFY(p.waitForStarted(kWaitMs));
        p.write("poke RCounter 21\n");
        QElapsedTimer t;
        t.start();
        QByteArray out;
        while (!out.contains('\n') && t.elapsed() < kWaitMs) {
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput();
        }
        QCOMPARE(out.trimmed(), QByteArray("ACK"));
        p.kill();
        QVERIFY(p.waitForFinished(kWaitMs));
    } else {
        RawPeer peer(socketPath());
        QCOMPARE(peer.ask("CONNECT QUORAX2 QUORAX2\n"), QStringLiteral("OK"));
        if (how == QLatin1String("half"))
            QVERIFY(peer.send("POKE RCounter 3 1"));
        peer.close();
    }
    expectServing(16);
}

// A crowd at once: each gets exactly one answer, one of them the conversation.
void TestE2eDde::manyConnections() {
    constexpr int kPeers = 100;
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<RawPeer>(socketPath()));
        QVERIFY(peers.back()->isOpen());
        peers.back()->send("CONNECT QUORAX2 QUORAX2\n");
    }
    int ok = 0, refused = 0, crowded = 0;
    for (auto& p : peers) {
        const QString line = p->readLine();
        if (line == QLatin1String("OK"))
            ++ok;
        else if (line == QLatin1String("REFUSED"))
            ++refused;
        else if (line == QLatin1String("ERROR too many connections"))
            ++crowded;
        else
            QFAIL(qPrintable(QStringLiteral("unexpected answer \"%1\"").arg(line)));
    }
    QCOMPARE(ok, 1);
    QCOMPARE(ok + refused + crowded, kPeers);
    QVERIFY(refused > 0);
    peers.clear();
    expectServing(17);
}

// A peer that sends and never reads is dropped before its replies pile up without bound.
void TestE2eDde::peerThatStopsReading() {
    RawPeer greedy(socketPath());
    QVERIFY(greedy.isOpen());
    const QByteArray burst = QByteArray("REQUEST x\n").repeated(1000);
    QElapsedTimer t;
    t.start();
    bool dropped = false;
    while (!dropped && t.elapsed() < kWaitMs) {
        // Non-blocking, so this side never waits on a server that stopped reading it.
        const ssize_t n = greedy.sendNow(burst);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            dropped = true;
        } else if (n < 0) {
            pollfd p{greedy.descriptor(), POLLOUT, 0}; // room again, or the drop
            ::poll(&p, 1, 100);
        }
    }
    QVERIFY2(dropped, "the server never dropped a peer that does not read");
    expectServing(18);
}

namespace {

// A peer in the conversation that pokes back to back without waiting for its replies
// in between; it reads them as they come, so the server never drops it for not reading.
class Flood {
public:
    static constexpr int kBurst = 10000; // enough to keep the socket full
    explicit Flood(const QString& path) : peer(path) {
        if (!peer.isOpen() || peer.ask("CONNECT QUORAX2 QUORAX2\n") != QLatin1String("OK"))
            return;
        thread = std::thread([this] {
            const QByteArray burst = QByteArray("POKE RCounter 2 23\n").repeated(kBurst);
            qsizetype at = 0;
            while (!stop) {
                pollfd p{peer.descriptor(), POLLIN | POLLOUT, 0};
                if (::poll(&p, 1, 100) <= 0)
                    continue;
                if (p.revents & POLLIN) {
                    char buf[65536];
                    const ssize_t n = ::recv(peer.descriptor(), buf, sizeof buf, MSG_DONTWAIT);
                    if (n <= 0)
                        break;
                    answered += std::count(buf, buf + n, '\n');
                }
                // Whatever part the socket takes, the stream goes on where it stopped.
                if (p.revents & POLLOUT) {
                    const ssize_t n =
                        ::send(peer.descriptor(), burst.constData() + at, size_t(burst.size() - at),
                               MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n > 0)
                        at = (at + n) % burst.size();
                }
            }
        });
    }
    ~Flood() { end(); }
    // True once the server answers more of its pokes than the given count: the flood goes on.
    bool goesOnPast(long count) {
        QElapsedTimer t;
        t.start();
        while (answered <= count && t.elapsed() < kWaitMs)
            QThread::msleep(5);
        return answered > count;
    }
    // True once the server has answered a good many of its pokes.
    bool running() {
        QElapsedTimer t;
        t.start();
        while (answered < 2 * kBurst && t.elapsed() < kWaitMs)
            QThread::msleep(5);
        return answered >= 2 * kBurst;
    }
    void end() {
        stop = true;
        if (thread.joinable())
            thread.join();
        peer.close();
    }
    std::atomic<long> answered{0};

private:
    RawPeer peer;
    std::atomic<bool> stop{false};
    std::thread thread;
};

} // namespace

// A flood of pokes from one peer: another client is answered while the flood goes on, not
// after it.
void TestE2eDde::floodDelaysNobody() {
    RawPeer other(socketPath());
    QVERIFY(other.isOpen());
    Flood flood(socketPath());
    QVERIFY2(flood.running(), "the flood did not get going");
    const long before = flood.answered;
    const QString reply = other.ask("CONNECT QUORAX2 QUORAX2\n");
    const bool stillFlooding = flood.goesOnPast(before);
    flood.end();
    QCOMPARE(reply, QStringLiteral("REFUSED"));
    QVERIFY(stillFlooding);
    waitForTheFloodsEnd(other);
    expectServing(20);
}

// During a flood of pokes the window still answers: Alt+F opens the File menu.
void TestE2eDde::menuOpensDuringFlood() {
    const qsizetype windows = x->shownWindows();
    x->click(kBlankFace.x(), kBlankFace.y());
    Flood flood(socketPath());
    QVERIFY2(flood.running(), "the flood did not get going");
    const long before = flood.answered;
    const bool menuShown = x->openFileMenu(kWaitMs);
    const bool stillFlooding = flood.goesOnPast(before);
    flood.end();
    x->key(QStringLiteral("Escape"));
    QVERIFY2(menuShown, "the File menu did not open during the flood");
    QVERIFY(stillFlooding);
    RawPeer other(socketPath());
    waitForTheFloodsEnd(other);
    QTRY_COMPARE_WITH_TIMEOUT(x->shownWindows(), windows, kWaitMs);
    expectServing(21);
}

// The flood's last pokes, still on their way, are served before its conversation ends.
void TestE2eDde::waitForTheFloodsEnd(RawPeer& other) {
    QElapsedTimer t;
    t.start();
    while (other.ask("CONNECT QUORAX2 QUORAX2\n") != QLatin1String("OK") && t.elapsed() < kWaitMs)
        QThread::msleep(20);
    other.close();
}

// An unsafe socket directory: "Registration failed.", and closing the box ends the program.
void TestE2eDde::registrationFailureQuits() {
    XSession s;
    QVERIFY(s.startX());
    const QString dir = s.runtimeDir + QStringLiteral("/dde");
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                           QFileDevice::ExeGroup));
    s.program.setProcessEnvironment(s.environment());
    s.program.setWorkingDirectory(s.dir.path());
    s.program.start(XSession::binary(QStringLiteral("quorax")), QStringList());
    QVERIFY(s.program.waitForStarted(kWaitMs));
    const QString box = s.waitForWindow(QStringLiteral("Error"), kWaitMs);
    QVERIFY2(!box.isEmpty(), "no box");
    QVERIFY(QDir(dir).entryList(QDir::System | QDir::NoDotAndDotDot).isEmpty());
    s.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
    s.key(QStringLiteral("Return"));
    QVERIFY(s.program.waitForFinished(kWaitMs));
    QCOMPARE(s.program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(s.program.exitCode(), 0);
}

void TestE2eDde::signalEndsLikeExit_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// A signal to end ends the program as File -> Exit does, even in the middle of a flood of
// pokes: exit code 0, its socket removed, and every transfer in the capture file whole, one
// for each poke it acknowledged.
void TestE2eDde::signalEndsLikeExit() {
    QFETCH(int, signal);
    XSession s;
    QVERIFY(s.startX());
    const QString path = s.dir.filePath(QStringLiteral("signal.ini"));
    QVERIFY(writeFile(path, settings()));
    QVERIFY(s.startProgram({path}));
    const QDir dir(s.runtimeDir + QStringLiteral("/dde"));
    const QStringList sockets = dir.entryList({QStringLiteral("quorax2.*")}, QDir::System);
    QCOMPARE(sockets.size(), 1);

    Flood flood(dir.filePath(sockets.first()));
    QVERIFY2(flood.running(), "the flood did not get going");
    QCOMPARE(::kill(pid_t(s.program.processId()), signal), 0);
    QVERIFY(s.program.waitForFinished(kWaitMs));
    flood.end();
    QCOMPARE(s.program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(s.program.exitCode(), 0);
    QVERIFY(dir.entryList(QDir::System | QDir::NoDotAndDotDot).isEmpty());

    QFile capture(s.capturePath);
    QVERIFY(capture.open(QIODevice::ReadOnly));
    const QByteArray text = capture.readAll();
    QVERIFY(text.endsWith('\n'));
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    QVERIFY(lines.size() >= flood.answered);
    const QByteArray expected = captureBytes(QString::fromLatin1(lines.first()));
    for (const QByteArray& line : lines)
        QCOMPARE(captureBytes(QString::fromLatin1(line)), expected);
    QCOMPARE(decodeBits(expected), bin(23, 16) + QStringLiteral("11"));
}

// The example client in Python of docs/protocol.md, taken from that page itself, so that what
// users copy is what is tested.
QString readmeClientCode() {
    QFile f(qEnvironmentVariable("QUORAX_SOURCE_DIR") + QStringLiteral("/docs/protocol.md"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype heading = text.indexOf(QLatin1String("\n### A client of your own in Python\n"));
    const QString open = QStringLiteral("```python\n");
    const qsizetype begin = heading < 0 ? -1 : text.indexOf(open, heading);
    const qsizetype end = begin < 0 ? -1 : text.indexOf(QLatin1String("\n```\n"), begin);
    return end < 0 ? QString() : text.mid(begin + open.size(), end - begin - open.size() + 1);
}

void TestE2eDde::readmeClient_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("busy"); // another client holds the conversation
    QTest::addColumn<QString>("out");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("poke") << QStringList{QStringLiteral("RCounter"), QStringLiteral("0x55")}
                          << false << "ACK" << 0;
    QTest::newRow("value refused")
        << QStringList{QStringLiteral("Prescaler"), QStringLiteral("100")} << false
        << "NOTPROCESSED Prescaler: the current prescaler type offers no ratio 100." << 1;
    QTest::newRow("conversation taken")
        << QStringList{QStringLiteral("RCounter"), QStringLiteral("1")} << true << "" << 3;
}

void TestE2eDde::readmeClient() {
    QFETCH(QStringList, args);
    QFETCH(bool, busy);
    QFETCH(QString, out);
    QFETCH(int, exitCode);
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    QVERIFY2(!python.isEmpty(), "python3 is missing (scripts/setup.sh installs it)");
    const QString code = readmeClientCode();
    QVERIFY2(code.contains(QLatin1String("SO_PEERCRED")), "no example client in docs/protocol.md");
    const QString script = x->dir.filePath(QStringLiteral("quorax_poke.py"));
    QVERIFY(writeFile(script, code.toUtf8()));

    RawPeer holder(socketPath());
    if (busy)
        QCOMPARE(holder.ask("CONNECT QUORAX2 QUORAX2\n"), QStringLiteral("OK"));
    const qsizetype before = captures().size();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), x->runtimeDir);
    p.setProcessEnvironment(env);
    p.start(python, QStringList{script} + args);
    QVERIFY(p.waitForFinished(kWaitMs));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed(), out);
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == exitCode, qPrintable(err));
    holder.close();
    if (exitCode == 0) {
        const QStringList lines = x->captureLines(int(before) + 1);
        QCOMPARE(lines.size(), before + 1);
        QCOMPARE(decodeBits(captureBytes(lines.last())), bin(0x55, 16) + QStringLiteral("11"));
    } else {
        QCOMPARE(captures().size(), before);
    }
    expectServing(19);
}

QTEST_MAIN(TestE2eDde)
#include "test_e2e_dde.moc"
