// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The DDE layer: named services, topics and items over Unix-domain sockets, with every
// transaction handed to one callback on the thread that runs the event loop. It knows
// nothing of what its users serve.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;

#include <functional>
#include <memory>
#include <vector>

using Hsz = quint32;   // string handle; 0 = none or failure
using Hconv = quint32; // conversation handle; 0 = none

enum class XType {
    Connect,
    ConnectConfirm,
    Disconnect,
    Poke,
    Execute,
    Request,
    WildConnect,
    Error
};

// Connect, WildConnect, ConnectConfirm: hsz1 = topic, hsz2 = service (0 where left open).
// Poke, Request: hsz1 = topic, hsz2 = item. Execute: hsz1 = topic, data = the command.
// data is valid only while the callback runs; read it with DdeInstance::GetData.
struct DdeTransaction {
    XType type = XType::Error;
    Hconv conv = 0;
    Hsz hsz1 = 0;
    Hsz hsz2 = 0;
    const QByteArray* data = nullptr;
};

// The callback's answer. Connect, WildConnect: True accepts (anything else refuses).
// Poke, Execute: Ack, NotProcessed (also False), Failed with a message. Request: True with
// data answers, anything else returns no data (with the message, when there is one, as why).
// Other transactions: ignored.
struct DdeReply {
    enum Kind { False, True, Ack, NotProcessed, Failed };
    Kind kind = False;
    QString message;
    QByteArray data;
};

namespace dde {
struct RequestParse;
struct WireReply;
struct WireRequest;
} // namespace dde

class DdeInstance : public QObject {
    Q_OBJECT

public:
    // Called on the event loop's thread. It may call back into the instance (even
    // Uninitialize) and may run an event loop, but must not destroy the instance.
    using Callback = std::function<DdeReply(const DdeTransaction&)>;

    explicit DdeInstance(QObject* parent = nullptr);
    ~DdeInstance() override;

    bool Initialize(Callback cb);
    // Ends every conversation and unregisters every service; no transaction is delivered.
    void Uninitialize();
    bool isInitialized() const { return initialized; }

    Hsz CreateStringHandle(const QString& name);
    void FreeStringHandle(Hsz h);
    // 0 when both handles name the same string without regard to case.
    int CmpStringHandles(Hsz a, Hsz b) const;
    QString QueryString(Hsz h) const;

    // Registering opens this instance's socket for the service; unregistering closes it and
    // drops its peers without delivering transactions. Service 0 with false unregisters all.
    bool NameService(Hsz service, bool registerIt);
    // Ends a conversation from this side; the peer's socket is closed and no Disconnect
    // transaction is delivered to this instance's own callback.
    void Disconnect(Hconv conv);
    // Copies at most max bytes from offset 0; with no buffer, returns the data's size.
    int GetData(const QByteArray* data, char* buffer, int max) const;
    // Runs work once the reply to the request being handled has gone to its peer, before the
    // next request is read; outside a request, at once. For what the answer does not depend
    // on, so the peer need not wait for it.
    void AfterReply(std::function<void()> work);

    QString lastError() const { return error; }
    // What the user can do about the last error, where the layer knows; else empty.
    QString lastErrorFix() const { return errorFix; }
    QString socketPath(Hsz service) const;
    int peerCount() const;

private:
    struct StringEntry {
        QString name;
        QString key; // case-folded
        int refs = 0;
    };
    struct Listener;
    struct Peer;
    using Handler = void (DdeInstance::*)(Peer*, const dde::WireRequest&);

    // Marks serving or accepting on the stack, where nothing may be reaped.
    struct Nested {
        explicit Nested(DdeInstance* d);
        ~Nested();
        DdeInstance* d;
    };

    Hsz retain(Hsz h);
    DdeReply deliver(const DdeTransaction& t);
    Listener* findListener(const QString& key) const;
    void closeListener(Listener* l);
    void acceptPeers(Listener* l);
    void acceptFailed(Listener* l, int err);
    void adoptPeer(Listener* l, int fd);
    void serve(Peer* p);
    bool receive(Peer* p, qsizetype* peeked, bool* drained);
    bool takeOut(Peer* p, qsizetype* peeked);
    void scheduleResume(int ms);
    void resumeWaiting();
    bool takeNewcomerTurn();
    void handle(Peer* p, const dde::RequestParse& parsed);
    void reply(Peer* p, const dde::WireReply& r);
    void flushOut(Peer* p);
    void killPeer(Peer* p, bool deliverDisconnect);
    void scheduleReap();
    void reap();

    bool inConversation(Peer* p);
    DdeReply deliverOnItem(Peer* p, XType type, const QString& item, const QByteArray* data);
    void onConnect(Peer* p, const dde::WireRequest& r);
    void onPoke(Peer* p, const dde::WireRequest& r);
    void onExecute(Peer* p, const dde::WireRequest& r);
    void onRequest(Peer* p, const dde::WireRequest& r);
    void onDisconnect(Peer* p, const dde::WireRequest& r);

    bool initialized = false;
    std::shared_ptr<Callback> callback;
    QHash<Hsz, StringEntry> strings;
    QHash<QString, Hsz> stringsByKey; // case-folded name
    Hsz nextString = 1;
    Hconv nextConv = 1;
    std::vector<std::unique_ptr<Listener>> listeners;
    std::vector<std::unique_ptr<Peer>> peers;
    QTimer reapTimer;
    QTimer resumeTimer;       // serves the peers and listeners that wait
    quint32 ownUid = 0;       // the user the instance serves: its peers must be that user
    double newcomerTurns = 0; // left of the burst
    QElapsedTimer newcomerClock;
    int nesting = 0;         // serve(), acceptPeers() or resumeWaiting() on the stack
    bool reapWanted = false; // a reap waits for nesting to end
    std::vector<QSocketNotifier*> retiredNotifiers;
    std::vector<std::function<void()>>* afterReply = nullptr; // of the request being handled
    QString error;
    QString errorFix;
};
