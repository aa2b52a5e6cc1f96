// SPDX-License-Identifier: GPL-3.0-or-later
#include "dde/dde.h"

#include "dde/dde_constants.h"
#include "dde/dde_peer.h"
#include "dde/dde_transport.h"
#include "dde/dde_wire.h"

#include <QFile>
#include <QMutex>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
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

// Sends what the socket takes without blocking: the bytes sent, or -1 when the peer is gone.
qsizetype sendSome(int fd, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent),
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        else
            return -1;
    }
    return sent;
}

// Unread bytes in a socket that is closed would reset the other end's connection before it
// reads the last reply; so what the peer sent is taken out first, up to a bound.
void discardUnread(int fd) {
    char scratch[kPeerReadChunk];
    for (qint64 taken = 0; taken < kMaxPendingWrite;) {
        const ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n > 0)
            taken += n;
        else if (!(n < 0 && errno == EINTR))
            return;
    }
}

} // namespace

DdeInstance::DdeInstance(QObject* parent) : QObject(parent) {
    reapTimer.setSingleShot(true);
    reapTimer.setInterval(0);
    connect(&reapTimer, &QTimer::timeout, this, &DdeInstance::reap);
    resumeTimer.setSingleShot(true);
    connect(&resumeTimer, &QTimer::timeout, this, &DdeInstance::resumeWaiting);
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
    callback.reset();
    initialized = false;
}

Hsz DdeInstance::CreateStringHandle(const QString& name) {
    if (!initialized) {
        error = QStringLiteral("not initialized");
        return 0;
    }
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
    return static_cast<int>(std::count_if(
        peers.begin(), peers.end(), [](const auto& p) { return p->state != Peer::State::Closed; }));
}

void DdeInstance::Disconnect(Hconv conv) {
    if (conv == 0)
        return;
    for (auto& p : peers) {
        if (p->state != Peer::State::Closed && p->conv == conv) {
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
    const Nested nested(this);
    for (int i = 0; i < kAcceptsPerWakeup; ++i) {
        if (!takeNewcomerTurn()) {
            l->heldBack = true;
            l->notifier->setEnabled(false);
            scheduleResume(kNewcomerRetryMs);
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
        sendSome(fd, line);
        ::close(fd);
        return;
    }
    auto peer = std::make_unique<Peer>();
    Peer* p = peer.get();
    p->fd = fd;
    p->listener = l;
    p->readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    peers.push_back(std::move(peer));
    connect(p->readNotifier, &QSocketNotifier::activated, this, [this, p] { serve(p); });
}

// Serves the requests a peer has sent, at most kRequestsPerTurn of them in one turn of the
// event loop. Input is read only when the next request needs more, so a peer that floods the
// socket leaves its bytes there instead of in this process.
void DdeInstance::serve(Peer* p) {
    using State = Peer::State;
    if (p->state == State::Serving) {
        // Served further up the stack, where the callback runs an event loop: a level-triggered
        // notifier would fire again and again meanwhile. The serving up there turns it back on.
        p->readNotifier->setEnabled(false);
        return;
    }
    if (p->state == State::Closed)
        return;
    const Nested nested(this);
    p->state = State::Serving;
    State next = State::Reading;
    int retryMs = 0;
    // A read that did not fill the buffer took all there was: what comes later wakes the
    // notifier, so there is no need to ask again only to hear EAGAIN.
    bool drained = false;
    qsizetype peeked = 0; // bytes at the end of p->in that are still in the socket
    for (int served = 0; p->state == State::Serving;) {
        if (served == kRequestsPerTurn) {
            next = State::Waiting;
            break;
        }
        const RequestParse parsed = parseRequest(p->in);
        if (parsed.status == ParseStatus::NeedMore) {
            if (drained || !receive(p, &peeked, &drained))
                break;
            continue;
        }
        if (p->conv == 0 && !takeNewcomerTurn()) {
            next = State::Waiting;
            retryMs = kNewcomerRetryMs;
            break;
        }
        p->in.remove(0, parsed.consumed);
        handle(p, parsed);
        ++served;
    }
    if (p->state == State::Serving)
        takeOut(p, &peeked);
    if (p->state != State::Serving)
        return; // closed meanwhile
    p->state = next;
    p->readNotifier->setEnabled(next == State::Reading);
    if (next == State::Waiting)
        scheduleResume(retryMs);
}

// Appends what the socket holds to the peer's input; false when nothing is there now, or when
// the peer is gone (it is then closed). The bytes are only peeked at, and taken out once the
// turn's replies went out: a client that waits for its reply in a blocking recv() is then
// woken by the reply alone, not once more for the send space that taking them out frees.
bool DdeInstance::receive(Peer* p, qsizetype* peeked, bool* drained) {
    if (!takeOut(p, peeked))
        return false;
    char buffer[kPeerReadChunk];
    for (;;) {
        const ssize_t n = ::recv(p->fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_PEEK);
        if (n > 0) {
            p->in.append(buffer, qsizetype(n));
            *peeked = qsizetype(n);
            *drained = size_t(n) < sizeof buffer;
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            killPeer(p, true);
        return false;
    }
}

// Takes the peeked bytes out of the socket; false when the peer is gone (it is then closed).
bool DdeInstance::takeOut(Peer* p, qsizetype* peeked) {
    char scratch[kPeerReadChunk];
    while (*peeked > 0) {
        const ssize_t n =
            ::recv(p->fd, scratch, size_t(std::min(*peeked, kPeerReadChunk)), MSG_DONTWAIT);
        if (n > 0) {
            *peeked -= n;
        } else if (!(n < 0 && errno == EINTR)) {
            *peeked = 0;
            killPeer(p, true);
            return false;
        }
    }
    return true;
}

// Peers and listeners that wait are served again after ms: 0 for the next turn of the event
// loop, kNewcomerRetryMs for those that wait for the newcomers' rate.
void DdeInstance::scheduleResume(int ms) {
    if (!resumeTimer.isActive() || resumeTimer.remainingTime() > ms)
        resumeTimer.start(ms);
}

void DdeInstance::resumeWaiting() {
    const Nested nested(this); // nothing is reaped while the lists are walked
    for (const auto& l : listeners) {
        if (std::exchange(l->heldBack, false))
            l->notifier->setEnabled(true);
    }
    std::vector<Peer*> waiting;
    for (const auto& p : peers) {
        if (p->state == Peer::State::Waiting)
            waiting.push_back(p.get());
    }
    for (Peer* p : waiting) {
        if (p->state == Peer::State::Waiting)
            serve(p);
    }
}

// True when newcomers may be served now: always while no conversation is open, else at
// kNewcomersPerSecond after a burst.
bool DdeInstance::takeNewcomerTurn() {
    const bool conversationOpen = std::any_of(peers.begin(), peers.end(), [](const auto& p) {
        return p->state != Peer::State::Closed && p->conv != 0;
    });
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

// Each reply goes out at once; what the socket does not take waits for its write notifier.
void DdeInstance::reply(Peer* p, const WireReply& r) {
    if (p->state == Peer::State::Closed)
        return;
    p->out.append(formatReply(r));
    flushOut(p);
}

void DdeInstance::flushOut(Peer* p) {
    if (p->state == Peer::State::Closed)
        return;
    const qsizetype sent = sendSome(p->fd, p->out);
    if (sent < 0) {
        killPeer(p, true);
        return;
    }
    if (sent == p->out.size())
        p->out.clear();
    else
        p->out.remove(0, sent);
    if (p->out.size() > kMaxPendingWrite) {
        killPeer(p, true); // it stopped reading
        return;
    }
    if (!p->out.isEmpty() && !p->writeNotifier) {
        p->writeNotifier = new QSocketNotifier(p->fd, QSocketNotifier::Write);
        connect(p->writeNotifier, &QSocketNotifier::activated, this, [this, p] { flushOut(p); });
    }
    if (p->writeNotifier)
        p->writeNotifier->setEnabled(!p->out.isEmpty());
}

void DdeInstance::killPeer(Peer* p, bool deliverDisconnect) {
    if (p->state == Peer::State::Closed)
        return;
    p->state = Peer::State::Closed;
    p->listener = nullptr;
    p->readNotifier->setEnabled(false);
    if (p->writeNotifier)
        p->writeNotifier->setEnabled(false);
    if (!p->out.isEmpty())
        sendSome(p->fd, p->out); // a last ERROR line goes out if the peer still reads
    discardUnread(p->fd);
    ::close(p->fd);
    p->fd = -1;
    p->in.clear();
    p->out.clear();
    // The callback may run an event loop, so p is not touched after it.
    const Hconv conv = std::exchange(p->conv, 0);
    const Hsz topic = std::exchange(p->topic, 0);
    const Hsz service = std::exchange(p->service, 0);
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
    if (nesting > 0)
        reapWanted = true;
    else if (!reapTimer.isActive())
        reapTimer.start();
}

// Nothing is deleted while serving or accepting is on the stack: a peer or notifier further
// up may be the one.
void DdeInstance::reap() {
    if (nesting > 0) {
        reapWanted = true;
        return;
    }
    std::erase_if(peers, [](const auto& p) { return p->state == Peer::State::Closed; });
    qDeleteAll(retiredNotifiers);
    retiredNotifiers.clear();
}

DdeInstance::Nested::Nested(DdeInstance* d) : d(d) {
    ++d->nesting;
}

DdeInstance::Nested::~Nested() {
    if (--d->nesting == 0 && std::exchange(d->reapWanted, false))
        d->reapTimer.start();
}
