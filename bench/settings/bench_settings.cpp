// SPDX-License-Identifier: GPL-3.0-or-later
// Save as and Load of large settings files, each beside its floor measured in the same run:
// - save: writeSettings() as Save as calls it (read the file, write the 16 keys and the
//   [Adapter] and [Plan] sections, save it; one value changes its length each time) against writing
//   the same bytes to a new file beside it, flushing it and renaming it over the target;
// - load: readSettings() against reading the file whole and splitting it into lines.
// Both at 1k, 10k and 100k lines, so the ratio and the cost per line show whether the work
// grows linearly with the file.
//
//   bench_settings [folder [lines]]   (default: $TMPDIR or /tmp; a tmpfs folder such as /dev/shm
//                              shows the program's own work, a disk adds its flush)

#include "panel/adapter_choice.h"
#include "settings/plan_settings.h"
#include "settings/settings_file.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLineCounts[] = {1000, 10000, 100000};
constexpr double kMinSeconds = 0.4;
constexpr int kMinRounds = 7;
constexpr int kLinesPerSection = 25;
// Load and Save as may take at most this many times their floors.
constexpr double kGoalRatio = 2.0;

// A settings file shared with other tools: the program's three sections spread among
// many others, with comments, blank lines and CRLF-free text of ordinary length.
QByteArray makeFile(int lines) {
    QByteArray out;
    out.reserve(lines * 28);
    int written = 0;
    auto line = [&](const QByteArray& l) {
        out += l;
        out += '\n';
        ++written;
    };
    line("; shared bench set-up, generated");
    int section = 0;
    const int third = lines / 3;
    bool mainDone = false;
    bool prescalerDone = false;
    while (written < lines - 40) {
        if (written >= third && !mainDone) {
            mainDone = true;
            line("[QUORAX]");
            line("Status=0x1234");
            line("NCounter=1000");
            line("ACounter=45");
            line("RCounter=2500");
            line("Note=kept as it is");
        }
        if (written >= 2 * third && !prescalerDone) {
            prescalerDone = true;
            line("[Prescaler]");
            line("Type=QD5502");
            line("Ratio=128");
        }
        line("[Rack " + QByteArray::number(section++) + "]");
        for (int k = 0; k < kLinesPerSection - 2 && written < lines - 40; ++k)
            line("channel" + QByteArray::number(k) + "=value " + QByteArray::number(k * 7919));
        line("; end of rack");
    }
    line("[Interface]");
    line("Port=0x378");
    for (int i = 0; i < 8; ++i)
        line("D" + QByteArray::number(i) + "=Data");
    while (written < lines)
        line("; padding");
    return out;
}

bool putFile(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
    return ::close(fd) == 0 && ok;
}

// The least a careful save can do: the bytes into a new file, flushed, renamed over the old.
bool saveFloor(const QByteArray& path, const QByteArray& bytes) {
    const QByteArray temp = path + ".floor";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    return ok && ::rename(temp.constData(), path.constData()) == 0;
}

// The least a load can do: the whole file read, then cut into lines.
size_t loadFloor(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st {};
    ::fstat(fd, &st);
    std::vector<char> buf(static_cast<size_t>(st.st_size));
    size_t have = 0;
    while (have < buf.size()) {
        const ssize_t n = ::read(fd, buf.data() + have, buf.size() - have);
        if (n <= 0)
            break;
        have += static_cast<size_t>(n);
    }
    ::close(fd);
    std::vector<std::string_view> lines;
    lines.reserve(have / 8 + 16); // no regrowth: the floor stays a floor
    const char* p = buf.data();
    const char* end = p + have;
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
        const char* e = nl ? nl : end;
        lines.emplace_back(p, static_cast<size_t>(e - p));
        p = nl ? nl + 1 : end;
    }
    return lines.size();
}

// Median time of one call, in microseconds; the two jobs run in turns so that both see the
// same state of the machine.
struct Pair {
    double ours = 0;
    double floor = 0;
};

Pair timePair(const std::function<bool()>& ours, const std::function<bool()>& floor) {
    std::vector<double> a;
    std::vector<double> b;
    const auto start = Clock::now();
    auto once = [](const std::function<bool()>& f, std::vector<double>& into) {
        const auto t0 = Clock::now();
        if (!f()) {
            std::fprintf(stderr, "bench_settings: a run failed\n");
            std::exit(1);
        }
        into.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    };
    while (a.size() < kMinRounds ||
           std::chrono::duration<double>(Clock::now() - start).count() < kMinSeconds) {
        once(ours, a);
        once(floor, b);
    }
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    return {median(a), median(b)};
}

} // namespace

int main(int argc, char** argv) {
    QByteArray folder = argc > 1 ? QByteArray(argv[1]) : qgetenv("TMPDIR");
    if (folder.isEmpty())
        folder = "/tmp";
    if (argc > 1 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::printf("usage: bench_settings [folder [lines]]\n");
        return 0;
    }
    const QByteArray path = folder + "/bench_settings_" + QByteArray::number(::getpid()) + ".ini";
    const QString qpath = QFile::decodeName(path);

    SettingsToSave s;
    s.statusWord = 0x2000;
    s.nCounterText = QStringLiteral("1001");
    s.portAddress = 0x3bc;
    AdapterConfig adapter;
    adapter.kind = AdapterKind::Ftdi;
    adapter.device = "0403:6014";
    const PlanSettings plan{QStringLiteral("10 MHz"), QStringLiteral("25 kHz")};
    const auto ownSections = [&](Profile& p) {
        applyAdapterConfig(p, adapter);
        applyPlanSettings(p, plan);
    };

    std::printf(
        "save: writeSettings() as Save as calls it; floor: the same bytes written to a new\n"
        "      file, flushed and renamed over the target\n"
        "load: readSettings(); floor: the file read whole and split into lines\n"
        "goal: each at most %.2f times its floor; folder %s\n\n",
        kGoalRatio, folder.constData());
    std::printf("%8s %10s  %-4s %10s %10s %7s %8s  %s\n", "lines", "bytes", "job", "ours us",
                "floor us", "ratio", "ns/line", "goal");
    double worst[2] = {0, 0};
    std::vector<int> counts(std::begin(kLineCounts), std::end(kLineCounts));
    if (argc > 2) // one size only, for a profiler
        counts = {std::atoi(argv[2])};
    for (int lines : counts) {
        const QByteArray original = makeFile(lines);
        if (!putFile(path, original)) {
            std::fprintf(stderr, "bench_settings: cannot write %s\n", path.constData());
            return 1;
        }
        // What the file holds after one save; every later save writes the same bytes.
        QString error;
        if (!writeSettings(qpath, s, ownSections, &error)) {
            std::fprintf(stderr, "bench_settings: %s\n", qPrintable(error));
            return 1;
        }
        QFile f(qpath);
        f.open(QIODevice::ReadOnly);
        const QByteArray saved = f.readAll();
        f.close();

        // Each save changes the N counter's text and its length ("1001", "999"), so the
        // file is put together anew every time, as after an edit of the panel.
        int turn = 0;
        const Pair save = timePair(
            [&] {
                s.nCounterText = (++turn % 2) ? QStringLiteral("999") : QStringLiteral("1001");
                return writeSettings(qpath, s, ownSections, nullptr);
            },
            [&] { return saveFloor(path, saved); });
        volatile uint32_t sink = 0;
        const Pair load = timePair(
            [&] {
                sink = sink + readSettings(qpath).statusWord;
                return true;
            },
            [&] { return loadFloor(path) > 0; });
        const Pair pairs[2] = {save, load};
        const char* jobs[2] = {"save", "load"};
        for (int j = 0; j < 2; ++j) {
            const double ratio = pairs[j].ours / pairs[j].floor;
            worst[j] = std::max(worst[j], ratio);
            std::printf("%8d %10lld  %-4s %10.1f %10.1f %7.2f %8.1f  %s\n", lines,
                        static_cast<long long>(saved.size()), jobs[j], pairs[j].ours,
                        pairs[j].floor, ratio, pairs[j].ours * 1000 / lines,
                        ratio <= kGoalRatio ? "met" : "MISSED");
        }
    }
    std::printf("\nworst ratio: save %.2f, load %.2f (goal %.2f): %s\n", worst[0], worst[1],
                kGoalRatio, std::max(worst[0], worst[1]) <= kGoalRatio ? "met" : "MISSED");
    ::unlink(path.constData());
    return 0;
}
