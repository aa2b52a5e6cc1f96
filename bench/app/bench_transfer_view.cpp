// SPDX-License-Identifier: GPL-3.0-or-later
// What the transfer record and the transfer view cost the send path, in one run:
//  1. Device::Send of an 18-bit word with the record off (baseline) and on, in alternating
//     blocks, time per transfer and the ratio: to a port that takes the write and does nothing,
//     and to the capture file;
//  2. Tiw::Poke of RCounter called on the GUI thread, record off and on;
//  3. pokes through the real remote-control server (a DdeClient on another thread, the panel
//     serving on this one) with the transfer view closed (baseline), open, and open without
//     its hold on refreshes while transfers stream in, in turns: pokes per second and the
//     ratios, with the view's repaints counted to show it really followed the pokes, the GUI
//     thread's CPU time per poke and its time in the view's events; and, timed on their own,
//     the parts of one view frame;
//  4. painting the diagram of a 1,000-transfer sequence, against one transfer's diagram and
//     the 16 ms of a display frame: as sent back to back, and a second apart (every gap a
//     break).
// A plain program that prints its figures; QT_QPA_PLATFORM defaults to offscreen.
// `--arm closed|open|unheld [BLOCKS]` serves only that arm's blocks of pokes (200 by default),
// for a profiler (`perf record`).

#include "../common/bench_session.h"

#include "app/app_ids.h"
#include "app/tia.h"
#include "app/tiw.h"
#include "app/transfer_diagram.h"
#include "app/transfer_window.h"
#include "controls/panel_fonts.h"
#include "dde/dde.h"
#include "dde/dde_client.h"
#include "device/capture_port.h"
#include "device/device.h"
#include "device/register_words.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kSendBlock = 20000;
constexpr int kSendRounds = 25;
constexpr int kCaptureBlock = 2000; // the capture file grows by some 300 bytes a transfer
constexpr int kCaptureRounds = 10;
constexpr int kDirectBlock = 5000;
constexpr int kDirectRounds = 10;
constexpr int kServedBlock = 4000; // about a sixth of a second of pokes
constexpr int kServedRounds = 24;
constexpr int kSettleMs = 60; // after opening or closing the view, before a block is timed

// Takes every write and does nothing, so the figures are the send path's own.
struct QuietPort : PortOutput {
    PortResult write(uint16_t, const uint16_t*, int) override { return {}; }
};

// The GUI thread and the client thread each get a CPU of their own, so both arms run on the
// same pair.
CpuPair cpus;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

double best(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

double nsPerItem(SteadyClock::duration d, int items) {
    return std::chrono::duration<double, std::nano>(d).count() / items;
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    long paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// The GUI thread's time in the events of the view (its widgets, its window, its model and its
// frame timer, paints and relayouts included), outermost events only: what the view itself
// spends while pokes stream in, beside what the event loop pays for it.
class AccountingApp : public QApplication {
public:
    using QApplication::QApplication;
    QWidget* view = nullptr;
    std::atomic<int64_t> viewNs{0};
    std::atomic<int64_t> viewEvents{0};

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth > 0 || !view || !belongsToView(receiver)) {
            ++depth;
            const bool done = QApplication::notify(receiver, event);
            --depth;
            return done;
        }
        ++depth;
        const auto t0 = SteadyClock::now();
        const bool done = QApplication::notify(receiver, event);
        viewNs +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - t0).count();
        ++viewEvents;
        --depth;
        return done;
    }

private:
    bool belongsToView(const QObject* o) const {
        if (o == view->windowHandle())
            return true;
        for (; o; o = o->parent())
            if (o == view)
                return true;
        return false;
    }
    int depth = 0;
};

AccountingApp* accounting = nullptr;

// out: where the samples go; label: what the line says about it.
void benchSend(std::unique_ptr<PortOutput> out, const char* label, int blockSize, int rounds) {
    TransferRecord record;
    Device d(std::move(out));
    d.port.portAddress = 0x378;
    d.port.lineRole[0] = Data;
    d.port.lineRole[1] = Clock;
    d.port.lineRole[2] = Enable;
    TransferOriginScope tag(d, {TransferSource::Poke, "RCounter"});
    std::vector<double> off, on;
    uint32_t r = 0;
    auto block = [&](bool recording) {
        d.record = recording ? &record : nullptr;
        const auto t0 = SteadyClock::now();
        for (int i = 0; i < blockSize; ++i)
            d.Send(((r++ & 0xFFFF) << 2) | 3, 18);
        return nsPerItem(SteadyClock::now() - t0, blockSize);
    };
    block(false);
    block(true);
    for (int round = 0; round < rounds; ++round) {
        off.push_back(block(false));
        on.push_back(block(true));
    }
    const double a = median(off), b = median(on);
    std::printf("Device::Send, %-10s record off %7.1f ns   record on %7.1f ns   "
                "ratio on/off %.3f   (+%.1f ns per transfer; median of %d blocks of %d)\n",
                label, a, b, b / a, b - a, rounds, blockSize);
}

void benchDirectPokes(Tiw& panel, DdeInstance& dde) {
    const Hsz item = dde.CreateStringHandle(QStringLiteral("RCounter"));
    std::vector<double> off, on;
    int n = 0;
    auto block = [&](bool recording) {
        panel.core().device().record = recording ? &panel.core().transfers() : nullptr;
        const auto t0 = SteadyClock::now();
        for (int i = 0; i < kDirectBlock; ++i) {
            const QByteArray data = QByteArray::number(n++ % 65536);
            panel.Poke(item, &data);
        }
        const double ns = nsPerItem(SteadyClock::now() - t0, kDirectBlock);
        QCoreApplication::processEvents(); // the fields' texts set after each poke
        return ns;
    };
    block(false);
    block(true);
    for (int round = 0; round < kDirectRounds; ++round) {
        off.push_back(block(false));
        on.push_back(block(true));
    }
    panel.core().device().record = &panel.core().transfers();
    dde.FreeStringHandle(item);
    const double a = median(off), b = median(on);
    std::printf("Tiw::Poke, no socket     record off %7.2f us   record on %7.2f us   "
                "ratio on/off %.3f\n",
                a / 1000, b / 1000, b / a);
}

struct ServedResult {
    bool connected = false;
    QString error;
    std::vector<double> closedRate, openRate, unheldRate; // pokes per second of each block
    // The GUI thread's time on a CPU per poke in each block, ns: what the view adds to the
    // thread that serves the pokes, less disturbed by other load than the rates.
    std::vector<double> closedCpu, openCpu, unheldCpu;
    // The GUI thread's time in the view's events per poke, ns, and the events per block.
    std::vector<double> openView, unheldView, openViewEvents;
    long notAcknowledged = 0;
};

enum class ViewArm { Closed, Open, OpenUnheld };

// The GUI thread's clock of its own CPU time.
clockid_t guiCpuClock;

double cpuNs(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// The client thread: blocks of pokes, the view closed and open in turns (only `only`'s blocks,
// `onlyBlocks` of them, when set). The GUI thread opens and closes the view between blocks and
// serves the pokes meanwhile.
ServedResult servedPokes(Tiw* panel, std::optional<ViewArm> only, int onlyBlocks) {
    pinThread(::pthread_self(), cpus.client, cpus);
    ServedResult r;
    DdeClient client;
    r.connected = client.connect(QStringLiteral("QUORAX2"), QStringLiteral("QUORAX2"), &r.error);
    if (!r.connected)
        return r;
    int n = 0;
    double lastView = 0, lastViewEvents = 0;
    auto block = [&](ViewArm arm) {
        QMetaObject::invokeMethod(
            qApp,
            [panel, arm] {
                if (arm != ViewArm::Closed) {
                    // Before it opens: the refresh on opening sets the first hold.
                    panel->transferView()->setBusyShareDivisor(
                        arm == ViewArm::Open ? TransferWindow::kBusyShareDivisor : 0);
                    panel->Command(app::CM_TRANSFERS);
                } else if (panel->transferView()) {
                    panel->transferView()->close();
                }
            },
            Qt::BlockingQueuedConnection);
        // Opening draws the whole window once, before the block; the block's first refresh
        // still takes up what came while the view was closed.
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
        const int64_t view0 = accounting->viewNs, events0 = accounting->viewEvents;
        const double cpu0 = cpuNs(guiCpuClock);
        const auto t0 = SteadyClock::now();
        for (int i = 0; i < kServedBlock; ++i) {
            const auto reply =
                client.poke(QStringLiteral("RCounter"), QByteArray::number(n++ % 65536));
            if (!reply || reply->code != dde::ReplyCode::Ack)
                ++r.notAcknowledged;
        }
        const double rate =
            kServedBlock / std::chrono::duration<double>(SteadyClock::now() - t0).count();
        const double cpu = (cpuNs(guiCpuClock) - cpu0) / kServedBlock;
        lastView = double(accounting->viewNs - view0) / kServedBlock;
        lastViewEvents = double(accounting->viewEvents - events0);
        return std::make_pair(rate, cpu);
    };
    auto take = [&](std::pair<double, double> b, std::vector<double>& rate,
                    std::vector<double>& cpu) {
        rate.push_back(b.first);
        cpu.push_back(b.second);
        if (&rate == &r.openRate) {
            r.openView.push_back(lastView);
            r.openViewEvents.push_back(lastViewEvents);
        } else if (&rate == &r.unheldRate) {
            r.unheldView.push_back(lastView);
        }
    };
    if (only) {
        for (int i = 0; i < onlyBlocks; ++i)
            take(block(*only), r.openRate, r.openCpu);
        client.disconnect();
        return r;
    }
    block(ViewArm::Closed);
    block(ViewArm::Open);
    for (int round = 0; round < kServedRounds; ++round) {
        take(block(ViewArm::Closed), r.closedRate, r.closedCpu);
        take(block(ViewArm::Open), r.openRate, r.openCpu);
        take(block(ViewArm::OpenUnheld), r.unheldRate, r.unheldCpu);
    }
    client.disconnect();
    return r;
}

// The diagram of a 1,000-transfer sequence (Send Alls and pokes of every register), fitted to
// the width and zoomed in, against one transfer's diagram and a display frame's 16 ms.
void benchSequencePaint() {
    TransferRecord record;
    Device d(std::make_unique<QuietPort>());
    d.record = &record;
    d.port.portAddress = 0x378;
    const uint16_t roles[kLineCount] = {Data, Clock, Enable, Ratio, ZRatio, High, Low, Low};
    std::copy(std::begin(roles), std::end(roles), d.port.lineRole);
    for (uint32_t i = 0; record.size() < TransferRecord::kCapacity; ++i) {
        for (const RegisterWord& w : {prescalerWord(), statusWord(0x379d ^ i, true),
                                      nWord(1000 + i, i & 0x7F, true), rWord(2500 + i)})
            d.Send(w.value, w.bits);
    }
    std::vector<TransferEntry> list;
    for (int i = 0; i < record.size(); ++i)
        list.push_back(record.at(i));
    TransferDiagram diagram;
    diagram.resize(1200, 420);
    diagram.show();
    QCoreApplication::processEvents();
    auto paintMs = [&] {
        std::vector<double> ms;
        for (int f = 0; f < 30; ++f) {
            const auto t0 = SteadyClock::now();
            diagram.repaint();
            ms.push_back(
                std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count());
        }
        return median(ms);
    };
    diagram.setTransfer(&list.back());
    const double one = paintMs();
    diagram.setTransfers(list);
    const double fitted = paintMs();
    diagram.setView(diagram.totalSamples() / 2.0, 2);
    const double zoomed = paintMs();
    constexpr double kFrame = 16;
    std::printf("sequence diagram paint   one transfer %.2f ms   %zu transfers fitted %.2f ms "
                "(%.1f x one, %.2f of a 16 ms frame)   zoomed in %.2f ms\n",
                one, list.size(), fitted, fitted / one, fitted / kFrame, zoomed);
    // Without start times (a record saved before they were kept): the fixed gap, no breaks.
    std::vector<TransferEntry> untimed = list;
    for (TransferEntry& e : untimed)
        e.startNs = 0;
    diagram.setTransfers(untimed);
    const double fixedGap = paintMs();
    std::printf("  fixed 16-write gap     fitted %.2f ms (%.1f x one)\n", fixedGap, fixedGap / one);
    // The same transfers a second apart, as pokes from a script: every gap a break.
    for (size_t i = 0; i < list.size(); ++i)
        list[i].startNs = list.front().startNs + int64_t(i) * 1'000'000'000;
    diagram.setTransfers(list);
    const double spread = paintMs();
    const int breaks = int(diagram.breakMarks().size());
    diagram.setView(diagram.totalSamples() / 2.0, 2);
    const double spreadZoomed = paintMs();
    std::printf("  a second apart         %d breaks, fitted %.2f ms (%.1f x one, %.2f of a 16 ms "
                "frame)   zoomed in %.2f ms\n",
                breaks, spread, spread / one, spread / kFrame, spreadZoomed);
}

} // namespace

int main(int argc, char* argv[]) {
    std::optional<ViewArm> onlyArm;
    int onlyBlocks = 200;
    if (argc >= 3 && std::strcmp(argv[1], "--arm") == 0) {
        const char* arm = argv[2];
        if (std::strcmp(arm, "closed") == 0)
            onlyArm = ViewArm::Closed;
        else if (std::strcmp(arm, "open") == 0)
            onlyArm = ViewArm::Open;
        else if (std::strcmp(arm, "unheld") == 0)
            onlyArm = ViewArm::OpenUnheld;
        if (argc >= 4)
            onlyBlocks = std::atoi(argv[3]);
    }
    if (argc >= 2 && (!onlyArm || onlyBlocks <= 0)) {
        std::fprintf(stderr, "usage: bench_transfer_view [--arm closed|open|unheld [BLOCKS]]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    const QString settings = prepareBenchDir(dir);
    if (settings.isEmpty())
        return 1;

    cpus = pickCpuPair();
    pinThread(::pthread_self(), cpus.serving, cpus);
    ::pthread_getcpuclockid(::pthread_self(), &guiCpuClock);
    if (onlyArm)
        argc = 1; // the arm is ours, not Qt's
    // A port that does nothing shows the record's cost against the send path alone; the
    // capture file, which the program writes on hosts without a port, against a real write.
    if (!onlyArm) {
        benchSend(std::make_unique<QuietPort>(), "no port", kSendBlock, kSendRounds);
        benchSend(std::make_unique<CapturePort>(
                      dir.filePath(QStringLiteral("capture.txt")).toStdString()),
                  "capture", kCaptureBlock, kCaptureRounds);
    }

    AccountingApp app(argc, argv);
    accounting = &app;
    createPanelFonts();
    int status = 0;
    {
        DdeInstance dde;
        dde.Initialize(&Tia::CallBack);
        auto panel = std::make_unique<Tiw>(settings);
        panel->core().device().setOutput(std::make_unique<QuietPort>());
        panel->show();
        panel->SetupWindow(&dde);
        if (!onlyArm)
            benchDirectPokes(*panel, dde);

        // The view exists (closed) before the run, so its paints can be counted.
        panel->Command(app::CM_TRANSFERS);
        panel->transferView()->close();
        app.view = panel->transferView();
        PaintCounter listPaints, diagramPaints;
        panel->transferView()->list()->viewport()->installEventFilter(&listPaints);
        panel->transferView()->diagram()->installEventFilter(&diagramPaints);

        // One view frame's parts, timed on their own: taking up 300 new transfers, then the
        // list's and the diagram's repaint.
        if (!onlyArm) {
            panel->Command(app::CM_TRANSFERS);
            TransferWindow* view = panel->transferView();
            const Hsz item = dde.CreateStringHandle(QStringLiteral("RCounter"));
            double syncNs = 0, listNs = 0, diagramNs = 0, windowNs = 0;
            constexpr int kFrames = 40;
            for (int f = 0; f < kFrames; ++f) {
                for (int i = 0; i < 300; ++i) {
                    const QByteArray data = QByteArray::number(i + f);
                    panel->Poke(item, &data);
                }
                auto t0 = SteadyClock::now();
                view->refresh();
                syncNs += nsPerItem(SteadyClock::now() - t0, 1);
                t0 = SteadyClock::now();
                view->list()->viewport()->repaint();
                listNs += nsPerItem(SteadyClock::now() - t0, 1);
                t0 = SteadyClock::now();
                view->diagram()->repaint();
                diagramNs += nsPerItem(SteadyClock::now() - t0, 1);
                t0 = SteadyClock::now();
                view->repaint();
                windowNs += nsPerItem(SteadyClock::now() - t0, 1);
                QCoreApplication::processEvents();
            }
            dde.FreeStringHandle(item);
            std::printf("one view frame           refresh with its layout and paint %.2f ms, "
                        "list paint %.2f ms, diagram paint %.2f ms, whole window paint %.2f ms\n",
                        syncNs / kFrames / 1e6, listNs / kFrames / 1e6, diagramNs / kFrames / 1e6,
                        windowNs / kFrames / 1e6);
            view->close();
        }

        if (!onlyArm)
            benchSequencePaint();

        ServedResult served;
        std::unique_ptr<QThread> client(QThread::create([&] {
            served = servedPokes(panel.get(), onlyArm, onlyBlocks);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }));
        const auto t0 = SteadyClock::now();
        client->start();
        app.exec();
        client->wait();
        const double seconds = std::chrono::duration<double>(SteadyClock::now() - t0).count();
        if (!served.connected) {
            std::fprintf(stderr, "bench_transfer_view: %s\n", qPrintable(served.error));
            return 1;
        }
        if (onlyArm) {
            std::printf("served pokes, one arm    %8.0f /s, GUI thread %.2f us a poke, in the "
                        "view's events %.3f us a poke, %.0f of them a block   (median of %d "
                        "blocks of %d pokes each, %.1f s)\n",
                        median(served.openRate), median(served.openCpu) / 1000,
                        mean(served.openView) / 1000, mean(served.openViewEvents), onlyBlocks,
                        kServedBlock, seconds);
            app.view = nullptr;
            panel.reset();
            dde.Uninitialize();
            releasePanelFonts();
            return served.notAcknowledged ? 1 : 0;
        }
        const double closed = median(served.closedRate), open = median(served.openRate);
        std::printf("served pokes, RCounter   view closed %8.0f /s  view open %8.0f /s  "
                    "ratio open/closed %.3f   (median of %d blocks of %d pokes each)\n",
                    closed, open, open / closed, kServedRounds, kServedBlock);
        const double closedBest = best(served.closedRate), openBest = best(served.openRate);
        std::printf("  best block             view closed %8.0f /s  view open %8.0f /s  "
                    "ratio open/closed %.3f   (the least disturbed block of each)\n",
                    closedBest, openBest, openBest / closedBest);
        const double unheld = median(served.unheldRate);
        std::printf("  without the hold       view closed %8.0f /s  view open %8.0f /s  "
                    "ratio open/closed %.3f   (refreshing at every frame while pokes stream)\n",
                    closed, unheld, unheld / closed);
        const double closedCpu = median(served.closedCpu), openCpu = median(served.openCpu),
                     unheldCpu = median(served.unheldCpu);
        std::printf("GUI thread CPU a poke    view closed %8.2f us  view open %8.2f us  "
                    "ratio open/closed %.3f   without the hold %.2f us (%.3f)\n",
                    closedCpu / 1000, openCpu / 1000, openCpu / closedCpu, unheldCpu / 1000,
                    unheldCpu / closedCpu);
        // Means: a refresh held back a few blocks falls in one of them.
        const double openView = mean(served.openView), unheldView = mean(served.unheldView);
        std::printf("  in the view's events   view open %8.3f us a poke (%.2f %% of the GUI "
                    "thread closed), %.0f events a block; without the hold %.3f us (%.2f %%)\n",
                    openView / 1000, 100 * openView / closedCpu, mean(served.openViewEvents),
                    unheldView / 1000, 100 * unheldView / closedCpu);
        std::printf("view while open          %ld list repaints, %ld diagram repaints in "
                    "%.1f s of run (about half of it open); %d rows listed at the end\n",
                    listPaints.paints, diagramPaints.paints, seconds,
                    panel->transferView()->model()->rowCount());
        if (cpus.serving >= 0)
            std::printf("threads                  GUI thread on CPU %d, client on CPU %d\n",
                        cpus.serving, cpus.client);
        std::printf("checks                   %ld pokes not acknowledged\n",
                    served.notAcknowledged);
        if (served.notAcknowledged)
            status = 1;
        app.view = nullptr;
        panel.reset();
        dde.Uninitialize();
    }
    releasePanelFonts();
    return status;
}
