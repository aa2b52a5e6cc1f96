// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object: owns the DDE instance, builds the frame around the panel and
// runs the event loop.

#include "dde/dde.h"

#include <QObject>
#include <QString>

#include <memory>

class QMainWindow;
class EndSignals;
class Tiw;

class Tia : public QObject {
    Q_OBJECT
public:
    explicit Tia(const QString& path);
    ~Tia() override;

    // Instance set-up, the event loop and tear-down; returns the exit code.
    int Run();

    bool InitInstance();
    void InitMainWindow();
    int TermInstance(int status);

    static DdeReply CallBack(const DdeTransaction& t);

    QMainWindow* frame() const { return mainWindow.get(); }
    Tiw* panel() const { return client; }

    QString cmdLinePath;
    std::unique_ptr<DdeInstance> ddeInstance;

protected:
    // Holds the frame at its one size even where no window manager enforces the size hints.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchEndSignals();
    void endBySignal();

    bool ddeInitialized = false;
    bool endRequested = false; // a signal asked the program to end
    EndSignals* endSignals = nullptr;
    std::unique_ptr<QMainWindow> mainWindow;
    Tiw* client = nullptr;
};

// The command-line rule: the settings file is used only when it is the one argument.
QString settingsPathFromArguments(int argc, char* argv[]);
