// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the DDE sockets live and how they are made, found and checked.
// A registered service of a running instance is one Unix-domain socket named
// "<service key>.<pid>.<serial>" in a directory only its user can enter.

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace dde {

// $XDG_RUNTIME_DIR/dde. When XDG_RUNTIME_DIR is unset, empty or not absolute: the user's own
// runtime folder /run/user/<uid>/dde where the system made one (a real directory of the user
// that no one else may enter), else /tmp/dde-<uid>.
QString socketDirectory();
// The same choice from the variable's value, the folder holding the users' runtime folders and
// the user id.
QString socketDirectoryFor(const QString& runtimeDir, const QString& userRuntimeRoot, quint32 uid);

// Accepts the directory only when it is a real directory of this user that no one else can
// enter (no group or other bits). The reason of a refusal goes to err and, when fix is given,
// what the user can do about it to fix.
bool checkSocketDirectory(const QString& dir, QString* err, QString* fix = nullptr);
// Creates the directory with mode 0700 when missing, then checks it.
bool prepareSocketDirectory(const QString& dir, QString* err, QString* fix = nullptr);

// Service names match without regard to case, so the file name holds the case-folded name;
// bytes other than [a-z0-9_-] are written as %XX.
QString serviceKey(const QString& service);
QString socketFileName(const QString& key, qint64 pid, quint64 serial);

struct ServiceSocket {
    QString path;
    QString key;
    qint64 pid = 0;
    quint64 serial = 0;
};

std::optional<ServiceSocket> parseSocketFileName(const QString& name);

// The sockets of this user in dir for the key (empty key: every service), oldest first.
QList<ServiceSocket> listServiceSockets(const QString& dir, const QString& key);

// Removes sockets left by instances that are gone: their process is dead, or nothing listens
// on them any more. Paths in keep are served by this process and left alone.
// Returns how many were removed.
int removeStaleSockets(const QString& dir, const QSet<QString>& keep);

// Binds a non-blocking listening socket at path with mode 0600; -1 on failure.
int listenOn(const QString& path, QString* err, QString* fix = nullptr);

namespace testing {
// Runs inside listenOn() once the socket is bound and before it listens, so that a test can
// look at the directory in that moment. nullptr removes it.
void setAfterBindHook(std::function<void()> hook);
} // namespace testing

// The user id of the process at the other end of a connected Unix-domain socket.
std::optional<quint32> peerUid(qintptr fd);
quint32 currentUid();

} // namespace dde
