// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/ini_document.h"

#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Indexes an INI file's raw bytes and edits them without disturbing the rest. One pass records
// offsets of section names, key names and values; lookups compare names through those offsets, and
// text is decoded when it is asked for. A write uses the same lookups, then is kept beside the
// bytes: a new value under its key's index, a new key in its section, a new section at the end of
// the section list. Saving walks the sections in file order and weaves these in. Offsets and
// indexes hold only for the bytes last indexed, so replacing the bytes requires indexing again,
// which drops the stored writes.
constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr qsizetype kBomSize = 3;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool isBlank(QChar c) {
    // Without the range check the cast would cut U+0120 down to 0x20 and take a letter for a
    // space.
    return c.unicode() < 0x80 && isBlank(static_cast<char>(c.unicode()));
}

// Strips the same blanks as the byte scan in index(), and no others. QString::trimmed() would also
// remove a no-break space, which the scan keeps as part of a value.
QStringView trimBlanks(QStringView s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

bool isAscii(QByteArrayView bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Keeps a U+FEFF at the start of a value: the plain UTF-8 conversion would drop it, and
// the value would no longer write back as the bytes it came from.
QString decodeUtf8(QByteArrayView bytes) {
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    QStringDecoder dec(QStringDecoder::Utf8,
                       QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return dec(bytes);
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

char16_t asciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// A name looked up, lower-cased once for the comparisons with every candidate. While both
// sides are ASCII the bytes in the file are compared as they stand: a lookup in a file of
// thousands of sections then decodes none of their names, which keeps the load of such a
// file near the time its bytes take to read.
class LookupName {
public:
    // Stops at the first character outside ASCII. lower is then incomplete, but matches() reads it
    // only while ascii is true.
    explicit LookupName(const QString& name) : text(name) {
        lower.reserve(size_t(name.size()));
        for (QChar c : name) {
            if (c.unicode() >= 0x80) {
                ascii = false;
                break;
            }
            lower += static_cast<char>(asciiLower(c.unicode()));
        }
    }

    bool matches(QByteArrayView bytes) const {
        if (ascii) {
            const qsizetype common = std::min<qsizetype>(bytes.size(), qsizetype(lower.size()));
            qsizetype i = 0;
            for (; i < common; ++i) {
                const auto b = static_cast<unsigned char>(bytes[i]);
                // A byte outside ASCII does not rule out a match: the Kelvin sign U+212A folds to
                // "k". The full comparison below has to decide.
                if (b >= 0x80)
                    break;
                // Case folding maps one character to one: a differing ASCII character decides.
                if (static_cast<char>(asciiLower(b)) != lower[size_t(i)])
                    return false;
            }
            if (i == common) {
                if (bytes.size() == qsizetype(lower.size()))
                    return true;
                // One name is a prefix of the other here. If the file's name is the shorter one,
                // the slice is empty and counts as ASCII, so the answer is no as well.
                if (isAscii(bytes.sliced(i)))
                    return false; // all ASCII, another length
            }
        }
        return sameName(decodeUtf8(bytes), text);
    }

private:
    // Only a reference: the string given to the constructor must outlive this object.
    const QString& text;
    std::string lower; // the name in lower case while it is ASCII
    bool ascii = true;
};

// Not empty, no blanks around it, no line break and not the character that would end it.
bool isReadableName(const QString& name, char16_t stop) {
    if (name.isEmpty() || isBlank(name.front()) || isBlank(name.back()))
        return false;
    return std::none_of(name.begin(), name.end(),
                        [stop](QChar c) { return c == u'\n' || c == u'\r' || c == stop; });
}

// Names each once, in the order they come, without regard to case.
struct NameList {
    QStringList names;
    QSet<QString> seen;
    void add(const QString& name) {
        const QString folded = name.toCaseFolded();
        // An empty name, as from a "[]" line, is left out, in keeping with findSection(), which
        // does not find one either. The folded form only detects repeats; the list keeps the
        // spelling met first.
        if (!name.isEmpty() && !seen.contains(folded)) {
            seen.insert(folded);
            names.append(name);
        }
    }
};

} // namespace

QString cutText(const QString& text, int maxChars) {
    if (maxChars <= 0)
        return {};
    if (text.size() <= maxChars)
        return text;
    qsizetype n = maxChars;
    // The cut would fall between the halves of a pair, so the whole character goes: "a" followed
    // by an emoji, cut to 2, gives "a".
    if (text[n - 1].isHighSurrogate())
        --n;
    return text.left(n);
}

IniDocument::IniDocument(QByteArray bytes) : data(std::move(bytes)) {
    index();
}

// One pass over the lines: section headers, and the key lines of each section.
void IniDocument::index() {
    sectionList.clear();
    keyList.clear();
    // Stored values refer to keyList by index and lastSection refers to sectionList, so neither
    // may survive a rebuild of those lists.
    writtenValues.clear();
    edited = false;
    lastSection = -1;
    const char* const d = data.constData();
    // Offsets are 32 bits; anything beyond is never found (no file is read that large).
    const char* const end = d + std::min<qsizetype>(data.size(), UINT32_MAX);
    const char* const firstNl = static_cast<const char*>(std::memchr(d, '\n', size_t(end - d)));
    hasLineEnd = firstNl != nullptr;
    // The firstNl > d test keeps the look at the preceding byte inside the buffer when the file
    // begins with a line feed.
    lineEnd = (firstNl && firstNl > d && firstNl[-1] == '\r') ? QByteArrayLiteral("\r\n")
                                                              : QByteArrayLiteral("\n");
    auto offset = [d](const char* p) { return static_cast<uint32_t>(p - d); };
    // Key lines are rarely shorter than 20 bytes: one allocation holds the index.
    keyList.reserve(size_t(data.size() / 20) + 16);

    const char* line = d;
    if (end - d >= kBomSize && std::memcmp(d, kBom, kBomSize) == 0)
        line += kBomSize;
    while (line < end) {
        const char* nl = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
        const char* const contentEnd = nl ? nl : end;
        const char* const next = nl ? nl + 1 : end;
        const char* s = line;
        while (s < contentEnd && isBlank(*s))
            ++s;
        // Moved on before the checks, because each "continue" below relies on line already being
        // at the next line.
        line = next;
        if (s == contentEnd || *s == ';')
            continue;
        if (*s == '[') {
            const char* const close =
                static_cast<const char*>(std::memchr(s + 1, ']', size_t(contentEnd - s - 1)));
            if (!close)
                continue; // no header, and no key either
            const char* ns = s + 1;
            const char* ne = close;
            while (ns < ne && isBlank(*ns))
                ++ns;
            while (ne > ns && isBlank(ne[-1]))
                --ne;
            Section sec;
            sec.name = {offset(ns), offset(ne)};
            // An empty range at the current end of keyList. Key lines are appended to the latest
            // section only, so each section's keys stay contiguous and the ranges follow file
            // order.
            sec.firstKey = sec.endKey = static_cast<uint32_t>(keyList.size());
            sec.insertAt = offset(next);
            sectionList.push_back(std::move(sec));
            continue;
        }
        if (sectionList.empty())
            continue; // above the first section
        const char* const eq =
            static_cast<const char*>(std::memchr(s, '=', size_t(contentEnd - s)));
        if (!eq)
            continue;
        if (eq == s)
            continue; // no name (blanks before the "=" are no name either: s is past them)
        // Stops just after the "=", so a value that is empty or all blanks gets an empty span
        // there, and a later write inserts its text at that point.
        const char* ve = contentEnd;
        while (ve > eq + 1 && isBlank(ve[-1]))
            --ve;
        // For "a = 5 " at offset 0 this stores 0, 2 and 5; nameOf() then gives 0 to 1 and
        // valueOf() gives 4 to 5.
        keyList.push_back({offset(s), offset(eq), offset(ve)});
        Section& sec = sectionList.back();
        sec.endKey = static_cast<uint32_t>(keyList.size());
        // Only key lines move this on, so blank lines and comments that end a section stay below
        // keys added later. In "[A]\nx=1\n\n[B]\n" a new key of A goes in at offset 8, before the
        // blank line.
        sec.insertAt = offset(next);
    }
}

IniDocument::Span IniDocument::nameOf(const Key& key) const {
    uint32_t end = key.equals;
    while (end > key.nameStart && isBlank(data[end - 1]))
        --end;
    return {key.nameStart, end};
}

IniDocument::Span IniDocument::valueOf(const Key& key) const {
    uint32_t start = key.equals + 1;
    while (start < key.valueEnd && isBlank(data[start]))
        ++start;
    return {start, key.valueEnd};
}

// Holds at most one entry per key, since write() replaces an existing one; the first hit is
// therefore the current value.
const QByteArray* IniDocument::writtenValue(uint32_t key) const {
    for (const auto& [index, value] : writtenValues)
        if (index == key)
            return &value;
    return nullptr;
}

QByteArrayView IniDocument::view(Span span) const {
    return QByteArrayView(data.constData() + span.start, span.end - span.start);
}

qsizetype IniDocument::findSection(const QString& name) const {
    if (name.isEmpty())
        return -1;
    const LookupName probe(name);
    for (size_t i = 0; i < sectionList.size(); ++i) {
        const Section& sec = sectionList[i];
        // An added section's name lies in its own bytes, not in data, so its span must not be
        // used.
        if (probe.matches(sec.isAdded() ? QByteArrayView(sec.addedName) : view(sec.name)))
            return static_cast<qsizetype>(i);
    }
    return -1;
}

const IniDocument::Key* IniDocument::findKey(const Section& section, const QString& name) const {
    const LookupName probe(name);
    for (uint32_t i = section.firstKey; i < section.endKey; ++i)
        if (probe.matches(view(nameOf(keyList[i]))))
            return &keyList[i];
    return nullptr;
}

const IniDocument::AddedKey* IniDocument::findAddedKey(const Section& section,
                                                       const QString& name) const {
    const LookupName probe(name);
    for (const AddedKey& a : section.added)
        if (probe.matches(a.name))
            return &a;
    return nullptr;
}

std::optional<QString> IniDocument::value(const QString& section, const QString& key) const {
    const qsizetype si = findSection(section);
    if (si < 0 || key.isEmpty())
        return std::nullopt;
    const Section& sec = sectionList[size_t(si)];
    if (const Key* k = findKey(sec, key)) {
        // The key's position in keyList is the number under which write() stores a new value, and
        // that value takes precedence over the bytes in the file.
        const QByteArray* written = writtenValue(uint32_t(k - keyList.data()));
        return decodeUtf8(written ? QByteArrayView(*written) : view(valueOf(*k)));
    }
    if (const AddedKey* a = findAddedKey(sec, key))
        return decodeUtf8(a->value);
    return std::nullopt;
}

bool IniDocument::hasSection(const QString& section) const {
    return findSection(section) >= 0;
}

QStringList IniDocument::sections() const {
    NameList list;
    for (const Section& sec : sectionList)
        list.add(decodeUtf8(sec.isAdded() ? QByteArrayView(sec.addedName) : view(sec.name)));
    return list.names;
}

QStringList IniDocument::keys(const QString& section) const {
    const qsizetype si = findSection(section);
    if (si < 0)
        return {};
    NameList list;
    const Section& sec = sectionList[size_t(si)];
    for (uint32_t i = sec.firstKey; i < sec.endKey; ++i)
        list.add(decodeUtf8(view(nameOf(keyList[i]))));
    for (const AddedKey& a : sec.added)
        list.add(decodeUtf8(a.name));
    return list.names;
}

bool IniDocument::isValidSectionName(const QString& section) {
    return isReadableName(section, u']');
}

bool IniDocument::isValidKeyName(const QString& key) {
    // A leading "[" or ";" would make the written line read back as a section header or a comment.
    // Further inside the name both are harmless.
    return isReadableName(key, u'=') && !key.startsWith(u'[') && !key.startsWith(u';');
}

QString IniDocument::normalizedValue(const QString& value) {
    if (!value.contains(u'\r') && !value.contains(u'\n') &&
        trimBlanks(value).size() == value.size())
        return value;
    QString v = value;
    // Each character is replaced by itself, so "a\r\nb" becomes "a" and "b" with two spaces
    // between. Trimming comes last because a break at either end has by then become a blank.
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    return trimBlanks(v).toString();
}

void IniDocument::write(const QString& section, const QString& key, const QString& value) {
    if (!isValidSectionName(section) || !isValidKeyName(key))
        return;
    const QByteArray v = normalizedValue(value).toUtf8();
    // The remembered index stays right between writes because sections are only ever appended;
    // index(), which rebuilds the list, resets it.
    if (lastSection < 0 || !sameName(lastSectionName, section)) {
        lastSection = findSection(section);
        if (lastSection < 0) {
            Section added;
            added.addedName = section.toUtf8();
            sectionList.push_back(std::move(added));
            lastSection = static_cast<qsizetype>(sectionList.size() - 1);
        }
        lastSectionName = section;
    }
    edited = true;
    Section& sec = sectionList[size_t(lastSection)];
    // Keys read from the file are tried before added ones, the same order as in value(), so a
    // write changes the entry that a lookup returns.
    if (const Key* found = findKey(sec, key)) {
        const auto index = static_cast<uint32_t>(found - keyList.data());
        const auto written = std::find_if(writtenValues.begin(), writtenValues.end(),
                                          [index](const auto& w) { return w.first == index; });
        if (written != writtenValues.end())
            written->second = v;
        else
            writtenValues.emplace_back(index, v);
    } else if (const AddedKey* a = findAddedKey(sec, key)) {
        // The lookup returns a pointer to const; its distance from the start of the vector reaches
        // the same entry for writing.
        sec.added[size_t(a - sec.added.data())].value = v;
    } else {
        sec.added.push_back({key.toUtf8(), v});
    }
    // A file without any line end takes its line end from the first line written: the
    // written line goes into the bytes now, so that later writes see it.
    if (!hasLineEnd) {
        // bytes() must come first, since index() discards the stored writes. A file without a line
        // feed has no key lines, so this write added one: "[A]" given x=1 becomes "[A]\nx=1\n".
        // That text has a line end, so later writes skip this step.
        data = bytes();
        index();
    }
}

std::vector<QByteArrayView> IniDocument::pieces() const {
    std::vector<QByteArrayView> out;
    qsizetype pos = 0;
    // Empty pieces are dropped because startLine() judges by the last byte of the last piece.
    auto put = [&](QByteArrayView piece) {
        if (!piece.isEmpty())
            out.push_back(piece);
    };
    // Copies the original bytes from pos up to at. Callers must pass offsets that never go
    // backwards, which the sorted values and the file order of the sections ensure.
    auto copyTo = [&](qsizetype at) {
        put(QByteArrayView(data.constData() + pos, at - pos));
        pos = at;
    };
    // New lines start on a line of their own.
    auto startLine = [&] {
        // Needed when the file's last line has no line end: adding to "[A]\nx=1" must not run on
        // from the 1. With nothing put out yet, no line end is added, so an empty file does not
        // gain a blank first line.
        if (!out.empty() && !out.back().endsWith('\n'))
            put(lineEnd);
    };
    auto putKeys = [&](const std::vector<AddedKey>& keys) {
        for (const AddedKey& a : keys) {
            put(a.name);
            put("=");
            put(a.value);
            put(lineEnd);
        }
    };
    // New values in the order of their keys in the file.
    std::vector<const std::pair<uint32_t, QByteArray>*> values;
    for (const auto& w : writtenValues)
        values.push_back(&w);
    // writtenValues is in the order of the writes, while pos can only move forward.
    std::sort(values.begin(), values.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    auto nextValue = values.begin();
    for (const Section& sec : sectionList) {
        if (sec.isAdded())
            continue;
        // Values of earlier sections are already used up, so comparing with endKey alone selects
        // this section's.
        for (; nextValue != values.end() && (*nextValue)->first < sec.endKey; ++nextValue) {
            const Span value = valueOf(keyList[(*nextValue)->first]);
            copyTo(value.start);
            put((*nextValue)->second);
            // Skips the old value. In "[A]\nx=1\n" with x set to 10, bytes 0 to 6 are copied, "10"
            // is put, and copying goes on from 7.
            pos = value.end;
        }
        if (!sec.added.empty()) {
            // Comes after the section's new values because insertAt lies behind its last key line.
            copyTo(sec.insertAt);
            startLine();
            putKeys(sec.added);
        }
    }
    // The rest of the file has to be out before the added sections, which belong at its end.
    copyTo(data.size());
    for (const Section& sec : sectionList) {
        if (sec.isAdded()) {
            startLine();
            put("[");
            put(sec.addedName);
            put("]");
            put(lineEnd);
            putKeys(sec.added);
        }
    }
    return out;
}

QByteArray IniDocument::bytes() const {
    if (!edited)
        return data;
    // The pieces view this document's storage, so they are joined into an array of their own;
    // write() can then assign the result to data.
    const std::vector<QByteArrayView> parts = pieces();
    qsizetype size = 0;
    for (QByteArrayView p : parts)
        size += p.size();
    QByteArray out;
    out.reserve(size);
    for (QByteArrayView p : parts)
        out.append(p);
    return out;
}
