// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/safe_save.h"

#include "settings/path_text.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Same bound as the kernel's own symlink following.
constexpr int kMaxLinkHops = 40;
// Leaves room for ".", the random suffix and a bit of slack under NAME_MAX.
constexpr qsizetype kMaxTempBaseName = 200;
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kPermissionBits = 07777;

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// A NUL would cut the name short and name another file.
bool usableFileName(const QString& path) {
    return !path.isEmpty() && !path.contains(QChar(u'\0'));
}

QByteArray dirOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray baseOf(const QByteArray& path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

// Follows symbolic links at the end of the path so that saving replaces the file a link
// names instead of the link. A dangling link gives the path it points to. *st is what is
// there and *statErr 0, or *statErr why nothing is.
bool resolveLinks(const QByteArray& path, QByteArray* out, int* err, struct stat* st,
                  int* statErr) {
    QByteArray cur = path;
    for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
        const bool there = ::lstat(cur.constData(), st) == 0;
        if (!there || !S_ISLNK(st->st_mode)) {
            *statErr = there ? 0 : errno;
            *out = cur;
            return true;
        }
        QByteArray link(st->st_size > 0 ? st->st_size + 1 : PATH_MAX, '\0');
        const ssize_t n = ::readlink(cur.constData(), link.data(), link.size());
        if (n < 0) {
            *err = errno;
            return false;
        }
        link.resize(n);
        if (!link.startsWith('/'))
            link = dirOf(cur) + '/' + link;
        cur = link;
    }
    *err = ELOOP;
    return false;
}

// Writes the pieces in order with as few calls as the system allows.
bool writePieces(int fd, const std::vector<QByteArrayView>& pieces, int* err) {
    std::vector<iovec> iov;
    iov.reserve(pieces.size());
    // An empty piece would make a write of nothing, which reads as a failed write.
    for (QByteArrayView p : pieces)
        if (!p.isEmpty())
            iov.push_back({const_cast<char*>(p.data()), static_cast<size_t>(p.size())});
    size_t i = 0;
    while (i < iov.size()) {
        const ssize_t n = ::writev(fd, iov.data() + i,
                                   static_cast<int>(std::min<size_t>(iov.size() - i, IOV_MAX)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *err = n < 0 ? errno : EIO;
            return false;
        }
        size_t left = static_cast<size_t>(n);
        while (i < iov.size() && left >= iov[i].iov_len)
            left -= iov[i++].iov_len;
        if (left > 0) {
            iov[i].iov_base = static_cast<char*>(iov[i].iov_base) + left;
            iov[i].iov_len -= left;
        }
    }
    return true;
}

// Read without changing it where the kernel tells it; setting and restoring it would
// briefly change the mode of files other threads create.
mode_t currentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QByteArray prefix = QByteArrayLiteral("Umask:");
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(prefix)) {
                bool ok = false;
                const uint m = line.mid(prefix.size()).trimmed().toUInt(&ok, 8);
                if (ok)
                    return static_cast<mode_t>(m);
            }
        }
    }
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

QString folderErrorText(const QByteArray& dir, int err) {
    return QStringLiteral("cannot create a file in the folder \"%1\" (%2)")
        .arg(pathFromNative(dir), errnoText(err));
}

QString fileErrorText(int err) {
    return QStringLiteral("the file cannot be written (%1)").arg(errnoText(err));
}

QString diskErrorText(int err, bool partWritten) {
    return QStringLiteral("writing to the disk failed (%1); %2")
        .arg(errnoText(err), partWritten ? QStringLiteral("the file may be incomplete")
                                         : QStringLiteral("the file is unchanged"));
}

bool pwriteAll(int fd, const char* p, qsizetype n, off_t at, int* err) {
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, static_cast<size_t>(n), at);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return false;
        }
        p += w;
        n -= w;
        at += w;
    }
    return true;
}

// Whether a new file renamed over the old one is the same file to everyone else, as careful
// editors decide it: no other name links to the file, no extended attributes (ACLs, labels)
// would be lost, and a sticky folder lets us replace it. Whether the folder takes new files
// shows when the new file is made, its owner, group and mode on the new file itself.
bool renameKeepsTheFile(const QByteArray& target, const QByteArray& dir, const struct stat& st,
                        uid_t me) {
    if (st.st_nlink != 1)
        return false;
    // ACLs, labels and user attributes would not move to the new file.
    const ssize_t attributes = ::listxattr(target.constData(), nullptr, 0);
    if (attributes != 0 && !(attributes < 0 && (errno == ENOTSUP || errno == ENOSYS)))
        return false;
    // In a sticky folder only the file's or the folder's owner may replace the file.
    if (me != 0 && st.st_uid != me) {
        struct stat ds {};
        if (::stat(dir.constData(), &ds) != 0 || ((ds.st_mode & S_ISVTX) && ds.st_uid != me))
            return false;
    }
    return true;
}

// Flushes the file to the disk and closes it; the first failure, given or met, is kept.
bool flushAndClose(int fd, bool ok, int* err) {
    if (ok && ::fsync(fd) != 0) {
        *err = errno;
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        *err = errno;
        ok = false;
    }
    return ok;
}

// Rewrites the file's own bytes. The file grows first, by the new tail at its end, and that is
// flushed before any old byte is replaced: a full disk or a size limit is met while the old
// content is still whole, and the tail is cut off again.
bool rewriteInPlace(const QByteArray& target, QByteArrayView bytes, QString* reason) {
    const int fd = ::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *reason = fileErrorText(errno);
        return false;
    }
    int err = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        err = errno;
        ::close(fd);
        *reason = fileErrorText(err);
        return false;
    }
    const qsizetype oldSize = static_cast<qsizetype>(st.st_size);
    const qsizetype newSize = bytes.size();
    if (newSize > oldSize) {
        bool grown = pwriteAll(fd, bytes.constData() + oldSize, newSize - oldSize, oldSize, &err);
        if (grown && ::fdatasync(fd) != 0) {
            err = errno;
            grown = false;
        }
        if (!grown) {
            (void)::ftruncate(fd, oldSize);
            (void)::fsync(fd);
            ::close(fd);
            *reason = diskErrorText(err, false);
            return false;
        }
    }
    bool ok = pwriteAll(fd, bytes.constData(), std::min(oldSize, newSize), 0, &err);
    if (ok && newSize < oldSize && ::ftruncate(fd, newSize) != 0) {
        err = errno;
        ok = false;
    }
    ok = flushAndClose(fd, ok, &err);
    if (!ok)
        *reason = diskErrorText(err, true);
    return ok;
}

} // namespace

QString saveErrorText(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot write \"%1\": %2").arg(path, reason);
}

QString notRegularText() {
    return QStringLiteral("not a regular file");
}

bool saveSafely(const QString& path, QByteArrayView bytes, QString* error) {
    return saveSafely(path, std::vector<QByteArrayView>{bytes}, error);
}

bool saveSafely(const QString& path, const std::vector<QByteArrayView>& pieces, QString* error) {
    auto fail = [&](const QString& reason) {
        if (error)
            *error = saveErrorText(path, reason);
        return false;
    };
    if (!usableFileName(path))
        return fail(QStringLiteral("not a usable file name"));

    QByteArray target;
    int err = 0;
    struct stat st {};
    int statErr = 0;
    if (!resolveLinks(nativePath(path), &target, &err, &st, &statErr))
        return fail(errnoText(err));
    const bool exists = statErr == 0;
    // The way to the file failed: a part of it is no folder, or one may not be searched.
    if (!exists && statErr != ENOENT)
        return fail(folderErrorText(dirOf(target), statErr));
    if (exists && !S_ISREG(st.st_mode))
        return fail(notRegularText());
    // Renaming would replace a read-only file just as well; honour its protection.
    if (exists && ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
        return fail(fileErrorText(errno));

    const QByteArray dir = dirOf(target);
    auto inPlace = [&] {
        QByteArray bytes;
        for (QByteArrayView p : pieces)
            bytes.append(p);
        QString reason;
        return rewriteInPlace(target, bytes, &reason) || fail(reason);
    };
    const uid_t me = ::geteuid();
    if (exists && !renameKeepsTheFile(target, dir, st, me))
        return inPlace();

    QByteArray temp =
        dir + "/." + baseOf(target).left(kMaxTempBaseName) + QByteArrayLiteral(".XXXXXX");
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        // A folder that takes no new file may still let its files be written.
        if (exists)
            return inPlace();
        return fail(folderErrorText(dir, errno));
    }

    if (exists) {
        if (st.st_uid != me || st.st_gid != ::getegid())
            (void)::fchown(fd, st.st_uid, st.st_gid);
        (void)::fchmod(fd, st.st_mode & kPermissionBits);
        // A new file that would not have the old one's owner, group or mode would change the
        // file for everyone else: write the old file instead.
        struct stat made {};
        if (::fstat(fd, &made) != 0 || made.st_uid != st.st_uid || made.st_gid != st.st_gid ||
            (made.st_mode & kPermissionBits) != (st.st_mode & kPermissionBits)) {
            ::close(fd);
            ::unlink(temp.constData());
            return inPlace();
        }
    } else {
        // Best effort: a file system without modes still gets the new content.
        (void)::fchmod(fd, kNewFileMode & ~currentUmask());
    }

    if (!flushAndClose(fd, writePieces(fd, pieces, &err), &err)) {
        ::unlink(temp.constData());
        return fail(diskErrorText(err, false));
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        err = errno;
        ::unlink(temp.constData());
        // A sticky folder, or a file mounted on its own, refuses to be replaced but not
        // to be written.
        if (exists && (err == EPERM || err == EACCES || err == EBUSY))
            return inPlace();
        return fail(folderErrorText(dir, err));
    }

    // The folder is not flushed as well: that would cost a second journal commit per save,
    // and a rename lost in a crash leaves the old file whole, never a mix.
    return true;
}
