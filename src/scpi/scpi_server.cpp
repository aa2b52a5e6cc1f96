// SPDX-License-Identifier: GPL-3.0-or-later
#include "scpi/scpi_server.h"

#include "scpi/scpi_error.h"

#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace scpi {

namespace {

// What one turn of a client may take before the others and the window get theirs.
constexpr int kLinesPerTurn = 8;
// A turn of readable() takes one chunk of at most this size. What is left stays in the socket, and
// the notifier fires again for it.
constexpr size_t kReadChunk = 16 * 1024;
// A client that does not read its answers is not served further until this drains.
constexpr size_t kMaxPendingOutput = 256 * 1024;
// How often a polled wait looks again (a lock line): well inside a chip's lock time, and
// cheap, as one read of a status register or a pin.
constexpr int kPollMs = 2;

std::string peerText(const sockaddr_storage& a) {
    char host[INET6_ADDRSTRLEN] = {};
    uint16_t port = 0;
    if (a.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

} // namespace

// Copies the peer's address into a plain byte array in network order, then compares its first
// prefix bits with the range. A peer of the other family is never inside, whatever the prefix.
bool AddressRange::contains(const sockaddr_storage& peer) const {
    uint8_t addr[16] = {};
    int fam = peer.ss_family;
    if (fam == AF_INET) {
        std::memcpy(addr, &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr, 4);
    } else if (fam == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            fam = AF_INET;
            std::memcpy(addr, in6->sin6_addr.s6_addr + 12, 4);
        } else {
            std::memcpy(addr, in6->sin6_addr.s6_addr, 16);
        }
    } else {
        return false;
    }
    if (fam != family)
        return false;
    // Goes byte by byte while prefix bits are left. A prefix of 0 compares nothing, so the range
    // holds every address of its family.
    int bits = prefix;
    for (int i = 0; bits > 0; ++i, bits -= 8) {
        const uint8_t mask = bits >= 8 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - bits));
        if ((addr[i] & mask) != (bytes[i] & mask))
            return false;
    }
    return true;
}

std::string AddressRange::text() const {
    char host[INET6_ADDRSTRLEN] = {};
    inet_ntop(family, bytes, host, sizeof host);
    return std::string(host) + "/" + std::to_string(prefix);
}

// Splits at the first slash, lets inet_pton decide the family and then reads the prefix. Without a
// slash the range is one host: /32 or /128. The reason goes to *why only when why is not null, as
// loopbackRanges() passes null.
std::optional<AddressRange> parseRange(std::string_view text, std::string* why) {
    AddressRange r;
    std::string host(text);
    std::string bits;
    if (const size_t slash = host.find('/'); slash != std::string::npos) {
        bits = host.substr(slash + 1);
        host.resize(slash);
    }
    if (inet_pton(AF_INET, host.c_str(), r.bytes) == 1) {
        r.family = AF_INET;
        r.prefix = 32;
    } else if (inet_pton(AF_INET6, host.c_str(), r.bytes) == 1) {
        r.family = AF_INET6;
        r.prefix = 128;
    } else {
        if (why)
            *why = "\"" + std::string(text) + "\" is no IPv4 or IPv6 address or range";
        return std::nullopt;
    }
    if (!bits.empty() || text.find('/') != std::string_view::npos) {
        const int max = r.prefix;
        // The length and digit tests come before std::stoi, which would throw on text that is no
        // number or on one too large for an int.
        if (bits.empty() || bits.size() > 3 ||
            !std::all_of(bits.begin(), bits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(bits) > max) {
            if (why)
                *why = "\"" + std::string(text) + "\": the prefix length must be 0 to " +
                       std::to_string(max);
            return std::nullopt;
        }
        r.prefix = std::stoi(bits);
    }
    return r;
}

// The results are dereferenced unchecked: both literals are valid ranges, and a change to them
// must keep that so.
std::vector<AddressRange> loopbackRanges() {
    return {*parseRange("127.0.0.0/8", nullptr), *parseRange("::1/128", nullptr)};
}

std::optional<std::vector<AddressRange>> parseRanges(std::string_view text, std::string* why) {
    std::vector<AddressRange> ranges;
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        std::string_view part = text.substr(
            from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ')
            part.remove_suffix(1);
        const std::optional<AddressRange> r = parseRange(part, why);
        if (!r)
            return std::nullopt;
        ranges.push_back(*r);
        if (comma == std::string_view::npos)
            return ranges;
        from = comma + 1;
    }
}

// Takes the text apart into host and port and checks both, but keeps the host as text;
// Server::listen() converts it again for the socket.
std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string* why) {
    ListenAddress a;
    std::string_view host, port;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        // Tests in this order so that text[close + 1] is read only when there is a character after
        // the bracket.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            if (why)
                *why = "\"" + std::string(text) + "\" is not [ADDRESS]:PORT";
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        // An address with more than one colon needs brackets: in "::1:5025" nothing tells where
        // the address ends and the port begins.
        if (colon == std::string_view::npos || text.find(':') != colon) {
            if (why)
                *why = "\"" + std::string(text) + "\" is not ADDRESS:PORT";
            return std::nullopt;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // Only the success of the conversion counts; the bytes are not used.
    uint8_t probe[16];
    const std::string h(host);
    if (inet_pton(AF_INET, h.c_str(), probe) != 1 && inet_pton(AF_INET6, h.c_str(), probe) != 1) {
        if (why)
            *why = "\"" + h + "\" is no IPv4 or IPv6 address";
        return std::nullopt;
    }
    // Five digits at most keep std::stoi within an int (99999 at the most), and the last test then
    // refuses 65536 and above, so the later cast to uint16_t loses nothing.
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(std::string(port)) > 65535) {
        if (why)
            *why = "\"" + std::string(port) + "\" is no port from 0 to 65535";
        return std::nullopt;
    }
    a.host = h;
    a.port = static_cast<uint16_t>(std::stoi(std::string(port)));
    return a;
}

// One connected client. The notifier lambdas and the waiting list hold its plain address, so it
// lives behind a unique_ptr and must not be moved or copied while it is served.
struct Server::Peer {
    Peer(const CommandTable& t) : session(t) {}
    int fd = -1;
    std::string name;
    Session session;
    // Bytes received and not yet carried out: complete lines, and maybe the start of one more.
    std::string in;
    // Answers not yet taken by the socket; its size decides whether the client is served further.
    std::string out;
    QSocketNotifier* reader = nullptr;
    QSocketNotifier* writer = nullptr;
    // Set once by drop() and never reset. The object outlives this for a moment, so code that
    // holds a Peer pointer tests it before going on.
    bool closing = false;
};

Server::Server(const CommandTable& t, QObject* parent) : QObject(parent), table(t) {
    turnTimer = new QTimer(this);
    turnTimer->setSingleShot(true);
    // An interval of 0 fires when the event loop comes round again, so notifiers and the window
    // get their turn between two turns of lines.
    turnTimer->setInterval(0);
    connect(turnTimer, &QTimer::timeout, this, &Server::serveTurn);
    pollTimer = new QTimer(this);
    pollTimer->setInterval(kPollMs);
    connect(pollTimer, &QTimer::timeout, this, &Server::pollWaits);
}

Server::~Server() {
    // Whoever listened may be half gone already; a stop worth reporting calls close() first.
    log = nullptr;
    clientLeaving = nullptr;
    // The peers dropped here end up in gone and are freed with that member, as the timer set by
    // drop() does not fire once this object is destroyed.
    close();
}

void Server::say(const std::string& text) const {
    if (log)
        log(text);
}

// Ends any earlier listening first, with its clients, so a failure leaves the server closed and
// not on its old address. On false, *error has the reason; error must not be null.
bool Server::listen(const ServerOptions& options, std::string* error) {
    close();
    opts = options;
    sockaddr_storage addr{};
    socklen_t len = 0;
    int family = AF_INET;
    // The text is converted straight into the address structure. The family is set only after
    // success, and decides the length that bind() gets.
    if (inet_pton(AF_INET, opts.listen.host.c_str(),
                  &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr) == 1) {
        auto* in = reinterpret_cast<sockaddr_in*>(&addr);
        in->sin_family = AF_INET;
        in->sin_port = htons(opts.listen.port);
        len = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, opts.listen.host.c_str(),
                         &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr) == 1) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(opts.listen.port);
        family = AF_INET6;
        len = sizeof(sockaddr_in6);
    } else {
        *error = "\"" + opts.listen.host + "\" is no IPv4 or IPv6 address";
        return false;
    }
    const std::string where = opts.listen.host + ":" + std::to_string(opts.listen.port);
    // Non-blocking, because accept() calls accept4 until it finds no more clients; a blocking
    // socket would hold up the event loop there.
    listenFd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd < 0) {
        *error = std::string("cannot make a socket: ") + std::strerror(errno);
        return false;
    }
    const int one = 1;
    // Lets the server take the port again right after a restart, while old connections on it are
    // still in TIME_WAIT.
    setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listenFd, 16) != 0) {
        *error = "cannot listen on " + where + ": " + std::strerror(errno);
        ::close(listenFd);
        // isListening() and close() go by this value, so it must not keep the closed descriptor.
        listenFd = -1;
        return false;
    }
    // Asks the socket for its port, as with port 0 the system chose one at bind().
    sockaddr_storage bound{};
    socklen_t boundLen = sizeof bound;
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&bound), &boundLen);
    boundPort =
        ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                         : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    listenNotifier = new QSocketNotifier(listenFd, QSocketNotifier::Read, this);
    connect(listenNotifier, &QSocketNotifier::activated, this, &Server::accept);
    std::string ranges;
    for (const AddressRange& r : opts.allow)
        ranges += (ranges.empty() ? "" : ", ") + r.text();
    say("listening on " + opts.listen.host + ":" + std::to_string(boundPort) + ", serving " +
        (ranges.empty() ? std::string("no one") : ranges));
    return true;
}

void Server::close() {
    // drop() takes the peer out of the list, which is what ends this loop.
    while (!peers.empty())
        drop(*peers.back(), "the server stops");
    // The notifier goes before its descriptor is closed, so it never watches a number the system
    // may give out again.
    delete listenNotifier;
    listenNotifier = nullptr;
    if (listenFd >= 0) {
        ::close(listenFd);
        listenFd = -1;
        say("stopped listening");
    }
}

// Takes all clients that are queued, as one activation may stand for several. The address is
// checked before the number of clients, and a refused client gets no Peer and no session.
void Server::accept() {
    for (;;) {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&addr), &len,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // These four are no trouble worth a log line: nobody left in the queue, a signal, or a
            // client that gave up before it was accepted. The notifier calls again when there is
            // more.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                say(std::string("cannot accept a client: ") + std::strerror(errno));
            return;
        }
        const std::string name = peerText(addr);
        const bool allowed = std::any_of(opts.allow.begin(), opts.allow.end(),
                                         [&](const AddressRange& r) { return r.contains(addr); });
        if (!allowed) {
            say("refused " + name + ": not inside the allowed address ranges");
            ::close(fd);
            continue;
        }
        if (clientCount() >= opts.maxClients) {
            say("refused " + name + ": " + std::to_string(opts.maxClients) +
                " clients are connected already");
            ::close(fd);
            continue;
        }
        const int one = 1;
        // Answers are short, and with Nagle's algorithm they could be held back until the client
        // acknowledges earlier data.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto p = std::make_unique<Peer>(table);
        p->fd = fd;
        p->name = name;
        // Stays valid when the unique_ptr moves into peers and when that vector grows, as only the
        // pointer moves and not the Peer.
        Peer* raw = p.get();
        p->session.errorLogged = [this, name](const std::string& entry) {
            say("client " + name + ": " + entry);
        };
        p->reader = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(p->reader, &QSocketNotifier::activated, this, [this, raw] { readable(*raw); });
        p->writer = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        // A socket can nearly always be written to, so an enabled writer would fire without end.
        // flush() turns it on only while output is stuck.
        p->writer->setEnabled(false);
        connect(p->writer, &QSocketNotifier::activated, this, [this, raw] { writable(*raw); });
        peers.push_back(std::move(p));
        say("client " + name + " connected");
        emit clientsChanged(clientCount());
    }
}

// Adds one chunk to the input and runs a turn of it. A client that closes its side is dropped at
// once, along with any unfinished line and unsent answers.
void Server::readable(Peer& p) {
    char buffer[kReadChunk];
    const ssize_t got = ::recv(p.fd, buffer, sizeof buffer, 0);
    if (got == 0) {
        drop(p, "left");
        return;
    }
    if (got < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            drop(p, std::string("failed: ") + std::strerror(errno));
        return;
    }
    p.in.append(buffer, static_cast<size_t>(got));
    // Stops a line that never ends from filling the memory. A line whose LF has arrived is
    // measured in runLines().
    if (p.in.find('\n') == std::string::npos && p.in.size() > opts.maxLine) {
        // The client is told why before the connection ends.
        p.out += errorEntry(TooMuchData,
                            "a line is longer than " + std::to_string(opts.maxLine) + " bytes") +
                 "\n";
        // If this send fails, flush() has dropped the peer already and the next drop() does
        // nothing; the memory stays until the event loop runs again.
        flush(p);
        drop(p, "sent a line longer than " + std::to_string(opts.maxLine) + " bytes");
        return;
    }
    if (runLines(p)) {
        // Paused while complete lines are left, so input does not pile up faster than it is
        // served. serveTurn() turns reading on again.
        p.reader->setEnabled(false);
        if (std::find(waiting.begin(), waiting.end(), &p) == waiting.end())
            waiting.push_back(&p);
        turnTimer->start();
    }
}

// False has several meanings: no complete line, too much unsent output, a session that waits, or a
// peer that was dropped. Callers therefore ask mayRead() before they turn reading on again.
bool Server::runLines(Peer& p) {
    for (int n = 0; n < kLinesPerTurn; ++n) {
        if (p.out.size() > kMaxPendingOutput)
            return false; // served again once its answers are read
        if (p.session.blocked()) {
            if (!mayRead(p))
                p.reader->setEnabled(false); // read again once the wait is done
            return false;
        }
        const size_t lf = p.in.find('\n');
        if (lf == std::string::npos)
            return false;
        // The index of the LF is the line's length, with a CR counted in. With a maxLine of 65536,
        // a line of 65536 bytes runs and one of 65537 ends the connection.
        if (lf > opts.maxLine) {
            p.out += errorEntry(TooMuchData, "a line is longer than " +
                                                 std::to_string(opts.maxLine) + " bytes") +
                     "\n";
            flush(p);
            drop(p, "sent a line longer than " + std::to_string(opts.maxLine) + " bytes");
            return false;
        }
        // The line is taken out of the buffer before it runs. If it starts a wait, the session
        // keeps the rest of that message itself, and only later lines stay in the buffer.
        std::string line = p.in.substr(0, lf);
        p.in.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (beforeCommand)
            beforeCommand();
        p.out += p.session.execute(line);
        // A wait that is not polled needs no timer, as operationsEnded() wakes it.
        if (p.session.polled() && !pollTimer->isActive())
            pollTimer->start();
        if (!flush(p))
            return false;
    }
    // Reached after a full turn: true puts the client in the queue behind the others.
    return p.in.find('\n') != std::string::npos;
}

// The limit on input counts only while the session waits, since otherwise the lines are used up by
// runLines().
bool Server::mayRead(const Peer& p) const {
    return !p.closing && p.out.size() <= kMaxPendingOutput &&
           (!p.session.blocked() || p.in.size() <= opts.maxLine);
}

void Server::operationsEnded() {
    // A snapshot: a peer that fails on its answer leaves the list meanwhile (its memory stays
    // until the loop runs again).
    std::vector<Peer*> now;
    for (const std::unique_ptr<Peer>& peer : peers)
        now.push_back(peer.get());
    for (Peer* p : now)
        if (!p->closing)
            resume(*p);
}

bool Server::polling() const {
    return std::any_of(peers.begin(), peers.end(),
                       [](const auto& p) { return !p->closing && p->session.polled(); });
}

// Looks once at each polled wait. The list is copied first, because a failed send in resume()
// takes a peer out of peers.
void Server::pollWaits() {
    std::vector<Peer*> now;
    for (const std::unique_ptr<Peer>& peer : peers)
        if (!peer->closing && peer->session.polled())
            now.push_back(peer.get());
    for (Peer* p : now)
        if (!p->closing)
            resume(*p);
    // Asked afresh, as the rest of a resumed message may have begun another polled wait.
    if (!polling())
        pollTimer->stop();
}

void Server::resume(Peer& p) {
    // Noted beforehand, because the call below may end the wait. That call is made for clients
    // that do not wait as well, since a pending *OPC must still set its status bit.
    const bool wasBlocked = p.session.blocked();
    p.out += p.session.resume();
    if (!wasBlocked)
        return;
    if (!flush(p) || p.session.blocked())
        return;
    // Lines held behind the wait are queued for serveTurn() and not run here, so one client cannot
    // take more than its turn.
    if (p.in.find('\n') != std::string::npos) {
        if (std::find(waiting.begin(), waiting.end(), &p) == waiting.end())
            waiting.push_back(&p);
        turnTimer->start();
    } else if (p.out.size() <= kMaxPendingOutput) {
        p.reader->setEnabled(true);
    }
}

// Gives each queued peer one turn of lines. Those with more go to the new queue, and the timer
// starts again for them.
void Server::serveTurn() {
    std::vector<Peer*> now;
    // Swapped out, so that peers queued during this turn wait for the next one.
    now.swap(waiting);
    for (Peer* p : now) {
        // drop() clears a peer from waiting but not from this copy, so the pointer is looked up in
        // peers before it is used.
        if (std::none_of(peers.begin(), peers.end(), [p](const auto& q) { return q.get() == p; }))
            continue;
        if (runLines(*p))
            waiting.push_back(p);
        else if (mayRead(*p))
            p->reader->setEnabled(true);
    }
    if (!waiting.empty())
        turnTimer->start();
}

// Sends as much as the socket takes. False means the peer was dropped; true may still leave output
// behind, which writable() sends later.
bool Server::flush(Peer& p) {
    while (!p.out.empty()) {
        const ssize_t sent = ::send(p.fd, p.out.data(), p.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                p.writer->setEnabled(true);
                // Stops taking commands from a client that does not read its answers; writable()
                // resumes once everything is sent.
                if (p.out.size() > kMaxPendingOutput)
                    p.reader->setEnabled(false);
                return true;
            }
            drop(p, std::string("failed: ") + std::strerror(errno));
            return false;
        }
        p.out.erase(0, static_cast<size_t>(sent));
    }
    p.writer->setEnabled(false);
    return true;
}

void Server::writable(Peer& p) {
    if (!flush(p))
        return;
    // Only a paused client that is not queued needs a push here. Its buffer may hold complete
    // lines for which no new data will arrive, so they are run before reading is turned on.
    if (p.out.empty() && !p.reader->isEnabled() &&
        std::find(waiting.begin(), waiting.end(), &p) == waiting.end()) {
        if (runLines(p)) {
            waiting.push_back(&p);
            turnTimer->start();
        } else if (mayRead(p)) {
            p.reader->setEnabled(true);
        }
    }
}

// The one way a client ends. A second call for the same peer does nothing, so callers need not
// know whether flush() has dropped it.
void Server::drop(Peer& p, const std::string& why) {
    if (p.closing)
        return;
    p.closing = true;
    // Called while the session is still whole and the peer is still in peers.
    if (clientLeaving)
        clientLeaving(p.session);
    say("client " + p.name + " " + why);
    waiting.erase(std::remove(waiting.begin(), waiting.end(), &p), waiting.end());
    // Both are turned off before the descriptor is closed, as its number may soon belong to a new
    // client. They are deleted later because one of them may be emitting right now.
    p.reader->setEnabled(false);
    p.writer->setEnabled(false);
    p.reader->deleteLater();
    p.writer->deleteLater();
    ::close(p.fd);
    // The peer may be the one whose notifier is running; its memory goes once that returns.
    auto it =
        std::find_if(peers.begin(), peers.end(), [&p](const auto& q) { return q.get() == &p; });
    if (it != peers.end()) {
        // Moving the pointer keeps the Peer at its address, so p stays usable for the callers up
        // the stack until the timer clears the list.
        gone.push_back(std::move(*it));
        peers.erase(it);
        QTimer::singleShot(0, this, [this] { gone.clear(); });
    }
    emit clientsChanged(clientCount());
}

} // namespace scpi
