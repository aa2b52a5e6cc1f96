// SPDX-License-Identifier: GPL-3.0-or-later
// Loaded into the program and into the bare window by bench_startup (LD_PRELOAD), so that
// neither carries any code for the benchmark: as soon as the widget named
// app::kPanelObjectName has been painted for the first time, it prints "first-frame <ns>"
// (the CLOCK_MONOTONIC time at which that frame was done) on standard output and quits.

#include "app/app_ids.h"

#include <QCoreApplication>
#include <QEvent>

#include <cstdio>
#include <ctime>

namespace {

class FirstFrameQuit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint &&
            watched->objectName() == QLatin1String(app::kPanelObjectName)) {
            // Queued: the frame being painted still reaches the screen first.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] {
                    timespec now{};
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    std::printf("first-frame %lld\n",
                                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                    std::fflush(stdout);
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
            QCoreApplication::instance()->removeEventFilter(this);
        }
        return false;
    }
};

// Run by the application object's constructor, before the program makes any window.
void installProbe() {
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(new FirstFrameQuit(app));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
