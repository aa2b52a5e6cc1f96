#include "dde/dde_client.h"

#include "dde/dde_transport.h"

#include <QLocalSocket>

using namespace dde;

namespace {

QString openName(const QString& name) {
    return name == QLatin1String(kWildcardName) ? QString() : name;
}

QString shownName(const QString& name) {
    return name.isEmpty() ? QStringLiteral("(any)") : QStringLiteral("\"%1\"").arg(name);
}

} // namespace

DdeClient::DdeClient(int timeoutMs) : timeoutMs(timeoutMs) {}

DdeClient::~DdeClient() = default;

bool DdeClient::isConnected() const {
    return socket && socket->state() == QLocalSocket::ConnectedState;
}

void DdeClient::drop(const QString& why) {
    error = why;
    if (socket)
        socket->abort();
    socket.reset();
    in.clear();
    path.clear();
}

bool DdeClient::connect(const QString& serviceName, const QString& topicName, QString* err) {
    if (socket)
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
        auto s = std::make_unique<QLocalSocket>();
        s->connectToServer(candidate.path);
        if (!s->waitForConnected(timeoutMs))
            continue; // a leftover of a dead instance
        const auto uid = peerUid(s->socketDescriptor());
        if (!uid || *uid != currentUid())
            continue;
        socket = std::move(s);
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
        if (answer)
            ++refused;
        drop(QString());
    }
    // Sockets nobody answers on are leftovers of ended instances.
    if (refused == 0)
        return fail(QStringLiteral("no server offers %1 (none is running)").arg(wanted));
    return fail(QStringLiteral("no server offers %1 (%2 of %3 refused)")
                    .arg(wanted)
                    .arg(refused)
                    .arg(candidates.size()));
}

std::optional<WireReply> DdeClient::transact(const WireRequest& request) {
    if (!isConnected()) {
        drop(QStringLiteral("not connected"));
        return std::nullopt;
    }
    socket->write(formatRequest(request));
    while (socket->bytesToWrite() > 0) {
        if (!socket->waitForBytesWritten(timeoutMs)) {
            drop(QStringLiteral("the server stopped reading"));
            return std::nullopt;
        }
    }
    for (;;) {
        const ReplyParse parsed = parseReply(in);
        switch (parsed.status) {
        case ParseStatus::Complete:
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
            break;
        }
        if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(timeoutMs)) {
            drop(socket->state() == QLocalSocket::ConnectedState
                     ? QStringLiteral("no reply from the server within %1 ms").arg(timeoutMs)
                     : QStringLiteral("the server ended the conversation"));
            return std::nullopt;
        }
        in.append(socket->readAll());
    }
}

std::optional<WireReply> DdeClient::poke(const QString& item, const QByteArray& data) {
    WireRequest r;
    r.verb = Verb::Poke;
    r.item = item;
    r.data = data;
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
    if (socket) {
        socket->disconnectFromServer();
        drop(error);
    }
    return answer;
}
