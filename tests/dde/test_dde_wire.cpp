// SPDX-License-Identifier: GPL-3.0-or-later
// The wire protocol's parser and formatter, on their own.

#include "dde/dde_constants.h"
#include "dde/dde_wire.h"

#include <QTest>

using namespace dde;

// Feeds hand-written byte strings to the wire parser and checks the status, the number of bytes
// consumed and the decoded fields. Table slots build rows and the slot of the same base name
// fetches them by column name, so the two must agree on names and types. Other tests format a
// message and parse the result, which ties formatter and parser to each other. The statuses carry
// the framing contract: NeedMore takes nothing, Blank and Malformed skip one line so that the
// stream can go on, and Fatal means that the end of the message can't be trusted. The enums are
// declared as metatypes because they travel through the test tables.
Q_DECLARE_METATYPE(dde::ParseStatus)
Q_DECLARE_METATYPE(dde::Verb)
Q_DECLARE_METATYPE(dde::ReplyCode)

class TestDdeWire : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs private slots as tests and calls the slot with the suffix _data first, once, to
    // fill the table. Renaming one of a pair without the other leaves the test without its rows,
    // and its fetches then fail.
    void parseRequest_data();
    void parseRequest();
    void limits_data();
    void limits();
    void lineLimitExcludesLineEnd_data();
    void lineLimitExcludesLineEnd();
    void lengthDigitsAnsweredTruthfully_data();
    void lengthDigitsAnsweredTruthfully();
    void halfSentNeedsMore_data();
    void halfSentNeedsMore();
    void streamOfRequests();
    void requestRoundTrip_data();
    void requestRoundTrip();
    void parseReply_data();
    void parseReply();
    void replyStaysOneLine();
    void validNames_data();
    void validNames();
};

// The consumed column counts bytes up to and including the line end. In rows that aren't Complete,
// the columns from verb onward are placeholders, since the test returns before it reads them.
void TestDdeWire::parseRequest_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<ParseStatus>("status");
    QTest::addColumn<int>("consumed");
    QTest::addColumn<Verb>("verb");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QByteArray>("data");

    const auto C = ParseStatus::Complete;
    const auto M = ParseStatus::Malformed;
    // 7 + 1 + 7 + 1 + 7 bytes and the LF make 24.
    QTest::newRow("connect") << QByteArray("CONNECT QUORAX2 QUORAX2\n") << C << 24 << Verb::Connect
                             << "QUORAX2"
                             << "QUORAX2"
                             << "" << QByteArray();
    // Verbs match in any case, and runs of blanks and tabs separate words. The request ends after
    // its CR LF at byte 23, so REST must stay unread for the next call.
    QTest::newRow("connect lower case, CRLF, blanks")
        << QByteArray("connect \t svc  topic \r\nREST") << C << 23 << Verb::Connect << "svc"
        << "topic"
        << "" << QByteArray();
    // A star on the wire becomes an empty string in the parsed request, so code that reads a
    // request tests for empty, not for a star.
    QTest::newRow("wildcard service")
        << QByteArray("CONNECT * T\n") << C << 12 << Verb::Connect << ""
        << "T"
        << "" << QByteArray();
    QTest::newRow("wildcard both") << QByteArray("CONNECT * *\n") << C << 12 << Verb::Connect << ""
                                   << ""
                                   << "" << QByteArray();
    // The name is four characters but six bytes: 8 + 6 + 1 + 1 + 1 = 17. Counting characters would
    // leave the next request starting in the wrong place.
    QTest::newRow("utf-8 names") << QByteArray("CONNECT Gr\xc3\xbc\xc3\x9f T\n") << C << 17
                                 << Verb::Connect << QString::fromUtf8("Gr\xc3\xbc\xc3\x9f") << "T"
                                 << "" << QByteArray();
    QTest::newRow("poke") << QByteArray("POKE RCounter 4 0x40\n") << C << 21 << Verb::Poke << ""
                          << ""
                          << "RCounter" << QByteArray("0x40");
    // Exactly one blank after the length is a separator; the second one is already data. The 9
    // bytes of header, 6 of data and the LF make 16. That size is passed explicitly because the
    // literal holds a NUL, which would otherwise end the array early.
    QTest::newRow("poke with NUL, newline, blanks")
        << QByteArray("POKE x 6  a\0\nb \n", 16) << C << 16 << Verb::Poke << ""
        << ""
        << "x" << QByteArray(" a\0\nb ", 6);
    QTest::newRow("poke data then CRLF")
        << QByteArray("POKE x 2 ab\r\n") << C << 13 << Verb::Poke << ""
        << ""
        << "x" << QByteArray("ab");
    // With a length of zero the blank before the data may be left out, as here, or be present, as
    // in the next row. Both give empty data, and consumed differs by that one byte.
    QTest::newRow("poke empty, no blank") << QByteArray("POKE x 0\n") << C << 9 << Verb::Poke << ""
                                          << ""
                                          << "x" << QByteArray();
    QTest::newRow("poke empty, blank") << QByteArray("POKE x 0 \n") << C << 10 << Verb::Poke << ""
                                       << ""
                                       << "x" << QByteArray();
    QTest::newRow("execute") << QByteArray("EXECUTE 5 [go!]\n") << C << 16 << Verb::Execute << ""
                             << ""
                             << "" << QByteArray("[go!]");
    QTest::newRow("request") << QByteArray("REQUEST NCounter\n") << C << 17 << Verb::Request << ""
                             << ""
                             << "NCounter" << QByteArray();
    QTest::newRow("disconnect") << QByteArray("DISCONNECT \r\n") << C << 13 << Verb::Disconnect
                                << ""
                                << ""
                                << "" << QByteArray();
    // An empty line gets a status of its own, so a caller can skip it without treating it as an
    // error. Both blanks and the CR LF are consumed, 4 bytes in all, and POKE is left.
    QTest::newRow("blank line") << QByteArray(" \t\r\nPOKE") << ParseStatus::Blank << 4
                                << Verb::Disconnect << ""
                                << ""
                                << "" << QByteArray();
    // A bad line is consumed whole, here 12 bytes, so the DISCONNECT behind it can still be
    // parsed.
    QTest::newRow("unknown verb") << QByteArray("HELLO there\nDISCONNECT\n") << M << 12
                                  << Verb::Disconnect << ""
                                  << ""
                                  << "" << QByteArray();
    QTest::newRow("connect one name")
        << QByteArray("CONNECT a\n") << M << 10 << Verb::Disconnect << ""
        << ""
        << "" << QByteArray();
    QTest::newRow("connect three names")
        << QByteArray("CONNECT a b c\n") << M << 14 << Verb::Disconnect << ""
        << ""
        << "" << QByteArray();
    QTest::newRow("control byte in name")
        << QByteArray("REQUEST a\x01z\n") << M << 12 << Verb::Disconnect << ""
        << ""
        << "" << QByteArray();
    QTest::newRow("bad utf-8 name")
        << QByteArray("REQUEST \xff\xfe\n") << M << 11 << Verb::Disconnect << ""
        << ""
        << "" << QByteArray();
    // The byte 0xdd opens a two-byte UTF-8 sequence, but a blank follows it. The name must be
    // refused, and the decoder must not swallow the blank as part of the character.
    QTest::newRow("cut-off utf-8 name")
        << QByteArray("POKE \xdd 0\n") << M << 9 << Verb::Disconnect << ""
        << ""
        << "" << QByteArray();
    QTest::newRow("poke without length")
        << QByteArray("POKE x\n") << M << 7 << Verb::Disconnect << ""
        << ""
        << "" << QByteArray();
    QTest::newRow("poke, length not a number")
        << QByteArray("POKE x -1 a\n") << M << 12 << Verb::Disconnect << ""
        << ""
        << "" << QByteArray();
    // The line ends right after the length, so no data can follow in this request. That makes it
    // Malformed and skips 9 bytes; NeedMore would leave the reader waiting for three bytes that
    // were never announced properly.
    QTest::newRow("poke, length but no data")
        << QByteArray("POKE x 3\n") << M << 9 << Verb::Disconnect << ""
        << ""
        << "" << QByteArray();
    QTest::newRow("poke alone") << QByteArray("POKE\n") << M << 5 << Verb::Disconnect << ""
                                << ""
                                << "" << QByteArray();
    QTest::newRow("request without item")
        << QByteArray("REQUEST\n") << M << 8 << Verb::Disconnect << ""
        << ""
        << "" << QByteArray();
    const QByteArray longName(kMaxNameLength + 1, 'n');
    // The 9 stands for "REQUEST " (8 bytes) and the LF. The name is one byte over its limit, yet
    // the line is far below the line limit, so it is Malformed and not Fatal.
    QTest::newRow("name too long") << QByteArray("REQUEST " + longName + "\n") << M
                                   << int(9 + longName.size()) << Verb::Disconnect << ""
                                   << ""
                                   << "" << QByteArray();
}

void TestDdeWire::parseRequest() {
    QFETCH(QByteArray, input);
    QFETCH(ParseStatus, status);
    QFETCH(int, consumed);
    // The namespace is spelled out because this member function has the same name and hides the
    // free function inside the class.
    const RequestParse p = dde::parseRequest(input);
    QCOMPARE(p.status, status);
    QCOMPARE(p.consumed, consumed);
    // A malformed request has to come with a text that explains it; the wording itself is left
    // open here.
    if (status == ParseStatus::Malformed)
        QVERIFY(!p.error.isEmpty());
    if (status != ParseStatus::Complete)
        return;
    QFETCH(Verb, verb);
    QFETCH(QString, service);
    QFETCH(QString, topic);
    QFETCH(QString, item);
    QFETCH(QByteArray, data);
    QCOMPARE(p.request.verb, verb);
    QCOMPARE(p.request.service, service);
    QCOMPARE(p.request.topic, topic);
    QCOMPARE(p.request.item, item);
    QCOMPARE(p.request.data, data);
}

void TestDdeWire::limits_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<ParseStatus>("status");

    // These rows separate the errors that lose the framing from those that cost one line. Once the
    // length or the line end can't be relied on, there is no known place to resume, so the status
    // is Fatal.
    const QByteArray maxData(kMaxDataLength, 'd');
    QTest::newRow("data at the limit")
        << QByteArray("POKE x " + QByteArray::number(kMaxDataLength) + " " + maxData + "\n")
        << ParseStatus::Complete;
    // The input stops after the blank and carries no data. The length alone must settle the
    // matter, so that a reader doesn't gather an oversized body before refusing it.
    QTest::newRow("length over the limit")
        << QByteArray("POKE x " + QByteArray::number(kMaxDataLength + 1) + " ")
        << ParseStatus::Fatal;
    // Too many digits lose the framing too.
    QTest::newRow("huge length") << QByteArray("EXECUTE 99999999999999999999 x\n")
                                 << ParseStatus::Fatal;
    // After the two bytes "ab" a line end must follow, but "c" is found. Either the length or the
    // data is wrong, and the parser can't tell which.
    QTest::newRow("data without line end") << QByteArray("POKE x 2 abc\n") << ParseStatus::Fatal;
    QTest::newRow("data, CR without LF") << QByteArray("POKE x 2 ab\rX") << ParseStatus::Fatal;
    // There is no LF here, yet the answer is already final: one byte over the limit can't become a
    // valid line. The row below, at exactly the limit, must still wait, because its LF may come
    // next.
    QTest::newRow("line too long") << QByteArray(kMaxHeaderLength + 1, 'A') << ParseStatus::Fatal;
    QTest::newRow("line at the limit, its LF still to come")
        << QByteArray(kMaxHeaderLength, 'A') << ParseStatus::NeedMore;
    // The limit also holds while the parser is still skipping blanks towards the length; otherwise
    // endless blanks would keep it at NeedMore.
    QTest::newRow("blanks before a poke's length")
        << QByteArray("POKE x" + QByteArray(kMaxHeaderLength, ' ')) << ParseStatus::Fatal;
    // The length "yzzz..." is bad, which in a finished line would be Malformed. Here no line end
    // comes within the limit, so the line can't be skipped and the result is Fatal.
    QTest::newRow("long bad poke line")
        << QByteArray("POKE x y" + QByteArray(kMaxHeaderLength, 'z')) << ParseStatus::Fatal;
}

void TestDdeWire::limits() {
    QFETCH(QByteArray, input);
    QFETCH(ParseStatus, status);
    const RequestParse p = dde::parseRequest(input);
    QCOMPARE(p.status, status);
    if (status == ParseStatus::Fatal)
        QVERIFY(!p.error.isEmpty());
    // This holds for the table as it stands, where the only Complete row carries data of the
    // maximum size. A new Complete row with less data would fail here.
    if (status == ParseStatus::Complete)
        QCOMPARE(p.request.data.size(), kMaxDataLength);
}

// A line may hold kMaxHeaderLength bytes before its line end, which does not count; nor does
// the CR of a CR LF.
void TestDdeWire::lineLimitExcludesLineEnd_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<ParseStatus>("status");
    QTest::addColumn<bool>("replyToo"); // the same line read as a reply gives the same

    // Pads with trailing blanks, which the parser ignores, so the length changes while the meaning
    // doesn't. The length must not be less than the size of the head.
    const auto padded = [](const QByteArray& head, qsizetype length) {
        return head + QByteArray(length - head.size(), ' ');
    };
    const QByteArray connect = padded("CONNECT A B", kMaxHeaderLength);
    QTest::newRow("1024 bytes, LF") << connect + '\n' << ParseStatus::Complete << false;
    QTest::newRow("1024 bytes, CR LF") << connect + "\r\n" << ParseStatus::Complete << false;
    // The buffer already holds 1025 bytes, but the last may be the first half of a CR LF. The
    // parser has to wait for one more byte before it counts the CR against the limit.
    QTest::newRow("1024 bytes, CR so far") << connect + '\r' << ParseStatus::NeedMore << false;
    QTest::newRow("1025 bytes, LF") << connect + " \n" << ParseStatus::Fatal << false;
    // The X shows that the CR was no line end, so it counts as the 1025th byte of the line.
    QTest::newRow("1024 bytes, CR, no LF") << connect + "\rX" << ParseStatus::Fatal << false;
    // At the limit an unknown verb is Malformed and can be skipped. One byte more, in the next
    // row, makes it Fatal, so the length check outranks the verb check.
    QTest::newRow("unknown verb, 1024 bytes") << QByteArray(kMaxHeaderLength, 'A') + '\n'
                                              << ParseStatus::Malformed << false;
    QTest::newRow("unknown verb, 1025 bytes") << QByteArray(kMaxHeaderLength + 1, 'A') + '\n'
                                              << ParseStatus::Fatal << false;
    // A poke's line up to its data: through the one blank after the length.
    const QByteArray pokeHead = padded("POKE x", kMaxHeaderLength - 2) + "1 ";
    // The head is 1022 padded bytes plus "1 ", which is 1024. The data byte z and the LF come on
    // top and don't count towards the line limit.
    QTest::newRow("poke, 1024 bytes before its data") << pokeHead + "z\n"
                                                      << ParseStatus::Complete << false;
    // A blank in front shifts the head to 1025 bytes, so leading blanks count as well.
    QTest::newRow("poke, 1025 bytes before its data") << ' ' + pokeHead + "z\n"
                                                      << ParseStatus::Fatal << false;
    // With no data there is no blank after the length, so the head is 1023 bytes and the digit,
    // 1024 in all.
    const QByteArray emptyPoke = padded("POKE x", kMaxHeaderLength - 1) + '0';
    QTest::newRow("empty poke, 1024 bytes") << emptyPoke + '\n' << ParseStatus::Complete << false;
    QTest::newRow("bare reply, 1024 bytes") << padded("ACK", kMaxHeaderLength) + '\n'
                                            << ParseStatus::Complete << true;
    QTest::newRow("bare reply, 1025 bytes") << padded("ACK", kMaxHeaderLength + 1) + '\n'
                                            << ParseStatus::Fatal << true;
}

void TestDdeWire::lineLimitExcludesLineEnd() {
    QFETCH(QByteArray, input);
    QFETCH(ParseStatus, status);
    QFETCH(bool, replyToo);
    if (replyToo) {
        const ReplyParse r = dde::parseReply(input);
        QCOMPARE(r.status, status);
        if (status == ParseStatus::Complete)
            QCOMPARE(r.consumed, input.size());
        return;
    }
    const RequestParse p = dde::parseRequest(input);
    QCOMPARE(p.status, status);
    // A malformed line at the limit must also be consumed to its end, line end included, or the
    // next parse would start inside it.
    if (status == ParseStatus::Complete || status == ParseStatus::Malformed)
        QCOMPARE(p.consumed, input.size());
    if (status == ParseStatus::Fatal)
        QCOMPARE(p.error, QStringLiteral("line too long"));
}

// A length of more than 10 digits loses the framing, and the error says so, whatever its value.
void TestDdeWire::lengthDigitsAnsweredTruthfully_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<ParseStatus>("status");
    QTest::addColumn<QString>("error");
    const QString tooMany = QStringLiteral("data length of more than 10 digits");
    // Ten digits are allowed even if most are zeros; the value is 5 and matches "hello". The next
    // row adds one more zero and fails although the value is the same, so digits are counted
    // before the value is looked at.
    QTest::newRow("10 digits, leading zeros")
        << QByteArray("POKE x 0000000005 hello\n") << ParseStatus::Complete << QString();
    QTest::newRow("11 digits, a small value")
        << QByteArray("POKE x 00000000005 hello\n") << ParseStatus::Fatal << tooMany;
    QTest::newRow("11 digits, a large value")
        << QByteArray("POKE x 99999999999 ") << ParseStatus::Fatal << tooMany;
    QTest::newRow("20 digits in an execute")
        << QByteArray("EXECUTE 99999999999999999999 x\n") << ParseStatus::Fatal << tooMany;
    // Ten digits pass the count, so the error must be about the size. The value doesn't fit in 32
    // bits; if it were cut down to that width, the comparison with the limit would use a wrong
    // number.
    QTest::newRow("10 digits over the limit")
        << QByteArray("POKE x 9999999999 ") << ParseStatus::Fatal
        << QStringLiteral("data longer than 65536 bytes");
    QTest::newRow("just over the limit") << QByteArray("POKE x 65537 ") << ParseStatus::Fatal
                                         << QStringLiteral("data longer than 65536 bytes");
}

void TestDdeWire::lengthDigitsAnsweredTruthfully() {
    QFETCH(QByteArray, input);
    QFETCH(ParseStatus, status);
    QFETCH(QString, error);
    const RequestParse p = dde::parseRequest(input);
    QCOMPARE(p.status, status);
    QCOMPARE(p.error, error);
    if (status == ParseStatus::Complete)
        QCOMPARE(p.request.data, QByteArray("hello"));
    // A reply's DATA length reads by the same rule.
    QByteArray reply = input;
    // Turns the request into a reply with the same length and data. For a poke the search starts
    // at 5, past the blank after the verb, so "POKE x" is replaced and "DATA 0000000005 hello"
    // remains. For an execute it starts at 0 and only the verb is replaced.
    reply.replace(0, reply.indexOf(' ', input.startsWith("POKE") ? 5 : 0), "DATA");
    const ReplyParse r = dde::parseReply(reply);
    QCOMPARE(r.status, status);
    QCOMPARE(r.error, error);
}

void TestDdeWire::halfSentNeedsMore_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("connect") << QByteArray("CONNECT QUORAX2 QUORAX2\n");
    // The data is "9" and two LFs, followed by CR LF. A parser that looked for the first LF
    // instead of counting three bytes would report a complete request too early.
    QTest::newRow("poke with newline in data") << QByteArray("POKE StatusShort 3 9\n\n\r\n");
    QTest::newRow("empty poke") << QByteArray("POKE a 0\r\n");
    // The single data byte is itself an LF, so the prefix that ends with it looks finished but
    // still lacks its line end.
    QTest::newRow("execute") << QByteArray("EXECUTE 1 \n\n");
    QTest::newRow("disconnect") << QByteArray("DISCONNECT\n");
}

// Every proper prefix of a request waits for more; the whole is one request.
void TestDdeWire::halfSentNeedsMore() {
    QFETCH(QByteArray, message);
    // Starts at 0, so empty input must also give NeedMore, and stops one byte short of the whole
    // message.
    for (qsizetype n = 0; n < message.size(); ++n) {
        const RequestParse p = dde::parseRequest(QByteArrayView(message).first(n));
        QVERIFY2(p.status == ParseStatus::NeedMore, message.left(n).constData());
        // Nothing may be taken from an incomplete request: the caller keeps its bytes and parses
        // again from the same start when more arrive.
        QCOMPARE(p.consumed, 0);
    }
    const RequestParse whole = dde::parseRequest(message);
    QCOMPARE(whole.status, ParseStatus::Complete);
    QCOMPARE(whole.consumed, message.size());
}

void TestDdeWire::streamOfRequests() {
    // Six messages in one buffer, with a bad line and an empty one between good requests. The
    // poke's three data bytes "x\ny" contain an LF that must not split it.
    const QByteArray stream("CONNECT A B\nBOGUS\n\nPOKE i 3 x\ny\nREQUEST i\nDISCONNECT\n");
    const QList<ParseStatus> expected{ParseStatus::Complete, ParseStatus::Malformed,
                                      ParseStatus::Blank,    ParseStatus::Complete,
                                      ParseStatus::Complete, ParseStatus::Complete};
    QByteArrayView rest(stream);
    QList<ParseStatus> seen;
    while (!rest.isEmpty()) {
        const RequestParse p = dde::parseRequest(rest);
        // Without progress the loop would never end. A failed check leaves the test function, so
        // this also stops it on NeedMore, which consumes nothing.
        QVERIFY(p.consumed > 0);
        seen.append(p.status);
        // The fourth result is the poke, since the bad line and the empty line are counted too.
        if (seen.size() == 4)
            QCOMPARE(p.request.data, QByteArray("x\ny"));
        rest = rest.sliced(p.consumed);
    }
    QCOMPARE(seen, expected);
}

void TestDdeWire::requestRoundTrip_data() {
    QTest::addColumn<int>("verb");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("connect") << int(Verb::Connect) << "QUORAX2"
                             << "Topic"
                             << "" << QByteArray();
    // Empty names must come back empty. The formatter can't just leave them out, because the
    // parser wants two names after CONNECT and reads a star as empty.
    QTest::newRow("wild connect") << int(Verb::Connect) << ""
                                  << ""
                                  << "" << QByteArray();
    // The data holds a NUL, both line end characters, a byte that isn't valid UTF-8 and text that
    // looks like another request. It must pass through untouched, guarded only by its length of
    // 16.
    QTest::newRow("poke binary") << int(Verb::Poke) << ""
                                 << ""
                                 << "NCounter" << QByteArray("\0\n\r\xff POKE x 1 y\n", 16);
    QTest::newRow("poke empty") << int(Verb::Poke) << ""
                                << ""
                                << "i" << QByteArray();
    QTest::newRow("execute") << int(Verb::Execute) << ""
                             << ""
                             << "" << QByteArray("[open]\n");
    QTest::newRow("request") << int(Verb::Request) << ""
                             << ""
                             << "StatusLong" << QByteArray();
    QTest::newRow("disconnect") << int(Verb::Disconnect) << ""
                                << ""
                                << "" << QByteArray();
}

void TestDdeWire::requestRoundTrip() {
    WireRequest r;
    QFETCH(int, verb);
    r.verb = static_cast<Verb>(verb);
    QFETCH(QString, service);
    QFETCH(QString, topic);
    QFETCH(QString, item);
    QFETCH(QByteArray, data);
    r.service = service;
    r.topic = topic;
    r.item = item;
    r.data = data;
    const QByteArray wire = formatRequest(r);
    // The extra bytes show that the parser stops where the formatted request ends; without them, a
    // parser that took the whole buffer would pass too.
    const RequestParse p = dde::parseRequest(wire + "NEXT");
    QCOMPARE(p.status, ParseStatus::Complete);
    QCOMPARE(p.consumed, wire.size());
    QVERIFY(p.request == r);
}

// The code column of rows that aren't Complete is a placeholder. The row with 3000 bytes of text
// goes well past the 1024 bytes that a bare reply may fill, so a reply with text isn't held to
// that limit.
void TestDdeWire::parseReply_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<ParseStatus>("status");
    QTest::addColumn<ReplyCode>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("data");
    const auto C = ParseStatus::Complete;
    QTest::newRow("ok") << QByteArray("OK\n") << C << ReplyCode::Ok << "" << QByteArray();
    QTest::newRow("ack crlf") << QByteArray("ACK\r\n") << C << ReplyCode::Ack << "" << QByteArray();
    QTest::newRow("refused") << QByteArray("REFUSED\n") << C << ReplyCode::Refused << ""
                             << QByteArray();
    QTest::newRow("no offer") << QByteArray("NOOFFER\n") << C << ReplyCode::NoOffer << ""
                              << QByteArray();
    QTest::newRow("not processed")
        << QByteArray("NOTPROCESSED\n") << C << ReplyCode::NotProcessed << "" << QByteArray();
    QTest::newRow("not processed with text")
        << QByteArray("NOTPROCESSED Frequency: in the gap\n") << C << ReplyCode::NotProcessed
        << "Frequency: in the gap" << QByteArray();
    // Blanks around the text are dropped, both the second one after the code and the one before
    // the LF; blanks inside it stay.
    QTest::newRow("failed with text")
        << QByteArray("FAILED  cannot open /dev/parport0 \n") << C << ReplyCode::Failed
        << "cannot open /dev/parport0" << QByteArray();
    // A port's error text is long; the reply carries all of it.
    QTest::newRow("failed, long text")
        << QByteArray("FAILED " + QByteArray(3000, 'e') + "\n") << C << ReplyCode::Failed
        << QString(3000, QLatin1Char('e')) << QByteArray();
    QTest::newRow("error, no text")
        << QByteArray("ERROR\n") << C << ReplyCode::Error << "" << QByteArray();
    QTest::newRow("no data") << QByteArray("NODATA\n") << C << ReplyCode::NoData << ""
                             << QByteArray();
    QTest::newRow("data") << QByteArray("DATA 3 a\nb\n") << C << ReplyCode::Data << ""
                          << QByteArray("a\nb");
    QTest::newRow("empty data") << QByteArray("DATA 0\n") << C << ReplyCode::Data << ""
                                << QByteArray();
    // Three bytes are announced and only "a" and the LF have come. The LF counts as data, so the
    // parser waits for one more data byte and the line end.
    QTest::newRow("half a reply") << QByteArray("DATA 3 a\n") << ParseStatus::NeedMore
                                  << ReplyCode::Error << "" << QByteArray();
    QTest::newRow("unknown") << QByteArray("MAYBE\n") << ParseStatus::Malformed << ReplyCode::Error
                             << "" << QByteArray();
    // ACK takes no text, unlike NOTPROCESSED and FAILED, so extra words make the line Malformed
    // and are not silently ignored.
    QTest::newRow("ack with text") << QByteArray("ACK but\n") << ParseStatus::Malformed
                                   << ReplyCode::Error << "" << QByteArray();
}

void TestDdeWire::parseReply() {
    QFETCH(QByteArray, input);
    QFETCH(ParseStatus, status);
    const ReplyParse p = dde::parseReply(input);
    QCOMPARE(p.status, status);
    if (status != ParseStatus::Complete)
        return;
    QFETCH(ReplyCode, code);
    QFETCH(QString, text);
    QFETCH(QByteArray, data);
    // Each Complete row must hold exactly one reply and nothing behind it.
    QCOMPARE(p.consumed, input.size());
    QCOMPARE(p.reply.code, code);
    QCOMPARE(p.reply.text, text);
    QCOMPARE(p.reply.data, data);
    // What we format reads back the same.
    const ReplyParse again = dde::parseReply(formatReply(p.reply));
    // Compares the parsed replies and not the bytes, since the input may use CR LF or extra blanks
    // that parsing drops.
    QCOMPARE(again.status, ParseStatus::Complete);
    QVERIFY(again.reply == p.reply);
}

void TestDdeWire::replyStaysOneLine() {
    WireReply r;
    r.code = ReplyCode::Failed;
    // The long tail has two uses. It keeps the blanks made from CR and 0x01 inside the text, where
    // they aren't trimmed, and it brings the line to at least 7 + 19 + 1000 = 1026 bytes, over the
    // limit for bare replies.
    r.text = QStringLiteral("line one\nline two\r\x01") + QString(1000, QLatin1Char('x'));
    const QByteArray line = formatReply(r);
    // One LF in total, and it is the last byte: an LF left in the text would end the reply early,
    // and the rest would be read as another reply.
    QCOMPARE(line.count('\n'), 1);
    QVERIFY(line.endsWith('\n'));
    const ReplyParse p = dde::parseReply(line);
    QCOMPARE(p.status, ParseStatus::Complete);
    // Nothing of the text is lost, only the line ends and controls become blanks.
    QCOMPARE(p.reply.text, QStringLiteral("line one line two  ") + QString(1000, QLatin1Char('x')));
}

void TestDdeWire::validNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "QUORAX2" << true;
    // Characters outside ASCII are allowed; this name is three characters and six bytes in UTF-8.
    QTest::newRow("unicode") << QString::fromUtf8("\xc3\x9f-\xe2\x82\xac") << true;
    // Empty isn't a valid name, although a parsed CONNECT uses an empty string for a star. Code
    // that accepts wildcards has to test for empty before it calls this check.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank inside") << "a b" << false;
    QTest::newRow("tab") << "a\tb" << false;
    QTest::newRow("newline") << "a\n" << false;
    // The limit is in bytes. The letter takes one byte in UTF-8, so here the number of characters
    // equals the number of bytes.
    QTest::newRow("255 bytes") << QString(kMaxNameLength, QLatin1Char('a')) << true;
    QTest::newRow("256 bytes") << QString(kMaxNameLength + 1, QLatin1Char('a')) << false;
}

void TestDdeWire::validNames() {
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(isValidName(name), valid);
}

// Runs the tests without an application object, so nothing in this class may depend on an event
// loop. The moc output is included below because the Q_OBJECT class is defined in a source file
// and not in a header.
QTEST_APPLESS_MAIN(TestDdeWire)
#include "test_dde_wire.moc"
