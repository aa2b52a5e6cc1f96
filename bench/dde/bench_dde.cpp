// The remote-control server under load, in one run:
//  - the round trip of a poke: client -> the real server (a Tiw on the capture port, served by
//    this process's GUI thread under the offscreen platform) -> transfer -> reply, timed one by
//    one from a client thread;
//  - the round trip of a bare request/reply of the same size over a Unix-domain stream socket
//    between two threads of this process, the floor any local socket server stands on;
//  - their ratio, pokes per second sustained over 100,000 pokes, and the process's resident
//    memory before and after those pokes.

#include "app/tia.h"
#include "app/tiw.h"
#include "controls/panel_fonts.h"
#include "dde/dde.h"
#include "dde/dde_client.h"
#include "device/device_constants.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The serving threads (the GUI thread, the bare answerer) share one CPU and the client has
// another, so both kinds of round trip cross between the same two CPUs and where the scheduler
// happens to put the threads does not fall on one kind only. With fewer than two CPUs allowed,
// or with --unpinned, the scheduler places them.
int servingCpu = -1;
int clientCpu = -1;

void pickCpus() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    for (int c = 0; c < CPU_SETSIZE && clientCpu < 0; ++c) {
        if (!CPU_ISSET(c, &allowed))
            continue;
        if (servingCpu < 0)
            servingCpu = c;
        else
            clientCpu = c;
    }
    if (clientCpu < 0)
        servingCpu = -1;
}
void pinTo(int cpu) {
    if (cpu < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
}

constexpr int kWarmup = 2000;
constexpr int kTimed = 20000; // round trips timed one by one, for each kind
constexpr int kSustained = 100000;
constexpr int kBlock = 500; // round trips of one kind before the other kind's turn
constexpr char kPokeLine[] = "POKE RCounter 5 12345\n"; // what the client sends for a poke
constexpr char kAckLine[] = "ACK\n";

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

bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Reads through the next '\n'. One request is in flight at a time, so a read never takes
// bytes of the line after it.
bool readLine(int fd) {
    char buf[256];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return false;
        if (std::memchr(buf, '\n', size_t(n)))
            return true;
    }
}

// The floor: one line out, one line back, between two threads over a socket pair. The
// answering thread runs until the pair is closed.
class BarePair {
public:
    BarePair() {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            return;
        answerer = std::thread([fd = sv[1]] {
            pinTo(servingCpu);
            while (readLine(fd))
                writeAll(fd, kAckLine, sizeof kAckLine - 1);
        });
    }
    ~BarePair() {
        if (sv[0] >= 0)
            ::shutdown(sv[0], SHUT_RDWR);
        if (answerer.joinable())
            answerer.join();
        for (int fd : sv)
            if (fd >= 0)
                ::close(fd);
    }
    bool ok() const { return answerer.joinable(); }
    void roundTrip() {
        writeAll(sv[0], kPokeLine, sizeof kPokeLine - 1);
        readLine(sv[0]);
    }

private:
    int sv[2] = {-1, -1};
    std::thread answerer;
};

struct PokeResults {
    bool connected = false;
    QString error;
    Stats roundTrip;
    Stats bare;
    Stats unknownItem; // a poke the server acknowledges without touching panel or port
    double pokesPerSecond = 0;
    long rssBefore = -1, rssAfter = -1;
    long notAcknowledged = 0;
};

// Runs on the client thread while the GUI thread serves.
PokeResults pokeRun() {
    pinTo(clientCpu);
    PokeResults r;
    DdeClient client;
    r.connected = client.connect(QStringLiteral("QUORAX2"), QStringLiteral("QUORAX2"), &r.error);
    if (!r.connected)
        return r;
    auto poke = [&](int i) {
        const auto reply = client.poke(QStringLiteral("RCounter"), QByteArray::number(i % 65536));
        if (!reply || reply->code != dde::ReplyCode::Ack)
            ++r.notAcknowledged;
    };
    BarePair bare;
    if (!bare.ok()) {
        r.connected = false;
        r.error = QStringLiteral("no socket pair");
        return r;
    }
    for (int i = 0; i < kWarmup; ++i) {
        poke(i);
        bare.roundTrip();
    }
    // Pokes and bare round trips take turns in blocks, from the same thread, so a change in
    // the machine's load or clock during the run falls on both alike.
    std::vector<double> pokeUs, bareUs;
    pokeUs.reserve(kTimed);
    bareUs.reserve(kTimed);
    for (int i = 0; i < kTimed; ++i) {
        if (i % kBlock == 0) {
            for (int j = 0; j < kBlock; ++j) {
                const auto t0 = Clock::now();
                bare.roundTrip();
                bareUs.push_back(microseconds(Clock::now() - t0));
            }
        }
        const auto t0 = Clock::now();
        poke(i);
        pokeUs.push_back(microseconds(Clock::now() - t0));
    }
    r.roundTrip = summarise(pokeUs);
    r.bare = summarise(bareUs);
    std::vector<double> unknownUs;
    unknownUs.reserve(kTimed);
    for (int i = 0; i < kTimed; ++i) {
        const auto t0 = Clock::now();
        const auto reply = client.poke(QStringLiteral("Nothing"), QByteArray::number(i));
        unknownUs.push_back(microseconds(Clock::now() - t0));
        if (!reply || reply->code != dde::ReplyCode::Ack)
            ++r.notAcknowledged;
    }
    r.unknownItem = summarise(unknownUs);

    r.rssBefore = rssKiB();
    const auto t0 = Clock::now();
    for (int i = 0; i < kSustained; ++i)
        poke(i);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.pokesPerSecond = kSustained / seconds;
    r.rssAfter = rssKiB();
    client.disconnect();
    return r;
}

// The server's own work per poke, without any socket: Tiw::Poke called directly.
Stats directPokes(Tiw& panel, DdeInstance& dde) {
    const Hsz item = dde.CreateStringHandle(QStringLiteral("RCounter"));
    std::vector<double> us;
    us.reserve(kTimed);
    for (int i = 0; i < kTimed; ++i) {
        const QByteArray data = QByteArray::number(i % 65536);
        const auto t0 = Clock::now();
        panel.Poke(item, &data);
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
    while (!f.atEnd()) {
        const QByteArray chunk = f.read(1 << 20);
        lines += chunk.count('\n');
    }
    return lines;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const QString capture = dir.filePath(QStringLiteral("capture.txt"));
    qputenv(kCaptureEnvVar, QFile::encodeName(capture));
    const QString settings = dir.filePath(QStringLiteral("bench.ini"));
    {
        QFile f(settings);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write("[Interface]\nPort=0x378\nD0=Data\nD1=Clock\nD2=Enable\n");
    }

    const bool pinned = !(argc > 1 && std::strcmp(argv[1], "--unpinned") == 0);
    if (pinned)
        pickCpus();
    pinTo(servingCpu);
    QApplication app(argc, argv);
    createPanelFonts();
    int status = 0;
    {
        DdeInstance dde;
        dde.Initialize(&Tia::CallBack);
        auto panel = std::make_unique<Tiw>(settings);
        panel->show();
        panel->SetupWindow(&dde);

        PokeResults pokes;
        std::unique_ptr<QThread> client(QThread::create([&] {
            pokes = pokeRun();
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }));
        client->start();
        app.exec();
        client->wait();
        const Stats direct = directPokes(*panel, dde);
        const long transfers = countLines(capture) - kTimed;
        panel.reset();
        dde.Uninitialize();

        const Stats& bare = pokes.bare;
        if (!pokes.connected) {
            std::fprintf(stderr, "bench_dde: %s\n", qPrintable(pokes.error));
            return 1;
        }
        const long total = kWarmup + kTimed + kSustained;
        std::printf("server: a Tiw on the capture port, in this process on the GUI thread "
                    "(offscreen); client: DdeClient on another thread\n");
        if (servingCpu >= 0)
            std::printf("threads             serving on CPU %d, client on CPU %d "
                        "(--unpinned leaves them to the scheduler)\n",
                        servingCpu, clientCpu);
        else
            std::printf("threads             placed by the scheduler\n");
        std::printf(
            "poke round trip     median %8.2f us  mean %8.2f us  p99 %8.2f us  (%d pokes)\n",
            pokes.roundTrip.median, pokes.roundTrip.mean, pokes.roundTrip.p99, kTimed);
        std::printf("poke, unknown item  median %8.2f us  mean %8.2f us  p99 %8.2f us  "
                    "(acknowledged; no panel change, no transfer)\n",
                    pokes.unknownItem.median, pokes.unknownItem.mean, pokes.unknownItem.p99);
        std::printf("poke without socket median %8.2f us  mean %8.2f us  p99 %8.2f us  "
                    "(Tiw::Poke called on the GUI thread)\n",
                    direct.median, direct.mean, direct.p99);
        std::printf("bare request/reply  median %8.2f us  mean %8.2f us  p99 %8.2f us  "
                    "(socket pair, two threads, in turns with the pokes)\n",
                    bare.median, bare.mean, bare.p99);
        std::printf("ratio poke / bare   median %8.2f       mean %8.2f       (target <= 3)\n",
                    pokes.roundTrip.median / bare.median, pokes.roundTrip.mean / bare.mean);
        std::printf("ratio unknown/bare  median %8.2f       mean %8.2f       (the layer alone)\n",
                    pokes.unknownItem.median / bare.median, pokes.unknownItem.mean / bare.mean);
        std::printf("sustained           %.0f pokes/s over %d pokes\n", pokes.pokesPerSecond,
                    kSustained);
        std::printf("resident memory     %ld KiB before, %ld KiB after (%+ld KiB)\n",
                    pokes.rssBefore, pokes.rssAfter, pokes.rssAfter - pokes.rssBefore);
        std::printf("checks              %ld of %ld pokes not acknowledged; %ld transfers "
                    "captured\n",
                    pokes.notAcknowledged, total + kTimed, transfers);
        if (pokes.notAcknowledged != 0 || transfers != total)
            status = 1;
    }
    releasePanelFonts();
    return status;
}
