// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A blocking client of the DDE wire protocol, for tools, tests and benchmarks. It must not
// run on the thread of a server it talks to: every call waits for the server's reply.

#include "dde/dde_constants.h"
#include "dde/dde_wire.h"

#include <QByteArray>
#include <QString>

#include <optional>

class DdeClient {
public:
    explicit DdeClient(int timeoutMs = dde::kClientTimeoutMs);
    ~DdeClient();
    DdeClient(const DdeClient&) = delete;
    DdeClient& operator=(const DdeClient&) = delete;

    // Tries the servers of the service, oldest first, until one accepts. An empty name or "*"
    // leaves service or topic open (a wildcard connect).
    bool connect(const QString& service, const QString& topic, QString* err);

    // Each returns the server's reply, or nothing when the conversation was lost
    // (lastError() says why; the client is then disconnected).
    std::optional<dde::WireReply> poke(const QString& item, const QByteArray& data);
    std::optional<dde::WireReply> request(const QString& item);
    std::optional<dde::WireReply> execute(const QByteArray& command);
    std::optional<dde::WireReply> disconnect();

    bool isConnected() const;
    QString serverPath() const { return path; }
    QString lastError() const { return error; }

private:
    std::optional<dde::WireReply> transact(const dde::WireRequest& request);
    void drop(const QString& why);
    bool open(const QString& socketPath);

    int timeoutMs = dde::kClientTimeoutMs;
    int fd = -1; // a blocking socket whose sends and receives time out after timeoutMs
    QByteArray in;
    QString path;
    QString error;
};
