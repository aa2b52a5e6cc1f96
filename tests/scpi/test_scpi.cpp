// SPDX-License-Identifier: GPL-3.0-or-later
// The SCPI layer without a chip: the parser's syntax, the table's header matching, a session's
// error queue and status bytes, and the TCP server with real clients on loopback.

#include "scpi/scpi_error.h"
#include "scpi/scpi_parser.h"
#include "scpi/scpi_server.h"
#include "scpi/scpi_session.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>

#include <memory>

using namespace scpi;

namespace {

// A table that records what reached it: the header's suffixes and parameters.
struct Recorder {
    CommandTable table;
    std::vector<std::string> calls;

    // The handlers below capture this, so a Recorder has to stay at the address where it was
    // built. A copied or moved one would carry handlers that still write into the old object.
    Recorder() {
        addCommonCommands(table);
        // Builds a handler that turns each call into one line: name, two header suffixes, then the
        // parameters. A parameter's unit follows a bar, so "FREQ:STAR 1MHZ" gives "start/1/1
        // 1|MHZ", and a test can tell a split unit from one left in the value.
        const auto record = [this](const char* name) {
            return [this, name](Call& c) {
                std::string s = name;
                // Both suffixes are written whatever the header has. The expected lists rely on a
                // missing one reading as 1, so "FREQ 1" gives "freq/1/1 1".
                for (size_t i = 0; i < 2; ++i)
                    s += "/" + std::to_string(c.suffix(i));
                for (size_t i = 0; i < c.count(); ++i)
                    s += " " + c.param(i).value + (c.param(i).suffix.empty() ? "" : "|") +
                         c.param(i).suffix;
                calls.push_back(s);
            };
        };
        // The third argument answers the query form. Its reply is fixed, so FREQ? shows only that
        // the query ran, never what an earlier FREQ set; that is read from calls.
        table.add("[SOURce:]FREQuency[:CW]", record("freq"), [](Call& c) {
            if (c.expect(0, 0))
                c.reply("915025000");
        });
        // With no query handler, "FREQ:STAR?" has to end as an undefined header, which
        // matchesHeaders checks.
        table.add("[SOURce:]FREQuency:STARt", record("start"));
        table.add("[SOURce:]FREQuency:STOP", record("stop"));
        table.add("PLL:STATus:FIELd#", record("field"));
        table.add("OUTPut#:CHANnel#", record("chan"));
        // The value is dropped; the call is here for the range error it raises. 70000 and 0 both
        // lie outside 1 to 16383.
        table.add("PLL:R", [](Call& c) {
            if (c.expect(1, 1))
                c.integer(0, 1, 16383);
        });
        // The empty second argument leaves out the command form, so only *IDN? is answered.
        table.add("*IDN", {}, [](Call& c) { c.reply("QUORAX,TEST,0,1"); });
        // A wait for a condition that only polling sees, as the lock wait's line; ready
        // answers it, and the wait's look-ups are counted. Each wait holds a token of its own,
        // so a test sees when the wait is gone.
        table.add("TEST:WAIT", {}, [this](Call& c) {
            // Once this handler returns, its own pointer is gone and the look-up's captured copy
            // keeps the token alive. The token therefore lives exactly as long as the stored wait.
            auto token = std::make_shared<int>(0);
            lastWait = token;
            c.waitUntil(
                [this, token](Call& w) {
                    // Counted before ready is tested, so the look that ends the wait counts too.
                    // Tests that compare exact numbers depend on this.
                    ++looks;
                    if (!ready)
                        return false;
                    // The reply goes through the Call passed to this look, not through c, because
                    // the handler that received c may have returned long before. TEST:WAIT has no
                    // numeric suffix, so the text is "ready1".
                    w.reply("ready" + std::to_string(w.suffix()));
                    return true;
                },
                true);
        });
    }
    bool ready = false;
    int looks = 0;
    // Weak on purpose: a shared pointer here would own the token as well, and expired() could not
    // tell when the wait is dropped.
    std::weak_ptr<int> lastWait;
};

} // namespace

// Qt Test runs each private slot as a test, and a slot with a matching _data slot once per row.
// The class has no fields: each test builds its own table, session or server, so no test depends
// on what another left behind.
class TestScpi : public QObject {
    Q_OBJECT
private slots:
    void parsesParameters_data();
    void parsesParameters();
    void refusesBadSyntax_data();
    void refusesBadSyntax();
    void matchesHeaders_data();
    void matchesHeaders();
    void decimalTexts_data();
    void decimalTexts();
    void suffixes_data();
    void suffixes();
    void queriesJoinInOneResponse();
    void errorQueueOverflowsAfterSixteen();
    void statusBytes();
    void opcWaitsForABusyOperation();
    void polledWaitHoldsItsMessage();
    void typedParameters_data();
    void typedParameters();
    void addressRanges_data();
    void addressRanges();
    void listenAddresses_data();
    void listenAddresses();
    void serverAnswersClients();
    void serverRefusesTheNinthClient();
    void serverRefusesPeersOutsideTheAllowList();
    void serverClosesOnOverlongLine();
    void floodingClientDoesNotStarveAnother();
    void serverHoldsAWaitingClientOnly();
    void serverPollsAWaitAndServesTheOthers();
    void clientLeavingEndsItsWait();
};

// Each row is a message of one unit with one parameter, which parsesParameters counts on when it
// reads index 0. The kind travels as an int so that the column needs no metatype of its own.
void TestScpi::parsesParameters_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("suffix");
    using K = Param::Kind;
    QTest::newRow("decimal") << "FREQ 915.025" << int(K::Numeric) << "915.025"
                             << "";
    // The unit comes out in upper case, so MHz and MHZ are the same from here on. What the M means
    // is left to suffixExponent.
    QTest::newRow("suffix") << "FREQ 915.025MHz" << int(K::Numeric) << "915.025"
                            << "MHZ";
    QTest::newRow("spaced suffix") << "FREQ 25 kHz" << int(K::Numeric) << "25"
                                   << "KHZ";
    QTest::newRow("exponent") << "FREQ 9.15E+8" << int(K::Numeric) << "9.15E+8"
                              << "";
    // Blanks around the exponent are dropped and the letter keeps its case, so "1 e 3 HZ" becomes
    // "1e3" with the unit HZ.
    QTest::newRow("spaced exponent") << "FREQ 1 e 3 HZ" << int(K::Numeric) << "1e3"
                                     << "HZ";
    QTest::newRow("signed") << "FREQ -.5" << int(K::Numeric) << "-.5"
                            << "";
    QTest::newRow("character") << "PLL:MODE single" << int(K::Character) << "SINGLE"
                               << "";
    // A semicolon inside quotes does not end the unit, and a doubled quote stands for one:
    // 'a;b''c' gives a;b'c.
    QTest::newRow("string") << "MMEM:LOAD:STAT 'a;b''c'" << int(K::String) << "a;b'c"
                            << "";
    QTest::newRow("double quoted") << "MMEM:LOAD:STAT \"x\"\"y\"" << int(K::String) << "x\"y"
                                   << "";
    // The value column is not compared for this kind. The number is checked instead: 1f is 1 * 16
    // + 15 = 31.
    QTest::newRow("hex") << "PLL:R #H1f" << int(K::NonDecimal) << ""
                         << "";
    // The first digit after # says how many length digits follow, here one. That digit, 5, is the
    // byte count, so the data is "hello".
    QTest::newRow("block") << "DATA #15hello" << int(K::Block) << "hello"
                           << "";
}

void TestScpi::parsesParameters() {
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(QString, value);
    QFETCH(QString, suffix);
    const ParsedMessage m = parseMessage(line.toStdString());
    // QCOMPARE leaves the function when it fails, so these three checks also keep units[0] and
    // params[0] from being read when they do not exist.
    QCOMPARE(m.error, 0);
    QCOMPARE(m.units.size(), size_t(1));
    QCOMPARE(m.units[0].params.size(), size_t(1));
    const Param& p = m.units[0].params[0];
    QCOMPARE(int(p.kind), kind);
    // The 31 is fixed here rather than taken from the row, so a further non-decimal row would have
    // to stand for 31 too or bring a column of its own.
    if (p.kind == Param::Kind::NonDecimal)
        QCOMPARE(p.integer, uint64_t(31));
    else
        QCOMPARE(QString::fromStdString(p.value), value);
    QCOMPARE(QString::fromStdString(p.suffix), suffix);
}

// unitsKept is the number of units parsed before the fault. It is 0 where the first unit is bad,
// and 1 in the last row, where "FREQ 1" is complete before "FREQ,2" fails.
void TestScpi::refusesBadSyntax_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("unitsKept");
    QTest::newRow("header separator") << "FREQ,1" << int(HeaderSeparatorError) << 0;
    QTest::newRow("no mnemonic") << ":" << int(SyntaxError) << 0;
    QTest::newRow("too long") << "FREQUENCYFREQUENCY 1" << int(MnemonicTooLong) << 0;
    QTest::newRow("open string") << "MMEM:LOAD:STAT 'abc" << int(InvalidStringData) << 0;
    QTest::newRow("bad number") << "FREQ 1.2.3" << int(InvalidCharacterInNumber) << 0;
    QTest::newRow("missing after comma") << "LIST 1," << int(SyntaxError) << 0;
    QTest::newRow("bad separator") << "FREQ 1 2" << int(InvalidSeparator) << 0;
    QTest::newRow("expression") << "ROUT (@1)" << int(ExpressionDataNotAllowed) << 0;
    QTest::newRow("stray character") << "FREQ @" << int(SyntaxError) << 0;
    // The 2 announces two length digits and these promise 10 bytes, but only the three of "abc"
    // follow.
    QTest::newRow("short block") << "DATA #210abc" << int(InvalidBlockData) << 0;
    QTest::newRow("fault after a good unit") << "FREQ 1;FREQ,2" << int(HeaderSeparatorError) << 1;
}

void TestScpi::refusesBadSyntax() {
    QFETCH(QString, line);
    QFETCH(int, error);
    QFETCH(int, unitsKept);
    const ParsedMessage m = parseMessage(line.toStdString());
    QCOMPARE(m.error, error);
    QCOMPARE(int(m.units.size()), unitsKept);
}

// The calls column holds the lines that the recorder's handlers write, and firstError the oldest
// entry of the error queue. A row without a fault expects the "No error" text there.
void TestScpi::matchesHeaders_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("firstError");
    QTest::newRow("short") << "FREQ 1" << QStringList{"freq/1/1 1"} << "0,\"No error\"";
    QTest::newRow("long, any case")
        << "source:frequency:cw 2" << QStringList{"freq/1/1 2"} << "0,\"No error\"";
    // The colon before the second FREQ starts again at the root of the tree. Both spellings reach
    // the same entry, because SOURce and CW are optional.
    QTest::newRow("optional nodes")
        << "SOUR:FREQ 3;:FREQ:CW 4" << QStringList{"freq/1/1 3", "freq/1/1 4"} << "0,\"No error\"";
    // A header without a leading colon is looked up beside the one before it. After FREQ:STAR,
    // STOP therefore means FREQ:STOP.
    QTest::newRow("relative path")
        << "FREQ:STAR 1MHZ;STOP 2 MHZ" << QStringList{"start/1/1 1|MHZ", "stop/1/1 2|MHZ"}
        << "0,\"No error\"";
    QTest::newRow("common keeps the path")
        << "FREQ:STAR 1;*CLS;STOP 2" << QStringList{"start/1/1 1", "stop/1/1 2"}
        << "0,\"No error\"";
    // The digit in FIEL3 fills the # of the pattern, and FIELD without a digit counts as 1. The
    // second unit again needs no path, as it sits beside the first.
    QTest::newRow("numeric suffix")
        << "PLL:STAT:FIEL3 1;FIELD 2" << QStringList{"field/3/1 1", "field/1/1 2"}
        << "0,\"No error\"";
    QTest::newRow("two suffixes") << "OUTP2:CHAN7 0" << QStringList{"chan/2/7 0"}
                                  << "0,\"No error\"";
    QTest::newRow("neither long nor short")
        << "FREQU 1" << QStringList{} << "-113,\"Undefined header;FREQU\"";
    QTest::newRow("suffix where none")
        << "FREQ2 1" << QStringList{} << "-113,\"Undefined header;FREQ2\"";
    // An undefined header drops the rest of the message, so FREQ 2 is never called. The range
    // error in the last row is milder: there the next unit still runs.
    QTest::newRow("undefined ends the message")
        << "FOO 1;FREQ 2" << QStringList{} << "-113,\"Undefined header;FOO\"";
    // After FREQ:STAR the path is FREQ, so a plain FREQ is sought below it and not found. The
    // error quotes the header as it was sent, without the path.
    QTest::newRow("relative path left")
        << "FREQ:STAR 1;FREQ 2" << QStringList{"start/1/1 1"} << "-113,\"Undefined header;FREQ\"";
    QTest::newRow("query without query form")
        << "FREQ:STAR?" << QStringList{} << "-113,\"Undefined header;FREQ:STAR?\"";
    QTest::newRow("out of range runs on")
        << "PLL:R 70000;:FREQ 5" << QStringList{"freq/1/1 5"}
        << "-222,\"Data out of range;70000 is outside 1 to 16383\"";
}

void TestScpi::matchesHeaders() {
    QFETCH(QString, line);
    QFETCH(QStringList, calls);
    QFETCH(QString, firstError);
    Recorder r;
    Session s(r.table);
    s.execute(line.toStdString());
    QStringList got;
    for (const std::string& c : r.calls)
        got << QString::fromStdString(c);
    QCOMPARE(got, calls);
    QCOMPARE(QString::fromStdString(s.nextError()), firstError);
}

void TestScpi::decimalTexts_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("exponent");
    QTest::addColumn<QString>("text");
    QTest::newRow("MHz") << "915.025" << 6 << "915025000";
    QTest::newRow("exponent") << "9.15E8" << 0 << "915000000";
    QTest::newRow("fraction") << "0.5" << 0 << "0.5";
    QTest::newRow("milli") << "1500" << -3 << "1.5";
    QTest::newRow("negative") << "-12.0" << 0 << "-12";
    // Zero loses its sign and its decimals whatever the exponent, so there is one text for it.
    QTest::newRow("zero") << "-0.000" << 3 << "0";
    QTest::newRow("leading zeros") << "000.0025" << 3 << "2.5";
    // The number's own exponent and the given one add up: -3 + 3 = 0, which leaves 25.
    QTest::newRow("negative exponent") << "25E-3" << 3 << "25";
    QTest::newRow("too large") << "1E60" << 0 << "";
    QTest::newRow("too small") << "1E-60" << 0 << "";
}

void TestScpi::decimalTexts() {
    QFETCH(QString, number);
    QFETCH(int, exponent);
    QFETCH(QString, text);
    const std::optional<std::string> d = decimalText(number.toStdString(), exponent);
    // No result becomes a null QString, which Qt compares equal to the empty text of the refused
    // rows.
    QCOMPARE(d ? QString::fromStdString(*d) : QString(), text);
}

void TestScpi::suffixes_data() {
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("exponent"); // 99: refused
    QTest::newRow("none") << ""
                          << "HZ" << 0;
    QTest::newRow("unit") << "hz"
                          << "HZ" << 0;
    // The letter M depends on the unit: with HZ it is mega, exponent 6, while with S it is milli,
    // exponent -3, as the MS row shows.
    QTest::newRow("MHZ is mega") << "MHZ"
                                 << "HZ" << 6;
    QTest::newRow("mixed case MHz") << "mHz"
                                    << "HZ" << 6;
    QTest::newRow("MAHZ is mega") << "MAHZ"
                                  << "HZ" << 6;
    QTest::newRow("kilo") << "KHZ"
                          << "HZ" << 3;
    QTest::newRow("giga") << "GHZ"
                          << "HZ" << 9;
    QTest::newRow("MS is milli") << "MS"
                                 << "S" << -3;
    QTest::newRow("micro") << "US"
                           << "S" << -6;
    // A prefix does not stand for the whole unit: K alone is refused although KHZ is known. An
    // empty suffix, by contrast, means the unit itself with exponent 0.
    QTest::newRow("bare prefix") << "K"
                                 << "HZ" << 99;
    QTest::newRow("other unit") << "V"
                                << "HZ" << 99;
    QTest::newRow("unknown prefix") << "XHZ"
                                    << "HZ" << 99;
}

void TestScpi::suffixes() {
    QFETCH(QString, suffix);
    QFETCH(QString, unit);
    QFETCH(int, exponent);
    const std::optional<int> e = suffixExponent(suffix.toStdString(), unit.toStdString());
    QCOMPARE(e.value_or(99), exponent);
}

void TestScpi::queriesJoinInOneResponse() {
    Recorder r;
    Session s(r.table);
    // The answers of one message are joined by semicolons and closed by a single line feed. A
    // message without a query gives an empty string, not even the line feed, as the next lines
    // check.
    QCOMPARE(s.execute("*IDN?;FREQ?;:SYST:ERR?"),
             std::string("QUORAX,TEST,0,1;915025000;0,\"No error\"\n"));
    QCOMPARE(s.execute("FREQ 1"), std::string());
    QCOMPARE(s.execute(""), std::string());
    QCOMPARE(s.execute("*OPC?"), std::string("1\n"));
}

void TestScpi::errorQueueOverflowsAfterSixteen() {
    Recorder r;
    Session s(r.table);
    // Twenty unknown headers go in, more than the queue holds. The count read afterwards stays at
    // 16, and asking for it takes nothing out.
    for (int i = 0; i < 20; ++i)
        s.execute("NOPE" + std::to_string(i));
    QCOMPARE(s.execute("SYST:ERR:COUN?"), std::string("16\n"));
    // The oldest 15 errors, NOPE0 to NOPE14, survive in order. The sixteenth place holds the
    // overflow entry, so NOPE15 to NOPE19 are gone.
    for (int i = 0; i < 15; ++i)
        QCOMPARE(s.nextError(), "-113,\"Undefined header;NOPE" + std::to_string(i) + "\"");
    QCOMPARE(s.nextError(), std::string("-350,\"Queue overflow\""));
    QCOMPARE(s.nextError(), std::string("0,\"No error\""));
}

void TestScpi::statusBytes() {
    Recorder r;
    Session s(r.table);
    // 32 is the command error bit in *ESE and the ESB bit in *SRE. With no error yet, the status
    // byte is still 0.
    QCOMPARE(s.execute("*ESE 32;*SRE 32;*STB?"), std::string("0\n"));
    s.execute("BOGUS");
    // The command error sets CME; with ESE it raises ESB and, through SRE, the summary bit.
    QCOMPARE(s.execute("*STB?"), std::string("100\n")); // 0x04 | 0x20 | 0x40
    // Reading *ESR? clears the register, so the same query gives 0 right afterwards. The later
    // steps rely on this to see only their own bit.
    QCOMPARE(s.execute("*ESR?"), std::string("32\n"));
    QCOMPARE(s.execute("*ESR?"), std::string("0\n"));
    // A value out of range sets the execution error bit, 16, and not the command error bit that
    // BOGUS set.
    s.execute("PLL:R 0");
    QCOMPARE(s.execute("*ESR?"), std::string("16\n"));
    // Nothing is busy in this table, so *OPC sets its bit, 1, at once.
    s.execute("*OPC");
    QCOMPARE(s.execute("*ESR?"), std::string("1\n"));
    QCOMPARE(s.execute("*ESE?;*SRE?"), std::string("32;32\n"));
    // The errors of BOGUS and PLL:R are still queued here, because reading the status registers
    // does not remove them. *CLS empties the queue.
    s.execute("*CLS");
    QCOMPARE(s.execute("SYST:ERR?"), std::string("0,\"No error\"\n"));
    s.execute("*ESE 256");
    QCOMPARE(s.nextError(), std::string("-222,\"Data out of range;256 is outside 0 to 255\""));
    QCOMPARE(s.execute("SYST:VERS?"), std::string("1999.0\n"));
}

// While an operation runs on (a sweep), *OPC? and *WAI hold the rest of the message; *OPC
// sets its bit only when the operation ends.
void TestScpi::opcWaitsForABusyOperation() {
    Recorder r;
    bool busy = true;
    r.table.busy = [&busy] { return busy; };
    Session s(r.table);
    // *IDN? has run already, but its answer is kept back: a message's response is handed out whole
    // once its last unit is done. The resume() after busy turns false returns all three answers
    // together.
    QCOMPARE(s.execute("*IDN?;*OPC?;FREQ?"), std::string());
    QVERIFY(s.blocked());
    QVERIFY(!s.polled());                // the end of the operation is announced
    QCOMPARE(s.resume(), std::string()); // still busy
    busy = false;
    QCOMPARE(s.resume(), std::string("QUORAX,TEST,0,1;1;915025000\n"));
    QVERIFY(!s.blocked());
    busy = true;
    // Unlike *OPC?, a plain *OPC does not block, so the message finishes and *ESR? still reads 0.
    // The bit stays pending until the operation ends, and the last line of this test then finds it
    // set.
    QCOMPARE(s.execute("*OPC;*ESR?"), std::string("0\n"));
    // *WAI has no answer of its own, so the empty result alone proves nothing. The list of calls
    // shows that FREQ 2 was held back.
    QCOMPARE(s.execute("FREQ 1;*WAI;FREQ 2"), std::string());
    QCOMPARE(r.calls, std::vector<std::string>{"freq/1/1 1"});
    busy = false;
    QCOMPARE(s.resume(), std::string());
    QCOMPARE(r.calls, (std::vector<std::string>{"freq/1/1 1", "freq/1/1 2"}));
    QCOMPARE(s.execute("*ESR?"), std::string("1\n"));
}

// A polled wait holds the rest of its message until it is done; a wait done at once holds
// nothing, and a command error in the message before it means it never starts.
void TestScpi::polledWaitHoldsItsMessage() {
    Recorder r;
    Session s(r.table);
    QCOMPARE(s.execute("*IDN?;TEST:WAIT?;:FREQ 3;:FREQ?"), std::string());
    QVERIFY(s.blocked());
    QVERIFY(s.polled());
    // execute() takes the first look itself and each resume() takes exactly one more. A wait that
    // is already met therefore never blocks.
    QCOMPARE(r.looks, 1);
    QCOMPARE(s.resume(), std::string());
    QCOMPARE(r.looks, 2);
    QVERIFY(r.calls.empty()); // FREQ 3 waits behind
    r.ready = true;
    QCOMPARE(s.resume(), std::string("QUORAX,TEST,0,1;ready1;915025000\n"));
    QCOMPARE(r.calls, std::vector<std::string>{"freq/1/1 3"});
    QVERIFY(!s.blocked());
    QVERIFY(!s.polled());
    QCOMPARE(s.resume(), std::string()); // nothing waits: nothing runs again
    // Still three: the look that found ready true was the last one, and a resume() with nothing
    // waiting does not look again.
    QCOMPARE(r.looks, 3);
    QCOMPARE(s.execute("TEST:WAIT?"), std::string("ready1\n"));
    QVERIFY(!s.blocked());
    r.ready = false;
    // The undefined header ends the message before TEST:WAIT? is reached. Were it reached, ready
    // being false would leave the session blocked.
    QCOMPARE(s.execute("BOGUS;TEST:WAIT?"), std::string());
    QVERIFY(!s.blocked());
    QCOMPARE(s.nextError(), std::string("-113,\"Undefined header;BOGUS\""));
}

// The result column holds either the value a handler read or, when it got none, the first queued
// error. The letters I, B, C, Q and T are headers that exist only in this test's own table.
void TestScpi::typedParameters_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("result");
    QTest::newRow("integer") << "I 42"
                             << "42";
    QTest::newRow("integer hex") << "I #HFF"
                                 << "255";
    QTest::newRow("integer max") << "I MAX"
                                 << "1000";
    QTest::newRow("integer min") << "I min"
                                 << "1";
    QTest::newRow("integer fraction") << "I 1.5"
                                      << "-224,\"Illegal parameter value;1.5 is no whole number\"";
    QTest::newRow("integer suffix") << "I 5HZ"
                                    << "-138,\"Suffix not allowed;5HZ\"";
    QTest::newRow("integer string") << "I 'x'"
                                    << "-104,\"Data type error;'x' is not a number\"";
    QTest::newRow("integer range") << "I 1001"
                                   << "-222,\"Data out of range;1001 is outside 1 to 1000\"";
    QTest::newRow("boolean on") << "B ON"
                                << "1";
    QTest::newRow("boolean 0") << "B 0"
                               << "0";
    QTest::newRow("boolean 2") << "B 2"
                               << "-224,\"Illegal parameter value;2 is neither 0 nor 1\"";
    QTest::newRow("choice short") << "C SING"
                                  << "1";
    QTest::newRow("choice long") << "C dual"
                                 << "0";
    QTest::newRow("choice other")
        << "C TRIPLE"
        << "-224,\"Illegal parameter value;TRIPLE is not one of DUAL, SING\"";
    QTest::newRow("quantity") << "Q 915.025 MHz"
                              << "915025000";
    QTest::newRow("quantity kilo") << "Q 25KHZ"
                                   << "25000";
    QTest::newRow("quantity bare") << "Q 10E6"
                                   << "10000000";
    QTest::newRow("quantity max") << "Q MAX"
                                  << "MAXIMUM";
    QTest::newRow("quantity volts") << "Q 5V"
                                    << "-131,\"Invalid suffix;5V\"";
    QTest::newRow("text") << "T 'name.ini'"
                          << "name.ini";
    QTest::newRow("missing") << "I"
                             << "-109,\"Missing parameter;I\"";
    QTest::newRow("too many") << "I 1,2"
                              << "-108,\"Parameter not allowed;I 2\"";
}

void TestScpi::typedParameters() {
    QFETCH(QString, line);
    QFETCH(QString, result);
    CommandTable t;
    std::string got;
    // Takes the optional that a typed reader returns. An empty one leaves got empty, which sends
    // the test to the error queue. Text is kept as it is, and numbers, booleans and indexes go
    // through std::to_string, so a boolean reads 1 or 0.
    const auto keep = [&got](auto v) {
        if (!v)
            return;
        // v is a non-const copy, so *v is an lvalue and its decltype is std::string&, with the
        // reference. A comparison with plain std::string would never match, and the to_string
        // branch would then fail to compile for text.
        if constexpr (std::is_same_v<decltype(*v), std::string&>)
            got = *v;
        else
            got = std::to_string(*v);
    };
    t.add("I", [&](Call& c) {
        if (c.expect(1, 1))
            keep(c.integer(0, 1, 1000));
    });
    t.add("B", [&](Call& c) {
        if (c.expect(1, 1))
            keep(c.boolean(0));
    });
    // choice() gives the place in the list, counted from 0: "dual" is 0 and SING, the short form
    // of SINGle, is 1.
    t.add("C", [&](Call& c) {
        if (c.expect(1, 1))
            keep(c.choice(0, {"DUAL", "SINGle"}));
    });
    // quantity() gives decimal text in the base unit: 915.025 MHz becomes 915025000, and a bare
    // 10E6 is taken as HZ. MAX comes back as the word MAXIMUM, since no limits are passed in to
    // turn it into a number.
    t.add("Q", [&](Call& c) {
        if (c.expect(1, 1))
            keep(c.quantity(0, "HZ", true));
    });
    t.add("T", [&](Call& c) {
        if (c.expect(1, 1))
            keep(c.text(0));
    });
    Session s(t);
    s.execute(line.toStdString());
    if (got.empty())
        got = s.nextError();
    QCOMPARE(QString::fromStdString(got), result);
}

void TestScpi::addressRanges_data() {
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("inside");
    QTest::newRow("net /24 in") << "192.168.1.0/24"
                                << "192.168.1.77" << true;
    QTest::newRow("net /24 out") << "192.168.1.0/24"
                                 << "192.168.2.1" << false;
    QTest::newRow("host") << "10.0.0.5"
                          << "10.0.0.5" << true;
    QTest::newRow("host other") << "10.0.0.5"
                                << "10.0.0.6" << false;
    QTest::newRow("/12 edge") << "172.16.0.0/12"
                              << "172.31.255.255" << true;
    QTest::newRow("/0") << "0.0.0.0/0"
                        << "8.8.8.8" << true;
    QTest::newRow("v6 loopback") << "::1"
                                 << "::1" << true;
    // An IPv6 socket that also takes IPv4 clients reports them in this mapped form, so an IPv4
    // range has to match it.
    QTest::newRow("v4-mapped") << "127.0.0.0/8"
                               << "::ffff:127.0.0.9" << true;
    QTest::newRow("family differs") << "::1"
                                    << "127.0.0.1" << false;
}

void TestScpi::addressRanges() {
    QFETCH(QString, range);
    QFETCH(QString, peer);
    QFETCH(bool, inside);
    std::string why;
    const std::optional<AddressRange> r = parseRange(range.toStdString(), &why);
    QVERIFY2(r, why.c_str());
    sockaddr_storage a{};
    const std::string p = peer.toStdString();
    // inet_pton writes only the address bytes and returns 1 on success, so the family has to be
    // set by hand. The port stays 0, as a range has none.
    if (inet_pton(AF_INET, p.c_str(), &reinterpret_cast<sockaddr_in*>(&a)->sin_addr) == 1)
        a.ss_family = AF_INET;
    else if (inet_pton(AF_INET6, p.c_str(), &reinterpret_cast<sockaddr_in6*>(&a)->sin6_addr) == 1)
        a.ss_family = AF_INET6;
    QCOMPARE(r->contains(a), inside);
    // An IPv4 prefix has at most 32 bits and an IPv6 one at most 128. Names are not looked up, and
    // a slash must be followed by a number.
    for (const char* bad : {"192.168.1.0/33", "::1/129", "host", "1.2.3.4/", "1.2.3.4/x"})
        QVERIFY2(!parseRange(bad, &why) && !why.empty(), bad);
}

void TestScpi::listenAddresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host"); // empty: refused
    QTest::addColumn<int>("port");
    QTest::newRow("v4") << "127.0.0.1:5025"
                        << "127.0.0.1" << 5025;
    QTest::newRow("any") << "0.0.0.0:5025"
                         << "0.0.0.0" << 5025;
    // The brackets separate the colons of the address from the one before the port, and they are
    // not part of the host. Without them, as in the last row, the text is refused.
    QTest::newRow("v6") << "[::1]:6000"
                        << "::1" << 6000;
    QTest::newRow("no port") << "127.0.0.1"
                             << "" << 0;
    // One more than the largest 16-bit port, 65535.
    QTest::newRow("port too big") << "127.0.0.1:65536"
                                  << "" << 0;
    QTest::newRow("name") << "localhost:5025"
                          << "" << 0;
    QTest::newRow("bare v6") << "::1:5025"
                             << "" << 0;
}

void TestScpi::listenAddresses() {
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    std::string why;
    const std::optional<ListenAddress> a = parseListenAddress(text.toStdString(), &why);
    QCOMPARE(a ? QString::fromStdString(a->host) : QString(), host);
    if (a)
        QCOMPARE(int(a->port), port);
    else
        QVERIFY(!why.empty());
}

namespace {

// A server on a free loopback port with the recorder's table.
struct Served {
    // Members are destroyed in reverse order, so the server goes first, while the log and the
    // table that it uses still exist. Keep it declared last.
    std::vector<std::string> log;
    Recorder recorder;
    Server server{recorder.table};
    explicit Served(ServerOptions o = {}) {
        server.log = [this](const std::string& l) { log.push_back(l); };
        // Port 0 lets the system pick a free port, so test runs do not collide. connectTo asks the
        // server for the port it got.
        o.listen.port = 0;
        std::string error;
        if (!server.listen(o, &error))
            qFatal("listen: %s", error.c_str());
    }
    bool logged(const std::string& part) const {
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
};

// A client of the server, connected; the server runs on this thread, so every wait below
// spins the event loop.
std::unique_ptr<QTcpSocket> connectTo(const Served& s, const char* host = "127.0.0.1") {
    auto c = std::make_unique<QTcpSocket>();
    // Connected here means only that the system completed the handshake; the server may not have
    // taken the client in yet. Tests that depend on that wait for clientCount(). A timeout is not
    // reported either: the socket comes back in whatever state it has.
    c->connectToHost(QString::fromLatin1(host), s.server.port());
    (void)QTest::qWaitFor([&c] { return c->state() == QAbstractSocket::ConnectedState; }, 5000);
    return c;
}

// Sends a line and waits for a whole response (LF-terminated).
QByteArray ask(QTcpSocket& c, const QByteArray& line, int lines = 1) {
    // Only the last line feed is added, so a line may hold several commands with line feeds of
    // their own, and lines then says how many responses to wait for. After five seconds the
    // function returns what has arrived, and the caller's comparison fails.
    c.write(line + "\n");
    QByteArray got;
    (void)QTest::qWaitFor(
        [&] {
            got += c.readAll();
            return got.count('\n') >= lines;
        },
        5000);
    return got;
}

} // namespace

void TestScpi::serverAnswersClients() {
    Served s;
    auto a = connectTo(s);
    auto b = connectTo(s);
    QTRY_COMPARE(s.server.clientCount(), 2);
    QCOMPARE(ask(*a, "*IDN?"), QByteArray("QUORAX,TEST,0,1\n"));
    // Each client has its own error queue.
    a->write("BOGUS\n");
    QCOMPARE(ask(*b, "SYST:ERR?"), QByteArray("0,\"No error\"\n"));
    QCOMPARE(ask(*a, "SYST:ERR?"), QByteArray("-113,\"Undefined header;BOGUS\"\n"));
    QVERIFY(s.logged(": -113,\"Undefined header;BOGUS\"")); // errors reach the log too
    // CR LF ends a line too, and several lines in one write are all answered.
    QCOMPARE(ask(*a, "*OPC?\r\n*IDN?\r", 2), QByteArray("1\nQUORAX,TEST,0,1\n"));
    a->disconnectFromHost();
    QTRY_COMPARE(s.server.clientCount(), 1);
    QVERIFY(s.logged("connected"));
    QVERIFY(s.logged("left"));
}

void TestScpi::serverRefusesTheNinthClient() {
    Served s;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(connectTo(s));
        QCOMPARE(clients.back()->state(), QAbstractSocket::ConnectedState);
    }
    QTRY_COMPARE(s.server.clientCount(), 8);
    // The kernel accepts the ninth; the server then closes it and says why.
    auto ninth = connectTo(s);
    // The log is checked first because it proves that the server itself turned the client away,
    // rather than the connection failing for another reason.
    QTRY_VERIFY(s.logged("8 clients are connected already"));
    QTRY_COMPARE(ninth->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(s.server.clientCount(), 8);
    // The others are still served.
    QCOMPARE(ask(*clients.front(), "*OPC?"), QByteArray("1\n"));
}

void TestScpi::serverRefusesPeersOutsideTheAllowList() {
    ServerOptions o;
    o.allow = {*parseRange("::1", nullptr)}; // IPv6 loopback only
    // Listening on the IPv6 wildcard lets both clients reach the server, so it is the allow list
    // that decides. This needs a system whose IPv6 sockets accept IPv4 connections too.
    o.listen.host = "::";
    Served s(o);
    auto v4 = connectTo(s, "127.0.0.1");
    QTRY_VERIFY(s.logged("not inside the allowed address ranges"));
    QTRY_COMPARE(v4->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(s.server.clientCount(), 0);
    auto v6 = connectTo(s, "::1");
    QCOMPARE(v6->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(ask(*v6, "*IDN?"), QByteArray("QUORAX,TEST,0,1\n"));
}

void TestScpi::serverClosesOnOverlongLine() {
    ServerOptions o;
    // The accepted line below is "FREQ " plus 990 digits, 995 bytes, just under this limit. The
    // 1200 bytes sent later hold no line feed, so the server must act on the length without
    // waiting for the line to end.
    o.maxLine = 1000;
    Served s(o);
    auto c = connectTo(s);
    // A line just inside the limit is served (answered here by the query after it).
    QCOMPARE(ask(*c, "FREQ " + QByteArray(990, '1') + "\n*OPC?"), QByteArray("1\n"));
    c->write(QByteArray(1200, 'A'));
    QByteArray got;
    (void)QTest::qWaitFor(
        [&] {
            got += c->readAll();
            return c->state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    // The last bytes may arrive together with the disconnect, after the read inside the loop, so
    // the buffer is emptied once more.
    got += c->readAll();
    QCOMPARE(got, QByteArray("-223,\"Too much data;a line is longer than 1000 bytes\"\n"));
    QTRY_COMPARE(c->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(s.logged("longer than 1000 bytes"));
}

void TestScpi::floodingClientDoesNotStarveAnother() {
    Served s;
    auto flood = connectTo(s);
    auto quiet = connectTo(s);
    QTRY_COMPARE(s.server.clientCount(), 2);
    // Thousands of pipelined queries in one burst; the quiet client's query is answered
    // while most of them still wait.
    QByteArray burst;
    for (int i = 0; i < 5000; ++i)
        burst += "FREQ?\n";
    flood->write(burst);
    // The first answer shows that the server has begun the burst. Asking from the quiet client any
    // earlier could let it be served before the flood, which would prove nothing.
    QTRY_VERIFY(flood->bytesAvailable() > 0);
    QCOMPARE(ask(*quiet, "*IDN?"), QByteArray("QUORAX,TEST,0,1\n"));
    QByteArray answers = flood->readAll();
    QVERIFY2(answers.count('\n') < 5000, "the flood was served whole before the quiet client");
    (void)QTest::qWaitFor(
        [&] {
            answers += flood->readAll();
            return answers.count('\n') >= 5000;
        },
        10000);
    // None of the queries may be lost by serving the burst in portions: each one gets its line in
    // the end.
    QCOMPARE(answers.count('\n'), qsizetype(5000));
}

// A client waiting at *OPC? for a busy operation is held, with its next lines; the others
// are served meanwhile, and it goes on once the operation ends.
void TestScpi::serverHoldsAWaitingClientOnly() {
    bool busy = true;
    Served s;
    s.recorder.table.busy = [&busy] { return busy; };
    auto waiting = connectTo(s);
    auto other = connectTo(s);
    waiting->write("FREQ 7;*OPC?;FREQ 8\n*IDN?\n");
    // The server has run the message up to *OPC?, and holds the rest.
    QTRY_COMPARE(s.recorder.calls, std::vector<std::string>{"freq/1/1 7"});
    QCOMPARE(ask(*other, "*IDN?"), QByteArray("QUORAX,TEST,0,1\n"));
    QCOMPARE(waiting->readAll(), QByteArray());
    QCOMPARE(s.recorder.calls.size(), size_t(1));
    busy = false;
    // Clearing the flag wakes nobody, since a wait at *OPC? is not polled. The server takes up the
    // held client when it is told that operations have ended.
    s.server.operationsEnded();
    QByteArray got;
    // The condition is evaluated again and again, and each time it appends only the bytes that are
    // new, so got collects both responses even when they arrive apart.
    QTRY_VERIFY((got += waiting->readAll()).count('\n') >= 2);
    QCOMPARE(got, QByteArray("1\nQUORAX,TEST,0,1\n"));
    QCOMPARE(s.recorder.calls, (std::vector<std::string>{"freq/1/1 7", "freq/1/1 8"}));
}

// While one client waits at a polled wait, the server looks at it on its timer and serves
// the other client; the waiter's next lines run once its wait is done, in order.
void TestScpi::serverPollsAWaitAndServesTheOthers() {
    Served s;
    auto waiter = connectTo(s);
    auto other = connectTo(s);
    QTRY_COMPARE(s.server.clientCount(), 2);
    waiter->write("FREQ 1;TEST:WAIT?;:FREQ 2\nFREQ 3;*IDN?\n");
    QTRY_VERIFY(s.server.polling());
    // Polled again and again, and still the other client gets its answers.
    QTRY_VERIFY(s.recorder.looks >= 3);
    QCOMPARE(ask(*other, "*IDN?"), QByteArray("QUORAX,TEST,0,1\n"));
    QCOMPARE(ask(*other, "FREQ 9;FREQ?"), QByteArray("915025000\n"));
    QCOMPARE(waiter->readAll(), QByteArray());
    QCOMPARE(s.recorder.calls, (std::vector<std::string>{"freq/1/1 1", "freq/1/1 9"}));
    // The server is not told of this; its next look finds it. That is the difference from the busy
    // flag, which needs operationsEnded().
    s.recorder.ready = true;
    QByteArray got;
    QTRY_VERIFY((got += waiter->readAll()).count('\n') >= 2);
    QCOMPARE(got, QByteArray("ready1\nQUORAX,TEST,0,1\n"));
    // The other client's FREQ 9 falls between the waiter's commands, while the waiter's own 1, 2
    // and 3 keep their order across both of its lines.
    QCOMPARE(s.recorder.calls,
             (std::vector<std::string>{"freq/1/1 1", "freq/1/1 9", "freq/1/1 2", "freq/1/1 3"}));
    QVERIFY(!s.server.polling());
    // The waiter is served as before.
    QCOMPARE(ask(*waiter, "FREQ?"), QByteArray("915025000\n"));
}

// A client that leaves while it waits ends its wait: its session, and the wait with it, go;
// the same for a client waiting at *OPC? for a busy operation.
void TestScpi::clientLeavingEndsItsWait() {
    Served s;
    auto waiter = connectTo(s);
    waiter->write("TEST:WAIT?\n");
    QTRY_VERIFY(s.server.polling());
    QVERIFY(!s.recorder.lastWait.expired());
    waiter->disconnectFromHost();
    QTRY_COMPARE(s.server.clientCount(), 0);
    // The look-up held the only strong pointer to the token, so an expired token proves that the
    // wait was destroyed along with the session, not merely skipped.
    QVERIFY(s.recorder.lastWait.expired());
    QVERIFY(!s.server.polling());
    QVERIFY(s.logged("left"));

    bool busy = true;
    s.recorder.table.busy = [&busy] { return busy; };
    auto opc = connectTo(s);
    // Without this wait, the later check for 0 clients could pass before the server had even
    // accepted the connection.
    QTRY_COMPARE(s.server.clientCount(), 1);
    opc->write("*OPC?\n");
    // Qt sends what is still buffered before it closes, so the server can receive *OPC? although
    // the client leaves at once.
    opc->disconnectFromHost();
    QTRY_COMPARE(s.server.clientCount(), 0);
    busy = false;
    s.server.operationsEnded(); // nobody is left to answer
    auto next = connectTo(s);
    QCOMPARE(ask(*next, "*OPC?"), QByteArray("1\n"));
}

// Runs the tests under a QCoreApplication, which gives the sockets an event loop without needing a
// display. The include below brings in the moc output, needed here because the Q_OBJECT class is
// defined in a source file rather than a header.
QTEST_GUILESS_MAIN(TestScpi)
#include "test_scpi.moc"
