// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The SCPI server over TCP: a listener and its clients on the event loop, with non-blocking
// sockets. Each client has a session of its own (its error queue and status bytes); every
// program message runs through one command table. Knows no chip.

#include "scpi/scpi_session.h"

#include <QObject>

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace scpi {

// An address range of IPv4 or IPv6: "192.168.1.0/24", "::1", "127.0.0.1" (a single host).
struct AddressRange {
    int family = AF_INET;
    uint8_t bytes[16] = {};
    int prefix = 32;
    bool contains(const sockaddr_storage& peer) const;
    std::string text() const;
};
std::optional<AddressRange> parseRange(std::string_view text, std::string* why);
// The ranges that are this host's own loopback: 127.0.0.0/8 and ::1.
std::vector<AddressRange> loopbackRanges();
// Ranges separated by commas ("192.168.1.0/24, 10.0.0.5"); nullopt with *why at the first
// that is none.
std::optional<std::vector<AddressRange>> parseRanges(std::string_view text, std::string* why);

// "127.0.0.1:5025", "[::1]:5025", "0.0.0.0:5025"; the port may be 0 (any free one, for tests).
struct ListenAddress {
    std::string host = "127.0.0.1";
    uint16_t port = 5025;
};
std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string* why);

struct ServerOptions {
    ListenAddress listen;
    // The peers served; the others are closed at accept and logged.
    std::vector<AddressRange> allow = loopbackRanges();
    int maxClients = 8;
    size_t maxLine = 64 * 1024; // bytes before the LF
};

class Server : public QObject {
    Q_OBJECT
public:
    explicit Server(const CommandTable& table, QObject* parent = nullptr);
    ~Server() override;

    bool listen(const ServerOptions& options, std::string* error);
    void close();
    bool isListening() const { return listenFd >= 0; }
    // The bound port (the one the system chose when the options asked for 0).
    uint16_t port() const { return boundPort; }
    int clientCount() const { return static_cast<int>(peers.size()); }
    // The table's busy operation has ended: clients waiting at *OPC?, *OPC or *WAI go on.
    void operationsEnded();
    // Whether a client waits at a polled wait (Call::waitUntil) that the server looks at on a
    // timer: the lock wait.
    bool polling() const;

    // Connections, refusals and errors, one line each without a terminator.
    std::function<void(const std::string&)> log;
    // Told before a client's session goes.
    std::function<void(Session&)> clientLeaving;
    // Told before each program message is carried out.
    std::function<void()> beforeCommand;

signals:
    void clientsChanged(int count);

private:
    struct Peer;
    void accept();
    void readable(Peer& p);
    void writable(Peer& p);
    void serveTurn();
    // The session of a waiting client looks again; its answer goes out and its next lines
    // are served once the wait is done.
    void resume(Peer& p);
    void pollWaits();
    // Reading goes on while a client waits, so that a client that leaves ends its wait, but
    // only up to a line's worth of lines held behind the wait.
    bool mayRead(const Peer& p) const;
    // Runs at most a turn's lines; true when complete lines are still waiting.
    bool runLines(Peer& p);
    bool flush(Peer& p);
    void drop(Peer& p, const std::string& why);
    void say(const std::string& text) const;

    const CommandTable& table;
    ServerOptions opts;
    int listenFd = -1;
    uint16_t boundPort = 0;
    QSocketNotifier* listenNotifier = nullptr;
    std::vector<std::unique_ptr<Peer>> peers;
    std::vector<std::unique_ptr<Peer>> gone; // dropped, freed once their notifiers are done
    std::vector<Peer*> waiting;              // peers with complete lines left, served in turn
    QTimer* turnTimer = nullptr;
    QTimer* pollTimer = nullptr; // runs while a client waits at a polled wait
};

} // namespace scpi
