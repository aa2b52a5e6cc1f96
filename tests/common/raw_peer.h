// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A peer on a DDE socket that speaks raw bytes, good or bad, for the tests of the layer and of
// the real program alike. While it waits for the socket it runs this thread's event loop, so a
// server in the test's own process serves meanwhile; one in another process is waited for the
// same way.

#include "dde/dde_wire.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class RawPeer {
public:
    static constexpr int kWaitMs = 10000;

    RawPeer() = default;
    explicit RawPeer(const QString& path) { open(path); }
    ~RawPeer() { close(); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // Connects (a blocking connect, so a full backlog waits), then works without blocking.
    bool open(const QString& path) {
        close();
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (name.isEmpty() || size_t(name.size()) >= sizeof(addr.sun_path))
            return false;
        std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
            close();
            return false;
        }
        return true;
    }
    bool isOpen() const { return fd >= 0; }
    int descriptor() const { return fd; }
    void close() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        in.clear();
        ended = false;
    }

    // All of bytes, waiting for room in the socket as needed; false when the peer is gone.
    bool send(const QByteArray& bytes) {
        qsizetype done = 0;
        while (fd >= 0 && done < bytes.size()) {
            const ssize_t n = sendNow(bytes.sliced(done));
            if (n > 0)
                done += n;
            else if (n < 0 && errno == EINTR)
                continue;
            else if (!(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ||
                     !wait(QSocketNotifier::Write, kWaitMs))
                return false;
        }
        return fd >= 0;
    }
    // One send without waiting: the bytes taken, or -1 with errno set.
    ssize_t sendNow(const QByteArray& bytes) {
        return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    // The next line with its LF; empty after timeoutMs or at the end of the stream.
    QByteArray line(int timeoutMs = kWaitMs) {
        return take(
            [this] {
                const qsizetype nl = in.indexOf('\n');
                return nl < 0 ? qsizetype(0) : nl + 1;
            },
            timeoutMs);
    }
    // The next line without its line end; "" after timeoutMs, "<closed>" at the end of the
    // stream.
    QString readLine(int timeoutMs = kWaitMs) {
        const QByteArray l = line(timeoutMs);
        if (l.isEmpty())
            return ended ? QStringLiteral("<closed>") : QString();
        return QString::fromUtf8(l.chopped(1));
    }
    QString ask(const QByteArray& request) {
        send(request);
        return readLine();
    }
    // The next reply as the wire protocol reads it; none after timeoutMs, at the end of the
    // stream or when the bytes are no reply.
    std::optional<dde::WireReply> reply(int timeoutMs = kWaitMs) {
        std::optional<dde::WireReply> r;
        take(
            [&]() -> qsizetype {
                const dde::ReplyParse p = dde::parseReply(in);
                if (p.status == dde::ParseStatus::Complete)
                    r = p.reply;
                if (p.status == dde::ParseStatus::NeedMore)
                    return 0;
                return p.consumed > 0 ? p.consumed : in.size(); // framing lost: all of it
            },
            timeoutMs);
        return r;
    }
    // True when bytes wait to be read right now; the server is not waited for.
    bool hasInput() {
        pollfd p{fd, POLLIN, 0};
        return !in.isEmpty() || (fd >= 0 && ::poll(&p, 1, 0) > 0);
    }
    // Reads and drops whatever comes until the server closes the connection.
    bool waitClosed(int timeoutMs = kWaitMs) {
        QDeadlineTimer deadline(timeoutMs);
        for (in.clear(); !ended; in.clear()) {
            if (!receive(int(deadline.remainingTime())) && !ended)
                return false;
        }
        return true;
    }

private:
    // Runs the event loop until the socket is ready for type, for up to timeoutMs.
    bool wait(QSocketNotifier::Type type, int timeoutMs) {
        pollfd p{fd, short(type == QSocketNotifier::Read ? POLLIN : POLLOUT), 0};
        if (::poll(&p, 1, 0) > 0)
            return true;
        QEventLoop loop;
        QSocketNotifier notifier(fd, type);
        QObject::connect(&notifier, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        return ::poll(&p, 1, 0) > 0;
    }
    // Appends what the socket holds, waiting up to timeoutMs for it; false at the timeout or
    // the end of the stream.
    bool receive(int timeoutMs) {
        if (fd < 0 || ended || !wait(QSocketNotifier::Read, timeoutMs))
            return false;
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            in.append(buffer, qsizetype(n));
            return true;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return true;
        ended = true;
        return false;
    }
    // Takes what complete() says is whole at the front of the input (0: not yet), reading
    // more until it is or timeoutMs has passed.
    template <typename Complete> QByteArray take(Complete complete, int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            if (const qsizetype n = in.isEmpty() ? 0 : complete(); n > 0) {
                const QByteArray front = in.first(n);
                in.remove(0, n);
                return front;
            }
            if (!receive(int(deadline.remainingTime())))
                return {};
        }
    }

    int fd = -1;
    QByteArray in;
    bool ended = false; // the server closed the connection
};
