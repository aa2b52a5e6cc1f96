// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SIGTERM, SIGINT and SIGHUP turned into a signal on the event loop, so that a program ends
// between two of its transfers, never inside one.

#include <QObject>

class QSocketNotifier;

class EndSignals : public QObject {
    Q_OBJECT
public:
    // Catches the three signals for the whole process; a signal ignored when the program
    // started (nohup) stays ignored. One object at a time.
    explicit EndSignals(QObject* parent = nullptr);
    ~EndSignals() override;

signals:
    void ended(int signal);

private:
    void readSignals();
    QSocketNotifier* notifier = nullptr;
};
