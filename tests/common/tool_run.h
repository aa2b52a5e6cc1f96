// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs a command-line program as a user would: input on its standard input, then its exit
// code and what it wrote read back.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ToolRun {
    int exitCode = -1; // -1: it did not start, did not end within the wait, or crashed
    QString out;
    QString err;
};

// A program that does not end within waitMs is killed.
inline ToolRun runTool(const QString& program, const QStringList& args,
                       const QByteArray& input = {},
                       const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                       int waitMs = 10000) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    ToolRun r;
    if (!p.waitForStarted(waitMs))
        return r;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(waitMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}
