// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the benchmarks that serve a real panel share: a private runtime directory for the
// remote-control socket, a settings file wiring the serial lines, and the two CPUs to pin the
// serving and the client thread to.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <pthread.h>
#include <sched.h>

// Makes dir's "runtime" folder the user's runtime directory (owner only, as the server wants
// it) and writes dir's "bench.ini", Data, Clock and Enable on D0..D2 at 0x378. The settings
// file's path; empty when dir or the file could not be made.
inline QString prepareBenchDir(const QTemporaryDir& dir) {
    if (!dir.isValid())
        return {};
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const QString settings = dir.filePath(QStringLiteral("bench.ini"));
    QFile f(settings);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("[Interface]\nPort=0x378\nD0=Data\nD1=Clock\nD2=Enable\n");
    return settings;
}

// The first two CPUs this process may run on, so that both arms of a comparison run on the
// same pair; both -1 with fewer than two, and the scheduler places the threads.
struct CpuPair {
    int serving = -1;
    int client = -1;
    cpu_set_t allowed{};
};

inline CpuPair pickCpuPair() {
    CpuPair p;
    CPU_ZERO(&p.allowed);
    if (::sched_getaffinity(0, sizeof p.allowed, &p.allowed) != 0)
        return p;
    for (int c = 0; c < CPU_SETSIZE && p.client < 0; ++c) {
        if (!CPU_ISSET(c, &p.allowed))
            continue;
        if (p.serving < 0)
            p.serving = c;
        else
            p.client = c;
    }
    if (p.client < 0)
        p.serving = -1;
    return p;
}

// Pins thread to cpu; cpu -1 gives it back every CPU the process was allowed at the start.
inline void pinThread(pthread_t thread, int cpu, const CpuPair& cpus) {
    if (cpu < 0) {
        ::pthread_setaffinity_np(thread, sizeof cpus.allowed, &cpus.allowed);
        return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ::pthread_setaffinity_np(thread, sizeof one, &one);
}
