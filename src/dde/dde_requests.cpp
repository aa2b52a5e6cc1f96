// SPDX-License-Identifier: GPL-3.0-or-later
// What each request does: the transactions it delivers to the callback and the reply it gets.

#include "dde/dde.h"

#include "dde/dde_constants.h"
#include "dde/dde_peer.h"
#include "dde/dde_transport.h"
#include "dde/dde_wire.h"

#include <array>
#include <utility>

using namespace dde;

namespace {

WireReply ackReply(const DdeReply& answer) {
    switch (answer.kind) {
    case DdeReply::Ack:
    case DdeReply::True:
        return simpleReply(ReplyCode::Ack);
    case DdeReply::Failed:
        return simpleReply(ReplyCode::Failed, answer.message);
    case DdeReply::NotProcessed:
    case DdeReply::False:
        break;
    }
    return simpleReply(ReplyCode::NotProcessed, answer.message);
}

} // namespace

void DdeInstance::handle(Peer* p, const RequestParse& parsed) {
    static constexpr std::array<Handler, 5> handlers{
        &DdeInstance::onConnect, &DdeInstance::onPoke, &DdeInstance::onExecute,
        &DdeInstance::onRequest, &DdeInstance::onDisconnect};
    switch (parsed.status) {
    case ParseStatus::NeedMore:
        return;
    case ParseStatus::Blank:
        // Still a line the peer waits on: it gets its one reply like any other.
        reply(p, simpleReply(ReplyCode::Error, QStringLiteral("empty line")));
        return;
    case ParseStatus::Malformed:
        reply(p, simpleReply(ReplyCode::Error, parsed.error));
        return;
    case ParseStatus::Fatal:
        reply(p, simpleReply(ReplyCode::Error, parsed.error));
        killPeer(p, true);
        return;
    case ParseStatus::Complete: {
        // Each request keeps its own list, so a callback's event loop that serves another
        // request runs only that one's work. The reply has gone out when the handler returns.
        std::vector<std::function<void()>> work;
        auto* const outer = std::exchange(afterReply, &work);
        (this->*handlers[static_cast<size_t>(parsed.request.verb)])(p, parsed.request);
        afterReply = outer;
        for (auto& w : work)
            w();
        return;
    }
    }
}

void DdeInstance::AfterReply(std::function<void()> work) {
    if (!work)
        return;
    if (afterReply)
        afterReply->push_back(std::move(work));
    else
        work();
}

void DdeInstance::onConnect(Peer* p, const WireRequest& r) {
    if (p->conv != 0) {
        reply(p, simpleReply(ReplyCode::Error, QStringLiteral("already in a conversation")));
        return;
    }
    const bool wild = r.service.isEmpty() || r.topic.isEmpty();
    // Only the service this socket was registered for is offered here.
    if (!wild && serviceKey(r.service) != p->listener->key) {
        reply(p, simpleReply(ReplyCode::Refused));
        return;
    }
    const Hsz listenerService = p->listener->service;
    Hsz topic = r.topic.isEmpty() ? 0 : CreateStringHandle(r.topic);
    Hsz service = r.service.isEmpty() ? 0 : CreateStringHandle(r.service);
    DdeTransaction t;
    t.type = wild ? XType::WildConnect : XType::Connect;
    t.hsz1 = topic;
    t.hsz2 = service;
    const DdeReply answer = deliver(t);
    if (p->state == Peer::State::Closed || answer.kind != DdeReply::True) {
        FreeStringHandle(topic);
        FreeStringHandle(service);
        reply(p, simpleReply(wild ? ReplyCode::NoOffer : ReplyCode::Refused));
        return;
    }
    if (service == 0)
        service = retain(listenerService);
    while (nextConv == 0)
        ++nextConv;
    p->conv = nextConv++;
    p->topic = topic;
    p->service = service;
    DdeTransaction confirm;
    confirm.type = XType::ConnectConfirm;
    confirm.conv = p->conv;
    confirm.hsz1 = topic;
    confirm.hsz2 = service;
    deliver(confirm);
    reply(p, simpleReply(ReplyCode::Ok));
}

// False, after telling the peer so, while it has not connected.
bool DdeInstance::inConversation(Peer* p) {
    if (p->conv != 0)
        return true;
    reply(p, simpleReply(ReplyCode::Error, QStringLiteral("no conversation")));
    return false;
}

// A transaction on the peer's conversation and the named item; the item's string handle lives
// only while the callback runs.
DdeReply DdeInstance::deliverOnItem(Peer* p, XType type, const QString& item,
                                    const QByteArray* data) {
    const Hsz h = CreateStringHandle(item);
    DdeTransaction t;
    t.type = type;
    t.conv = p->conv;
    t.hsz1 = p->topic;
    t.hsz2 = h;
    t.data = data;
    const DdeReply answer = deliver(t);
    FreeStringHandle(h);
    return answer;
}

void DdeInstance::onPoke(Peer* p, const WireRequest& r) {
    if (!inConversation(p))
        return;
    reply(p, ackReply(deliverOnItem(p, XType::Poke, r.item, &r.data)));
}

void DdeInstance::onExecute(Peer* p, const WireRequest& r) {
    if (!inConversation(p))
        return;
    DdeTransaction t;
    t.type = XType::Execute;
    t.conv = p->conv;
    t.hsz1 = p->topic;
    t.data = &r.data;
    reply(p, ackReply(deliver(t)));
}

void DdeInstance::onRequest(Peer* p, const WireRequest& r) {
    if (!inConversation(p))
        return;
    const DdeReply answer = deliverOnItem(p, XType::Request, r.item, nullptr);
    if (answer.kind != DdeReply::True && answer.kind != DdeReply::Ack) {
        reply(p, simpleReply(ReplyCode::NoData, answer.message));
    } else if (answer.data.size() > kMaxDataLength) {
        reply(p, simpleReply(ReplyCode::Error, QStringLiteral("answer too long")));
    } else {
        WireReply out = simpleReply(ReplyCode::Data);
        out.data = answer.data;
        reply(p, out);
    }
}

void DdeInstance::onDisconnect(Peer* p, const WireRequest&) {
    if (!inConversation(p))
        return;
    DdeTransaction t;
    t.type = XType::Disconnect;
    t.conv = p->conv;
    t.hsz1 = p->topic;
    t.hsz2 = p->service;
    // The conversation is over before the callback hears of it.
    p->conv = 0;
    p->topic = 0;
    p->service = 0;
    deliver(t);
    FreeStringHandle(t.hsz1);
    FreeStringHandle(t.hsz2);
    reply(p, simpleReply(ReplyCode::Ok));
}
