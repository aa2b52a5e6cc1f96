// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A small server on the DDE layer for the tests: one service and topic, at most one
// conversation, every transaction recorded, answers set by the test.

#include "../common/raw_peer.h"

#include "dde/dde.h"
#include "dde/dde_wire.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct SeenTransaction {
    XType type = XType::Error;
    Hconv conv = 0;
    QString name1; // the strings behind hsz1 and hsz2, empty for 0
    QString name2;
    QByteArray data;     // all of it
    QByteArray received; // what GetData copies into a 128-byte buffer
};

class TestServer {
public:
    static constexpr int kPokeBuffer = 128;

    explicit TestServer(const QString& name = QStringLiteral("QUORAX2"));
    ~TestServer();

    bool start(); // initialize, make the handles, register
    int count(XType type) const;
    const SeenTransaction* last(XType type) const;

    DdeInstance dde;
    Hsz serviceHandle = 0;
    Hsz topicHandle = 0;
    Hconv conversation = 0;
    QList<SeenTransaction> seen;
    DdeReply pokeAnswer{DdeReply::Ack, {}, {}};
    DdeReply wildAnswer{DdeReply::False, {}, {}};
    DdeReply requestAnswer{DdeReply::False, {}, {}};
    std::function<void(const DdeTransaction&)> during; // runs inside the callback

private:
    DdeReply onTransaction(const DdeTransaction& t);
    QString name;
};
