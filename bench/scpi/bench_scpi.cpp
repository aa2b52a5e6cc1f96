// SPDX-License-Identifier: GPL-3.0-or-later
// The SCPI server from outside, by a C client over TCP loopback, beside a one-thread poll()
// echo server that the same client talks to in the same run:
//  - the round trip of *OPC? and of FREQ?, timed one by one in alternating blocks, pinned (the
//    serving threads on one CPU, the client on another) and unpinned; goal: at most 1.5 times
//    the echo pinned;
//  - FREQ 915.025 MHz;*OPC? with the capture port (planning and two transfers), for scale;
//  - resident memory over 200,000 commands; goal: flat;
//  - a client that floods pipelined commands: another client's *OPC? p99 against the same
//    client idle; goal: at most 3 times.
//   bench_scpi [round trips per arm]

#include "../common/bench_session.h"

#include "panel/panel.h"
#include "panel/panel_scpi.h"
#include "scpi/scpi_server.h"
#include "settings/profile.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBlock = 500; // round trips per block; the arms take turns block by block
constexpr int kMemoryCommands = 200000;

double micro(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Resident memory of the whole process, the bench's own client included, as the number after the
// VmRSS: label. It gives -1 if the file cannot be opened or has no such line.
long rssKiB() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kib = std::atol(line + 6);
    std::fclose(f);
    return kib;
}

// A blocking client of a line protocol.
class Client {
public:
    explicit Client(uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Without TCP_NODELAY a short request could wait in the kernel for the acknowledgement of
        // earlier data, and the timings would show that wait.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            // The -1 is what ok() reports, and it keeps the destructor from closing the descriptor
            // a second time.
            fd = -1;
        }
    }
    ~Client() {
        if (fd >= 0)
            ::close(fd);
    }
    bool ok() const { return fd >= 0; }
    bool send(const std::string& s) {
        size_t done = 0;
        while (done < s.size()) {
            // A stream socket may take only part of the bytes, so the loop goes on from done.
            // MSG_NOSIGNAL turns a closed connection into an error return; the default SIGPIPE
            // would end the process.
            const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }
    // The next line without its LF; empty at the end.
    std::string line() {
        for (;;) {
            // The buffer is searched before the socket is read, because one recv() may bring
            // several answers. After "1\n1\n" arrives, the first call takes one line and the next
            // call returns the other without touching the socket.
            const size_t lf = in.find('\n');
            if (lf != std::string::npos) {
                std::string l = in.substr(0, lf);
                in.erase(0, lf + 1);
                return l;
            }
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return {};
            in.append(buf, size_t(n));
        }
    }
    // Requests and answers must pair up: a line that gets no answer would block here, and a second
    // answer would be taken for that of the next request. That is why the setting commands timed
    // below end in *OPC?.
    std::string ask(const std::string& l) {
        send(l);
        return line();
    }
    // No more lines from us: the server closes once it has read them.
    void finish() { ::shutdown(fd, SHUT_WR); }

private:
    int fd = -1;
    std::string in;
};

// The baseline: a one-thread poll() server that answers each line with "1".
class EchoServer {
public:
    // The zeroed sin_port lets the kernel choose a free port, which getsockname() then reads back.
    // The thread starts last, since run() uses both listenFd and stopPipe.
    EchoServer() {
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listenFd, 4);
        socklen_t len = sizeof a;
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        ::pipe2(stopPipe, O_CLOEXEC);
        thread = std::thread([this] { run(); });
    }
    ~EchoServer() {
        // run() waits in poll() without a timeout, so a byte in the pipe is what wakes it. The
        // descriptors are closed only after the join, when the thread can no longer use them.
        [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], "x", 1);
        thread.join();
        ::close(listenFd);
        ::close(stopPipe[0]);
        ::close(stopPipe[1]);
    }
    uint16_t port = 0;
    std::thread thread;

private:
    void run() {
        // fds and pending run in parallel: entry i of one belongs to entry i of the other. Slots 0
        // and 1 are the listener and the stop pipe, whose pending strings stay unused; clients
        // start at 2.
        std::vector<pollfd> fds{{listenFd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        std::vector<std::string> pending(2);
        for (;;) {
            ::poll(fds.data(), fds.size(), -1);
            if (fds[1].revents)
                break;
            if (fds[0].revents & POLLIN) {
                const int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                const int one = 1;
                ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                // The new entry has revents 0, so the loop below passes over it until the next
                // poll() has reported on it.
                fds.push_back({c, POLLIN, 0});
                pending.emplace_back();
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                char buf[4096];
                const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    ::close(fds[i].fd);
                    fds.erase(fds.begin() + long(i));
                    pending.erase(pending.begin() + long(i));
                    // The next client has moved into slot i, so the index steps back to avoid
                    // skipping it. As i is at least 2, it cannot wrap below zero.
                    --i;
                    continue;
                }
                std::string& p = pending[i];
                p.append(buf, size_t(n));
                std::string out;
                size_t lf;
                // Only complete lines are answered, and all their answers go out in one send. With
                // "a\nb\nc" in p, out becomes "1\n1\n" and "c" waits for the rest of its line.
                while ((lf = p.find('\n')) != std::string::npos) {
                    p.erase(0, lf + 1);
                    out += "1\n";
                }
                ::send(fds[i].fd, out.data(), out.size(), MSG_NOSIGNAL);
            }
        }
        for (size_t i = 2; i < fds.size(); ++i)
            ::close(fds[i].fd);
    }
    int listenFd = -1;
    int stopPipe[2] = {-1, -1};
};

struct Stats {
    double median = 0, p99 = 0;
};
// Takes its own copy to sort, so the caller's samples keep their order. With 10,000 samples the
// median is v[5000] and p99 is v[9900], which leaves 99 samples above it. No samples give zeros.
Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    Stats s;
    if (!v.empty()) {
        s.median = v[v.size() / 2];
        s.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    }
    return s;
}

// Round trips of line against ours and the echo, in turns of kBlock.
struct Pair {
    Stats ours, echo;
};
Pair compare(Client& ours, Client& echo, const std::string& line, int n) {
    std::vector<double> a, b;
    // Runs whole blocks, so n is rounded up: 1200 makes three blocks, 1500 round trips on each
    // side. Taking turns lets a slow spell of the machine fall on both sides.
    for (int done = 0; done < n; done += kBlock) {
        for (int i = 0; i < kBlock; ++i) {
            const auto t = Clock::now();
            ours.ask(line);
            a.push_back(micro(Clock::now() - t));
        }
        for (int i = 0; i < kBlock; ++i) {
            const auto t = Clock::now();
            echo.ask(line);
            b.push_back(micro(Clock::now() - t));
        }
    }
    return {stats(a), stats(b)};
}

// The ratio compares medians only. A goal of 0 means there is none, and no verdict is printed.
void printPair(const char* what, const Pair& p, double goal) {
    const double ratio = p.ours.median / p.echo.median;
    std::printf("%-44s ours %7.1f us  echo %7.1f us  ratio %.2f", what, p.ours.median,
                p.echo.median, ratio);
    if (goal > 0)
        std::printf("  (goal <= %.1f: %s)", goal, ratio <= goal ? "met" : "MISSED");
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to one block, 500 round trips.
    const int roundTrips = argc > 1 ? std::max(kBlock, std::atoi(argv[1])) : 10000;
    QTemporaryDir dir;
    const QString settingsPath = prepareBenchDir(dir);
    qputenv("QUORAX_PORT_CAPTURE", QFile::encodeName(dir.filePath(QStringLiteral("port.txt"))));
    QCoreApplication app(argc, argv);

    Panel panel;
    Profile settings = Profile::parse("[Interface]\nPort=0x378\nD0=Data\nD1=Clock\nD2=Enable\n"
                                      "[Plan]\nReference=10M\nSpacing=25k\n");
    panel.apply(settings);
    PanelScpi commands(panel, {QStringLiteral("bench"), dir.path(), settings});
    // server is built on the table of commands, and commands on panel. Locals are destroyed in
    // reverse order, so each is still there while something built on it goes away.
    scpi::Server server(commands.table());
    scpi::ServerOptions options;
    options.listen.port = 0;
    std::string error;
    if (!server.listen(options, &error)) {
        std::fprintf(stderr, "bench_scpi: %s\n", error.c_str());
        return 1;
    }
    const uint16_t port = server.port();
    EchoServer echo;
    const CpuPair cpus = pickCpuPair();
    if (cpus.serving >= 0) {
        // The main thread runs the event loop in app.exec() below. It shares a CPU with the echo
        // thread, so that both arms are served under the same conditions.
        pinThread(pthread_self(), cpus.serving, cpus);
        pinThread(echo.thread.native_handle(), cpus.serving, cpus);
    }

    // The client blocks in recv(), so it needs a thread of its own while the main thread runs the
    // event loop.
    std::thread client([&] {
        Client ours(port), other(echo.port);
        if (!ours.ok() || !other.ok()) {
            std::fprintf(stderr, "bench_scpi: cannot connect\n");
            // The call is queued to the main thread, so it takes effect inside the event loop even
            // if this point is reached before app.exec() has begun. A direct exit() that early
            // would be lost.
            QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(1); });
            return;
        }
        std::printf("SCPI round trips over TCP loopback, %d per arm, median\n", roundTrips);
        if (cpus.client >= 0) {
            pinThread(pthread_self(), cpus.client, cpus);
            std::printf("pinned: serving threads on CPU %d, the client on CPU %d\n", cpus.serving,
                        cpus.client);
            printPair("  *OPC?", compare(ours, other, "*OPC?\n", roundTrips), 1.5);
            printPair("  FREQ?", compare(ours, other, "FREQ?\n", roundTrips), 1.5);
            // A quarter of the round trips, again in whole blocks: 10,000 gives 2,500, or five
            // blocks, and 500 gives 125, which still runs one block of 500.
            printPair("  FREQ 915.025 MHz;*OPC? (capture port)",
                      compare(ours, other, "FREQ 915.025 MHz;*OPC?\n", roundTrips / 4), 0);
            pinThread(pthread_self(), -1, cpus);
        }
        std::printf("unpinned: placed by the scheduler\n");
        printPair("  *OPC?", compare(ours, other, "*OPC?\n", roundTrips), 0);
        printPair("  FREQ?", compare(ours, other, "FREQ?\n", roundTrips), 0);

        // Memory: the same commands over and over must not grow the server.
        const long before = rssKiB();
        for (int i = 0; i < kMemoryCommands; ++i)
            ours.ask(i % 2 ? "PLL:R 400;*OPC?\n" : "SYST:ERR?\n");
        const long after = rssKiB();
        std::printf("memory over %d commands: %+ld KiB (%ld to %ld KiB; goal: flat)\n",
                    kMemoryCommands, after - before, before, after);

        // Fairness: the quiet client's *OPC? idle, then with another client flooding.
        std::vector<double> idle;
        for (int i = 0; i < roundTrips; ++i) {
            const auto t = Clock::now();
            ours.ask("*OPC?\n");
            idle.push_back(micro(Clock::now() - t));
        }
        std::atomic<bool> stop{false};
        std::atomic<long> flooded{0};
        std::thread flooder([&] {
            Client f(port);
            // Reading has its own thread so that the sender never waits for answers, and unread
            // answers do not fill the socket buffers. The two can share f: send() uses only the
            // descriptor, and only the reader touches the line buffer.
            std::thread reader([&] {
                while (!f.line().empty())
                    ++flooded;
            });
            std::string burst;
            for (int i = 0; i < 64; ++i)
                burst += "FREQ?;PLL:R?\n";
            // stop is looked at between bursts, so the flood ends on a whole line. Each burst is
            // 64 lines of 13 bytes, 832 in all.
            while (!stop && f.send(burst)) {
            }
            // Must come before the join: the reader ends only when the connection does, and the
            // server waits for more commands until our side is shut.
            f.finish();
            reader.join(); // the server closes after the flood's last lines
        });
        // The first answer shows that the server is already working for the flooder, so no busy
        // sample is taken on a quiet server.
        while (flooded == 0) // the flood under way
            std::this_thread::yield();
        std::vector<double> busy;
        for (int i = 0; i < roundTrips; ++i) {
            const auto t = Clock::now();
            ours.ask("*OPC?\n");
            busy.push_back(micro(Clock::now() - t));
        }
        stop = true;
        // The flooder and its reader use stop and flooded by reference, so they must end before
        // this scope does. After the join the count is final.
        flooder.join();
        const Stats a = stats(idle), b = stats(busy);
        std::printf("a client flooding pipelined commands (%ld answers to it meanwhile):\n"
                    "  another client's *OPC? p99 %.1f us against %.1f us idle: x%.2f "
                    "(goal <= 3: %s); median %.1f against %.1f us\n",
                    flooded.load(), b.p99, a.p99, b.p99 / a.p99,
                    b.p99 / a.p99 <= 3 ? "met" : "MISSED", b.median, a.median);
        // Missed goals show only in the printed text; the exit status is still 0.
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(0); });
    });
    const int status = app.exec();
    // The client thread holds references to locals of main, so it must finish before they are
    // destroyed.
    client.join();
    return status;
}
