// SPDX-License-Identifier: GPL-3.0-or-later
// Every installed program answers --help and --version without a display; for quorax they
// take the place of the settings file only as the one argument, and a settings file named
// like an option still loads when given with a path.

#include "common/version.h"

#include "../common/test_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

struct Run {
    int status = -1;
    bool crashed = false;
    QByteArray out, err;
};

// An environment in which making a window fails: the X platform with no display.
QProcessEnvironment headless(const QString& home) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

Run run(const QString& program, const QStringList& args, const QProcessEnvironment& env,
        const QString& workDir) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workDir);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished();
    }
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.status = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QStringList programs;

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
        programs =
            qEnvironmentVariable("QUORAX_PROGRAMS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
        QVERIFY2(programs.size() >= 2, "the build lists its installed programs");
    }

    void versionAndHelp() {
        for (const QString& program : programs) {
            const QString name = QFileInfo(program).fileName();
            const Run version =
                run(program, {QStringLiteral("--version")}, headless(dir.path()), dir.path());
            QVERIFY2(!version.crashed && version.status == 0, qPrintable(name + version.err));
            // The tool's name and the build's one version, as the first line.
            const QByteArray first = version.out.left(version.out.indexOf('\n'));
            QVERIFY2(first.contains(name.toUtf8()) && first.endsWith(QUORAX_VERSION), version.out);
            const Run help =
                run(program, {QStringLiteral("--help")}, headless(dir.path()), dir.path());
            QVERIFY2(!help.crashed && help.status == 0, qPrintable(name + help.err));
            QVERIFY2(help.out.toLower().contains("usage"), help.out);
            QVERIFY2(help.out.contains("--version"), help.out);
        }
    }

    // With more than one argument, or the option behind a path, quorax goes on to make its
    // window (and fails without a display) instead of answering.
    void quoraxAnswersOnlyTheOneArgument() {
        const QString quorax = QDir(qEnvironmentVariable("QUORAX_BINARY_DIR")).filePath("quorax");
        const QList<QStringList> cases = {
            {QStringLiteral("--help"), QStringLiteral("lab.ini")},
            {QStringLiteral("lab.ini"), QStringLiteral("--version")},
            {QStringLiteral("./--help")},
            {QStringLiteral("--Help")},
        };
        for (const QStringList& args : cases) {
            const Run r = run(quorax, args, headless(dir.path()), dir.path());
            const QByteArray what = args.join(QLatin1Char(' ')).toUtf8();
            QVERIFY2(r.out.isEmpty(), what + ": " + r.out);
            QVERIFY2(r.crashed || r.status != 0, what);
            QVERIFY2(r.err.contains("display"), what + ": " + r.err);
        }
    }

    // A settings file called "--help" loads when named as ./--help: its port address is
    // where a remote poke's transfer goes.
    void settingsFileNamedLikeTheOptionLoads() {
        const QString bin = qEnvironmentVariable("QUORAX_BINARY_DIR");
        QVERIFY(writeFile(dir.filePath(QStringLiteral("--help")),
                          "[Interface]\nPort=0x2bc\nD0=Data\nD1=Clock\nD2=Enable\n"));
        const QString capture = dir.filePath(QStringLiteral("capture.txt"));
        QProcessEnvironment env = headless(dir.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QUORAX_PORT_CAPTURE"), capture);
        QProcess quorax;
        quorax.setProcessEnvironment(env);
        quorax.setWorkingDirectory(dir.path());
        quorax.start(QDir(bin).filePath("quorax"), {QStringLiteral("./--help")});
        QVERIFY(quorax.waitForStarted());
        // The server is up once a poke is answered.
        QElapsedTimer t;
        t.start();
        Run poke;
        do {
            QThread::msleep(50);
            poke = run(QDir(bin).filePath("quorax-dde"),
                       {QStringLiteral("poke"), QStringLiteral("RCounter"), QStringLiteral("5")},
                       env, dir.path());
        } while (poke.status == 3 && t.elapsed() < 10000);
        quorax.terminate();
        quorax.waitForFinished();
        QCOMPARE(poke.out, QByteArray("ACK\n"));
        QVERIFY2(readFile(capture).startsWith("0x02bc:"), readFile(capture));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
