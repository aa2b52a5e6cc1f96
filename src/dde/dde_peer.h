// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What DdeInstance keeps about each registered service and each connected peer; shared by
// the instance's files only.

#include "dde/dde.h"
#include "dde/dde_wire.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <QString>

#include <unistd.h>

struct DdeInstance::Listener {
    Hsz service = 0; // a reference held while registered
    QString key;
    QString path;
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    bool failing = false;  // an accept failure was reported and has not cleared yet
    bool heldBack = false; // its accepts wait for the newcomers' rate
};

// A peer is served on its raw socket: requests and replies are short and strictly in turn, so
// a buffering socket class would only add copies, ioctls and posted events to each one.
struct DdeInstance::Peer {
    enum class State {
        Reading, // its read notifier is on: it waits for bytes
        Serving, // serve() is handling its requests (the callback may run an event loop)
        Waiting, // its turn ended with requests left, or it waits for the newcomers' rate
        Closed   // its socket is closed; reap() deletes it
    };
    ~Peer() {
        delete readNotifier;
        delete writeNotifier;
        if (fd >= 0)
            ::close(fd);
    }
    State state = State::Reading;
    int fd = -1;
    QSocketNotifier* readNotifier = nullptr;
    QSocketNotifier* writeNotifier = nullptr; // made once the socket does not take a reply whole
    Listener* listener = nullptr;
    QByteArray in;
    QByteArray out; // reply bytes the socket did not take yet
    Hconv conv = 0;
    Hsz topic = 0; // references held for the conversation
    Hsz service = 0;
};

namespace dde {

inline WireReply simpleReply(ReplyCode code, const QString& text = QString()) {
    WireReply r;
    r.code = code;
    r.text = text;
    return r;
}

} // namespace dde
