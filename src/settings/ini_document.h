// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of an INI file, indexed when they are read, with the writes made to them.
//
// Lookup rules (the same for reading and writing):
// - A section starts at a line "[name]" (spaces around the line and the name ignored,
//   text after the closing bracket ignored). A line "[..." without "]" starts nothing.
// - Inside a section, a line "key=value" holds a key; spaces, tabs and stray CRs around
//   key and value are ignored; the value is everything after the first "=".
// - Lines starting with ";" are comments; lines without "=" and key lines above the
//   first section are kept but never found.
// - Section and key names compare without regard to case. When a section or a key is
//   present more than once, the first one counts.
// - Line ends may be "\n" or "\r\n"; a UTF-8 byte-order mark at the start is skipped.
// - Text is UTF-8.
//
// A write changes only the value bytes of the key's line, or adds lines: a new key after
// the last key of its section, a new section at the end of the file. Every other byte stays
// as it was. Writes are kept beside the bytes read, so that a save of a large file puts it
// together once instead of once per key; lookups see them.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class IniDocument {
public:
    IniDocument() = default;
    explicit IniDocument(QByteArray bytes);

    // The file's bytes with the writes in them.
    QByteArray bytes() const;
    // The same bytes in pieces that view this document's own storage, valid while it is
    // not changed: a save writes them as they are instead of copying a large file first.
    std::vector<QByteArrayView> pieces() const;

    // The value of the key, writes included; nullopt when the section or the key is missing.
    std::optional<QString> value(const QString& section, const QString& key) const;
    bool hasSection(const QString& section) const;
    // Names as spelled in the file, each once, in file order.
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    // Creates the section and the key as needed, replaces an existing value in place. The
    // value is stored as normalizedValue() gives it; invalid names change nothing.
    void write(const QString& section, const QString& key, const QString& value);

    static bool isValidSectionName(const QString& section);
    static bool isValidKeyName(const QString& key);
    // CR and LF become spaces and surrounding blanks go, so that the value reads back.
    static QString normalizedValue(const QString& value);

private:
    // Byte offsets into data. Files are far below 4 GiB (a read stops at a few MiB).
    struct Span {
        uint32_t start = 0;
        uint32_t end = 0;
    };
    // A key line by three offsets; name and value are the text on either side of the "="
    // without the blanks around it. Small entries keep the index of a large file small.
    struct Key {
        uint32_t nameStart = 0;
        uint32_t equals = 0;
        uint32_t valueEnd = 0; // without trailing blanks
    };
    // A key a write added, its name and value in UTF-8.
    struct AddedKey {
        QByteArray name;
        QByteArray value;
    };
    struct Section {
        Span name;             // in data, for a section read from it
        QByteArray addedName;  // in UTF-8, for a section a write added
        uint32_t firstKey = 0; // its key lines: keyList[firstKey, endKey)
        uint32_t endKey = 0;
        uint32_t insertAt = 0; // where new key lines go: after its last key line
        std::vector<AddedKey> added;
        bool isAdded() const { return !addedName.isEmpty(); }
    };

    void index();
    // Index of the first section of that name in sectionList, or -1.
    qsizetype findSection(const QString& name) const;
    // The key of that name in the section, read or added; nullptr when there is none.
    const Key* findKey(const Section& section, const QString& name) const;
    const AddedKey* findAddedKey(const Section& section, const QString& name) const;
    Span nameOf(const Key& key) const;
    Span valueOf(const Key& key) const;
    // The value a write gave the key at keyList[key], or nullptr.
    const QByteArray* writtenValue(uint32_t key) const;
    QByteArrayView view(Span span) const;

    QByteArray data;
    std::vector<Section> sectionList;
    std::vector<Key> keyList;
    std::vector<std::pair<uint32_t, QByteArray>> writtenValues; // by index into keyList
    QByteArray lineEnd = QByteArrayLiteral("\n"); // the file's own, taken from its first line
    bool hasLineEnd = false;
    bool edited = false; // whether bytes() differs from data
    // The section the last write went to: the program writes its keys in runs of one
    // section, and a run then looks it up once, not once per key.
    qsizetype lastSection = -1;
    QString lastSectionName;
};

// The first maxChars characters of text, never splitting a surrogate pair.
QString cutText(const QString& text, int maxChars);
