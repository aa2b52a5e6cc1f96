#include "dde/dde.h"

#include "dde/dde_constants.h"
#include "dde/dde_transport.h"
#include "dde/dde_wire.h"

#include <QFile>
#include <QMutex>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

using namespace dde;

namespace {

// Sockets served by this process, so that stale-socket clean-up leaves them alone even when
// several instances run in one process.
QMutex liveMutex;
QSet<QString> livePaths;
std::atomic<quint64> nextSerial{0};

void addLivePath(const QString& path) {
    QMutexLocker lock(&liveMutex);
    livePaths.insert(path);
}

void removeLivePath(const QString& path) {
    QMutexLocker lock(&liveMutex);
    livePaths.remove(path);
}

QSet<QString> currentLivePaths() {
    QMutexLocker lock(&liveMutex);
    return livePaths;
}

WireReply simpleReply(ReplyCode code, const QString& text = QString()) {
    WireReply r;
    r.code = code;
    r.text = text;
    return r;
}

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

struct DdeInstance::Listener {
    Hsz service = 0; // a reference held while registered
    QString key;
    QString path;
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    bool failing = false;  // an accept failure was reported and has not cleared yet
    bool heldBack = false; // its accepts wait for the newcomers' rate
};

namespace {

// Takes the bytes a peek left in the socket out of it, so that they count as read; false when
// the socket failed meanwhile.
bool discardPeeked(int fd, qsizetype* peeked) {
    char scratch[kPeerReadChunk];
    while (*peeked > 0) {
        const ssize_t n =
            ::recv(fd, scratch, size_t(std::min(*peeked, kPeerReadChunk)), MSG_DONTWAIT);
        if (n > 0) {
            *peeked -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        *peeked = 0;
        return false;
    }
    return true;
}

} // namespace

// A peer is served on its raw socket: requests and replies are short and strictly in turn, so
// a buffering socket class would only add copies, ioctls and posted events to each one.
struct DdeInstance::Peer {
    ~Peer() {
        // Deleted only when none of its notifiers' signals is being handled.
        delete readNotifier;
        delete writeNotifier;
        if (fd >= 0) {
            // Unread bytes left in a closed socket would reset the other end's connection.
            discardPeeked(fd, &peeked);
            ::close(fd);
        }
    }
    int fd = -1;
    QSocketNotifier* readNotifier = nullptr;
    QSocketNotifier* writeNotifier = nullptr; // made and enabled while replies wait in out
    bool writing() const { return writeNotifier && writeNotifier->isEnabled(); }
    void stopWriting() {
        if (writeNotifier)
            writeNotifier->setEnabled(false);
    }
    // Takes what was peeked at out of the socket; a socket that failed meanwhile is gone.
    void takeOutPeeked() {
        if (!dead && !discardPeeked(fd, &peeked))
            gone = true;
    }
    Listener* listener = nullptr;
    QByteArray in;
    qsizetype peeked = 0; // bytes at the end of in that the socket still holds
    QByteArray out;       // reply bytes the socket did not take yet
    Hconv conv = 0;
    Hsz topic = 0; // references held for the conversation
    Hsz service = 0;
    bool busy = false;     // serving it; the callback may run an event loop
    bool paused = false;   // its reads wait until the serving further up the stack ends
    bool resume = false;   // its turn ended with requests left; served again next turn
    bool heldBack = false; // outside the conversation, it waits for the newcomers' rate
    bool dead = false;
    bool gone = false; // the other end closed or failed
};

DdeInstance::DdeInstance(QObject* parent) : QObject(parent) {
    reapTimer.setSingleShot(true);
    reapTimer.setInterval(0);
    connect(&reapTimer, &QTimer::timeout, this, &DdeInstance::reap);
}

DdeInstance::~DdeInstance() {
    Uninitialize();
    peers.clear();
    qDeleteAll(retiredNotifiers);
}

bool DdeInstance::Initialize(Callback cb) {
    if (initialized) {
        error = QStringLiteral("already initialized");
        return false;
    }
    if (!cb) {
        error = QStringLiteral("no callback");
        return false;
    }
    callback = std::make_shared<Callback>(std::move(cb));
    ownUid = currentUid(); // each connection's peer is checked against it
    initialized = true;
    error.clear();
    return true;
}

void DdeInstance::Uninitialize() {
    if (!initialized)
        return;
    for (auto& p : peers)
        killPeer(p.get(), false);
    while (!listeners.empty())
        closeListener(listeners.back().get());
    strings.clear();
    stringsByKey.clear();
    stringsByName.clear();
    callback.reset();
    initialized = false;
}

Hsz DdeInstance::CreateStringHandle(const QString& name) {
    if (!initialized) {
        error = QStringLiteral("not initialized");
        return 0;
    }
    // Every poke names its item, mostly spelt as the server made it: found without folding.
    if (const auto it = stringsByName.constFind(name); it != stringsByName.cend())
        return retain(*it);
    if (name.isEmpty() || name.toUtf8().size() > kMaxNameLength) {
        error = QStringLiteral("a name must have 1 to %1 bytes").arg(kMaxNameLength);
        return 0;
    }
    const QString key = name.toCaseFolded();
    if (const auto it = stringsByKey.constFind(key); it != stringsByKey.cend())
        return retain(*it);
    while (nextString == 0 || strings.contains(nextString))
        ++nextString;
    const Hsz h = nextString++;
    strings.insert(h, StringEntry{name, key, 1});
    stringsByKey.insert(key, h);
    stringsByName.insert(name, h);
    return h;
}

Hsz DdeInstance::retain(Hsz h) {
    if (auto it = strings.find(h); it != strings.end())
        ++it->refs;
    return h;
}

void DdeInstance::FreeStringHandle(Hsz h) {
    auto it = strings.find(h);
    if (it == strings.end())
        return;
    if (--it->refs <= 0) {
        stringsByKey.remove(it->key);
        stringsByName.remove(it->name);
        strings.erase(it);
    }
}

int DdeInstance::CmpStringHandles(Hsz a, Hsz b) const {
    const auto ia = strings.constFind(a);
    // A handle that names nothing (0 among them) equals nothing.
    if (ia == strings.cend())
        return -1;
    // One handle per name without regard to case, so equal names have equal handles.
    if (a == b)
        return 0;
    const auto ib = strings.constFind(b);
    if (ib == strings.cend())
        return 1;
    const int c = ia->key.compare(ib->key);
    return (c > 0) - (c < 0);
}

QString DdeInstance::QueryString(Hsz h) const {
    const auto it = strings.constFind(h);
    return it == strings.cend() ? QString() : it->name;
}

DdeInstance::Listener* DdeInstance::findListener(const QString& key) const {
    for (const auto& l : listeners) {
        if (l->key == key)
            return l.get();
    }
    return nullptr;
}

bool DdeInstance::NameService(Hsz service, bool registerIt) {
    if (!initialized) {
        error = QStringLiteral("not initialized");
        return false;
    }
    if (!registerIt && service == 0) {
        while (!listeners.empty())
            closeListener(listeners.back().get());
        return true;
    }
    const QString name = QueryString(service);
    if (name.isEmpty()) {
        error = QStringLiteral("unknown string handle");
        return false;
    }
    const QString key = serviceKey(name);
    Listener* existing = findListener(key);
    if (!registerIt) {
        if (!existing) {
            error = QStringLiteral("service %1 is not registered").arg(name);
            return false;
        }
        closeListener(existing);
        return true;
    }
    if (existing)
        return true;

    const QString dir = socketDirectory();
    QString why;
    QString fix;
    if (!prepareSocketDirectory(dir, &why, &fix)) {
        error = why;
        errorFix = fix;
        return false;
    }
    removeStaleSockets(dir, currentLivePaths());
    const QString path = dir + QLatin1Char('/') + socketFileName(key, ::getpid(), nextSerial++);
    const int fd = listenOn(path, &why, &fix);
    if (fd < 0) {
        error = why;
        errorFix = fix;
        return false;
    }
    auto l = std::make_unique<Listener>();
    l->service = retain(service);
    l->key = key;
    l->path = path;
    l->fd = fd;
    l->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    Listener* raw = l.get();
    connect(l->notifier, &QSocketNotifier::activated, this, [this, raw] { acceptPeers(raw); });
    listeners.push_back(std::move(l));
    addLivePath(path);
    error.clear();
    errorFix.clear();
    return true;
}

void DdeInstance::closeListener(Listener* l) {
    for (auto& p : peers) {
        if (p->listener == l)
            killPeer(p.get(), false);
    }
    // The notifier may be the sender of the signal that got us here; reap() deletes it.
    l->notifier->setEnabled(false);
    retiredNotifiers.push_back(l->notifier);
    scheduleReap();
    ::close(l->fd);
    ::unlink(QFile::encodeName(l->path).constData());
    removeLivePath(l->path);
    FreeStringHandle(l->service);
    std::erase_if(listeners, [l](const auto& x) { return x.get() == l; });
}

QString DdeInstance::socketPath(Hsz service) const {
    const Listener* l = findListener(serviceKey(QueryString(service)));
    return l ? l->path : QString();
}

int DdeInstance::peerCount() const {
    return static_cast<int>(
        std::count_if(peers.begin(), peers.end(), [](const auto& p) { return !p->dead; }));
}

void DdeInstance::Disconnect(Hconv conv) {
    if (conv == 0)
        return;
    for (auto& p : peers) {
        if (!p->dead && p->conv == conv) {
            killPeer(p.get(), false);
            return;
        }
    }
}

int DdeInstance::GetData(const QByteArray* data, char* buffer, int max) const {
    if (!data)
        return 0;
    const qsizetype size = qMin<qsizetype>(data->size(), kMaxDataLength);
    if (!buffer)
        return static_cast<int>(size);
    const int n = static_cast<int>(qBound<qsizetype>(0, qsizetype(max), size));
    std::memcpy(buffer, data->constData(), n);
    return n;
}

DdeReply DdeInstance::deliver(const DdeTransaction& t) {
    // A copy keeps the callback alive should it uninitialize this instance.
    const std::shared_ptr<Callback> cb = callback;
    if (!cb)
        return {};
    try {
        return (*cb)(t);
    } catch (const std::exception& e) {
        return {DdeReply::Failed, QString::fromLocal8Bit(e.what()), {}};
    } catch (...) {
        return {DdeReply::Failed, QStringLiteral("internal error"), {}};
    }
}

void DdeInstance::acceptPeers(Listener* l) {
    ++accepting;
    acceptSome(l);
    --accepting;
}

void DdeInstance::acceptSome(Listener* l) {
    for (int i = 0; i < kAcceptsPerWakeup; ++i) {
        if (!takeNewcomerTurn()) {
            holdBack(l->notifier, &l->heldBack);
            return;
        }
        const int fd = ::accept4(l->fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            l->failing = false;
            adoptPeer(l, fd);
            continue;
        }
        const int err = errno;
        if (err == EINTR || err == ECONNABORTED || err == EPROTO)
            continue;
        if (err != EAGAIN && err != EWOULDBLOCK)
            acceptFailed(l, err);
        return;
    }
}

void DdeInstance::acceptFailed(Listener* l, int err) {
    // Out of descriptors and the like: pause this socket for a moment instead of spinning.
    l->notifier->setEnabled(false);
    const QString key = l->key;
    QTimer::singleShot(kAcceptRetryMs, this, [this, key] {
        if (Listener* again = findListener(key))
            again->notifier->setEnabled(true);
    });
    if (l->failing)
        return;
    l->failing = true;
    error = QStringLiteral("cannot accept a connection on %1: %2")
                .arg(l->path, QString::fromLocal8Bit(std::strerror(err)));
    DdeTransaction t;
    t.type = XType::Error;
    deliver(t);
}

void DdeInstance::adoptPeer(Listener* l, int fd) {
    const auto uid = peerUid(fd);
    if (!uid || *uid != ownUid) {
        ::close(fd);
        return;
    }
    if (peerCount() >= kMaxPeers) {
        const QByteArray line =
            formatReply(simpleReply(ReplyCode::Error, QStringLiteral("too many connections")));
        [[maybe_unused]] const auto sent =
            ::send(fd, line.constData(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
        return;
    }
    auto peer = std::make_unique<Peer>();
    Peer* p = peer.get();
    p->fd = fd;
    p->listener = l;
    // The write notifier is made only for a peer whose replies the socket does not take at
    // once, which is rare: most peers never need one.
    p->readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    peers.push_back(std::move(peer));
    connect(p->readNotifier, &QSocketNotifier::activated, this, [this, p] { serve(p); });
}

// Appends what the socket holds to the peer's input; false when nothing more is there now.
// A read that did not fill the buffer took all there was: whatever arrives later wakes the
// notifier again, so the caller need not ask once more only to hear EAGAIN.
// The bytes are peeked at: they stay in the socket until the replies to them went out (or
// the next read). A client that waits for its reply in a blocking recv() is then woken by
// the reply alone; taking its request out first would wake it once more, for the send space
// that frees, and that needless wake-up costs the server about as much as the reply's own.
// They are not left there any longer than that: bytes in the socket keep its level-triggered
// notifier firing, so the loop would spin; and an edge-triggered epoll set that took them out
// only every eighth request measured no faster than this.
// Taking them out just before the reply is sent, as a plain echo server does, measured
// slower as well: where client and server share a CPU, that wake-up often hands the CPU to
// the client before its reply is there. Yielding the CPU once the replies went out, so that
// a client on the same CPU would read its reply at once, measured slower too. And handing
// the reply's send and the take-out to io_uring as one submission cost more, measured alone,
// than making the two calls.
bool DdeInstance::receive(Peer* p, bool* drained) {
    p->takeOutPeeked();
    if (p->gone)
        return false;
    char buffer[kPeerReadChunk];
    for (;;) {
        const ssize_t n = ::recv(p->fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_PEEK);
        if (n > 0) {
            p->in.append(buffer, qsizetype(n));
            p->peeked = qsizetype(n);
            *drained = size_t(n) < sizeof buffer;
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            p->gone = true;
        return false;
    }
}

void DdeInstance::serve(Peer* p) {
    if (p->dead)
        return;
    if (p->busy) {
        // A level-triggered notifier would fire again and again in the callback's event loop.
        p->readNotifier->setEnabled(false);
        p->paused = true;
        return;
    }
    p->busy = true;
    // Only as much input is read as one request needs, so a peer that floods the socket
    // leaves its bytes there instead of in this process.
    bool drained = false;
    int served = 0;
    while (!p->dead) {
        if (served == kRequestsPerTurn) {
            scheduleResume(p);
            break;
        }
        const RequestParse parsed = parseRequest(p->in);
        if (parsed.status == ParseStatus::NeedMore) {
            if (p->gone || drained || !receive(p, &drained))
                break;
            continue;
        }
        if (p->conv == 0 && !takeNewcomerTurn()) {
            holdBack(p->readNotifier, &p->heldBack);
            break;
        }
        p->in.remove(0, parsed.consumed);
        handle(p, parsed);
        ++served;
    }
    sendReplies(p);
    p->takeOutPeeked();
    if (!p->dead && p->gone)
        killPeer(p, true);
    p->busy = false;
    if (p->dead) {
        scheduleReap(); // a reap while it was busy left it alone
    } else if (p->paused) {
        p->paused = false;
        if (!p->heldBack)
            p->readNotifier->setEnabled(true);
    }
}

// What is left of a turn's requests may sit in the peer's input, where no notifier sees it,
// so the next turn is asked for explicitly.
void DdeInstance::scheduleResume(Peer* p) {
    p->resume = true;
    if (resumePending)
        return;
    resumePending = true;
    QMetaObject::invokeMethod(this, &DdeInstance::resumePeers, Qt::QueuedConnection);
}

void DdeInstance::resumePeers() {
    resumePending = false;
    std::vector<Peer*> waiting;
    for (const auto& p : peers) {
        if (p->resume && !p->dead) {
            p->resume = false;
            waiting.push_back(p.get());
        }
    }
    for (Peer* p : waiting) {
        // Serving one may end or reap another.
        if (std::any_of(peers.begin(), peers.end(), [p](const auto& x) { return x.get() == p; }))
            serve(p);
    }
}

// True when newcomers may be served now: always while no conversation is open, else at
// kNewcomersPerSecond after a burst.
bool DdeInstance::takeNewcomerTurn() {
    const bool conversationOpen = std::any_of(
        peers.begin(), peers.end(), [](const auto& p) { return !p->dead && p->conv != 0; });
    if (!conversationOpen) {
        newcomerTurns = kNewcomerBurst;
        newcomerClock.invalidate();
        return true;
    }
    if (newcomerClock.isValid()) {
        const double seconds = double(newcomerClock.nsecsElapsed()) / 1e9;
        newcomerTurns =
            std::min<double>(kNewcomerBurst, newcomerTurns + seconds * kNewcomersPerSecond);
    } else {
        newcomerTurns = kNewcomerBurst;
    }
    newcomerClock.start();
    if (newcomerTurns < 1)
        return false;
    newcomerTurns -= 1;
    return true;
}

void DdeInstance::holdBack(QSocketNotifier* notifier, bool* held) {
    notifier->setEnabled(false);
    *held = true;
    if (releasePending)
        return;
    releasePending = true;
    QTimer::singleShot(kNewcomerRetryMs, this, &DdeInstance::releaseHeldBack);
}

void DdeInstance::releaseHeldBack() {
    releasePending = false;
    for (const auto& l : listeners) {
        if (std::exchange(l->heldBack, false))
            l->notifier->setEnabled(true);
    }
    for (const auto& p : peers) {
        if (!std::exchange(p->heldBack, false) || p->dead)
            continue;
        if (p->busy)
            p->paused = true; // the serving further up the stack turns its reads back on
        else
            p->readNotifier->setEnabled(true);
        scheduleResume(p.get()); // its input may hold whole requests already
    }
}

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
        // request runs only that one's work.
        std::vector<std::function<void()>> work;
        auto* const outer = std::exchange(afterReply, &work);
        (this->*handlers[static_cast<size_t>(parsed.request.verb)])(p, parsed.request);
        afterReply = outer;
        if (!work.empty()) {
            sendReplies(p); // the work waits for its reply, not the other way round
            p->takeOutPeeked();
        }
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

// Sends what the socket takes without blocking; false when the peer is gone.
bool DdeInstance::sendPending(Peer* p) {
    qsizetype sent = 0;
    while (sent < p->out.size()) {
        const ssize_t n = ::send(p->fd, p->out.constData() + sent, size_t(p->out.size() - sent),
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        p->out.clear();
        return false;
    }
    p->out.remove(0, sent);
    return true;
}

// While a peer is being served its replies gather in out and go in one send when its turn
// ends (or before work that waits for them), so a burst of requests costs one send.
void DdeInstance::reply(Peer* p, const WireReply& r) {
    if (p->dead)
        return;
    p->out.append(formatReply(r));
    if (!p->busy || p->out.size() > kMaxPendingWrite)
        sendReplies(p);
}

void DdeInstance::sendReplies(Peer* p) {
    if (p->dead || p->out.isEmpty())
        return;
    // While the write notifier is on, older bytes wait and it sends these after them.
    if (!p->writing()) {
        if (!sendPending(p)) {
            p->gone = true;
            peerClosed(p);
            return;
        }
        if (!p->out.isEmpty()) {
            if (!p->writeNotifier) {
                p->writeNotifier = new QSocketNotifier(p->fd, QSocketNotifier::Write);
                connect(p->writeNotifier, &QSocketNotifier::activated, this,
                        [this, p] { flushOut(p); });
            }
            p->writeNotifier->setEnabled(true);
        }
    }
    if (p->out.size() > kMaxPendingWrite)
        killPeer(p, true); // it stopped reading
}

void DdeInstance::flushOut(Peer* p) {
    if (p->dead)
        return;
    if (!sendPending(p)) {
        p->stopWriting();
        p->gone = true;
        peerClosed(p);
        return;
    }
    if (p->out.isEmpty())
        p->stopWriting();
}

void DdeInstance::peerClosed(Peer* p) {
    if (p->dead)
        return;
    if (p->busy) {
        p->gone = true;
        return;
    }
    p->busy = true;
    killPeer(p, true);
    p->busy = false;
    scheduleReap();
}

void DdeInstance::killPeer(Peer* p, bool deliverDisconnect) {
    if (p->dead)
        return;
    p->dead = true;
    p->listener = nullptr;
    p->readNotifier->setEnabled(false);
    p->stopWriting();
    if (!p->gone)
        sendPending(p); // a last ERROR line goes out if the peer still reads
    p->out.clear();
    p->in.clear();
    discardPeeked(p->fd, &p->peeked); // unread bytes would reset the other end's connection
    ::close(p->fd);
    p->fd = -1;
    // The callback may run an event loop that reaps p, so p is not touched after it.
    const Hconv conv = p->conv;
    const Hsz topic = p->topic;
    const Hsz service = p->service;
    p->conv = 0;
    p->topic = 0;
    p->service = 0;
    scheduleReap();
    if (conv != 0 && deliverDisconnect) {
        DdeTransaction t;
        t.type = XType::Disconnect;
        t.conv = conv;
        t.hsz1 = topic;
        t.hsz2 = service;
        deliver(t);
    }
    FreeStringHandle(topic);
    FreeStringHandle(service);
}

// On a zero-time timer rather than a posted call: a call posted from the event loop's own
// thread writes to the loop's wake-up descriptor, which the loop then reads, and clients
// refused in a loop make a reap for nearly every one of them.
void DdeInstance::scheduleReap() {
    if (!reapTimer.isActive())
        reapTimer.start();
}

void DdeInstance::reap() {
    // Nothing is deleted while its own signal is being handled further up the stack.
    std::erase_if(peers, [](const auto& p) { return p->dead && !p->busy; });
    if (accepting == 0) {
        qDeleteAll(retiredNotifiers);
        retiredNotifiers.clear();
    }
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
    if (p->dead || answer.kind != DdeReply::True) {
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
