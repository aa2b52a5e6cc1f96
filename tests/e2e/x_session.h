// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Starts the real program the way a user would, on a private Xvfb display, and drives its
// window with xdotool. The capture port and the remote-control sockets live in a temporary
// directory of the test's own.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

// Polls `done` for up to timeoutMs.
template <typename F> bool waitFor(F done, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

class XSession {
public:
    QTemporaryDir dir;
    QString display;
    QString capturePath = dir.filePath(QStringLiteral("capture.txt"));
    QString runtimeDir = dir.filePath(QStringLiteral("runtime"));
    QProcess xvfb;
    QProcess program;
    QString windowId;
    int panelX = 0, panelY = 0; // screen position of the panel's top-left pixel

    static QString binary(const QString& name) {
        return qEnvironmentVariable("QUORAX_BINARY_DIR") + QLatin1Char('/') + name;
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QUORAX_PORT_CAPTURE"), capturePath);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        return env;
    }

    // Starts Xvfb on a free display; false when it cannot run here.
    bool startX() {
        QDir().mkpath(runtimeDir);
        QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        xvfb.setProgram(QStringLiteral("Xvfb"));
        xvfb.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                           QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp")});
        xvfb.start();
        if (!xvfb.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        QByteArray out;
        while (!out.contains('\n') && t.elapsed() < 10000) {
            xvfb.waitForReadyRead(200);
            out += xvfb.readAllStandardOutput();
        }
        display = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
        return out.contains('\n');
    }

    // Starts build/quorax with the given arguments in workDir and waits for its window.
    bool startProgram(const QStringList& args, const QString& workDir = QString()) {
        program.setProcessEnvironment(environment());
        program.setWorkingDirectory(workDir.isEmpty() ? dir.path() : workDir);
        program.setProgram(binary(QStringLiteral("quorax")));
        program.setArguments(args);
        program.start();
        if (!program.waitForStarted(5000))
            return false;
        windowId = waitForWindow(QStringLiteral("QUORAX Control Program"), 15000);
        return !windowId.isEmpty() && locatePanel();
    }

    // The id of the first shown window with exactly this title; empty when none is shown.
    QString visibleWindow(const QString& title) const {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)})
            .trimmed()
            .section(QLatin1Char('\n'), 0, 0);
    }

    // visibleWindow, waiting up to timeoutMs for one to show; empty when none did. A window
    // has its title before it is mapped, and focus given to a window that is not mapped yet
    // fails, so the key pressed next would go nowhere.
    QString waitForWindow(const QString& title, int timeoutMs = 10000) const {
        QString id;
        waitFor(
            [&] {
                id = visibleWindow(title);
                return !id.isEmpty();
            },
            timeoutMs);
        return id;
    }

    // True once the window holds the input focus, waiting up to timeoutMs for it.
    bool waitForFocus(const QString& id, int timeoutMs = 10000) const {
        return waitFor([&] { return xdotool({QStringLiteral("getwindowfocus")}).trimmed() == id; },
                       timeoutMs);
    }

    // The window's geometry: outer size, and the panel below the menu bar.
    bool locatePanel() {
        const QString geo =
            xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), windowId});
        int x = 0, y = 0, h = 0;
        for (const QString& line : geo.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("X=")))
                x = line.mid(2).toInt();
            else if (line.startsWith(QLatin1String("Y=")))
                y = line.mid(2).toInt();
            else if (line.startsWith(QLatin1String("HEIGHT=")))
                h = line.mid(7).toInt();
            else if (line.startsWith(QLatin1String("WIDTH=")))
                width = line.mid(6).toInt();
        }
        height = h;
        panelX = x;
        panelY = y + h - 305;
        return h > 305;
    }
    int width = 0, height = 0;

    QString xdotool(const QStringList& args) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(10000);
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

    // A left (or right) click at panel coordinates.
    void click(int x, int y, int button = 1) const {
        xdotool({QStringLiteral("mousemove"), QString::number(panelX + x),
                 QString::number(panelY + y), QStringLiteral("click"), QString::number(button)});
        QThread::msleep(150);
    }

    // Types text into the focused widget / presses keys.
    void type(const QString& text) const {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }
    void key(const QString& keys) const { xdotool({QStringLiteral("key"), keys}); }

    // How many windows of the program are shown: the frame, and a menu or a box when open.
    qsizetype shownWindows() const {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--pid"), QString::number(program.processId())})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .size();
    }

    // Alt+F, then a wait until the File menu shows; false when it did not.
    bool openFileMenu(int timeoutMs = 10000) const {
        const qsizetype before = shownWindows();
        key(QStringLiteral("alt+f"));
        return waitFor([&] { return shownWindows() > before; }, timeoutMs);
    }

    // "Sa&ve as ..." from the keyboard: a click on a blank spot of the panel for the focus,
    // Alt+F, V once the menu shows, then target typed into the chooser and Return. False when
    // no chooser showed.
    bool saveAs(QPoint blank, const QString& target) const {
        click(blank.x(), blank.y());
        if (!openFileMenu())
            return false;
        key(QStringLiteral("v"));
        const QString dialog = waitForWindow(QStringLiteral("Save As"));
        if (dialog.isEmpty())
            return false;
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog});
        type(target);
        key(QStringLiteral("Return"));
        return true;
    }

    // The capture file's lines once `count` of them are there (or what is there at the timeout).
    QStringList captureLines(int count, int timeoutMs = 10000) const {
        QStringList lines;
        waitFor(
            [&] {
                QFile f(capturePath);
                if (f.open(QIODevice::ReadOnly))
                    lines = QString::fromLatin1(f.readAll())
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                return lines.size() >= count;
            },
            timeoutMs);
        return lines;
    }

    ~XSession() {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(3000))
                program.kill();
            program.waitForFinished(2000);
        }
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            xvfb.waitForFinished(3000);
        }
    }
};
