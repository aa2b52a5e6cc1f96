/*
 * Times start-up: an event filter on the application waits for the first paint of the widget with
 * a given object name, then queues a step that prints the monotonic clock in nanoseconds and quits
 * the event loop. The environment variable only decides whether the filter is installed for the
 * panel.
 */
#include "app/first_frame.h"

#include "app/app_ids.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {

class FirstFrameQuit : public QObject {
public:
    FirstFrameQuit(const char* objectName, QObject* parent) : QObject(parent), target(objectName) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->objectName() == target) {
            // Queued: the frame being painted still reaches the screen first.
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    timespec now{};
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    std::printf("first-frame %lld\n",
                                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                    std::fflush(stdout);
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
            // One report is enough: a second paint arriving before the queued step runs would
            // otherwise print another line.
            qApp->removeEventFilter(this);
        }
        // False lets the paint go on to the widget; true would swallow the frame being timed.
        return false;
    }

private:
    const char* target; // the object name of the widget whose paint ends the run
};

} // namespace

void quitAtFirstPaintOf(const char* objectName) {
    qApp->installEventFilter(new FirstFrameQuit(objectName, qApp));
}

void quitAtFirstFrameIfAsked() {
    if (qEnvironmentVariableIsSet(kQuitAtFirstFrameVar))
        quitAtFirstPaintOf(app::kPanelObjectName);
}
