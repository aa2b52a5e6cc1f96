// SPDX-License-Identifier: GPL-3.0-or-later
// The remote-control server under load, measured from outside by a client of the documented
// wire protocol on raw sockets, beside a one-thread poll() echo server (the floor any
// event-loop server stands on) in the same run:
//  - a poke's round trip (client -> the real server: a Tiw on the capture port, served by
//    this process's GUI thread under the offscreen platform -> transfer -> ACK) against the
//    echo's round trip of the same line, timed one by one in alternating blocks; pinned (the
//    serving threads on one CPU, the client on another) and unpinned; beside them, an echo
//    that spends as long on each line as Tiw::Poke takes without a socket, which shows what
//    the machine charges for a reply that comes a few microseconds late (a client that has
//    gone to sleep meanwhile is woken from idle);
//  - pokes per second sustained, against the echo's lines per second, the two taking turns
//    in chunks, with the times the client went to sleep per round trip;
//  - how often the scheduler had put the serving thread on the client's CPU, sampled after
//    each block and chunk;
//  - the conversation's throughput and p99 while 10 clients are being refused in a loop;
//  - the conversation's p99 while another peer floods the server with requests;
//  - the process's resident memory over 200,000 pokes.

#include "../common/bench_session.h"

#include "app/tia.h"
#include "app/tiw.h"
#include "controls/panel_fonts.h"
#include "dde/dde.h"
#include "device/device_constants.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kWarmup = 2000;
constexpr int kTimed = 20000; // round trips timed one by one, for each kind
constexpr int kBlock = 500;   // round trips of one kind before the other kind's turn
constexpr int kSustained = 50000;
constexpr int kSustainedChunk = 5000; // the sustained runs take turns in chunks this long
constexpr int kMemoryPokes = 200000;
constexpr int kRefusedClients = 10;
constexpr char kPokeLine[] = "POKE RCounter 5 12345\n";
constexpr int kFrameMs = 16; // the panel repaints what was poked once per display frame

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

long rssKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// --- threads and CPUs ---------------------------------------------------------------------

CpuPair cpus;

// --- a client of the documented protocol ----------------------------------------------------

class Peer {
public:
    explicit Peer(const QString& path) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(addr.sun_path, name.constData(),
                    std::min(size_t(name.size()), sizeof addr.sun_path - 1));
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Peer() {
        if (fd >= 0)
            ::close(fd);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    bool ok() const { return fd >= 0; }
    int socket() const { return fd; }

    bool send(const char* p, size_t n) {
        while (n > 0) {
            const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            p += w;
            n -= size_t(w);
        }
        return true;
    }
    // The next reply line, without its line end; empty at the end of the stream.
    std::string line() {
        for (;;) {
            const size_t nl = in.find('\n', start);
            if (nl != std::string::npos) {
                std::string l = in.substr(start, nl - start);
                start = nl + 1;
                if (start == in.size()) {
                    in.clear();
                    start = 0;
                }
                return l;
            }
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return {};
            in.append(buf, size_t(n));
        }
    }
    std::string ask(const char* request) {
        return send(request, std::strlen(request)) ? line() : std::string();
    }
    // R values of five digits, a new one each time, so every poke changes the panel's field.
    bool poke() {
        char line[64];
        std::snprintf(line, sizeof line, "POKE RCounter 5 %05d\n", 10000 + serial++ % 55536);
        return ask(line) == "ACK";
    }

private:
    int fd = -1;
    std::string in;
    size_t start = 0;
    int serial = 0;
};

// --- the floor: a one-thread poll() echo server ----------------------------------------------

// Answers every line with "ACK", for any number of clients, on one thread around poll().
// With work > 0 it first spends that long on its CPU for each line, as a server that does
// something before it replies must: the extra time its round trip takes beyond the work is
// what the machine charges for waking a client that went to sleep meanwhile.
class EchoServer {
public:
    explicit EchoServer(const QString& path, Clock::duration work = {}) : path(path), work(work) {
        const QByteArray name = QFile::encodeName(path);
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, name.constData(),
                    std::min(size_t(name.size()), sizeof addr.sun_path - 1));
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) ||
            ::listen(listener, 128) || ::pipe(stopPipe))
            return;
        thread = std::thread([this] { run(); });
    }
    ~EchoServer() {
        if (thread.joinable()) {
            [[maybe_unused]] const auto n = ::write(stopPipe[1], "x", 1);
            thread.join();
        }
        for (int fd : {listener, stopPipe[0], stopPipe[1]})
            if (fd >= 0)
                ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
    }
    bool ok() const { return thread.joinable(); }
    pthread_t handle() { return thread.native_handle(); }
    pid_t tid() const { return threadId.load(); }

private:
    void run() {
        threadId = ::gettid();
        std::map<int, std::string> out;
        std::vector<pollfd> fds{{stopPipe[0], POLLIN, 0}, {listener, POLLIN, 0}};
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                break;
            if (fds[0].revents)
                break;
            if (fds[1].revents & POLLIN) {
                const int c = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (c >= 0)
                    fds.push_back({c, POLLIN, 0});
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                char buf[16384];
                const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    ::close(fds[i].fd);
                    fds.erase(fds.begin() + long(i--));
                    continue;
                }
                std::string reply;
                for (ssize_t k = 0; k < n; ++k) {
                    if (buf[k] != '\n')
                        continue;
                    if (work > Clock::duration::zero()) {
                        for (const auto t0 = Clock::now(); Clock::now() - t0 < work;) {
                        }
                    }
                    reply += "ACK\n";
                }
                // The clients read their replies, so a blocking-style loop suffices here.
                size_t done = 0;
                while (done < reply.size()) {
                    const ssize_t w =
                        ::send(fds[i].fd, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
                    if (w > 0)
                        done += size_t(w);
                    else if (w < 0 && (errno == EAGAIN || errno == EINTR))
                        ::poll(nullptr, 0, 0);
                    else
                        break;
                }
            }
        }
        for (size_t i = 2; i < fds.size(); ++i)
            ::close(fds[i].fd);
    }

    QString path;
    Clock::duration work;
    int listener = -1;
    int stopPipe[2] = {-1, -1};
    std::thread thread;
    std::atomic<pid_t> threadId{0};
};

// One of the kernel's files about thread tid of this process, or null.
FILE* openTaskFile(pid_t tid, const char* name) {
    return std::fopen(("/proc/self/task/" + std::to_string(tid) + "/" + name).c_str(), "r");
}

// Nanoseconds thread tid has run on a CPU, from the scheduler's statistics; -1 where the
// kernel keeps none.
long long cpuTime(pid_t tid) {
    FILE* f = openTaskFile(tid, "schedstat");
    if (!f)
        return -1;
    long long run = -1;
    if (std::fscanf(f, "%lld", &run) != 1)
        run = -1;
    std::fclose(f);
    return run;
}

// How many times thread tid has given up its CPU to wait; -1 where the kernel does not say.
long voluntarySwitches(pid_t tid) {
    FILE* f = openTaskFile(tid, "status");
    if (!f)
        return -1;
    long n = -1;
    char line[256];
    while (n < 0 && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) != 1)
            n = -1;
    std::fclose(f);
    return n;
}

// The CPU thread tid last ran on (field 39 of its stat line); -1 where it cannot be read.
int lastCpu(pid_t tid) {
    FILE* f = openTaskFile(tid, "stat");
    if (!f)
        return -1;
    int cpu = -1;
    char line[1024];
    // The name in parentheses may hold blanks; the fields after it, from the third, do not.
    const char* rest = std::fgets(line, sizeof line, f) ? std::strrchr(line, ')') : nullptr;
    for (int field = 3; rest && *rest; ++field) {
        rest = std::strchr(rest + 1, ' ');
        if (rest && field == 39) {
            cpu = std::atoi(rest + 1);
            break;
        }
    }
    std::fclose(f);
    return cpu;
}

// How often a serving thread had last run on the client's CPU when a block of round trips
// or a sustained chunk ended: where the scheduler keeps the two on one CPU, a round trip is
// the sum of both threads' work there.
struct SharedCpu {
    int samples = 0, shared = 0;
    void note(pid_t server) {
        const int there = lastCpu(server);
        if (there < 0)
            return;
        ++samples;
        if (there == ::sched_getcpu())
            ++shared;
    }
};

// --- figures --------------------------------------------------------------------------------

struct Stats {
    double median = 0, mean = 0, p99 = 0;
};

Stats summarise(std::vector<double> us) {
    Stats s;
    if (us.empty())
        return s;
    std::sort(us.begin(), us.end());
    s.median = us[us.size() / 2];
    s.p99 = us[us.size() * 99 / 100];
    s.mean = std::accumulate(us.begin(), us.end(), 0.0) / double(us.size());
    return s;
}

struct Comparison {
    Stats poke, echo;
    Stats workedEcho; // the echo that works as long as Tiw::Poke does before each reply
    double pokesPerSecond = 0, echoPerSecond = 0;
    // The serving thread's time on a CPU per request during the sustained runs, in us.
    double pokeCpuUs = -1, echoCpuUs = -1;
    // Sampled after every block of timed round trips and after every sustained chunk.
    SharedCpu pokeBlocks, echoBlocks, pokeChunks, echoChunks;
    // The client's waits per round trip in the sustained runs: a reply that wakes it once
    // makes one; a server that takes the request out before replying wakes it for the send
    // space that frees as well.
    double pokeWaits = -1, echoWaits = -1;
};

long failures = 0;  // pokes not acknowledged, echoes not answered
long pokesSent = 0; // every poke that should have reached the capture port

// A sustained run: round trips back to back, one in flight, in chunks; the serving thread's
// time on a CPU is summed over the chunks.
struct Sustained {
    int roundTrips = 0;
    double seconds = 0;
    long long cpuNs = 0;
    bool cpuKnown = true;
    long clientWaits = 0; // the times the client went to sleep: at least one per reply
    bool waitsKnown = true;

    double perSecond() const { return roundTrips / seconds; }
    // us on a CPU per round trip; -1 where the kernel keeps no such statistics
    double cpuUs() const { return cpuKnown ? double(cpuNs) / 1000.0 / roundTrips : -1; }
    double waitsPerRoundTrip() const { return waitsKnown ? double(clientWaits) / roundTrips : -1; }

    void run(const std::function<bool()>& roundTrip, int n, pid_t server) {
        const pid_t client = ::gettid();
        const long w0 = voluntarySwitches(client);
        const long long c0 = cpuTime(server);
        const auto t0 = Clock::now();
        for (int i = 0; i < n; ++i)
            if (!roundTrip())
                ++failures;
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        const long long c1 = cpuTime(server);
        const long w1 = voluntarySwitches(client);
        if (c0 < 0 || c1 < 0)
            cpuKnown = false;
        else
            cpuNs += c1 - c0;
        if (w0 < 0 || w1 < 0)
            waitsKnown = false;
        else
            clientWaits += w1 - w0;
        roundTrips += n;
    }
};

// The pause before each block and chunk of round trips: two display frames, so the panel's
// repaint of what was poked falls in it.
void restBetweenBlocks() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kFrameMs));
}

// Pokes and echoes take turns in blocks, from the same thread, so a change in the machine's
// load or clock during the run falls on all alike. Every block starts after the same pause,
// so none of them always meets the machine rested or always follows a certain other kind;
// the pause after a poke block also keeps the panel's repaint at the end of the display frame,
// which is the pokes' work, off the echo servers, which share the serving CPU.
Comparison compare(Peer& dde, Peer& echo, Peer& workedEcho, pid_t echoTid, int sustainedPokes) {
    Comparison c;
    auto poke = [&] {
        ++pokesSent;
        return dde.poke();
    };
    auto bounce = [&] { return echo.poke(); };
    auto workedBounce = [&] { return workedEcho.poke(); };
    for (int i = 0; i < kWarmup; ++i) {
        if (!poke() || !bounce() || !workedBounce())
            ++failures;
    }
    std::vector<double> pokeUs, echoUs, workedUs;
    struct Kind {
        std::function<bool()> roundTrip;
        std::vector<double>* us;
        SharedCpu* place; // none for the worked echo
        pid_t server;
    };
    const Kind kinds[] = {{bounce, &echoUs, &c.echoBlocks, echoTid},
                          {workedBounce, &workedUs, nullptr, 0},
                          {poke, &pokeUs, &c.pokeBlocks, ::getpid()}};
    for (const Kind& k : kinds)
        k.us->reserve(kTimed);
    for (int i = 0; i < kTimed; i += kBlock) {
        for (const Kind& k : kinds) {
            for (int j = 0; j < kBlock; ++j) {
                const auto t0 = Clock::now();
                if (!k.roundTrip())
                    ++failures;
                k.us->push_back(microseconds(Clock::now() - t0));
            }
            if (k.place)
                k.place->note(k.server);
            restBetweenBlocks();
        }
    }
    c.poke = summarise(pokeUs);
    c.echo = summarise(echoUs);
    c.workedEcho = summarise(workedUs);
    // The sustained runs take turns too, in chunks, each after the same pause: one run after
    // the other put each on a machine of its own moment.
    Sustained echoRun, pokeRun;
    for (int done = 0; done < sustainedPokes; done += kSustainedChunk) {
        const int n = std::min(kSustainedChunk, sustainedPokes - done);
        restBetweenBlocks();
        echoRun.run(bounce, n, echoTid);
        c.echoChunks.note(echoTid);
        restBetweenBlocks();
        pokeRun.run(poke, n, ::getpid());
        c.pokeChunks.note(::getpid());
    }
    c.echoPerSecond = echoRun.perSecond();
    c.pokesPerSecond = pokeRun.perSecond();
    c.echoCpuUs = echoRun.cpuUs();
    c.pokeCpuUs = pokeRun.cpuUs();
    c.echoWaits = echoRun.waitsPerRoundTrip();
    c.pokeWaits = pokeRun.waitsPerRoundTrip();
    return c;
}

// The conversation's pokes, timed one by one, and their rate.
struct Load {
    Stats poke;
    double pokesPerSecond = 0;
};

Load timedPokes(Peer& dde) {
    std::vector<double> us;
    us.reserve(kTimed);
    const auto start = Clock::now();
    for (int i = 0; i < kTimed; ++i) {
        const auto t0 = Clock::now();
        ++pokesSent;
        if (!dde.poke())
            ++failures;
        us.push_back(microseconds(Clock::now() - t0));
    }
    Load l;
    l.pokesPerSecond = kTimed / std::chrono::duration<double>(Clock::now() - start).count();
    l.poke = summarise(us);
    return l;
}

// Pokes to an item the program does not know: acknowledged without touching the panel or the
// port, so what is left is the layer and the event loop.
Stats unknownItemPokes(Peer& dde) {
    std::vector<double> us;
    us.reserve(kTimed);
    for (int i = 0; i < kTimed; ++i) {
        const auto t0 = Clock::now();
        if (dde.ask("POKE Nothing 5 12345\n") != "ACK")
            ++failures;
        us.push_back(microseconds(Clock::now() - t0));
    }
    return summarise(us);
}

// Clients that connect, ask for the conversation, are refused and go, again and again.
class Refusers {
public:
    Refusers(const QString& path, int n) {
        for (int i = 0; i < n; ++i)
            threads.emplace_back([this, path] {
                while (!stop.load(std::memory_order_relaxed)) {
                    Peer p(path);
                    if (p.ok() && p.ask("CONNECT QUORAX2 QUORAX2\n") == "REFUSED")
                        refused.fetch_add(1, std::memory_order_relaxed);
                }
            });
    }
    ~Refusers() {
        stop = true;
        for (auto& t : threads)
            t.join();
    }
    std::atomic<long> refused{0};

private:
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

// A peer that sends requests back to back without waiting for its replies (it has no
// conversation, so each is answered with an ERROR), reading the replies on a thread of their
// own so that the server never drops it for not reading.
class Flooder {
public:
    explicit Flooder(const QString& path) : peer(path) {
        if (!peer.ok())
            return;
        reader = std::thread([this] {
            char buf[65536];
            for (;;) {
                const ssize_t n = ::recv(peer.socket(), buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                replies.fetch_add(std::count(buf, buf + n, '\n'), std::memory_order_relaxed);
            }
        });
        writer = std::thread([this] {
            std::string burst;
            for (int i = 0; i < 256; ++i)
                burst += kPokeLine;
            while (!stop.load(std::memory_order_relaxed))
                if (!peer.send(burst.data(), burst.size()))
                    break;
        });
    }
    ~Flooder() {
        stop = true;
        if (writer.joinable())
            writer.join();
        ::shutdown(peer.socket(), SHUT_RDWR);
        if (reader.joinable())
            reader.join();
    }
    std::atomic<long> replies{0};

private:
    Peer peer;
    std::atomic<bool> stop{false};
    std::thread reader, writer;
};

struct Results {
    QString error;
    Comparison pinned, unpinned;
    Stats unknownItem; // pinned
    Load quiet, refusing, flooded;
    long refusals = 0, floodReplies = 0;
    long rssBefore = -1, rssAfter = -1;
};

// Runs on the client thread while the GUI thread serves.
Results clientRun(const QString& ddePath, const QString& echoPath, Clock::duration pokeWork,
                  pthread_t gui) {
    Results r;
    const QString workedPath = echoPath + QStringLiteral(".worked");
    EchoServer echoServer(echoPath), workedServer(workedPath, pokeWork);
    if (!echoServer.ok() || !workedServer.ok()) {
        r.error = QStringLiteral("the echo server did not start");
        return r;
    }
    Peer dde(ddePath), echo(echoPath), worked(workedPath);
    if (!dde.ok() || !echo.ok() || !worked.ok() || dde.ask("CONNECT QUORAX2 QUORAX2\n") != "OK") {
        r.error = QStringLiteral("no conversation with the server at %1").arg(ddePath);
        return r;
    }
    const pthread_t self = ::pthread_self();
    auto place = [&](int serving, int client) {
        pinThread(gui, serving, cpus);
        pinThread(echoServer.handle(), serving, cpus);
        pinThread(workedServer.handle(), serving, cpus);
        pinThread(self, client, cpus);
    };

    place(cpus.serving, cpus.client);
    r.pinned = compare(dde, echo, worked, echoServer.tid(), kSustained);
    r.unknownItem = unknownItemPokes(dde);

    place(-1, -1);
    r.unpinned = compare(dde, echo, worked, echoServer.tid(), kSustained);

    r.quiet = timedPokes(dde);
    {
        Refusers refusers(ddePath, kRefusedClients);
        r.refusing = timedPokes(dde);
        r.refusals = refusers.refused.load();
    }
    {
        Flooder flood(ddePath);
        r.flooded = timedPokes(dde);
        r.floodReplies = flood.replies.load();
    }

    r.rssBefore = rssKiB();
    for (int i = 0; i < kMemoryPokes; ++i) {
        ++pokesSent;
        if (!dde.poke())
            ++failures;
    }
    r.rssAfter = rssKiB();
    dde.ask("DISCONNECT\n");
    return r;
}

// The server's own work per poke, without any socket: Tiw::Poke called on the GUI thread.
Stats directPokes(Tiw& panel, DdeInstance& dde, int n = kTimed) {
    const Hsz item = dde.CreateStringHandle(QStringLiteral("RCounter"));
    std::vector<double> us;
    us.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const QByteArray data = QByteArray::number(10000 + i % 55536);
        const auto t0 = Clock::now();
        ++pokesSent;
        if (panel.Poke(item, &data).kind != DdeReply::Ack)
            ++failures;
        us.push_back(microseconds(Clock::now() - t0));
    }
    dde.FreeStringHandle(item);
    return summarise(us);
}

long countLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    long lines = 0;
    while (!f.atEnd())
        lines += f.read(1 << 20).count('\n');
    return lines;
}

// The round trip's goal: at most 1.5 times the echo's with client and server on CPUs of their
// own, at most 2 times where the scheduler places them.
void printComparison(const char* title, const Comparison& c, double target) {
    std::printf("%s\n", title);
    std::printf("  poke round trip   median %7.2f us  mean %7.2f us  p99 %7.2f us\n", c.poke.median,
                c.poke.mean, c.poke.p99);
    std::printf("  echo round trip   median %7.2f us  mean %7.2f us  p99 %7.2f us\n", c.echo.median,
                c.echo.mean, c.echo.p99);
    std::printf("  ratio poke/echo   median %7.2f     mean %7.2f     (target <= %.1f)\n",
                c.poke.median / c.echo.median, c.poke.mean / c.echo.mean, target);
    std::printf("  echo + poke's work median %6.2f us  mean %7.2f us  (ratio to echo %.2f; poke to "
                "it %.2f)\n",
                c.workedEcho.median, c.workedEcho.mean, c.workedEcho.median / c.echo.median,
                c.poke.median / c.workedEcho.median);
    std::printf("  sustained         %8.0f pokes/s, echo %8.0f lines/s, ratio %.2f "
                "(target >= 0.7)\n",
                c.pokesPerSecond, c.echoPerSecond, c.pokesPerSecond / c.echoPerSecond);
    if (c.pokeCpuUs >= 0 && c.echoCpuUs >= 0)
        std::printf("  serving thread    %7.2f us on a CPU per poke, echo %7.2f us per line\n",
                    c.pokeCpuUs, c.echoCpuUs);
    if (c.pokeWaits >= 0 && c.echoWaits >= 0)
        std::printf("  client waits      %7.2f per poke, %.2f per echo line\n", c.pokeWaits,
                    c.echoWaits);
    if (c.pokeBlocks.samples > 0 && c.echoBlocks.samples > 0)
        std::printf("  same CPU          the serving thread on the client's after %d of %d poke "
                    "blocks and %d of %d chunks, the echo after %d of %d and %d of %d\n",
                    c.pokeBlocks.shared, c.pokeBlocks.samples, c.pokeChunks.shared,
                    c.pokeChunks.samples, c.echoBlocks.shared, c.echoBlocks.samples,
                    c.echoChunks.shared, c.echoChunks.samples);
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    const QString settings = prepareBenchDir(dir);
    if (settings.isEmpty())
        return 1;
    const QString capture = dir.filePath(QStringLiteral("capture.txt"));
    qputenv(kCaptureEnvVar, QFile::encodeName(capture));

    cpus = pickCpuPair();
    QApplication app(argc, argv);
    createPanelFonts();
    int status = 0;
    {
        DdeInstance dde;
        dde.Initialize(&Tia::CallBack);
        auto panel = std::make_unique<Tiw>(settings);
        panel->show();
        panel->SetupWindow(&dde);
        const QString ddePath = dde.socketPath(panel->serviceName());
        const QString echoPath = dir.filePath(QStringLiteral("echo.sock"));
        // For a profiler: the server's own work only, many times over.
        if (argc > 1 && std::strcmp(argv[1], "--direct-only") == 0) {
            const Stats direct = directPokes(*panel, dde, kMemoryPokes);
            std::printf("poke without socket median %7.2f us  mean %7.2f us  p99 %7.2f us\n",
                        direct.median, direct.mean, direct.p99);
            return 0;
        }

        // Measured first: the worked echo spends this long on each line.
        const Stats direct = directPokes(*panel, dde);
        const auto pokeWork = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::micro>(direct.median));
        Results r;
        const pthread_t gui = ::pthread_self();
        std::unique_ptr<QThread> client(QThread::create([&] {
            r = clientRun(ddePath, echoPath, pokeWork, gui);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }));
        client->start();
        app.exec();
        client->wait();
        const long transfers = countLines(capture);
        panel.reset();
        dde.Uninitialize();
        if (!r.error.isEmpty()) {
            std::fprintf(stderr, "bench_dde: %s\n", qPrintable(r.error));
            return 1;
        }

        std::printf("server: a Tiw on the capture port, on this process's GUI thread "
                    "(offscreen); echo: one thread around poll(); client: raw sockets, one "
                    "request in flight\n");
        if (cpus.serving >= 0)
            printComparison(qPrintable(QStringLiteral("pinned: serving threads on CPU %1, "
                                                      "client on CPU %2")
                                           .arg(cpus.serving)
                                           .arg(cpus.client)),
                            r.pinned, 1.5);
        else
            std::printf("pinned: fewer than two CPUs allowed, left to the scheduler\n");
        std::printf("  unknown item      median %7.2f us  mean %7.2f us  p99 %7.2f us  "
                    "(ratio to echo %.2f: the layer and the event loop alone)\n",
                    r.unknownItem.median, r.unknownItem.mean, r.unknownItem.p99,
                    r.unknownItem.median / r.pinned.echo.median);
        printComparison("unpinned: placed by the scheduler", r.unpinned, 2.0);
        auto printLoad = [](const char* what, const Load& l, const Load& quiet) {
            std::printf("  %-16s median %7.2f us  p99 %7.2f us  %8.0f pokes/s  "
                        "throughput x%.2f (target >= 0.7)  p99 x%.2f (target <= 3)\n",
                        what, l.poke.median, l.poke.p99, l.pokesPerSecond,
                        l.pokesPerSecond / quiet.pokesPerSecond, l.poke.p99 / quiet.poke.p99);
        };
        std::printf("the conversation under load (unpinned, %d pokes each)\n", kTimed);
        std::printf("  %-16s median %7.2f us  p99 %7.2f us  %8.0f pokes/s\n", "alone",
                    r.quiet.poke.median, r.quiet.poke.p99, r.quiet.pokesPerSecond);
        printLoad("10 refused", r.refusing, r.quiet);
        printLoad("a peer flooding", r.flooded, r.quiet);
        std::printf("  (%ld connects refused meanwhile; %ld flood requests answered)\n", r.refusals,
                    r.floodReplies);
        std::printf("poke without socket median %7.2f us  mean %7.2f us  p99 %7.2f us  "
                    "(Tiw::Poke called on the GUI thread)\n",
                    direct.median, direct.mean, direct.p99);
        std::printf("resident memory     %ld KiB before, %ld KiB after %d pokes (%+ld KiB)\n",
                    r.rssBefore, r.rssAfter, kMemoryPokes, r.rssAfter - r.rssBefore);
        std::printf("checks              %ld round trips not answered as expected; %ld of %ld "
                    "pokes captured\n",
                    failures, transfers, pokesSent);
        if (failures != 0 || transfers != pokesSent)
            status = 1;
    }
    releasePanelFonts();
    return status;
}
