// SPDX-License-Identifier: GPL-3.0-or-later
// Per-frame cost of painting the panel window itself (its static face; the controls paint
// themselves), against a bare widget of the same size that only fills its background, both
// measured in this run. Also shows what drawing the face afresh costs, as every frame did
// before the face was kept.
//
//   bench_paint [--frames N]

#include "app/tiw.h"
#include "controls/panel_fonts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Microseconds per frame: the best of several rounds of `frames` frames.
double perFrameUs(int frames, const std::function<void()>& frame) {
    for (int i = 0; i < frames / 10 + 1; ++i)
        frame(); // warm caches
    std::vector<double> rounds;
    for (int r = 0; r < 7; ++r) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < frames; ++i)
            frame();
        rounds.push_back(double(t.nsecsElapsed()) / 1e3 / frames);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    int frames = 400;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
            frames = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--frames N]\n", argv[0]);
            return 2;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    createPanelFonts();
    int status = 0;
    {
        Tiw panel(QStringLiteral("/nonexistent/QUORAX.ini"));
        QWidget bare;
        bare.setFixedSize(panel.size());
        bare.setAutoFillBackground(true);
        QImage target(panel.size(), QImage::Format_RGB32);
        const auto paint = [&target](QWidget& w) {
            // The window alone, as one frame of its own paint event; no children.
            w.render(&target, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        };
        const double ours = perFrameUs(frames, [&] { paint(panel); });
        const double base = perFrameUs(frames, [&] { paint(bare); });
        const double afresh = perFrameUs(frames, [&] {
            QPainter p(&target);
            panel.EvEraseBkgnd(p);
        });
        std::printf("panel paint per frame, %d frames a round, median of 7 rounds\n", frames);
        std::printf("  %-34s %9.1f us\n", "panel (face kept)", ours);
        std::printf("  %-34s %9.1f us\n", "bare widget, same size", base);
        std::printf("  %-34s %9.2f   (target: <= 5)\n", "ratio", ours / base);
        std::printf("  %-34s %9.1f us   (%.1f x the bare widget)\n", "face drawn afresh", afresh,
                    afresh / base);
        releasePanelFonts();
    }
    return status;
}
