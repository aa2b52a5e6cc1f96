// SPDX-License-Identifier: GPL-3.0-or-later
#include "dde_test_server.h"

#include "dde/dde_transport.h"

#include <QDeadlineTimer>
#include <QTest>

// Feeds the tests' DDE traffic through one callback, onTransaction(), which records each
// transaction in seen, then runs the during hook, and chooses the reply last. A hook that counts
// transactions therefore counts the current one too, and a hook that changes pokeAnswer still
// affects the reply in progress. start() has to succeed before a client can connect, and
// conversation is nonzero from ConnectConfirm until the matching Disconnect.
TestServer::TestServer(const QString& name) : name(name) {}

TestServer::~TestServer() {
    dde.Uninitialize();
}

bool TestServer::start() {
    if (!dde.Initialize([this](const DdeTransaction& t) { return onTransaction(t); }))
        return false;
    serviceHandle = dde.CreateStringHandle(name);
    topicHandle = dde.CreateStringHandle(name);
    return serviceHandle != 0 && topicHandle != 0 && dde.NameService(serviceHandle, true);
}

int TestServer::count(XType type) const {
    return static_cast<int>(
        std::count_if(seen.begin(), seen.end(), [type](const auto& s) { return s.type == type; }));
}

const SeenTransaction* TestServer::last(XType type) const {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
        if (it->type == type)
            return &*it;
    }
    return nullptr;
}

DdeReply TestServer::onTransaction(const DdeTransaction& t) {
    SeenTransaction s;
    s.type = t.type;
    s.conv = t.conv;
    s.name1 = dde.QueryString(t.hsz1);
    s.name2 = dde.QueryString(t.hsz2);
    if (t.data) {
        s.data = *t.data;
        // A 200-byte poke is kept whole in data but cut to its first 128 bytes in received.
        char buffer[kPokeBuffer];
        const int n = dde.GetData(t.data, buffer, kPokeBuffer);
        s.received = QByteArray(buffer, n);
    }
    seen.append(s);
    if (during)
        during(t);
    switch (t.type) {
    case XType::Connect: {
        // For Connect, hsz1 is the topic and hsz2 the service. A matching client is still turned
        // down while conversation is nonzero.
        const bool match = dde.CmpStringHandles(t.hsz1, topicHandle) == 0 &&
                           dde.CmpStringHandles(t.hsz2, serviceHandle) == 0;
        return {conversation == 0 && match ? DdeReply::True : DdeReply::False, {}, {}};
    }
    case XType::ConnectConfirm:
        conversation = t.conv;
        return {};
    case XType::Disconnect:
        if (t.conv == conversation)
            conversation = 0;
        return {};
    case XType::Poke:
        return pokeAnswer;
    case XType::Execute:
        return {DdeReply::NotProcessed, {}, {}};
    case XType::Request:
        return requestAnswer;
    case XType::WildConnect:
        return wildAnswer;
    case XType::Error:
        return {};
    }
    return {};
}
