// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real panel window with a recording port, alone or served over DDE, and helpers for the
// boxes and dialogs it shows: for in-process tests of the main window.

#include "../common/recording_port.h"
#include "../common/test_files.h"

#include "app/plan_dialog.h"
#include "app/tia.h"
#include "app/tiw.h"
#include "controls/panel_colors.h"
#include "controls/panel_fonts.h"
#include "dde/dde.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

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

// A panel served by a DDE instance with the program's callback, in a runtime directory of its
// own; the instance outlives the panel, as in the program. A transaction goes straight into
// that callback, as the server hands it over. Unserved, the test calls SetupWindow itself.
struct ServedPanel {
    QTemporaryDir runtime;
    QTemporaryDir files; // where a SettingsFile is written
    DdeInstance dde;
    std::unique_ptr<PanelUnderTest> p;
    std::shared_ptr<RecordingPort::Log> transfers; // kept when the panel is destroyed

    explicit ServedPanel(const SettingsFile& settings = SettingsFile(), bool serve = true) {
        start(writeSettings(files, settings), serve);
    }
    explicit ServedPanel(const QString& settingsPath, bool serve = true) {
        start(settingsPath, serve);
    }
    ~ServedPanel() {
        p.reset();
        dde.Uninitialize();
    }
    Tiw* panel() const { return p->panel.get(); }

    // A client's transaction on the panel's topic.
    DdeReply transact(XType type, const char* item, const QByteArray& data = {}) {
        const Hsz h = dde.CreateStringHandle(QLatin1String(item));
        DdeTransaction t;
        t.type = type;
        t.hsz1 = panel()->topicName();
        t.hsz2 = h;
        t.data = &data;
        const DdeReply r = Tia::CallBack(t);
        dde.FreeStringHandle(h);
        return r;
    }
    DdeReply::Kind poke(const char* item, const QByteArray& text) {
        return transact(XType::Poke, item, text).kind;
    }

    // The sockets of the runtime directory's DDE folder.
    QStringList sockets() const {
        return QDir(runtime.filePath(QStringLiteral("dde"))).entryList(QDir::System);
    }

private:
    void start(const QString& settingsPath, bool serve) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        dde.Initialize(&Tia::CallBack);
        p = std::make_unique<PanelUnderTest>(settingsPath);
        transfers = p->port->transfers;
        if (serve)
            panel()->SetupWindow(&dde);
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

// The texts of all message boxes that `action` shows, in order, each closed with OK. `onBox`
// sees each box while it is up.
inline QStringList messageBoxTexts(const std::function<void()>& action,
                                   const std::function<void(QMessageBox*)>& onBox = {}) {
    QStringList texts;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->property("noted").toBool())
            return;
        box->setProperty("noted", true);
        texts << box->text();
        if (onBox)
            onBox(box);
        box->done(QMessageBox::Ok);
    });
    timer.start();
    action();
    return texts;
}

// The frequency plan dialog's R, N, A, P, f_pfd, reached and error as it shows them.
inline QString planShown(const PlanDialog& d) {
    return QStringList{d.rValue->text(),    d.nValue->text(),   d.aValue->text(),
                       d.pValue->text(),    d.pfdValue->text(), d.reachedValue->text(),
                       d.errorValue->text()}
        .join(QLatin1String(" | "));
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
