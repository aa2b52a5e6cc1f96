// SPDX-License-Identifier: GPL-3.0-or-later
#include "dde/dde_client.h"

#include "dde/dde_transport.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

using namespace dde;

namespace {

// The wildcard becomes an empty string, which connect() takes as "left open": it skips the name
// check and lists the sockets without a service key.
QString openName(const QString& name) {
    return name == QLatin1String(kWildcardName) ? QString() : name;
}

QString shownName(const QString& name) {
    return name.isEmpty() ? QStringLiteral("(any)") : QStringLiteral("\"%1\"").arg(name);
}

} // namespace

// At least 1 ms: a zero socket time-out would mean waiting for ever.
DdeClient::DdeClient(int timeoutMs) : timeoutMs(std::max(1, timeoutMs)) {}

// Closes the socket without sending a Disconnect request; disconnect() is the call that sends one.
DdeClient::~DdeClient() {
    drop(QString());
}

bool DdeClient::isConnected() const {
    return fd >= 0;
}

// Puts the client back in the unconnected state and records why. The input buffer is emptied too,
// so bytes from an old conversation cannot be parsed as a reply in the next one. Without a socket
// it still sets the error.
void DdeClient::drop(const QString& why) {
    error = why;
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    in.clear();
    path.clear();
}

// Connects to one server socket. The socket stays blocking: a request is one send and its
// reply one receive, each bounded by the time-out, with no poll() around them. On a Unix
// socket the send time-out also bounds a connect that waits for a full backlog.
bool DdeClient::open(const QString& socketPath) {
    const QByteArray name = QFile::encodeName(socketPath);
    sockaddr_un address{};
    // A path that just fills sun_path is refused as well, leaving room for the closing zero that
    // the zeroed address supplies. With Linux's 108 bytes, the longest path taken is 107.
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    // Split because the microseconds must stay below a million: 1500 ms gives 1 s and 500000 us.
    const timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    if (::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
        ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
        ::close(s);
        return false;
    }
    int r;
    do
        r = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (r != 0 && errno == EINTR);
    if (r != 0 && errno != EISCONN) { // EISCONN: an interrupted connect went through
        ::close(s);
        return false;
    }
    // Set only after every step has succeeded; the failures above close s themselves and leave the
    // client unconnected.
    fd = s;
    return true;
}

// Tries the listed sockets in turn and keeps the first whose server answers Ok. An earlier
// conversation is ended first, even when the new names then prove bad.
bool DdeClient::connect(const QString& serviceName, const QString& topicName, QString* err) {
    if (fd >= 0)
        drop(QString());
    const QString service = openName(serviceName);
    const QString topic = openName(topicName);
    const QString wanted =
        QStringLiteral("service %1 with topic %2").arg(shownName(service), shownName(topic));
    auto fail = [&](const QString& why) {
        error = why;
        if (err)
            *err = why;
        return false;
    };
    if ((!service.isEmpty() && !isValidName(service)) || (!topic.isEmpty() && !isValidName(topic)))
        return fail(QStringLiteral("bad name in %1").arg(wanted));

    const QString dir = socketDirectory();
    QString why;
    if (!checkSocketDirectory(dir, &why))
        return fail(QStringLiteral("no server offers %1 (%2)").arg(wanted, why));
    const QList<ServiceSocket> candidates =
        listServiceSockets(dir, service.isEmpty() ? QString() : serviceKey(service));
    int refused = 0;
    for (const ServiceSocket& candidate : candidates) {
        if (!open(candidate.path))
            continue; // a leftover of a dead instance
        // Checked before anything is sent, so a process of another user never receives the
        // request.
        const auto uid = peerUid(fd);
        if (!uid || *uid != currentUid()) {
            drop(QString());
            continue;
        }
        in.clear();
        WireRequest r;
        r.verb = Verb::Connect;
        r.service = service;
        r.topic = topic;
        const auto answer = transact(r);
        if (answer && answer->code == ReplyCode::Ok) {
            path = candidate.path;
            error.clear();
            return true;
        }
        // Counts only servers that replied. With three sockets, one dead and two declining, the
        // message says 2 of 3 refused.
        if (answer)
            ++refused;
        drop(QString());
    }
    // Sockets nobody answers on are leftovers of ended instances.
    if (refused == 0)
        return fail(QStringLiteral("no server offers %1 (none is running)").arg(wanted));
    return fail(QStringLiteral("no server offers %1 (%2 of %3 refused)")
                    .arg(wanted, QString::number(refused), QString::number(candidates.size())));
}

// The conversation is strictly one request, one reply, so the client talks to its blocking
// socket directly: one send and one receive per request, as little as a round trip can take.
std::optional<WireReply> DdeClient::transact(const WireRequest& request) {
    // An empty result means the conversation is over and the socket closed. A reply with any code,
    // an error included, leaves it open.
    if (!isConnected()) {
        drop(QStringLiteral("not connected"));
        return std::nullopt;
    }
    const QByteArray out = formatRequest(request);
    qsizetype sent = 0;
    while (sent < out.size()) {
        // One send may take only part of the request, so sent marks where the next begins.
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
        // program.
        const ssize_t n =
            ::send(fd, out.constData() + sent, size_t(out.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            drop(QStringLiteral("the server stopped reading"));
            return std::nullopt;
        } else {
            drop(QStringLiteral("the server ended the conversation"));
            return std::nullopt;
        }
    }

    char buffer[4096];
    for (;;) {
        // Parsed before receiving, since the buffer may already hold bytes. A reply in two pieces
        // goes NeedMore, receive, NeedMore, receive, Complete.
        const ReplyParse parsed = parseReply(in);
        switch (parsed.status) {
        case ParseStatus::Complete:
            // Removes just this reply; bytes after it stay for the next call.
            in.remove(0, parsed.consumed);
            return parsed.reply;
        case ParseStatus::Blank:
            in.remove(0, parsed.consumed);
            continue;
        case ParseStatus::Malformed:
        case ParseStatus::Fatal:
            drop(QStringLiteral("bad reply from the server: %1").arg(parsed.error));
            return std::nullopt;
        case ParseStatus::NeedMore:
            // Leaves only the switch, going on to the receive below.
            break;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            in.append(buffer, qsizetype(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The limit applies to each receive, not to the whole reply. Dropping the socket keeps
            // a late reply from being taken as the answer to the next request.
            drop(QStringLiteral("no reply from the server within %1 ms").arg(timeoutMs));
            return std::nullopt;
        } else {
            drop(QStringLiteral("the server ended the conversation"));
            return std::nullopt;
        }
    }
}

std::optional<WireReply> DdeClient::poke(const QString& item, const QByteArray& data) {
    WireRequest r;
    r.verb = Verb::Poke;
    r.item = item;
    r.data = data;
    // A request that fails the local checks is answered with an Error reply and never sent, so the
    // conversation stays open.
    if (!isValidName(item)) {
        error = QStringLiteral("bad item name");
        return WireReply{ReplyCode::Error, error, {}};
    }
    if (data.size() > kMaxDataLength) {
        error = QStringLiteral("data longer than %1 bytes").arg(kMaxDataLength);
        return WireReply{ReplyCode::Error, error, {}};
    }
    return transact(r);
}

std::optional<WireReply> DdeClient::request(const QString& item) {
    if (!isValidName(item)) {
        error = QStringLiteral("bad item name");
        return WireReply{ReplyCode::Error, error, {}};
    }
    WireRequest r;
    r.verb = Verb::Request;
    r.item = item;
    return transact(r);
}

std::optional<WireReply> DdeClient::execute(const QByteArray& command) {
    // A command of exactly kMaxDataLength bytes still passes.
    if (command.size() > kMaxDataLength) {
        error = QStringLiteral("command longer than %1 bytes").arg(kMaxDataLength);
        return WireReply{ReplyCode::Error, error, {}};
    }
    WireRequest r;
    r.verb = Verb::Execute;
    r.data = command;
    return transact(r);
}

std::optional<WireReply> DdeClient::disconnect() {
    WireRequest r;
    r.verb = Verb::Disconnect;
    auto answer = transact(r);
    // The socket is closed whatever the answer. If transact() failed, it has already dropped it;
    // passing error back in keeps the recorded reason, which drop() would otherwise overwrite.
    if (fd >= 0)
        drop(error);
    return answer;
}
