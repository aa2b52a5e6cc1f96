// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/profile.h"

#include "settings/path_text.h"

#include <algorithm>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kReadChunk = 64 * 1024;
constexpr uint64_t kMaxNumber = 0xFFFFFFFFu;
constexpr uint32_t kMaxInt = 0xFFFFu;

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// A NUL would cut the name short and name another file.
bool usableFileName(const QString& path) {
    return !path.isEmpty() && !path.contains(QChar(u'\0'));
}

int digitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The whole value as one number: decimal, or hexadecimal after "0x".
std::optional<uint32_t> parseNumber(QStringView v) {
    if (v.isEmpty())
        return std::nullopt;
    uint64_t base = 10;
    qsizetype i = 0;
    if (v.size() > 2 && v[0] == u'0' && (v[1] == u'x' || v[1] == u'X')) {
        base = 16;
        i = 2;
    }
    uint64_t acc = 0;
    for (; i < v.size(); ++i) {
        const int d = digitValue(v[i].unicode());
        if (d < 0 || static_cast<uint64_t>(d) >= base)
            return std::nullopt;
        acc = acc * base + static_cast<uint64_t>(d);
        if (acc > kMaxNumber)
            return std::nullopt;
    }
    return static_cast<uint32_t>(acc);
}

// The number the value starts with, in the same syntax.
std::optional<uint32_t> parseLeadingNumber(QStringView v) {
    if (v.isEmpty() || digitValue(v[0].unicode()) < 0 || digitValue(v[0].unicode()) > 9)
        return std::nullopt;
    uint64_t base = 10;
    qsizetype i = 0;
    if (v.size() > 2 && v[0] == u'0' && (v[1] == u'x' || v[1] == u'X') &&
        digitValue(v[2].unicode()) >= 0) {
        base = 16;
        i = 2;
    }
    uint64_t acc = 0;
    for (; i < v.size(); ++i) {
        const int d = digitValue(v[i].unicode());
        if (d < 0 || static_cast<uint64_t>(d) >= base)
            break;
        acc = acc * base + static_cast<uint64_t>(d);
        if (acc > kMaxNumber)
            return std::nullopt;
    }
    return static_cast<uint32_t>(acc);
}

} // namespace

Profile Profile::parse(const QByteArray& bytes) {
    Profile p;
    p.doc = IniDocument(bytes);
    return p;
}

Profile Profile::read(const QString& path) {
    Profile p;
    if (!usableFileName(path)) {
        p.readState = ReadState::Missing;
        p.readReason = errnoText(ENOENT);
        return p;
    }
    const QByteArray native = nativePath(path);
    struct stat st {};
    // Look before opening: opening some devices has side effects, and a FIFO would block.
    if (::stat(native.constData(), &st) != 0) {
        const int err = errno;
        p.readState =
            (err == ENOENT || err == ENOTDIR) ? ReadState::Missing : ReadState::Unreadable;
        p.readReason = errnoText(err);
        return p;
    }
    if (!S_ISREG(st.st_mode)) {
        p.readState = ReadState::NotRegular;
        return p;
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        p.readState = err == ENOENT ? ReadState::Missing : ReadState::Unreadable;
        p.readReason = errnoText(err);
        return p;
    }
    // The path may have been replaced between the look and the open.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        p.readState = ReadState::NotRegular;
        return p;
    }

    p.readState = ReadState::Complete;
    // Read into a buffer of the size the file claims (one byte more shows whether it was
    // larger); it grows by chunks if the file grows while it is read.
    const qsizetype cap = kMaxFileSize + 1;
    qsizetype have = 0;
    QByteArray data(std::min<qsizetype>(cap, st.st_size > 0 ? st.st_size + 1 : kReadChunk),
                    Qt::Uninitialized);
    while (have < cap) {
        if (have == data.size())
            data.resize(std::min(cap, have + kReadChunk));
        const ssize_t n = ::read(fd, data.data() + have, static_cast<size_t>(data.size() - have));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            p.readState = ReadState::Unreadable;
            p.readReason = errnoText(errno);
            break;
        }
        have += n;
        // Short of the buffer and at the size the file claims: that is its end, without
        // another read to hear it. Anything else (a growing file, /proc) reads on to 0.
        if (n == 0 || (have < data.size() && have == st.st_size))
            break;
    }
    ::close(fd);
    data.truncate(have);
    if (data.size() > kMaxFileSize) {
        data.truncate(kMaxFileSize);
        p.readState = ReadState::TooLarge;
    }
    p.doc = IniDocument(std::move(data));
    return p;
}

std::optional<uint32_t> Profile::getNumber(const QString& section, const QString& key) const {
    const std::optional<QString> v = doc.value(section, key);
    return v ? parseNumber(*v) : std::nullopt;
}

std::optional<uint32_t> Profile::getLeadingNumber(const QString& section,
                                                  const QString& key) const {
    const std::optional<QString> v = doc.value(section, key);
    return v ? parseLeadingNumber(*v) : std::nullopt;
}

int Profile::getInt(const QString& section, const QString& key, int def) const {
    const std::optional<uint32_t> n = getNumber(section, key);
    if (!n || *n > kMaxInt)
        return def;
    return static_cast<int>(*n);
}

QString Profile::getString(const QString& section, const QString& key, const QString& def,
                           int bufSize) const {
    const std::optional<QString> v = doc.value(section, key);
    return cutText(v ? *v : def, bufSize > 0 ? bufSize - 1 : 0);
}

void Profile::writeString(const QString& section, const QString& key, const QString& value) {
    doc.write(section, key, value);
}

void Profile::writeStrings(const std::vector<Write>& writes) {
    for (const Write& w : writes)
        doc.write(w.section, w.key, w.value);
}
