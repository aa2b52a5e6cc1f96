// SPDX-License-Identifier: GPL-3.0-or-later
#include "dde/dde_wire.h"

#include "dde/dde_constants.h"

#include <QList>
#include <QStringDecoder>

#include <array>
#include <optional>

namespace dde {

namespace {

// Turns the text protocol's requests and replies into structures and back. Both parsers look at
// the start of a receive buffer and report a status and how many bytes to drop; they keep nothing
// between calls, so an unfinished message is parsed again from its first byte once more has
// arrived. Plain messages are split as one line, while those with data are read by a byte count. A
// bad line is skipped through its line end, but a message whose end can't be told is fatal. The
// format functions write the same words from the same tables.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
// A lone CR ends a token as well; code that needs the pair CR LF looks at the next byte itself.
bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// Holds positions in the buffer, not a copy. A token can be complete and still empty, when a line
// end follows the blanks directly.
struct Token {
    qsizetype begin = 0;
    qsizetype end = 0;     // one past the last byte; buffer end or the delimiter's position
    bool complete = false; // a delimiter was seen
};

// Reads one token starting at pos, after skipping blanks.
Token readToken(QByteArrayView buf, qsizetype pos) {
    while (pos < buf.size() && isBlank(buf[pos]))
        ++pos;
    Token t;
    t.begin = pos;
    while (pos < buf.size() && !isBlank(buf[pos]) && !isLineEnd(buf[pos]))
        ++pos;
    t.end = pos;
    // A token that touches the end of the buffer may still grow: "REQ" can become "REQUEST" with
    // the next read.
    t.complete = pos < buf.size();
    return t;
}

std::optional<QString> decodeUtf8(QByteArrayView bytes) {
    // Stateless, so a sequence cut off at the end counts as an error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A name: 1..kMaxNameLength bytes of UTF-8, no blanks or control characters.
std::optional<QString> decodeName(QByteArrayView bytes) {
    // The limit counts bytes, so a character of two UTF-8 bytes uses up two.
    if (bytes.isEmpty() || bytes.size() > kMaxNameLength)
        return std::nullopt;
    for (char c : bytes) {
        // Without the cast, bytes of multi-byte characters would be negative where char is signed
        // and be refused as control characters.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f)
            return std::nullopt;
    }
    return decodeUtf8(bytes);
}

// The value of a length field, saturated just over the data limit; kTooManyDigits for more
// digits than a length may have, whatever their value.
constexpr qint64 kTooManyDigits = -1;

// Empty for an empty field or any character that is not a digit. Leading zeros count as digits
// towards the limit on their number.
std::optional<qint64> decodeLength(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (char c : bytes) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Stops growing once over the limit, which rules out overflow: with a limit of 1000,
        // "99999" would stay at 9999. The loop still visits the remaining bytes, so a later
        // non-digit is found.
        if (value <= kMaxDataLength)
            value = value * 10 + (c - '0');
    }
    return bytes.size() > kMaxLengthDigits ? kTooManyDigits : value;
}

// Where a line that starts at 0 ends: the index of its '\n', or -1 while none has come or
// when the line holds more than maxLength bytes. Its line end (LF or CR LF) does not count.
qsizetype findLineEnd(QByteArrayView buf, qsizetype maxLength = kMaxHeaderLength) {
    // Two bytes more than the text may have, for CR and LF. With maxLength 4, "abcd\r\n" has its
    // LF at index 5 and passes, while "abcde\n" has it there too but holds five bytes and gives
    // -1.
    const qsizetype limit = qMin(buf.size(), maxLength + 2);
    for (qsizetype i = 0; i < limit; ++i) {
        if (buf[i] == '\n') {
            const qsizetype length = i > 0 && buf[i - 1] == '\r' ? i - 1 : i;
            return length <= maxLength ? i : -1;
        }
    }
    return -1;
}

// True when the line that starts at 0 is already longer than maxLength, whatever comes next.
bool lineTooLong(QByteArrayView buf, qsizetype maxLength = kMaxHeaderLength) {
    if (buf.size() <= maxLength || findLineEnd(buf, maxLength) >= 0)
        return false;
    // maxLength bytes and a CR: its LF may still come.
    return buf.size() > maxLength + 1 || buf[maxLength] != '\r';
}

// Fatal, since without a line end within the limit there is no known place to go on from.
template <typename Parse> Parse tooLong() {
    Parse p;
    p.status = ParseStatus::Fatal;
    p.error = QStringLiteral("line too long");
    return p;
}

// The outcome of skipping a bad line: Malformed through its '\n', or waiting, or over the limit.
template <typename Parse> Parse skipLine(QByteArrayView buf, const QString& error) {
    Parse p;
    // Searches from the start of the message, not from the bad spot. While the '\n' is missing the
    // error is not reported; the next call finds it again.
    const qsizetype nl = findLineEnd(buf);
    if (nl >= 0) {
        p.status = ParseStatus::Malformed;
        p.consumed = nl + 1;
        p.error = error;
    } else if (lineTooLong(buf)) {
        p = tooLong<Parse>();
    }
    return p;
}

// For callers that ran out of bytes. A default-built result means waiting, so the limit check is
// what keeps an endless line from being buffered for ever.
template <typename Parse>
Parse needMoreOrFatal(QByteArrayView buf, qsizetype maxLength = kMaxHeaderLength) {
    return lineTooLong(buf, maxLength) ? tooLong<Parse>() : Parse{};
}

// A length-prefixed data block: "<length>" then one blank and the bytes, then a line end.
// pos points just past the length token's start; lengthTok is that token.
struct DataFrame {
    // This default lets the early returns in readData() mean "wait for more bytes".
    ParseStatus status = ParseStatus::NeedMore;
    // Counted from the start of the buffer, so it includes the verb and the item.
    qsizetype consumed = 0;
    QByteArray data;
    QString error;
};

// The line of a data-carrying message counts up to its data: through the one blank after
// the length, or up to the line end where no data follows.
bool dataHeaderTooLong(QByteArrayView buf, const Token& lengthTok) {
    // Reads the delimiter, so the token must be complete. In "EXECUTE 5 hello" the length ends at
    // 9 and the header is 10 bytes long.
    const qsizetype headerEnd = lengthTok.end + (isBlank(buf[lengthTok.end]) ? 1 : 0);
    return headerEnd > kMaxHeaderLength;
}

// Needs a complete length token. For "EXECUTE 5 hello\n" the data runs from 10 up to 15, the line
// end is at 15 and 16 bytes are consumed.
DataFrame readData(QByteArrayView buf, const Token& lengthTok) {
    DataFrame f;
    const auto length = decodeLength(buf.sliced(lengthTok.begin, lengthTok.end - lengthTok.begin));
    if (!length) {
        f.status = ParseStatus::Malformed;
        f.error = QStringLiteral("bad data length");
        return f;
    }
    // Must come before the use of the value: -1 would pass the limit test below and put the data's
    // end before its start.
    if (*length == kTooManyDigits) {
        f.status = ParseStatus::Fatal;
        f.error = QStringLiteral("data length of more than %1 digits").arg(kMaxLengthDigits);
        return f;
    }
    // Fatal, because data of that size may hold line ends of its own, and skipping one line would
    // not lead to the next message.
    if (*length > kMaxDataLength) {
        f.status = ParseStatus::Fatal;
        f.error = QStringLiteral("data longer than %1 bytes").arg(kMaxDataLength);
        return f;
    }
    qsizetype pos = lengthTok.end;
    const char sep = buf[pos];
    if (isLineEnd(sep)) {
        // Only a length of 0 may leave out the blank and the data.
        if (*length != 0) {
            f.status = ParseStatus::Malformed;
            f.error = QStringLiteral("missing data");
            return f;
        }
        if (sep == '\n') {
            f.status = ParseStatus::Complete;
            f.consumed = pos + 1;
            return f;
        }
        // The CR is the last byte so far; whether an LF follows is not known yet.
        if (pos + 1 >= buf.size())
            return f;
        if (buf[pos + 1] != '\n') {
            f.status = ParseStatus::Malformed;
            f.error = QStringLiteral("stray carriage return");
            return f;
        }
        f.status = ParseStatus::Complete;
        f.consumed = pos + 2;
        return f;
    }
    // sep is a blank: the data starts right after it.
    const qsizetype dataBegin = pos + 1;
    const qsizetype dataEnd = dataBegin + *length;
    // One byte past the data is needed to see the line end, so having just the data is not enough.
    if (buf.size() <= dataEnd)
        return f;
    qsizetype end = -1;
    // The data is found by its count alone, so it may contain line ends and zero bytes.
    if (buf[dataEnd] == '\n') {
        end = dataEnd + 1;
    } else if (buf[dataEnd] == '\r') {
        if (buf.size() <= dataEnd + 1)
            return f;
        if (buf[dataEnd + 1] == '\n')
            end = dataEnd + 2;
    }
    // The count and the bytes disagree, so the start of the next message is unknown.
    if (end < 0) {
        f.status = ParseStatus::Fatal;
        f.error = QStringLiteral("data not followed by a line end");
        return f;
    }
    f.status = ParseStatus::Complete;
    f.consumed = end;
    // Copied, so the result does not depend on the receive buffer.
    f.data = buf.sliced(dataBegin, *length).toByteArray();
    return f;
}

// Splits a complete line (without its line end) into blank-separated tokens.
QList<QByteArrayView> splitLine(QByteArrayView line) {
    QList<QByteArrayView> tokens;
    qsizetype pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && isBlank(line[pos]))
            ++pos;
        const qsizetype begin = pos;
        while (pos < line.size() && !isBlank(line[pos]))
            ++pos;
        if (pos > begin)
            tokens.append(line.sliced(begin, pos - begin));
    }
    return tokens;
}

// nl must be the index of the line's '\n'. At most one CR is taken off.
QByteArrayView chompLine(QByteArrayView buf, qsizetype nl) {
    QByteArrayView line = buf.first(nl);
    if (!line.isEmpty() && line.back() == '\r')
        line.chop(1);
    return line;
}

// The whole token has to match: "connect" equals "CONNECT", "CONN" does not.
bool sameWord(QByteArrayView token, const char* word) {
    return token.compare(QByteArrayView(word), Qt::CaseInsensitive) == 0;
}

// Never fails: bytes that are not UTF-8 become replacement characters. Control characters turn
// into spaces before the trim, so a line of nothing else comes out empty.
QString printable(QByteArrayView bytes) {
    QString text = QString::fromUtf8(bytes);
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    return text.trimmed();
}

struct VerbInfo {
    const char* word;
    Verb verb;
    int lineArgs; // arguments of a plain line; -1 for data-carrying verbs
};

// lineArgs is compared with the tokens after the verb, and a negative value sends the request to
// parseDataRequest() instead.
constexpr std::array<VerbInfo, 5> kVerbs{{
    {"CONNECT", Verb::Connect, 2},
    {"POKE", Verb::Poke, -1},
    {"EXECUTE", Verb::Execute, -1},
    {"REQUEST", Verb::Request, 1},
    {"DISCONNECT", Verb::Disconnect, 0},
}};

// Null for an unknown word and for an empty token. Otherwise it points into the static table, so
// nobody has to free it.
const VerbInfo* findVerb(QByteArrayView token) {
    for (const VerbInfo& v : kVerbs) {
        if (sameWord(token, v.word))
            return &v;
    }
    return nullptr;
}

// The reverse of nameOrWildcard(): the wildcard becomes an empty string.
std::optional<QString> decodeOpenName(QByteArrayView token) {
    if (token == QByteArrayView(kWildcardName))
        return QString();
    return decodeName(token);
}

// Walks token by token, as the data may hold line ends and a search for the first '\n' would not
// find the message's end.
RequestParse parseDataRequest(QByteArrayView buf, const VerbInfo& verb, const Token& verbTok) {
    RequestParse p;
    qsizetype pos = verbTok.end;
    std::optional<QString> item;
    if (verb.verb == Verb::Poke) {
        const Token itemTok = readToken(buf, pos);
        if (!itemTok.complete)
            return needMoreOrFatal<RequestParse>(buf);
        // A line end straight after the item means there is no length. This must be caught here,
        // because readToken() does not go past a line end.
        if (isLineEnd(buf[itemTok.end]) || itemTok.end == itemTok.begin)
            return skipLine<RequestParse>(buf, QStringLiteral("POKE needs an item and a length"));
        item = decodeName(buf.sliced(itemTok.begin, itemTok.end - itemTok.begin));
        if (!item)
            return skipLine<RequestParse>(buf, QStringLiteral("bad item name"));
        pos = itemTok.end;
    }
    const Token lengthTok = readToken(buf, pos);
    if (!lengthTok.complete)
        return needMoreOrFatal<RequestParse>(buf);
    // Checked before the data is read, so that a header over the limit is fatal even when the
    // whole message is already there.
    if (dataHeaderTooLong(buf, lengthTok))
        return tooLong<RequestParse>();
    if (lengthTok.end == lengthTok.begin)
        return skipLine<RequestParse>(buf, QStringLiteral("missing data length"));
    const DataFrame f = readData(buf, lengthTok);
    // readData() gives no byte count for a malformed block, so skipLine() works out what to drop.
    if (f.status == ParseStatus::Malformed)
        return skipLine<RequestParse>(buf, f.error);
    p.status = f.status;
    p.consumed = f.consumed;
    p.error = f.error;
    if (f.status == ParseStatus::Complete) {
        p.request.verb = verb.verb;
        p.request.item = item.value_or(QString());
        p.request.data = f.data;
    }
    return p;
}

// verb is null for an unknown word; the line is then still read to its end so that it can be
// skipped.
RequestParse parseLineRequest(QByteArrayView buf, const VerbInfo* verb) {
    const qsizetype nl = findLineEnd(buf);
    if (nl < 0)
        return needMoreOrFatal<RequestParse>(buf);
    RequestParse p;
    // Set before any check, so a blank or malformed line is dropped as well.
    p.consumed = nl + 1;
    const QList<QByteArrayView> tokens = splitLine(chompLine(buf, nl));
    if (tokens.isEmpty()) {
        p.status = ParseStatus::Blank;
        return p;
    }
    // Stays Malformed unless every check below passes.
    p.status = ParseStatus::Malformed;
    if (!verb) {
        p.error = QStringLiteral("unknown request \"%1\"")
                      .arg(printable(tokens[0].first(qMin<qsizetype>(tokens[0].size(), 32))));
        return p;
    }
    // The first token is the verb itself: "CONNECT a" has two tokens, so one argument where two
    // are due.
    if (tokens.size() - 1 != verb->lineArgs) {
        p.error = QStringLiteral("%1 takes %2 argument(s)")
                      .arg(QLatin1String(verb->word), QString::number(verb->lineArgs));
        return p;
    }
    // Filled apart from p, so a request that fails halfway leaves no partial names in the result.
    WireRequest r;
    r.verb = verb->verb;
    if (verb->verb == Verb::Connect) {
        const auto service = decodeOpenName(tokens[1]);
        const auto topic = decodeOpenName(tokens[2]);
        if (!service || !topic) {
            p.error = QStringLiteral("bad service or topic name");
            return p;
        }
        r.service = *service;
        r.topic = *topic;
    } else if (verb->verb == Verb::Request) {
        const auto item = decodeName(tokens[1]);
        if (!item) {
            p.error = QStringLiteral("bad item name");
            return p;
        }
        r.item = *item;
    }
    p.status = ParseStatus::Complete;
    p.request = r;
    return p;
}

struct ReplyInfo {
    const char* word;
    ReplyCode code;
};

// Read in both directions, by word in parseReply() and by code in replyCodeName(). A code needs
// its row here to be understood and to be written.
constexpr std::array<ReplyInfo, 9> kReplies{{
    {"OK", ReplyCode::Ok},
    {"REFUSED", ReplyCode::Refused},
    {"NOOFFER", ReplyCode::NoOffer},
    {"ACK", ReplyCode::Ack},
    {"NOTPROCESSED", ReplyCode::NotProcessed},
    {"FAILED", ReplyCode::Failed},
    {"DATA", ReplyCode::Data},
    {"NODATA", ReplyCode::NoData},
    {"ERROR", ReplyCode::Error},
}};

// NOTPROCESSED and NODATA may say why; older peers send them bare, which still parses.
bool hasText(ReplyCode code) {
    return code == ReplyCode::Failed || code == ReplyCode::Error ||
           code == ReplyCode::NotProcessed || code == ReplyCode::NoData;
}

// Line breaks in the text become spaces; otherwise the rest would be read as another reply.
QByteArray sanitizedText(const QString& text) {
    QString t = text;
    for (QChar& c : t) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    QByteArray bytes = t.trimmed().toUtf8();
    if (bytes.size() > kMaxReplyTextLength) {
        // Cut before a character's continuation bytes, so the line stays valid UTF-8.
        qsizetype end = kMaxReplyTextLength;
        // Bytes of the form 10xxxxxx continue a character. If the limit falls on the A9 of the
        // pair C3 A9, end steps back to C3 and the whole character is left out.
        while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
            --end;
        bytes.truncate(end);
    }
    return bytes;
}

QByteArray nameOrWildcard(const QString& name) {
    return name.isEmpty() ? QByteArray(kWildcardName) : name.toUtf8();
}

} // namespace

RequestParse parseRequest(QByteArrayView buf) {
    const Token verbTok = readToken(buf, 0);
    // A first token that ends beyond the limit makes the line too long even if its line end is
    // already there.
    if (!verbTok.complete || verbTok.end > kMaxHeaderLength)
        return needMoreOrFatal<RequestParse>(buf);
    const VerbInfo* verb = findVerb(buf.sliced(verbTok.begin, verbTok.end - verbTok.begin));
    if (verb && verb->lineArgs < 0)
        return parseDataRequest(buf, *verb, verbTok);
    // Blank lines and unknown words come here too, with a null verb.
    return parseLineRequest(buf, verb);
}

// Names are written unchecked. An item with a blank would be read back as two tokens, so callers
// should test names with isValidName() first.
QByteArray formatRequest(const WireRequest& r) {
    QByteArray out;
    switch (r.verb) {
    case Verb::Connect:
        out = "CONNECT " + nameOrWildcard(r.service) + ' ' + nameOrWildcard(r.topic);
        break;
    case Verb::Poke:
        // The length counts the bytes of the data without the closing '\n': three bytes "xyz" for
        // item a give "POKE a 3 xyz".
        out = "POKE " + r.item.toUtf8() + ' ' + QByteArray::number(r.data.size()) + ' ' + r.data;
        break;
    case Verb::Execute:
        out = "EXECUTE " + QByteArray::number(r.data.size()) + ' ' + r.data;
        break;
    case Verb::Request:
        out = "REQUEST " + r.item.toUtf8();
        break;
    case Verb::Disconnect:
        out = "DISCONNECT";
        break;
    }
    return out + '\n';
}

// Works like parseRequest(), but the reply word has to be known before the line's limit is, since
// some replies may be longer.
ReplyParse parseReply(QByteArrayView buf) {
    const Token codeTok = readToken(buf, 0);
    if (!codeTok.complete || codeTok.end > kMaxHeaderLength)
        return needMoreOrFatal<ReplyParse>(buf);
    const QByteArrayView word = buf.sliced(codeTok.begin, codeTok.end - codeTok.begin);
    const ReplyInfo* info = nullptr;
    for (const ReplyInfo& r : kReplies) {
        if (sameWord(word, r.word))
            info = &r;
    }
    ReplyParse p;
    if (info && info->code == ReplyCode::Data) {
        const Token lengthTok = readToken(buf, codeTok.end);
        if (!lengthTok.complete)
            return needMoreOrFatal<ReplyParse>(buf);
        if (dataHeaderTooLong(buf, lengthTok))
            return tooLong<ReplyParse>();
        if (lengthTok.end == lengthTok.begin)
            return skipLine<ReplyParse>(buf, QStringLiteral("missing data length"));
        const DataFrame f = readData(buf, lengthTok);
        if (f.status == ParseStatus::Malformed)
            return skipLine<ReplyParse>(buf, f.error);
        p.status = f.status;
        p.consumed = f.consumed;
        p.error = f.error;
        // Set even while the data is incomplete, so the status has to be looked at before the
        // reply.
        p.reply.code = ReplyCode::Data;
        p.reply.data = f.data;
        return p;
    }
    // Only FAILED and ERROR carry a text, and it may be long.
    const qsizetype maxLine = info && hasText(info->code) ? kMaxReplyLineLength : kMaxHeaderLength;
    const qsizetype nl = findLineEnd(buf, maxLine);
    // Has to use the same limit as the search above, or a long text still arriving would be taken
    // for an overlong line.
    if (nl < 0)
        return needMoreOrFatal<ReplyParse>(buf, maxLine);
    p.consumed = nl + 1;
    const QByteArrayView line = chompLine(buf, nl);
    // An empty word need not mean a blank line: a CR ends the token too, and text may follow it.
    if (word.isEmpty()) {
        p.status = printable(line).isEmpty() ? ParseStatus::Blank : ParseStatus::Malformed;
        return p;
    }
    if (!info) {
        p.status = ParseStatus::Malformed;
        p.error = QStringLiteral("unknown reply");
        return p;
    }
    const QByteArrayView rest = line.sliced(qMin(codeTok.end, line.size()));
    // An empty text is fine here, so the bare word is accepted as well.
    if (hasText(info->code)) {
        p.reply.text = printable(rest);
    } else if (!printable(rest).isEmpty()) {
        p.status = ParseStatus::Malformed;
        p.error = QStringLiteral("unexpected text after reply");
        return p;
    }
    p.status = ParseStatus::Complete;
    p.reply.code = info->code;
    return p;
}

QByteArray formatReply(const WireReply& r) {
    // Most replies are a bare word: made once, shared by every reply after.
    static const auto bareLines = [] {
        std::array<QByteArray, kReplies.size()> lines;
        // The code's number is the index, so the values of ReplyCode must stay below the number of
        // rows in kReplies.
        for (const ReplyInfo& info : kReplies)
            lines[static_cast<size_t>(info.code)] = QByteArray(info.word) + '\n';
        return lines;
    }();
    if (r.code != ReplyCode::Data && !hasText(r.code))
        return bareLines[static_cast<size_t>(r.code)];
    const QByteArray word = replyCodeName(r.code).toLatin1();
    if (r.code == ReplyCode::Data)
        return word + ' ' + QByteArray::number(r.data.size()) + ' ' + r.data + '\n';
    if (hasText(r.code)) {
        const QByteArray text = sanitizedText(r.text);
        // Without a text no blank is written after the word.
        return text.isEmpty() ? word + '\n' : word + ' ' + text + '\n';
    }
    return word + '\n';
}

// Goes to UTF-8 and back, so it also refuses names that the trip would change, such as one with
// half a surrogate pair. An empty name is not valid.
bool isValidName(const QString& name) {
    const QByteArray bytes = name.toUtf8();
    const auto decoded = decodeName(bytes);
    return decoded && *decoded == name;
}

// Gives the very word that is sent, so a changed row changes the protocol too. Empty for a code
// without a row.
QString replyCodeName(ReplyCode code) {
    for (const ReplyInfo& r : kReplies) {
        if (r.code == code)
            return QLatin1String(r.word);
    }
    return QString();
}

} // namespace dde
