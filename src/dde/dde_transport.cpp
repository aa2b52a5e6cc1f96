// SPDX-License-Identifier: GPL-3.0-or-later
#include "dde/dde_transport.h"

#include "dde/dde_constants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace dde {

namespace {

// Gives each served name its own Unix-domain socket in a per-user directory, and finds and clears
// such sockets again. The directory is chosen from the environment and accepted only when it is
// private to the user. A socket's file name carries key, pid and serial, so listing, sorting and
// cleaning need nothing but the directory itself. listenOn() works under an unfinished name and
// renames at the end, and removeStaleSockets() relies on that when it takes a refused connect for
// a dead server. The one shared variable here is a hook that runs between bind and listen.
std::function<void()> afterBindHook;

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// Fails on an empty path and on one that leaves no room for the closing zero byte, which comes
// from the memset. With a sun_path of 108 bytes, 107 is the longest path that fits.
bool fillAddress(const QByteArray& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof(addr->sun_path))
        return false;
    std::memcpy(addr->sun_path, path.constData(), path.size());
    return true;
}

// True when a connect is refused, i.e. no one listens on the socket any more.
bool nobodyListens(const QByteArray& path) {
    sockaddr_un addr;
    if (!fillAddress(path, &addr))
        return false;
    // Non-blocking, so a server with a full backlog cannot hold up the caller; that connect fails
    // with an error other than ECONNREFUSED and counts as listening.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
    // Saved before close(), which may overwrite errno.
    const int err = errno;
    ::close(fd);
    return rc != 0 && err == ECONNREFUSED;
}

bool processIsGone(qint64 pid) {
    // kill() takes zero and negative numbers as process groups, so they must not reach it.
    if (pid <= 0)
        return false;
    // Signal 0 sends nothing and only tests for the process. EPERM means that it exists under
    // another user, so only ESRCH counts as gone.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void setFix(QString* fix, const QString& text) {
    if (fix)
        *fix = text;
}

// Empty when the user id has no passwd entry. The name is copied at once because getpwuid() reuses
// its buffer.
QString userName(uid_t uid) {
    const passwd* pw = ::getpwuid(uid);
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

QString ownerText(uid_t uid) {
    const QString name = userName(uid);
    return name.isEmpty() ? QStringLiteral("uid %1").arg(uid)
                          : QStringLiteral("%1 (uid %2)").arg(name).arg(uid);
}

// Worded to follow "or" inside the advice texts below, hence the small first letter and no full
// stop.
const QString kOwnFolderFix =
    QStringLiteral("set XDG_RUNTIME_DIR to a folder of your own that only you may enter "
                   "(mode 0700)");

// lstat() does not follow a symbolic link, so a link to a private directory is refused too. Mode
// 0700 passes; 0710 fails, as 0710 & 077 leaves 010.
bool isPrivateDirectoryOf(const QByteArray& path, uid_t uid) {
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
           (st.st_mode & 077) == 0;
}

// Also hands the stat result to the caller, which may read it only when this returns true.
bool isOwnSocket(const QByteArray& path, struct stat* st) {
    return ::lstat(path.constData(), st) == 0 && S_ISSOCK(st->st_mode) && st->st_uid == ::getuid();
}

} // namespace

QString socketDirectory() {
    return socketDirectoryFor(qEnvironmentVariable("XDG_RUNTIME_DIR"),
                              QLatin1String(kUserRuntimeRoot), currentUid());
}

QString socketDirectoryFor(const QString& runtimeDir, const QString& userRuntimeRoot, quint32 uid) {
    const QString subdir = QLatin1Char('/') + QLatin1String(kRuntimeSubdir);
    // An unset and an empty variable look the same here. cleanPath() drops a trailing slash, so
    // "/run/user/1000/" does not lead to a double one.
    if (!runtimeDir.isEmpty() && QDir::isAbsolutePath(runtimeDir))
        return QDir::cleanPath(runtimeDir) + subdir;
    // Only the system can make this one, so no other user can have taken it first.
    const QString own = QDir::cleanPath(userRuntimeRoot) + QLatin1Char('/') + QString::number(uid);
    if (isPrivateDirectoryOf(QFile::encodeName(own), uid))
        return own + subdir;
    // Nothing is checked for this choice here; checkSocketDirectory() decides later whether the
    // directory may be used.
    return QLatin1String(kFallbackDirPrefix) + QString::number(uid);
}

// err must not be null, while fix may be. Both stay untouched on success.
bool checkSocketDirectory(const QString& dir, QString* err, QString* fix) {
    struct stat st;
    const QByteArray path = QFile::encodeName(dir);
    if (::lstat(path.constData(), &st) != 0) {
        *err = QStringLiteral("cannot use %1: %2").arg(dir, errnoText(errno));
        setFix(fix, QStringLiteral("Check that %1 can be made, or %2.").arg(dir, kOwnFolderFix));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *err = QStringLiteral("%1 is not a directory").arg(dir);
        setFix(fix, QStringLiteral("Remove %1, or %2.").arg(dir, kOwnFolderFix));
        return false;
    }
    // Ownership comes before the mode, since the chmod advised below works only for the owner.
    if (st.st_uid != ::getuid()) {
        *err = QStringLiteral("%1 belongs to user %2, not to you (%3)")
                   .arg(dir, ownerText(st.st_uid), ownerText(::getuid()));
        setFix(fix, QStringLiteral("Ask that user or the administrator to remove %1, or %2.")
                        .arg(dir, kOwnFolderFix));
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        // One arg() for all, so that a "%1" in the path stays text.
        *err = QStringLiteral("%1 is open to other users (mode %2)")
                   .arg(dir, QString::number(st.st_mode & 07777, 8).rightJustified(4, u'0'));
        setFix(fix, QStringLiteral("Close it to others with: chmod 700 %1").arg(dir));
        return false;
    }
    return true;
}

// Makes only the last folder of the path; its parent must exist. The mode of a directory that was
// already there is judged and not changed.
bool prepareSocketDirectory(const QString& dir, QString* err, QString* fix) {
    const QByteArray path = QFile::encodeName(dir);
    // Tries to create first instead of looking first, so nothing can slip in between a look and
    // the creation; EEXIST simply leads on to the check.
    if (::mkdir(path.constData(), kDirMode) == 0) {
        // The umask may have taken bits away; set the mode we mean.
        if (::chmod(path.constData(), kDirMode) != 0) {
            *err = QStringLiteral("cannot set the mode of %1: %2").arg(dir, errnoText(errno));
            setFix(fix, QStringLiteral("Remove %1, or %2.").arg(dir, kOwnFolderFix));
            return false;
        }
    } else if (errno != EEXIST) {
        *err = QStringLiteral("cannot create %1: %2").arg(dir, errnoText(errno));
        setFix(fix, QStringLiteral("Make sure %1 exists and you may write to it, or %2.")
                        .arg(QFileInfo(dir).path(), kOwnFolderFix));
        return false;
    }
    return checkSocketDirectory(dir, err, fix);
}

// Escaping the dot and the percent sign too leaves the dots of a file name as pure separators.
// "My.App" becomes "my%2Eapp", and an accented letter of two UTF-8 bytes becomes two escapes.
QString serviceKey(const QString& service) {
    const QByteArray bytes = service.toCaseFolded().toUtf8();
    QByteArray key;
    key.reserve(bytes.size());
    for (char c : bytes) {
        // Where char is signed, a byte above 0x7F would be negative and give a bad index into
        // kHex.
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-') {
            key += c;
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            key += '%';
            key += kHex[u >> 4];
            key += kHex[u & 0xF];
        }
    }
    return QString::fromLatin1(key);
}

QString socketFileName(const QString& key, qint64 pid, quint64 serial) {
    // The key's escapes ("%2E") must not be read as placeholders.
    return QStringLiteral("%1.%2.%3").arg(key, QString::number(pid), QString::number(serial));
}

namespace {

bool isDecimal(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Decimal digits from `at`, at most `most` of them; returns where they stop.
qsizetype skipDigits(const QString& s, qsizetype at, qsizetype most) {
    // Never passes the end of the name, so callers test the result against the size before they
    // read there.
    const qsizetype end = std::min(s.size(), at + most);
    while (at < end && isDecimal(s[at]))
        ++at;
    return at;
}

} // namespace

// KEY.PID.SERIAL: the key's characters are [a-z0-9_-] and %XX escapes (upper-case hex), the
// pid has 1 to 10 digits and no leading zero, the serial 1 to 19 digits. Read by hand: a
// regular expression would load and compile its engine at every start, for a few names.
std::optional<ServiceSocket> parseSocketFileName(const QString& name) {
    const auto isKeyChar = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || isDecimal(c) ||
               c == QLatin1Char('_') || c == QLatin1Char('-');
    };
    const auto isHex = [](QChar c) {
        return isDecimal(c) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    };
    const qsizetype n = name.size();
    qsizetype i = 0;
    // In "my%2Eapp.1234.7" this stops at the dot at index 8; the pid then spans 9 to 12 and the
    // serial starts at 14. An escape cut short ends the key and fails the dot test that follows.
    while (i < n) {
        if (isKeyChar(name[i]))
            ++i;
        else if (name[i] == QLatin1Char('%') && i + 2 < n && isHex(name[i + 1]) &&
                 isHex(name[i + 2]))
            i += 3;
        else
            break;
    }
    const qsizetype keyEnd = i;
    if (keyEnd == 0 || i >= n || name[i] != QLatin1Char('.'))
        return std::nullopt;
    const qsizetype pidStart = ++i;
    if (i >= n || name[i] == QLatin1Char('0') || !isDecimal(name[i]))
        return std::nullopt;
    // An eleventh digit stays unread and fails the test for the dot.
    i = skipDigits(name, i, 10);
    if (i >= n || name[i] != QLatin1Char('.'))
        return std::nullopt;
    const qsizetype pidEnd = i;
    const qsizetype serialStart = ++i;
    // Nineteen digits always fit in a quint64. The serial must reach the end of the name, so a
    // name that still has the unfinished suffix is refused.
    i = skipDigits(name, i, 19);
    if (i == serialStart || i != n)
        return std::nullopt;
    ServiceSocket s;
    // path stays empty, since only the caller knows the directory.
    s.key = name.left(keyEnd);
    bool okPid = false;
    bool okSerial = false;
    s.pid = QStringView(name).sliced(pidStart, pidEnd - pidStart).toLongLong(&okPid);
    s.serial = QStringView(name).sliced(serialStart).toULongLong(&okSerial);
    if (!okPid || !okSerial)
        return std::nullopt;
    return s;
}

QList<ServiceSocket> listServiceSockets(const QString& dir, const QString& key) {
    struct Found {
        ServiceSocket socket;
        qint64 seconds = 0;
        qint64 nanoseconds = 0;
    };
    QList<Found> found;
    // QDir counts sockets as system files, so they are missing without that flag. Other kinds of
    // file that come along are dropped by isOwnSocket().
    const QStringList names = QDir(dir).entryList(QDir::System | QDir::Hidden | QDir::Files);
    for (const QString& name : names) {
        auto parsed = parseSocketFileName(name);
        if (!parsed || (!key.isEmpty() && parsed->key != key))
            continue;
        parsed->path = dir + QLatin1Char('/') + name;
        struct stat st;
        if (!isOwnSocket(QFile::encodeName(parsed->path), &st))
            continue;
        found.append({*parsed, st.st_mtim.tv_sec, st.st_mtim.tv_nsec});
    }
    // Nanoseconds order sockets made within the same second, and the path settles a full tie so
    // that the order does not vary between calls.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.seconds != b.seconds)
            return a.seconds < b.seconds;
        if (a.nanoseconds != b.nanoseconds)
            return a.nanoseconds < b.nanoseconds;
        return a.socket.path < b.socket.path;
    });
    QList<ServiceSocket> result;
    for (const Found& f : found)
        result.append(f.socket);
    return result;
}

// The paths in keep are compared as text, so they must spell the directory exactly as dir does.
int removeStaleSockets(const QString& dir, const QSet<QString>& keep) {
    int removed = 0;
    // A socket another copy is making right now is left alone; one whose maker is gone is not.
    const QString suffix = QLatin1String(kUnfinishedSuffix);
    // Picked by hand, not by a name filter, which would compile a regular expression.
    const QStringList entries = QDir(dir).entryList(QDir::System);
    for (const QString& name : entries) {
        if (!name.endsWith(suffix, Qt::CaseInsensitive)) // as the filter "*.new" matched
            continue;
        const auto parsed = parseSocketFileName(name.chopped(suffix.size()));
        const QByteArray path = QFile::encodeName(dir + QLatin1Char('/') + name);
        struct stat st;
        // Only the pid decides here: a socket that is bound but not yet listening refuses connects
        // although its maker is alive.
        if (parsed && isOwnSocket(path, &st) && processIsGone(parsed->pid) &&
            ::unlink(path.constData()) == 0)
            ++removed;
    }
    for (const ServiceSocket& s : listServiceSockets(dir, QString())) {
        if (keep.contains(s.path))
            continue;
        const QByteArray path = QFile::encodeName(s.path);
        // Our own pid is alive by definition, so a socket of ours outside keep is judged by the
        // connect alone.
        const bool ours = s.pid == ::getpid();
        // A live process may have reused the pid, so a refused connect also marks a leftover.
        if ((!ours && processIsGone(s.pid)) || nobodyListens(path)) {
            // Counted only when the unlink worked, as another instance may be cleaning the same
            // directory and get there first.
            if (::unlink(path.constData()) == 0)
                ++removed;
        }
    }
    return removed;
}

// The socket is bound and made to listen under a name of its own, then renamed into place:
// a socket under its final name always listens, so a refused connect means a dead server.
int listenOn(const QString& path, QString* err, QString* fix) {
    const QByteArray name = QFile::encodeName(path);
    const QByteArray temporary = name + kUnfinishedSuffix;
    sockaddr_un addr;
    // The longer temporary name has to fit, so the limit reported is that of sun_path less the
    // suffix: 108 - 1 - 4 = 103 bytes for ".new".
    if (!fillAddress(temporary, &addr)) {
        *err = QStringLiteral("the socket path %1 is longer than %2 bytes")
                   .arg(path)
                   .arg(sizeof(addr.sun_path) - 1 - (sizeof kUnfinishedSuffix - 1));
        setFix(fix, QStringLiteral("Set XDG_RUNTIME_DIR to a folder of your own with a "
                                   "shorter path (mode 0700)."));
        return -1;
    }
    struct stat st;
    // rename() would silently replace a plain file of this name. An existing socket may be
    // replaced.
    if (::lstat(name.constData(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
        *err = QStringLiteral("%1 exists and is not a socket").arg(path);
        setFix(fix, QStringLiteral("Remove %1.").arg(path));
        return -1;
    }
    // Same pid and serial as ours: a leftover of an earlier process.
    ::unlink(temporary.constData());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *err = QStringLiteral("cannot create a socket: %1").arg(errnoText(errno));
        return -1;
    }
    // Creates the temporary file. When it fails, nothing was made, so only the descriptor is given
    // back.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        *err = QStringLiteral("cannot bind %1: %2").arg(path, errnoText(errno));
        setFix(fix, QStringLiteral("Make sure you may write to %1.").arg(QFileInfo(path).path()));
        ::close(fd);
        return -1;
    }
    if (afterBindHook)
        afterBindHook();
    // The mode is set before listen(), so no connection can come in under a wider one, and the
    // rename is last so that the final name appears only when ready. The chain stops at the first
    // failure, which leaves its errno for the message.
    if (::chmod(temporary.constData(), kSocketMode) != 0 || ::listen(fd, kListenBacklog) != 0 ||
        ::rename(temporary.constData(), name.constData()) != 0) {
        *err = QStringLiteral("cannot listen on %1: %2").arg(path, errnoText(errno));
        setFix(fix, QStringLiteral("Make sure you may write to %1.").arg(QFileInfo(path).path()));
        ::close(fd);
        ::unlink(temporary.constData());
        return -1;
    }
    // The caller owns the descriptor. Closing it does not remove the file, which has to be
    // unlinked separately.
    return fd;
}

// The kernel supplies these credentials, not the peer's messages. Empty when the call fails or
// returns a record of another size.
std::optional<quint32> peerUid(qintptr fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        len != sizeof(cred))
        return std::nullopt;
    return static_cast<quint32>(cred.uid);
}

// Not guarded by a lock, so set it while no other thread is inside listenOn().
void testing::setAfterBindHook(std::function<void()> hook) {
    afterBindHook = std::move(hook);
}

quint32 currentUid() {
    return static_cast<quint32>(::getuid());
}

} // namespace dde
