// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The wire protocol between DDE clients and servers: text lines, data length-prefixed.
// Pure functions only, so the parser can be tested and fuzzed on its own.
//
// Requests (client to server), one per line, verbs without regard to case:
//   CONNECT <service> <topic>        "*" leaves a name open (wildcard connect)
//   POKE <item> <length> <bytes>     exactly <length> bytes of data, then a line end
//   EXECUTE <length> <bytes>
//   REQUEST <item>
//   DISCONNECT
// Replies (server to client), exactly one line per request:
//   OK | REFUSED | NOOFFER | ACK | NOTPROCESSED [<text>] | FAILED <text> | NODATA [<text>]
//   DATA <length> <bytes> | ERROR <text>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace dde {

enum class Verb { Connect, Poke, Execute, Request, Disconnect };

struct WireRequest {
    Verb verb = Verb::Disconnect;
    QString service; // empty = left open
    QString topic;   // empty = left open
    QString item;
    QByteArray data;
    bool operator==(const WireRequest&) const = default;
};

enum class ParseStatus {
    NeedMore,  // nothing complete yet; consumed is 0
    Blank,     // an empty line, skipped
    Complete,  // a request or reply
    Malformed, // a bad line, skipped; the stream stays in step
    Fatal      // framing lost (over a limit, data without its line end); close the stream
};

struct RequestParse {
    ParseStatus status = ParseStatus::NeedMore;
    qsizetype consumed = 0;
    WireRequest request;
    QString error;
};

RequestParse parseRequest(QByteArrayView buffer);
QByteArray formatRequest(const WireRequest& request);

enum class ReplyCode { Ok, Refused, NoOffer, Ack, NotProcessed, Failed, Data, NoData, Error };

struct WireReply {
    ReplyCode code = ReplyCode::Error;
    QString text;    // FAILED, ERROR, and NOTPROCESSED and NODATA when they say why
    QByteArray data; // DATA only
    bool operator==(const WireReply&) const = default;
};

struct ReplyParse {
    ParseStatus status = ParseStatus::NeedMore;
    qsizetype consumed = 0;
    WireReply reply;
    QString error;
};

ReplyParse parseReply(QByteArrayView buffer);
// Line ends and control characters in text become spaces so the reply stays one line.
QByteArray formatReply(const WireReply& reply);

QString replyCodeName(ReplyCode code);

// A service, topic or item name that can travel: 1..255 bytes of UTF-8, no blanks or controls.
bool isValidName(const QString& name);

} // namespace dde
