#include "app/first_frame.h"

#include "app/app_ids.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {

class FirstFrameQuit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->objectName() == app::kPanelObjectName) {
            // Queued: the frame being painted still reaches the screen first.
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
            qApp->removeEventFilter(this);
        }
        return false;
    }
};

} // namespace

void quitAtFirstFrameIfAsked() {
    if (qEnvironmentVariableIsSet(kQuitAtFirstFrameVar))
        qApp->installEventFilter(new FirstFrameQuit(qApp));
}
