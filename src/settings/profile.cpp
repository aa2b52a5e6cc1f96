#include "settings/profile.h"

#include "settings/path_text.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <map>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr qsizetype kBomSize = 3;
constexpr qsizetype kReadChunk = 64 * 1024;
// Same bound as the kernel's own symlink following.
constexpr int kMaxLinkHops = 40;
// Leaves room for ".", the random suffix and a bit of slack under NAME_MAX.
constexpr qsizetype kMaxTempBaseName = 200;
constexpr uint64_t kMaxNumber = 0xFFFFFFFFu;
constexpr uint32_t kMaxInt = 0xFFFFu;
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kPermissionBits = 07777;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool isBlank(QChar c) {
    return c.unicode() < 0x80 && isBlank(static_cast<char>(c.unicode()));
}

QStringView trimBlanks(QStringView s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// Keeps a U+FEFF at the start of a value: the plain UTF-8 conversion would drop it, and
// the value would no longer write back as the bytes it came from.
QString decodeUtf8(const char* p, qsizetype n) {
    bool ascii = true;
    for (qsizetype i = 0; i < n && ascii; ++i)
        ascii = static_cast<unsigned char>(p[i]) < 0x80;
    if (ascii)
        return QString::fromLatin1(p, n);
    QStringDecoder dec(QStringDecoder::Utf8,
                       QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return dec(QByteArrayView(p, n));
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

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
        const char16_t c = v[i].unicode();
        uint64_t d = 0;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return std::nullopt;
        acc = acc * base + d;
        if (acc > kMaxNumber)
            return std::nullopt;
    }
    return static_cast<uint32_t>(acc);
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

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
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
    for (QByteArrayView p : pieces)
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
bool rewriteInPlace(const QByteArray& target, const QByteArray& bytes, QString* reason) {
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

// A NUL would cut the name short and name another file.
bool usableName(const QString& path) {
    return !path.isEmpty() && !path.contains(QChar(u'\0'));
}

} // namespace

QString cutText(const QString& text, int maxChars) {
    if (maxChars <= 0)
        return {};
    if (text.size() <= maxChars)
        return text;
    qsizetype n = maxChars;
    if (text[n - 1].isHighSurrogate())
        --n;
    return text.left(n);
}

QString saveErrorText(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot write \"%1\": %2").arg(path, reason);
}

QString notRegularText() {
    return QStringLiteral("not a regular file");
}

Profile Profile::parse(const QByteArray& bytes) {
    Profile p;
    p.data = bytes;
    p.reindex();
    return p;
}

Profile Profile::read(const QString& path) {
    Profile p;
    if (!usableName(path)) {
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
    // Read straight into a buffer of the size the file claims (one byte more shows whether
    // it was larger); it grows by chunks if the file grows while it is read.
    const qsizetype cap = kMaxFileSize + 1;
    qsizetype have = 0;
    p.data.resize(std::min<qsizetype>(cap, st.st_size > 0 ? st.st_size + 1 : kReadChunk));
    while (have < cap) {
        if (have == p.data.size())
            p.data.resize(std::min(cap, have + kReadChunk));
        const ssize_t n =
            ::read(fd, p.data.data() + have, static_cast<size_t>(p.data.size() - have));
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
        if (n == 0 || (have < p.data.size() && have == st.st_size))
            break;
    }
    p.data.truncate(have);
    ::close(fd);
    if (p.data.size() > kMaxFileSize) {
        p.data.truncate(kMaxFileSize);
        p.readState = ReadState::TooLarge;
    }
    p.reindex();
    return p;
}

// One pass over the bytes that finds the section headers only: a search for "[" and a look
// back to the line's start, so the lines between headers cost no work of their own. The key
// lines of a section are indexed when it is first looked into, so a load indexes three small
// sections, not the whole file.
void Profile::reindex() {
    sectionList.clear();
    const char* const d = data.constData();
    // Offsets are 32 bits; anything beyond is never found (no file is read that large).
    const char* const end = d + std::min<qsizetype>(data.size(), UINT32_MAX);
    const bool bom = end - d >= kBomSize && std::memcmp(d, kBom, kBomSize) == 0;
    const char* p = d;
    while (p < end) {
        const char* const s = static_cast<const char*>(std::memchr(p, '[', size_t(end - p)));
        if (!s)
            break;
        // Only blanks (after the byte-order mark on the first line) may stand before it.
        const char* line = s;
        while (line > d && isBlank(line[-1]))
            --line;
        if (bom && line == d + kBomSize)
            line = d;
        else if (line > d && line[-1] != '\n') {
            p = s + 1;
            continue;
        }
        const char* nl = static_cast<const char*>(std::memchr(s, '\n', size_t(end - s)));
        const char* const contentEnd = nl ? nl : end;
        const char* const lineEnd = nl ? nl + 1 : end;
        const char* close =
            static_cast<const char*>(std::memchr(s + 1, ']', size_t(contentEnd - s - 1)));
        if (close) {
            const char* ns = s + 1;
            const char* ne = close;
            while (ns < ne && isBlank(*ns))
                ++ns;
            while (ne > ns && isBlank(ne[-1]))
                --ne;
            if (!sectionList.empty())
                sectionList.back().bodyEnd = uint32_t(line - d);
            Section sec;
            sec.header.lineEnd = uint32_t(lineEnd - d);
            sec.header.nameStart = uint32_t(ns - d);
            sec.header.nameEnd = sec.header.valueStart = sec.header.valueEnd = uint32_t(ne - d);
            sectionList.push_back(std::move(sec));
        }
        p = lineEnd;
    }
    if (!sectionList.empty())
        sectionList.back().bodyEnd = uint32_t(end - d);
}

// A copy takes the key lines only when they are complete; otherwise it indexes them itself.
Profile::Section::Section(const Section& other) : header(other.header), bodyEnd(other.bodyEnd) {
    if (other.keysReady.load(std::memory_order_acquire)) {
        keys = other.keys;
        keysReady.store(true, std::memory_order_relaxed);
    }
}

Profile::Section::Section(Section&& other) noexcept
    : header(other.header), bodyEnd(other.bodyEnd),
      keysReady(other.keysReady.load(std::memory_order_relaxed)), keys(std::move(other.keys)) {}

Profile::Section& Profile::Section::operator=(const Section& other) {
    if (this != &other)
        *this = Section(other);
    return *this;
}

Profile::Section& Profile::Section::operator=(Section&& other) noexcept {
    header = other.header;
    bodyEnd = other.bodyEnd;
    keys = std::move(other.keys);
    keysReady.store(other.keysReady.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

// The key lines between a section's header and the next one.
const std::vector<Profile::Entry>& Profile::keysOf(const Section& sec) const {
    if (sec.keysReady.load(std::memory_order_acquire))
        return sec.keys;
    const std::lock_guard<std::mutex> lock(keysLock.mutex);
    if (sec.keysReady.load(std::memory_order_relaxed))
        return sec.keys;
    const char* const d = data.constData();
    const char* const end = d + sec.bodyEnd;
    const char* line = d + sec.header.lineEnd;
    while (line < end) {
        const char* nl = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
        const char* const contentEnd = nl ? nl : end;
        const char* const lineEnd = nl ? nl + 1 : end;
        const char* s = line;
        while (s < contentEnd && isBlank(*s))
            ++s;
        // Lines starting with "[" are headers or nothing; ";" starts a comment.
        if (s < contentEnd && *s != ';' && *s != '[') {
            const char* eq = static_cast<const char*>(std::memchr(s, '=', size_t(contentEnd - s)));
            if (eq) {
                const char* ne = eq;
                while (ne > s && isBlank(ne[-1]))
                    --ne;
                if (ne > s) {
                    const char* ve = contentEnd;
                    while (ve > eq + 1 && isBlank(ve[-1]))
                        --ve;
                    const char* vs = eq + 1;
                    while (vs < ve && isBlank(*vs))
                        ++vs;
                    Entry k;
                    k.lineEnd = uint32_t(lineEnd - d);
                    k.nameStart = uint32_t(s - d);
                    k.nameEnd = uint32_t(ne - d);
                    k.valueStart = uint32_t(vs - d);
                    k.valueEnd = uint32_t(ve - d);
                    sec.keys.push_back(k);
                }
            }
        }
        line = lineEnd;
    }
    sec.keysReady.store(true, std::memory_order_release);
    return sec.keys;
}

// A name looked up, prepared once for the comparisons with every candidate.
struct Profile::NameProbe {
    // Longer names take the general comparison; the program's own are a few letters.
    static constexpr qsizetype kMaxAscii = 64;

    explicit NameProbe(const QString& name) : text(name) {
        ascii = name.size() <= kMaxAscii;
        for (qsizetype i = 0; ascii && i < name.size(); ++i) {
            const char16_t c = name[i].unicode();
            ascii = c < 0x80;
            lowerBytes[i] = asciiLower(static_cast<char>(c));
        }
        if (ascii)
            lower = QByteArrayView(lowerBytes, name.size());
    }
    const QString& text;
    char lowerBytes[kMaxAscii] = {};
    QByteArrayView lower; // the name in lower case, when it is ASCII
    bool ascii = false;
};

bool Profile::nameIs(const Entry& e, const NameProbe& name) const {
    const char* p = data.constData() + e.nameStart;
    const qsizetype n = e.nameEnd - e.nameStart;
    if (name.ascii) {
        // Case folding maps one character to one: while the bytes are ASCII, a byte that
        // differs from the name rules it out, and so does another length.
        const qsizetype common = std::min(n, name.lower.size());
        qsizetype i = 0;
        for (; i < common && static_cast<unsigned char>(p[i]) < 0x80; ++i)
            if (asciiLower(p[i]) != name.lower[i])
                return false;
        if (i == n && n == name.lower.size())
            return true;
        while (i < n && static_cast<unsigned char>(p[i]) < 0x80)
            ++i;
        if (i == n)
            return false; // all ASCII, other length
    }
    return sameName(decodeUtf8(p, n), name.text);
}

QString Profile::nameOf(const Entry& e) const {
    return decodeUtf8(data.constData() + e.nameStart, e.nameEnd - e.nameStart);
}

QString Profile::valueOf(const Entry& e) const {
    return decodeUtf8(data.constData() + e.valueStart, e.valueEnd - e.valueStart);
}

qsizetype Profile::findSection(const QString& section) const {
    if (section.isEmpty())
        return -1;
    const NameProbe probe(section);
    for (size_t i = 0; i < sectionList.size(); ++i)
        if (nameIs(sectionList[i].header, probe))
            return static_cast<qsizetype>(i);
    return -1;
}

const Profile::Entry* Profile::findKey(qsizetype sectionIndex, const QString& key) const {
    if (sectionIndex < 0 || key.isEmpty())
        return nullptr;
    const NameProbe probe(key);
    for (const Entry& e : keysOf(sectionList[size_t(sectionIndex)]))
        if (nameIs(e, probe))
            return &e;
    return nullptr;
}

const Profile::NewSection* Profile::newSection(const QString& section) const {
    for (const NewSection& n : pending.sections)
        if (sameName(n.name, section))
            return &n;
    return nullptr;
}

const std::vector<Profile::Added>* Profile::addedKeys(qsizetype sectionIndex,
                                                      const QString& section) const {
    if (sectionIndex < 0) {
        const NewSection* n = newSection(section);
        return n ? &n->keys : nullptr;
    }
    const auto it = pending.keys.find(size_t(sectionIndex));
    return it != pending.keys.end() ? &it->second : nullptr;
}

std::optional<QString> Profile::valueFor(const QString& section, const QString& key) const {
    const qsizetype si = findSection(section);
    if (const Entry* k = findKey(si, key)) {
        const auto it = pending.values.find(k->valueStart);
        if (it == pending.values.end())
            return valueOf(*k);
        const QByteArray& v = it->second.second;
        return decodeUtf8(v.constData(), v.size());
    }
    if (const std::vector<Added>* added = addedKeys(si, section))
        for (const Added& a : *added)
            if (sameName(a.key, key))
                return decodeUtf8(a.value.constData(), a.value.size());
    return std::nullopt;
}

bool Profile::hasSection(const QString& section) const {
    return findSection(section) >= 0 || newSection(section);
}

bool Profile::hasKey(const QString& section, const QString& key) const {
    return valueFor(section, key).has_value();
}

namespace {

// Names each once, in the order they come, without regard to case.
struct NameList {
    QStringList names;
    QSet<QString> seen;
    void add(const QString& name) {
        const QString folded = name.toCaseFolded();
        if (!name.isEmpty() && !seen.contains(folded)) {
            seen.insert(folded);
            names.append(name);
        }
    }
};

} // namespace

QStringList Profile::sections() const {
    NameList list;
    for (const Section& sec : sectionList)
        list.add(nameOf(sec.header));
    for (const NewSection& n : pending.sections)
        list.add(n.name);
    return list.names;
}

QStringList Profile::keys(const QString& section) const {
    NameList list;
    const qsizetype si = findSection(section);
    if (si >= 0)
        for (const Entry& e : keysOf(sectionList[size_t(si)]))
            list.add(nameOf(e));
    if (const std::vector<Added>* added = addedKeys(si, section))
        for (const Added& a : *added)
            list.add(a.key);
    return list.names;
}

std::optional<uint32_t> Profile::getNumber(const QString& section, const QString& key) const {
    const std::optional<QString> v = valueFor(section, key);
    return v ? parseNumber(*v) : std::nullopt;
}

std::optional<uint32_t> Profile::getLeadingNumber(const QString& section,
                                                  const QString& key) const {
    const std::optional<QString> v = valueFor(section, key);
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
    const std::optional<QString> v = valueFor(section, key);
    return cutText(v ? *v : def, bufSize > 0 ? bufSize - 1 : 0);
}

namespace {

// Not empty, no blanks around it, no line break and not the character that would end it.
bool isReadableName(const QString& name, char16_t stop) {
    if (name.isEmpty() || isBlank(name.front()) || isBlank(name.back()))
        return false;
    for (QChar c : name)
        if (c == u'\n' || c == u'\r' || c == stop)
            return false;
    return true;
}

} // namespace

bool Profile::isValidSectionName(const QString& section) {
    return isReadableName(section, u']');
}

bool Profile::isValidKeyName(const QString& key) {
    return isReadableName(key, u'=') && !key.startsWith(u'[') && !key.startsWith(u';');
}

QString Profile::normalizedValue(const QString& value) {
    if (!value.contains(u'\r') && !value.contains(u'\n') &&
        trimBlanks(value).size() == value.size())
        return value;
    QString v = value;
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    return trimBlanks(v).toString();
}

QByteArray Profile::lineEnding() const {
    const qsizetype nl = data.indexOf('\n');
    if (nl > 0 && data[nl - 1] == '\r')
        return QByteArrayLiteral("\r\n");
    return QByteArrayLiteral("\n");
}

void Profile::writeString(const QString& section, const QString& key, const QString& value) {
    writeStrings({{section, key, value}});
}

void Profile::writeStrings(const std::vector<Write>& writes) {
    bool lineEnds = data.contains('\n');
    // The program's writes come in runs of one section: each run looks it up once.
    const QString* lastName = nullptr;
    qsizetype lastIndex = -1;
    for (const Write& w : writes) {
        if (!isValidSectionName(w.section) || !isValidKeyName(w.key))
            continue;
        // Without any line end yet, the first one written decides the file's: one at a time.
        if (!lineEnds) {
            commit();
            lineEnds = data.contains('\n');
            if (!lineEnds) {
                writeOne(w.section, w.key, w.value);
                lineEnds = data.contains('\n');
                lastName = nullptr;
                continue;
            }
        }
        // Placed against the index as it stands: a new value over an existing one, new keys
        // after the last key of their section, new sections at the end of the file.
        const QByteArray v = normalizedValue(w.value).toUtf8();
        if (!lastName || *lastName != w.section) {
            lastName = &w.section;
            lastIndex = findSection(w.section);
        }
        auto add = [&](std::vector<Added>& list) {
            for (Added& a : list) {
                if (sameName(a.key, w.key)) {
                    a.value = v;
                    return;
                }
            }
            list.push_back({w.key, v});
        };
        if (lastIndex >= 0) {
            if (const Entry* k = findKey(lastIndex, w.key))
                pending.values[k->valueStart] = {k->valueEnd, v};
            else
                add(pending.keys[size_t(lastIndex)]);
            continue;
        }
        auto it = std::find_if(pending.sections.begin(), pending.sections.end(),
                               [&](const NewSection& n) { return sameName(n.name, w.section); });
        if (it == pending.sections.end())
            it = pending.sections.insert(pending.sections.end(), NewSection{w.section, {}});
        add(it->keys);
    }
}

Profile::Output Profile::output() const {
    Output o;
    if (pending.empty()) {
        o.pieces.push_back(data);
        o.size = data.size();
        return o;
    }
    // An edit replaces [start, end) by a text; whole new lines start on a line of their own.
    struct Edit {
        qsizetype start;
        qsizetype end;
        bool newLines;
        size_t text;
    };
    const QByteArray eol = lineEnding();
    std::vector<Edit> edits;
    o.texts.reserve(pending.values.size() + pending.keys.size() + pending.sections.size() + 1);
    auto addEdit = [&](qsizetype start, qsizetype end, bool newLines, QByteArray text) {
        edits.push_back({start, end, newLines, o.texts.size()});
        o.texts.push_back(std::move(text));
    };
    for (const auto& [start, value] : pending.values)
        addEdit(start, value.first, false, value.second);
    for (const auto& [si, keys] : pending.keys) {
        const Section& sec = sectionList[si];
        const std::vector<Entry>& present = keysOf(sec);
        const uint32_t at = present.empty() ? sec.header.lineEnd : present.back().lineEnd;
        QByteArray text;
        for (const Added& a : keys)
            text += a.key.toUtf8() + '=' + a.value + eol;
        addEdit(at, at, true, std::move(text));
    }
    for (const NewSection& n : pending.sections) {
        QByteArray text = '[' + n.name.toUtf8() + ']' + eol;
        for (const Added& a : n.keys)
            text += a.key.toUtf8() + '=' + a.value + eol;
        addEdit(data.size(), data.size(), true, std::move(text));
    }
    o.texts.push_back(eol);
    const QByteArrayView lineEnd = o.texts.back();
    // By place; at one place a new value (on the line before) comes first, then new keys,
    // then new sections, as they were added.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        return a.start != b.start ? a.start < b.start : (!a.newLines && b.newLines);
    });
    char last = '\n';
    auto put = [&](QByteArrayView piece) {
        if (piece.isEmpty())
            return;
        o.pieces.push_back(piece);
        o.size += piece.size();
        last = piece.back();
    };
    qsizetype pos = 0;
    for (const Edit& e : edits) {
        put(QByteArrayView(data.constData() + pos, e.start - pos));
        if (e.newLines && last != '\n')
            put(lineEnd);
        put(o.texts[e.text]);
        pos = e.end;
    }
    put(QByteArrayView(data.constData() + pos, data.size() - pos));
    return o;
}

QByteArray Profile::bytes() const {
    if (pending.empty())
        return data;
    const Output o = output();
    QByteArray out;
    out.reserve(o.size);
    for (QByteArrayView piece : o.pieces)
        out.append(piece);
    return out;
}

void Profile::commit() {
    if (pending.empty())
        return;
    data = bytes();
    pending = {};
    reindex();
}

void Profile::writeOne(const QString& section, const QString& key, const QString& value) {
    if (!isValidSectionName(section) || !isValidKeyName(key))
        return;
    const QByteArray v = normalizedValue(value).toUtf8();
    const QByteArray eol = lineEnding();
    const qsizetype si = findSection(section);
    if (si < 0) {
        if (!data.isEmpty() && !data.endsWith('\n'))
            data += eol;
        data += '[' + section.toUtf8() + ']' + eol + key.toUtf8() + '=' + v + eol;
    } else if (const Entry* k = findKey(si, key)) {
        data.replace(k->valueStart, k->valueEnd - k->valueStart, v);
    } else {
        // After the section's last key, so that blank lines before the next section stay
        // where they are.
        const Section& sec = sectionList[size_t(si)];
        const std::vector<Entry>& present = keysOf(sec);
        const qsizetype at = present.empty() ? sec.header.lineEnd : present.back().lineEnd;
        QByteArray add;
        if (data[at - 1] != '\n')
            add += eol;
        add += key.toUtf8() + '=' + v + eol;
        data.insert(at, add);
    }
    reindex();
}

bool Profile::save(const QString& path, QString* error) const {
    auto fail = [&](const QString& reason) {
        if (error)
            *error = saveErrorText(path, reason);
        return false;
    };
    if (!usableName(path))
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
        QString reason;
        return rewriteInPlace(target, bytes(), &reason) || fail(reason);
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

    if (!flushAndClose(fd, writePieces(fd, output().pieces, &err), &err)) {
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
