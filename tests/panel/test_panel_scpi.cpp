// SPDX-License-Identifier: GPL-3.0-or-later
// The SCPI commands on the panel core: each makes the transfers of the matching poke or Send,
// refuses what the panel refuses with SCPI's codes, and the queries answer what the panel holds.

#include "../common/recording_port.h"
#include "../common/serial_frame.h"
#include "../common/test_files.h"

#include "panel/panel.h"
#include "panel/panel_scpi.h"
#include "plan/frequency_text.h"
#include "scpi/scpi_server.h"
#include "scpi/scpi_session.h"
#include "settings/profile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace serial_frame;

namespace {

// With no argument, 10 MHz and 25 kHz are what the planned frequencies in the tests rest on: they
// make R 400. SettingsFile's own text carries no reference, which is why the refusal tests use it
// bare.
QByteArray settingsWithPlan(SettingsFile s = {}) {
    return s.text() + "[Plan]\nReference=10M\nSpacing=25k\n";
}

// A panel loaded from settings, its SCPI commands and one client's session.
struct Instrument {
    // Shared with the recording port, which the panel owns; the test reads the transfers through
    // this pointer. It comes before the panel because the panel's initialiser already hands it on.
    std::shared_ptr<RecordingPort::Log> log = std::make_shared<RecordingPort::Log>();
    // The order of these three matters: the commands refer to the panel and the session to the
    // commands' table, so each is built after what it uses and destroyed before it.
    Panel panel;
    PanelScpi scpi;
    scpi::Session session;

    // The port result goes to the recording port, so a failing one lets a test see how a command
    // reports a transfer that did not work.
    explicit Instrument(const QByteArray& settings = settingsWithPlan(), QString folder = {},
                        PortResult port = {})
        : panel(std::make_unique<RecordingPort>(log, port)),
          scpi(panel, {QStringLiteral("9.8.7"), folder, Profile::parse(settings)}),
          session(scpi.table()) {
        // The settings are applied before the log is cleared, so a test finds only the transfers
        // of its own commands.
        panel.apply(Profile::parse(settings));
        log->clear();
    }
    // Gives the answers with their closing newline, or an empty string when there is none: for a
    // plain command, a refused query or a wait still under way. Refusals are read separately with
    // session.nextError().
    std::string ask(const std::string& line) { return session.execute(line); }
    // One string for each transfer. A transfer that clocks no serial bits gives an empty string,
    // so a list with one empty string differs from an empty list, which means nothing was sent.
    QStringList bits() const {
        QStringList out;
        for (const RecordingPort::Transfer& t : *log)
            out << decodeBits(t.bytes);
        return out;
    }
    QList<QByteArray> bytes() const {
        QList<QByteArray> out;
        for (const RecordingPort::Transfer& t : *log)
            out << t.bytes;
        return out;
    }
};

// A lock line the test scripts: the i-th read answers script[i], the last one answers every
// read after it. Reads are counted.
struct LockScript {
    // Holds at least one entry whenever the line is read, since the reader falls back on the last
    // one. Left as it is, the line stays unlocked for good.
    std::vector<LockReading> script{{LockState::Unlocked, {}}};
    int reads = 0;
};
class ScriptedLockLine : public PortOutput {
public:
    explicit ScriptedLockLine(std::shared_ptr<LockScript> s) : line(std::move(s)) {}
    // Transfers are dropped and reported with the default result, the same one that Instrument's
    // port gives unless a test asks for a failure.
    PortResult write(uint16_t, const uint16_t*, int) override { return {}; }
    LockReading readLock(uint16_t) override {
        // With four entries, reads 0 to 3 take entries 0 to 3 and read 4 takes entry 3 again. An
        // empty script would make size() - 1 wrap round to a huge index.
        const size_t i = std::min(static_cast<size_t>(line->reads), line->script.size() - 1);
        ++line->reads;
        return line->script[i];
    }

private:
    // Shared with the test, which can change the script and look at the count while the panel's
    // device owns this port.
    std::shared_ptr<LockScript> line;
};

// Settings text to append. Without this section the lock queries answer -241, whatever the port
// could read.
const QByteArray kLockOnAck = "[Lock]\nParallel=Ack\nActive=High\n";

// The panel's commands served over TCP on a free loopback port, wired as quorax-server wires
// them. scripted: the port is a ScriptedLockLine; else the adapter the settings name.
struct Served {
    Panel panel;
    PanelScpi scpi;
    scpi::Server server;
    std::shared_ptr<LockScript> line = std::make_shared<LockScript>();

    explicit Served(const QByteArray& settings, bool scripted = true)
        : panel(std::make_unique<RecordingPort>()),
          scpi(panel, {QStringLiteral("9.8.7"), {}, Profile::parse(settings)}),
          server(scpi.table()) {
        panel.apply(Profile::parse(settings));
        // The scripted line goes in after the settings are applied, so it is the output in use
        // whatever adapter they name.
        if (scripted)
            panel.device().setOutput(std::make_unique<ScriptedLockLine>(line));
        // These two hooks join the commands to the server: a client that leaves gives back the
        // remote lock it held, and the end of a sweep lets the server go on with clients held by
        // *OPC?.
        server.clientLeaving = [this](scpi::Session& s) { scpi.sessionEnded(s); };
        scpi.operationsEnded = [this] { server.operationsEnded(); };
        scpi::ServerOptions o;
        // Port 0 lets the system pick a free one; the tests read the real number from
        // server.port().
        o.listen.port = 0;
        // A failed QVERIFY in a helper would only return from the helper and let the test run on,
        // so setup failures end the whole program instead.
        std::string error;
        if (!server.listen(o, &error))
            qFatal("listen: %s", error.c_str());
    }
};

// A client on a plain non-blocking socket; every wait runs the event loop, so the server in
// this process serves meanwhile.
class Client {
public:
    // The socket is connected while still blocking and made non-blocking afterwards; the other way
    // round, connect could return before it had finished and count as a failure.
    explicit Client(uint16_t port) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes the connection from the listen backlog.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::fcntl(fd, F_SETFL, O_NONBLOCK) != 0)
            qFatal("connect: %s", std::strerror(errno));
    }
    ~Client() { close(); }
    // A copy would hold the same descriptor and close it a second time.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    // May be called more than once: the descriptor is set to -1, so the destructor does nothing
    // after an explicit close.
    void close() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    // A short send counts as a failure too, which is fine for the few bytes of a command.
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would kill the test program.
    void write(const QByteArray& bytes) {
        if (::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) != bytes.size())
            qFatal("send: %s", std::strerror(errno));
    }
    // What has come so far and was not taken yet.
    QByteArray received() {
        char buffer[4096];
        ssize_t n = 0;
        // Ends when nothing more is waiting (-1) and also when the server has closed the
        // connection (0); the caller sees no difference, only that no new bytes come.
        while ((n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            got.append(buffer, n);
        return got;
    }
    // The next `lines` lines, waited for (empty if they do not come).
    QByteArray lines(int count = 1) {
        // Waits up to ten seconds with the event loop running, which the server needs to answer at
        // all. When the time runs out, a partial answer stays in got.
        if (!QTest::qWaitFor([&] { return received().count('\n') >= count; }, 10000))
            return {};
        qsizetype end = 0;
        // Finds the end of the last line wanted. With "1\n77\n" and count 2, end goes from 0 to 2
        // to 5; bytes after that stay for the next call.
        for (int i = 0; i < count; ++i)
            end = got.indexOf('\n', end) + 1;
        const QByteArray out = got.left(end);
        got.remove(0, end);
        return out;
    }
    // The count is the number of answer lines, not of queries: several queries in one message come
    // back as one line, joined by semicolons.
    QByteArray ask(const QByteArray& line, int count = 1) {
        write(line + "\n");
        return lines(count);
    }

private:
    int fd = -1;
    // Bytes received but not yet handed out by lines().
    QByteArray got;
};

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table for the slot it
// is named after, which then runs once for each row.
class TestPanelScpi : public QObject {
    Q_OBJECT
private slots:
    void identifies();
    void frequencyIsTheFrequencyPoke();
    void frequencyRefusals_data();
    void frequencyRefusals();
    void commandsMakeThePokesTransfers_data();
    void commandsMakeThePokesTransfers();
    void sendAllIsThePanelsSendAll();
    void queriesAnswerThePanel();
    void statusFieldsAndModes();
    void planChangesNothing();
    void portFailureIsAHardwareError();
    void resetRestoresTheStartSettingsAndSendsNothing();
    void settingsFilesStayInTheirFolder();
    void lockIsGivenBackWhenItsClientLeaves();
    void listSweepRunsAndOpcWaitsForIt();
    void rangeSweepSteppedByBusTriggers();
    void sweepRefusals_data();
    void sweepRefusals();
    void sweepRefusedWhileTheWindowSweeps();
    void lockLine();
    void lockWaitHoldsOnlyItsClient();
    void lockWaitAnswers_data();
    void lockWaitAnswers();
    void lockWaiterThatLeaves();
};

void TestPanelScpi::identifies() {
    Instrument i;
    QCOMPARE(i.ask("*IDN?"), std::string("QUORAX,QUORAX Control Program,0,9.8.7\n"));
    QCOMPARE(i.ask("SYST:ERR?"), std::string("0,\"No error\"\n"));
    // The self-test opens the port, sending nothing.
    QCOMPARE(i.ask("*TST?"), std::string("0\n"));
    QVERIFY(i.log->isEmpty());
    Instrument broken(settingsWithPlan(), {}, PortResult{false, "unused"});
    // Address 0 is refused before the port's own result counts: the error speaks of the address,
    // and the text "unused" does not appear in it.
    broken.panel.device().port.portAddress = 0;
    QCOMPARE(broken.ask("*TST?"), std::string("1\n"));
    QVERIFY(QString::fromStdString(broken.session.nextError())
                .startsWith("-240,\"Hardware error;the port address is 0"));
}

void TestPanelScpi::frequencyIsTheFrequencyPoke() {
    Instrument byScpi;
    // With no sweep running, *OPC? answers at once, in the same message.
    QCOMPARE(byScpi.ask("FREQ 915.025 MHz;*OPC?"), std::string("1\n"));
    QCOMPARE(byScpi.ask("SYST:ERR?"), std::string("0,\"No error\"\n"));
    Instrument byPoke;
    // The reference for the comparison: the same frequency given to a fresh panel the way its own
    // field takes it.
    QCOMPARE(byPoke.panel.poke(PanelItem::Frequency, "915.025MHz").kind, PokeResult::Ack);
    // Checked first, so that two empty logs cannot pass as equal.
    QCOMPARE(byScpi.bytes().size(), qsizetype(2));
    QCOMPARE(byScpi.bytes(), byPoke.bytes());
    // 10 MHz / 400 = 25 kHz; 915.025 MHz = 36601 x 25 kHz = (64 x 571 + 57) x 25 kHz.
    QCOMPARE(byScpi.bits(), (QStringList{nDualBits(571, 57), rBits(400)}));
    // The query answers in hertz without a unit, whatever unit the command was given in.
    QCOMPARE(byScpi.ask(":SOUR:FREQ:CW?"), std::string("915025000\n"));
    // The transfer record names them as SCPI's.
    const TransferRecord& record = byScpi.panel.transfers();
    QCOMPARE(record.size(), 2);
    for (int i = 0; i < record.size(); ++i) {
        QCOMPARE(record.at(i).source, TransferSource::Scpi);
        QCOMPARE(QString::fromLatin1(record.at(i).item), QStringLiteral("FREQuency"));
    }
    // Every way of writing the same frequency plans the same.
    for (const char* same : {"FREQ 915025000", "FREQ 9.15025E8 HZ", "FREQ 0.915025GHZ",
                             "SOURCE:FREQUENCY:CW 915025 KHZ", "freq 915.025mhz"}) {
        // A fresh instrument for each spelling, so every one starts from the same R, N and A and
        // its log holds only its own transfers.
        Instrument again;
        again.ask(same);
        QCOMPARE(again.ask("SYST:ERR?"), std::string("0,\"No error\"\n"));
        QCOMPARE(again.bytes(), byPoke.bytes());
    }
}

void TestPanelScpi::frequencyRefusals_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("error");
    // No [Plan] section, so there is no reference to plan with.
    const QByteArray plain = SettingsFile{}.text();
    QTest::newRow("no reference") << plain << "FREQ 915MHZ"
                                  << "-221,\"Settings conflict;no reference frequency is set "
                                     "(PLL:REFerence)\"";
    // The quotes around the 0 are doubled because they stand inside a quoted SCPI string.
    QTest::newRow("zero") << settingsWithPlan() << "FREQ 0"
                          << "-222,\"Data out of range;\"\"0\"\": "
                             "a frequency must be above zero\"";
    QTest::newRow("wrong unit") << settingsWithPlan() << "FREQ 5 V"
                                << "-131,\"Invalid suffix;5 V\"";
    // Errors are compared by their beginning, so this row fixes only the code and leaves the
    // wording open.
    QTest::newRow("unreachable") << settingsWithPlan() << "FREQ 10 KHZ"
                                 << "-222";
    QTest::newRow("text") << settingsWithPlan() << "FREQ 'x'"
                          << "-104,\"Data type error;'x' is not a number\"";
    QTest::newRow("query without reference") << plain << "FREQ?"
                                             << "-221,\"Settings conflict;the panel's R, N, A and "
                                                "reference give no frequency\"";
}

void TestPanelScpi::frequencyRefusals() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, command);
    QFETCH(QString, error);
    Instrument i(settings);
    // The query row must give no answer either: a refused query leaves only its error behind.
    QCOMPARE(i.ask(command.toStdString()), std::string());
    QVERIFY(i.log->isEmpty());
    const QString got = QString::fromStdString(i.session.nextError());
    QVERIFY2(got.startsWith(error), qPrintable(got));
}

// The panel starts with R 2500, N 1000 and A 45, so the rows that set one counter also show that
// the others keep their values.
void TestPanelScpi::commandsMakeThePokesTransfers_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("bits");
    QTest::addColumn<QString>("error");
    const QString none = QStringLiteral("0,\"No error\"");
    QTest::newRow("R") << "PLL:R 1002" << QStringList{rBits(1002)} << none;
    // #H3EA is 3 x 256 + 14 x 16 + 10 = 1002, the same value as the row above.
    QTest::newRow("R hex") << "PLL:R #H3EA" << QStringList{rBits(1002)} << none;
    QTest::newRow("R max") << "PLL:R MAX" << QStringList{rBits(65535)} << none;
    QTest::newRow("R too large") << "PLL:R 70000" << QStringList{}
                                 << "-222,\"Data out of range;70000 is outside 0 to 65535\"";
    QTest::newRow("R negative") << "PLL:R -1" << QStringList{}
                                << "-222,\"Data out of range;-1 is outside 0 to 65535\"";
    // N and A travel in one transfer, so setting either sends the other again with the value the
    // panel holds.
    QTest::newRow("N keeps A") << "PLL:N 1001" << QStringList{nDualBits(1001, 45)} << none;
    QTest::newRow("A keeps N") << "PLL:A 20" << QStringList{nDualBits(1000, 20)} << none;
    QTest::newRow("A too large") << "PLL:A 128" << QStringList{}
                                 << "-222,\"Data out of range;128 is outside 0 to 127\"";
    // The ratio is not clocked in serially: one transfer is made, but it decodes to an empty
    // string.
    QTest::newRow("ratio") << "PLL:PRESC:RAT 128" << QStringList{QString()} << none;
    QTest::newRow("ratio not offered")
        << "PLL:PRESC:RAT 33" << QStringList{}
        << "-222,\"Data out of range;Prescaler: the current prescaler type offers no ratio 33.\"";
    // 0x378D is below 0x4000, so the 14-bit mask leaves it whole; the expected frame is those 14
    // bits followed by 01, 16 in all.
    QTest::newRow("status word long")
        << "PLL:STAT:WORD #H378D" << QStringList{bin(0x378d & 0x3FFF, 14) + "01"} << none;
    // After the semicolon, N is looked up beside R under PLL. The two transfers come in the order
    // written, and the second still carries A 45.
    QTest::newRow("several in one line")
        << "PLL:R 3;N 4" << QStringList{rBits(3), nDualBits(4, 45)} << none;
    QTest::newRow("no parameter") << "PLL:R" << QStringList{} << "-109,\"Missing parameter;PLL:R\"";
}

void TestPanelScpi::commandsMakeThePokesTransfers() {
    QFETCH(QString, command);
    QFETCH(QStringList, bits);
    QFETCH(QString, error);
    Instrument i;
    i.ask(command.toStdString());
    // Checked for the refused rows too: their list is empty, so a value out of range must not
    // reach the port.
    QCOMPARE(i.bits(), bits);
    QCOMPARE(QString::fromStdString(i.session.nextError()), error);
}

void TestPanelScpi::sendAllIsThePanelsSendAll() {
    Instrument byScpi;
    byScpi.ask("PLL:SEND");
    Instrument byPanel;
    byPanel.panel.send({}, true);
    // The four come in the order prescaler, status, N, R, which the single steps below rely on
    // when they pick a transfer by its index.
    QCOMPARE(byScpi.bytes().size(), qsizetype(4));
    QCOMPARE(byScpi.bytes(), byPanel.bytes());
    // One transfer each.
    const char* steps[] = {"PLL:SEND:PRESC", "PLL:SEND:STAT", "PLL:SEND:N", "PLL:SEND:R"};
    for (int s = 0; s < 4; ++s) {
        Instrument one;
        one.ask(steps[s]);
        // Each step on its own makes exactly the bytes it contributes to the full send.
        QCOMPARE(one.bytes(), QList<QByteArray>{byPanel.bytes()[s]});
    }
    // A counter the panel refuses leaves its transfer out and says why.
    Instrument bad;
    // Set past the SCPI commands, because the panel keeps the text of a field as given, even when
    // it is no number.
    bad.panel.setCounterText(Register::R, QStringLiteral("abc"));
    bad.ask("PLL:SEND:ALL");
    // The other three still go out: one bad counter does not stop the whole send.
    QCOMPARE(bad.bytes().size(), qsizetype(3));
    QVERIFY(QString::fromStdString(bad.session.nextError())
                .startsWith("-221,\"Settings conflict;not sent: "));
}

void TestPanelScpi::queriesAnswerThePanel() {
    Instrument i;
    // Each header continues from the path of the one before it, so TYPE? is read as
    // PLL:PRESC:TYPE?.
    QCOMPARE(i.ask("PLL:R?;N?;A?;PRESC:RAT?;TYPE?"), std::string("2500;1000;45;64;QD5501\n"));
    QCOMPARE(i.ask("PLL:REF?;SPAC?"), std::string("10000000;25000\n"));
    // The word comes back in decimal: 0x379D is 14237.
    QCOMPARE(i.ask("PLL:STAT:WORD?;LENG?"), std::string(std::to_string(0x379d) + ";LONG\n"));
    // DEF clears the spacing: the query then answers 0, while the panel's own field is empty.
    i.ask("PLL:SPAC DEF;REF 12.8 MHZ");
    QCOMPARE(i.ask("PLL:REF?;SPAC?"), std::string("12800000;0\n"));
    QCOMPARE(i.panel.state().planSpacing, QString());
    i.panel.setCounterText(Register::R, QStringLiteral("x1"));
    // There is no number to give, so the query answers nothing and the error quotes the text that
    // is in the way.
    QCOMPARE(i.ask("PLL:R?"), std::string());
    QCOMPARE(i.session.nextError(),
             std::string("-221,\"Settings conflict;the R field holds \"\"x1\"\", no number\""));
    // Covers the commands as well: setting the reference and the spacing changes only what later
    // plans use.
    QVERIFY(i.log->isEmpty());
}

void TestPanelScpi::statusFieldsAndModes() {
    Instrument i;
    QCOMPARE(i.ask("PLL:MODE?"), std::string("DUAL\n"));
    i.ask("PLL:MODE SING");
    QCOMPARE(i.panel.state().singleMode, 1);
    QCOMPARE(i.ask("PLL:MODE?"), std::string("SING\n"));
    // Single mode has no A counter, so the command is refused rather than stored for a later
    // return to dual mode.
    QCOMPARE(i.ask("PLL:A 3"), std::string());
    QCOMPARE(i.session.nextError(),
             std::string("-221,\"Settings conflict;the pre-amps are single: there is no A\""));
    i.ask("PLL:N 1000");
    // The whole log so far: changing the mode sent nothing, and N now goes out in its single form,
    // without A.
    QCOMPARE(i.bits(), QStringList{nSingleBits(1000)});
    i.ask("PLL:STAT:LENG SHOR");
    QCOMPARE(i.panel.state().longStatus, 0);
    // A field by its code and by its label; the query answers both.
    const FieldTable& f = i.panel.tables().fields[7];
    // Entry 1 is chosen first, so that going back to entry 0 by its label is a change that can be
    // seen.
    i.ask("PLL:STAT:FIEL8 " + std::to_string(f.code(1)));
    QCOMPARE(i.panel.state().fieldIndex[7], 1);
    i.ask("PLL:STAT:FIEL8 '" + f.label(0).trimmed().toStdString() + "'");
    QCOMPARE(i.panel.state().fieldIndex[7], 0);
    QCOMPARE(i.ask("PLL:STAT:FIEL8?"),
             std::to_string(f.code(0)) + ",\"" + f.label(0).trimmed().toStdString() + "\"\n");
    // -114 refuses the number in the header, as there is no ninth field; -224 below refuses the
    // value, a code that the eighth field does not have.
    i.ask("PLL:STAT:FIEL9 0");
    QVERIFY(QString::fromStdString(i.session.nextError()).startsWith("-114,"));
    i.ask("PLL:STAT:FIEL8 12345");
    QVERIFY(QString::fromStdString(i.session.nextError()).startsWith("-224,"));
    QCOMPARE(i.session.nextError(), std::string("0,\"No error\""));
    QVERIFY(i.log->size() == 1); // only PLL:N sent anything
}

void TestPanelScpi::planChangesNothing() {
    Instrument i;
    const PanelState before = i.panel.state();
    // The answer lists R, N, A, the prescaler ratio, the frequency reached and its distance from
    // the one asked for.
    QCOMPARE(i.ask("PLL:PLAN? 915.025MHZ"), std::string("400,571,57,64,915025000,0\n"));
    // 915.0251 MHz is no multiple of 25 kHz, so the nearest one is planned; 915025000 - 915025100
    // gives the -100 at the end.
    QCOMPARE(i.ask("PLL:PLAN? 915.0251 MHZ"), std::string("400,571,57,64,915025000,-100\n"));
    QVERIFY(i.log->isEmpty());
    QCOMPARE(i.panel.state().rText, before.rText);
    QCOMPARE(i.panel.state().nText, before.nText);
    i.ask("PLL:PLAN? 1 KHZ");
    QVERIFY(QString::fromStdString(i.session.nextError()).startsWith("-222,"));
}

void TestPanelScpi::portFailureIsAHardwareError() {
    Instrument i(settingsWithPlan(), {}, PortResult{false, "the port is gone"});
    i.ask("PLL:R 5");
    QCOMPARE(i.session.nextError(), std::string("-240,\"Hardware error;the port is gone\""));
    i.ask("PLL:SEND:ALL");
    QCOMPARE(i.session.nextError(), std::string("-240,\"Hardware error;the port is gone\""));
    // Bit 4 (16) is the execution error bit, which the -200 range of codes sets. Taking the errors
    // from the queue does not clear it.
    QCOMPARE(i.ask("*ESR?"), std::string("16\n")); // an execution error
}

void TestPanelScpi::resetRestoresTheStartSettingsAndSendsNothing() {
    Instrument i;
    // Leaves five settings different from the start. R and N were also sent, so the log is cleared
    // before the reset is watched.
    i.ask("PLL:R 7;N 8;MODE SING;REF 1 MHZ;STAT:LENG SHOR");
    i.log->clear();
    i.ask("*RST");
    QVERIFY(i.log->isEmpty());
    // These are the values of the profile handed to the commands when the instrument was built.
    QCOMPARE(i.ask("PLL:R?;N?;MODE?;REF?;STAT:LENG?"),
             std::string("2500;1000;DUAL;10000000;LONG\n"));
}

void TestPanelScpi::settingsFilesStayInTheirFolder() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Instrument i(settingsWithPlan(), dir.path());
    // The colon before MMEM goes back to the root; without it the header would be looked up under
    // PLL.
    i.ask("PLL:R 1234;:MMEM:STOR:STAT 'bench.ini'");
    QCOMPARE(i.session.nextError(), std::string("0,\"No error\""));
    QVERIFY(QFile::exists(dir.filePath("bench.ini")));
    // Moves R away from 1234, so the value read after loading can only have come from the file.
    i.ask("PLL:R 99");
    i.log->clear();
    i.ask("MMEM:LOAD:STAT \"bench.ini\"");
    QCOMPARE(i.ask("PLL:R?"), std::string("1234\n"));
    QVERIFY(i.log->isEmpty()); // loading sends nothing
    const std::string size = std::to_string(QFileInfo(dir.filePath("bench.ini")).size());
    // The first number is the total size of the files. As bench.ini is the only one, it equals
    // that file's own size, given again in its entry.
    QCOMPARE(i.ask("MMEM:CAT?"), size + ",0,\"bench.ini,," + size + "\"\n");
    // Names that hold a path, are empty or point at the parent folder get -257; a well-formed name
    // with no file behind it gets -256 instead.
    for (const char* bad : {"'../x.ini'", "'/etc/passwd'", "'a/b.ini'", "''", "'..'"}) {
        i.ask(std::string("MMEM:LOAD:STAT ") + bad);
        QVERIFY2(QString::fromStdString(i.session.nextError()).startsWith("-257,"), bad);
    }
    i.ask("MMEM:LOAD:STAT 'missing.ini'");
    QCOMPARE(i.session.nextError(), std::string("-256,\"File name not found;missing.ini\""));
    // Values that could not be read are named; the rest loads.
    QVERIFY(writeFile(dir.filePath("typo.ini"),
                      SettingsFile{}.text().replace("RCounter=2500", "RCounter=abc")));
    // The test depends on RCounter=2500 standing word for word in the default settings text:
    // otherwise the replacement changes nothing and no error is queued.
    i.ask("MMEM:LOAD:STAT 'typo.ini'");
    QVERIFY(QString::fromStdString(i.session.nextError()).contains("RCounter=abc"));
    // Without a folder the file commands are refused, rather than falling back on the current
    // directory.
    Instrument noFolder;
    noFolder.ask("MMEM:CAT?");
    QVERIFY(QString::fromStdString(noFolder.session.nextError()).startsWith("-257,"));
}

void TestPanelScpi::lockIsGivenBackWhenItsClientLeaves() {
    Instrument i;
    QList<PanelScpi::Access> seen;
    i.scpi.accessChanged = [&seen](PanelScpi::Access a) { seen << a; };
    i.ask("SYST:REM");
    i.ask("SYST:RWL");
    // A second session on the same command table, as the server has one for each client.
    scpi::Session other(i.scpi.table());
    i.scpi.sessionEnded(other); // another client leaving changes nothing
    QCOMPARE(i.scpi.access(), PanelScpi::Access::Locked);
    i.scpi.sessionEnded(i.session);
    QCOMPARE(i.scpi.access(), PanelScpi::Access::Local);
    // Locking works straight from local as well, without SYST:REM first.
    i.ask("SYST:RWL;:SYST:LOC");
    // Five changes in all: the other client's departure left no entry, and neither end of control
    // was reported twice.
    QCOMPARE(seen, (QList<PanelScpi::Access>{PanelScpi::Access::Remote, PanelScpi::Access::Locked,
                                             PanelScpi::Access::Local, PanelScpi::Access::Locked,
                                             PanelScpi::Access::Local}));
}

// A hop list run by INITiate: each step planned as FREQ would plan it and sent as N then R
// (R only when it changes); *OPC? answers when the run has ended.
void TestPanelScpi::listSweepRunsAndOpcWaitsForIt() {
    Instrument i;
    bool ended = false;
    i.scpi.operationsEnded = [&ended] { ended = true; };
    // One dwell time stands for all three frequencies.
    QCOMPARE(i.ask("FREQ:MODE LIST;:LIST:FREQ 915 MHz,915.025 MHz,915.05MHZ;DWEL 2 MS"),
             std::string());
    QCOMPARE(i.ask("FREQ:MODE?;:LIST:FREQ?;DWEL?"),
             std::string("LIST;915000000,915025000,915050000;0.002\n"));
    // The sweep has started but not ended, so *OPC? holds back its answer and the session is
    // blocked.
    QCOMPARE(i.ask("INIT;*OPC?"), std::string());
    QVERIFY(i.session.blocked());
    // The sweep takes its steps from the event loop, which this wait keeps running.
    QTRY_VERIFY(ended);
    // Here the test resumes the session itself; with a server, operationsEnded() is called for
    // this.
    QCOMPARE(i.session.resume(), std::string("1\n"));
    QCOMPARE(i.session.nextError(), std::string("0,\"No error\""));
    // 915 MHz = (64 x 571 + 24) x 25 kHz; then A steps by one, R is sent once.
    QCOMPARE(i.bits(),
             (QStringList{nDualBits(571, 56), rBits(400), nDualBits(571, 57), nDualBits(571, 58)}));
    // The transfers are recorded as the sweep's, not as SCPI's, although an SCPI command started
    // it.
    for (int t = 0; t < i.panel.transfers().size(); ++t)
        QCOMPARE(i.panel.transfers().at(t).source, TransferSource::Sweep);
    QCOMPARE(i.panel.state().nText, QStringLiteral("571")); // the panel shows the last step
}

void TestPanelScpi::rangeSweepSteppedByBusTriggers() {
    Instrument i;
    i.ask("FREQ:MODE SWE;STAR 915 MHZ;STOP 915.05 MHZ;STEP 25 KHZ;:SWE:DWEL 1 MS");
    QCOMPARE(i.ask("FREQ:STAR?;STOP?;STEP?;:SWE:DWEL?"),
             std::string("915000000;915050000;25000;0.001\n"));
    // With the bus as trigger source, INIT only arms the sweep, and each *TRG then takes one step.
    i.ask("TRIG:SOUR BUS;:INIT");
    QCOMPARE(i.session.nextError(), std::string("0,\"No error\""));
    QVERIFY(i.log->isEmpty()); // the first step waits for its trigger
    i.ask("*TRG");
    // 915 MHz / 25 kHz = 36600 = 64 x 571 + 56. The step is made inside the command, so the log
    // can be read without running the event loop.
    QCOMPARE(i.bits(), (QStringList{nDualBits(571, 56), rBits(400)}));
    i.ask("*TRG");
    // Only N is added, as R stays at 400: two transfers for the first step and one for the second.
    QCOMPARE(i.log->size(), 3);
    // Two of the three frequencies are done, so the sweep is still under way and a second INIT is
    // refused.
    i.ask("INIT");
    QVERIFY(QString::fromStdString(i.session.nextError()).startsWith("-213,\"Init ignored"));
    i.ask("ABOR");
    QCOMPARE(i.scpi.sweep().state(), sweep::State::Idle);
    // After the abort there is nothing to step, so the trigger is refused and the log stays at
    // three transfers.
    i.ask("*TRG");
    QVERIFY(QString::fromStdString(i.session.nextError()).startsWith("-211,\"Trigger ignored"));
    QCOMPARE(i.log->size(), 3);
}

// Each setup is followed by INIT in the same message. A setup is accepted in itself and refused at
// the start of the sweep, apart from the zero dwell.
void TestPanelScpi::sweepRefusals_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("error");
    QTest::newRow("CW") << "FREQ:MODE CW"
                        << "-221,\"Settings conflict;FREQuency:MODE is CW";
    QTest::newRow("empty list") << "FREQ:MODE LIST"
                                << "-221,\"Settings conflict;LIST:FREQuency "
                                   "holds no frequency";
    QTest::newRow("dwells for another list")
        << "FREQ:MODE LIST;:LIST:FREQ 915MHZ,916MHZ,917MHZ;DWEL 1MS,2MS"
        << "-221,\"Settings conflict;LIST:DWELl holds 2 dwells for 3 frequencies";
    QTest::newRow("no start") << "FREQ:MODE SWE"
                              << "-221,\"Settings conflict;set FREQuency:STARt";
    QTest::newRow("no step") << "FREQ:MODE SWE;STAR 1GHZ;STOP 2 GHZ"
                             << "-221,\"Settings conflict;set FREQuency:STEP or SWEep:POINts";
    // 915 MHz alone could be planned, yet nothing is sent: the steps are all checked before the
    // first one goes out.
    QTest::newRow("unreachable") << "FREQ:MODE LIST;:LIST:FREQ 915MHZ,1KHZ"
                                 << "-221,";
    QTest::newRow("dwell too short") << "FREQ:MODE LIST;:LIST:FREQ 915MHZ;DWEL 1 US"
                                     << "-221,";
    // Refused by the command that sets it, hence -222 and not -221. This error comes first in the
    // queue, ahead of anything INIT adds.
    QTest::newRow("dwell zero") << "LIST:DWEL 0"
                                << "-222,";
}

void TestPanelScpi::sweepRefusals() {
    QFETCH(QString, setup);
    QFETCH(QString, error);
    Instrument i;
    i.ask(setup.toStdString() + ";:INIT");
    const QString got = QString::fromStdString(i.session.nextError());
    QVERIFY2(got.startsWith(error), qPrintable(got));
    QCOMPARE(i.scpi.sweep().state(), sweep::State::Idle);
    QVERIFY(i.log->isEmpty());
}

// The window's sweep and an SCPI client's take turns on the one panel: INIT while the
// window's runs is refused with the owner named, and runs once that one has stopped.
void TestPanelScpi::sweepRefusedWhileTheWindowSweeps() {
    Instrument i;
    // A second sweep on the same panel, standing in for the window's; its owner name is what the
    // refusal quotes.
    sweep::Sweep window(i.panel);
    window.setOwner(QStringLiteral("the Sweep dialog"));
    QVERIFY(window.setSteps(sweep::stepsFromRange(*plan::parseFrequency("900MHz"),
                                                  *plan::parseFrequency("901MHz"),
                                                  *plan::parseFrequency("25kHz"), 1'000'000)
                                .steps));
    QVERIFY(window.start({}));
    i.ask("FREQ:MODE LIST;:LIST:FREQ 915MHZ;DWEL 1 MS;:INIT");
    QCOMPARE(i.session.nextError(),
             std::string("-221,\"Settings conflict;A sweep from the Sweep dialog is under way on "
                         "this panel; stop it first.\""));
    QCOMPARE(i.scpi.sweep().state(), sweep::State::Idle);
    window.stop();
    bool ended = false;
    i.scpi.operationsEnded = [&ended] { ended = true; };
    // The list and the mode were kept when INIT was refused, so INIT alone is enough now.
    i.ask("INIT");
    QCOMPARE(i.session.nextError(), std::string("0,\"No error\""));
    QTRY_VERIFY(ended);
    // The window's sweep used the same port, so only the last transfer is compared: the R that
    // closes the single step.
    QCOMPARE(i.bits().last(), rBits(400));
}

// The lock line through SCPI: -241 when the adapter has none; the simulated chip's locks
// once its registers are loaded.
void TestPanelScpi::lockLine() {
    Instrument none;
    QCOMPARE(none.ask("PLL:LOCK?"), std::string());
    QVERIFY(
        QString::fromStdString(none.session.nextError()).startsWith("-241,\"Hardware missing;"));
    QCOMPARE(none.ask("PLL:LOCK:WAIT? 0.01"), std::string());
    QVERIFY(QString::fromStdString(none.session.nextError()).startsWith("-241,"));
    // Without a lock line the wait is refused at once and does not hold the client for its time.
    QVERIFY(!none.session.blocked());

    // The lines D3 and D4 carry Ratio and ZRatio, matching the simulator's wiring in the settings
    // below.
    SettingsFile wiring;
    wiring.d3to7 = {QStringLiteral("Ratio"), QStringLiteral("ZRatio"), QStringLiteral("Low"),
                    QStringLiteral("Low"), QStringLiteral("Low")};
    Served board(settingsWithPlan(wiring) +
                     "[Adapter]\nKind=Simulator\n[Simulator]\nData=D0\nClock=D1\nEnable=D2\n"
                     "Ratio=D3\nZRatio=D4\nLockDetect=Ack\nType=QD5501\nReference=10 MHz\n"
                     "VcoMin=500 MHz\nVcoMax=2.5 GHz\nLockTime=5\n" +
                     kLockOnAck,
                 false);
    Client c(board.server.port());
    QCOMPARE(c.ask("PLL:LOCK?"), QByteArray("0\n")); // nothing loaded yet
    // The chip locks its lock time after the transfers; the wait answers then.
    QCOMPARE(c.ask("PLL:SEND;:FREQ 915.025 MHZ;:PLL:LOCK:WAIT? 5 S"), QByteArray("1\n"));
    QCOMPARE(c.ask("PLL:LOCK?"), QByteArray("1\n"));
    // The longest wait allowed is 60 s. The refused query adds nothing to the answer, so the line
    // holds only the replies of the two error queries.
    QCOMPARE(c.ask("PLL:LOCK:WAIT? 61;:SYST:ERR?;ERR?"),
             QByteArray("-222,\"Data out of range;61 is outside 0 to 60 s\";0,\"No error\"\n"));
}

// While one client waits for lock, the server reads the line on its timer and serves the
// others; the waiter's next command runs once the wait has answered.
void TestPanelScpi::lockWaitHoldsOnlyItsClient() {
    Served s(settingsWithPlan() + kLockOnAck);
    Client waiter(s.server.port());
    Client other(s.server.port());
    // Both lines go out in one write, so the second is already at the server while the first still
    // waits.
    waiter.write("PLL:LOCK:WAIT? 30 S\nPLL:R 77;R?\n");
    // The command reaches the server only through the event loop, so the test waits until the
    // reading has begun.
    QTRY_VERIFY(s.server.polling());
    QTRY_VERIFY(s.line->reads >= 3); // read again and again
    QCOMPARE(other.ask("PLL:LOCK?"), QByteArray("0\n"));
    QCOMPARE(other.ask("*IDN?;:PLL:R?"),
             QByteArray("QUORAX,QUORAX Control Program,0,9.8.7;2500\n"));
    QCOMPARE(waiter.received(), QByteArray());
    // Looks at the panel directly: the other client's answers alone would not show whether the
    // command had slipped past the wait.
    QCOMPARE(s.panel.state().rText, QStringLiteral("2500")); // PLL:R 77 waits behind
    // The reads so far are past the end of the new script, so the next one takes its only entry,
    // Locked.
    s.line->script = {{LockState::Locked, {}}};
    QCOMPARE(waiter.lines(2), QByteArray("1\n77\n"));
    QVERIFY(!s.server.polling());
    // The clients share one panel, so one sees what the other set.
    QCOMPARE(other.ask("PLL:R?"), QByteArray("77\n"));
}

// What the wait answers, with the error queue read after it in the same message.
void TestPanelScpi::lockWaitAnswers_data() {
    QTest::addColumn<bool>("lockLine");
    QTest::addColumn<QList<int>>("states"); // LockState per read; the last one repeats
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("reads"); // how many times the line was read; -1: more than once
    const int locked = int(LockState::Locked), unlocked = int(LockState::Unlocked),
              unknown = int(LockState::Unknown);
    const QByteArray noError = "0,\"No error\"\n";
    // The line is read as soon as the wait begins, so a locked one answers after a single read.
    QTest::newRow("locked at once")
        << true << QList<int>{locked} << QByteArray("5") << "1;" + noError << 1;
    QTest::newRow("locks later") << true << QList<int>{unlocked, unlocked, unlocked, locked}
                                 << QByteArray("5 S") << "1;" + noError << 4;
    // Time running out is an answer, 0, and not an error. How many reads fit into 40 ms depends on
    // the machine, so the row asks only for more than one.
    QTest::newRow("not in time") << true << QList<int>{unlocked} << QByteArray("40 MS")
                                 << "0;" + noError << -1;
    // A wait of 0 still reads the line once and answers from that.
    QTest::newRow("no time at all")
        << true << QList<int>{unlocked} << QByteArray("0") << "0;" + noError << 1;
    // An unknown state ends the wait early with an error and no answer of its own, so only the
    // reply of SYST:ERR? comes back.
    QTest::newRow("adapter unplugged meanwhile")
        << true << QList<int>{unlocked, unlocked, unknown} << QByteArray("5")
        << QByteArray("-241,\"Hardware missing;the adapter is gone\"\n") << 3;
    // The script says locked, yet the line is not read at all: the missing setting is found first.
    QTest::newRow("no lock line")
        << false << QList<int>{locked} << QByteArray("5")
        << QByteArray("-241,\"Hardware missing;no lock line is configured (Properties -> "
                      "Adapter, lock line)\"\n")
        << 0;
}

void TestPanelScpi::lockWaitAnswers() {
    QFETCH(bool, lockLine);
    QFETCH(QList<int>, states);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, answer);
    QFETCH(int, reads);
    Served s(settingsWithPlan() + (lockLine ? kLockOnAck : QByteArray()));
    // The default entry goes and the row's states come in before any client connects, so no read
    // meets an empty script.
    s.line->script.clear();
    for (int state : states)
        s.line->script.push_back({LockState(state), LockState(state) == LockState::Unknown
                                                        ? "the adapter is gone"
                                                        : std::string()});
    Client c(s.server.port());
    // SYST:ERR? stands in the same message, so it runs only after the wait has ended and its reply
    // shows what the wait left in the queue.
    QCOMPARE(c.ask("PLL:LOCK:WAIT? " + command + ";:SYST:ERR?"), answer);
    if (reads < 0)
        QVERIFY(s.line->reads > 1);
    else
        QCOMPARE(s.line->reads, reads);
    QVERIFY(!s.server.polling());
}

// A waiter that leaves ends its wait: the line is no longer read for it, and the server goes
// on serving.
void TestPanelScpi::lockWaiterThatLeaves() {
    Served s(settingsWithPlan() + kLockOnAck);
    // Held by pointer so that it can be destroyed in the middle of the test; its destructor closes
    // the socket.
    auto waiter = std::make_unique<Client>(s.server.port());
    Client other(s.server.port());
    waiter->write("PLL:LOCK:WAIT? 60\n");
    // Leaving before the wait has begun would test only an ordinary disconnect.
    QTRY_VERIFY(s.server.polling());
    waiter.reset();
    // The server learns of the closed socket through the event loop; the one client left is the
    // other one.
    QTRY_COMPARE(s.server.clientCount(), 1);
    QVERIFY(!s.server.polling());
    const int reads = s.line->reads;
    QCOMPARE(other.ask("PLL:LOCK?"), QByteArray("0\n"));
    // The question above ran the event loop, so a wait still alive could have added reads of its
    // own.
    QCOMPARE(s.line->reads, reads + 1); // only the query's own read
}

// Gives the tests an event loop without a window system, which the sockets and timers need. The
// moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPanelScpi)
#include "test_panel_scpi.moc"
