#pragma once
// The real panel window with a recording port, for in-process tests of the main window.

#include "app/tiw.h"
#include "controls/panel_colors.h"
#include "controls/panel_fonts.h"
#include "device/port_output.h"

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QPalette>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>

// Remembers every transfer: the address and the bytes, in order. It can be told to fail.
class RecordingPort : public PortOutput {
public:
    struct Transfer {
        uint16_t address;
        QByteArray bytes;
    };
    PortResult write(uint16_t address, const uint16_t* samples, int count) override {
        if (failWith) {
            return {false, failWith};
        }
        QByteArray b;
        for (int i = 0; i < count; ++i)
            b.append(static_cast<char>(samples[i] & 0xFF));
        transfers->append({address, b});
        return {};
    }
    std::shared_ptr<QVector<Transfer>> transfers = std::make_shared<QVector<Transfer>>();
    const char* failWith = nullptr;
};

// Makes a panel on the given settings path (empty: a file that does not exist), loaded as at
// start-up but without a DDE service. The recording port is handed back for inspection.
struct PanelUnderTest {
    std::unique_ptr<Tiw> panel;
    RecordingPort* port = nullptr;

    explicit PanelUnderTest(const QString& settingsPath) {
        panel = std::make_unique<Tiw>(settingsPath);
        auto rec = std::make_unique<RecordingPort>();
        port = rec.get();
        panel->core().device().setOutput(std::move(rec));
        panel->Load();
    }
};

// Runs `action` (which opens a modal box or dialog) and hands the modal widget to `onModal`
// once it shows; onModal must close it. Polling goes on for as long as the action runs, so a
// dialog that is slow to appear is still handled. Returns false when no modal widget appeared.
inline bool withModal(const std::function<void()>& action,
                      const std::function<void(QWidget*)>& onModal) {
    bool seen = false;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            timer.stop();
            seen = true;
            onModal(w);
        }
    });
    timer.start();
    action();
    timer.stop();
    return seen;
}

// The text of the message box that `action` shows, closed with OK; empty when none showed.
inline QString messageBoxText(const std::function<void()>& action, QString* caption = nullptr) {
    QString text;
    withModal(action, [&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            text = box->text();
            if (caption)
                *caption = box->windowTitle();
        }
        w->close();
    });
    return text;
}

// Empty when the window and everything in it use the panel's grey and black text (by palette,
// and in its pixels at the edge); else what is wrong.
// The pixel looked at is `at` (default: the middle of the top edge, inside the frame).
inline QString panelLookProblem(QWidget* window, QPoint at = QPoint()) {
    QList<QWidget*> all = window->findChildren<QWidget*>();
    all.prepend(window);
    for (QWidget* w : all) {
        const QPalette& p = w->palette();
        const QString name = w->metaObject()->className() + (QLatin1Char(' ') + w->objectName());
        for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            if (p.color(QPalette::Active, role) != QColor(kTextColor))
                return name + QStringLiteral(": text colour");
        for (auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
            if (p.color(QPalette::Active, role) != QColor(kPanelGrey))
                return name + QStringLiteral(": background ") +
                       p.color(QPalette::Active, role).name();
    }
    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint inner = at.isNull() ? QPoint(shot.width() / 2, 2) : at;
    if (shot.pixel(inner) != kPanelGrey)
        return QStringLiteral("pixel ") + QColor(shot.pixel(inner)).name();
    return {};
}
