// An INI file read once into memory, edited there and written back in one step.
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
// Writing changes only the value bytes of the key's line (or adds lines); every other
// byte of the file stays as it was. Writes are kept beside the bytes read and put together
// with them once, when the file is saved or its bytes are asked for; lookups see them.
//
// The index of a section's keys is built when a lookup first needs it; const members may be
// called from several threads at once, as on any value.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

class Profile {
public:
    // What read() found at the path.
    enum class ReadState {
        Missing,    // nothing there (or a path through a missing directory): an empty profile
        Complete,   // a regular file, read to its end
        NotRegular, // a directory, device, FIFO or socket: not opened for reading, empty
        Unreadable, // open or read failed (permissions, I/O error); holds what was read
        TooLarge,   // longer than kMaxFileSize; holds its first kMaxFileSize bytes
    };

    // Settings files are a few hundred bytes; the cap keeps a wrong choice (a disk image,
    // a log) from eating memory.
    static constexpr qsizetype kMaxFileSize = 4 * 1024 * 1024;

    Profile() = default;

    // Never blocks and never crashes: a non-regular file is not even opened for reading,
    // and a read error keeps what was read so far.
    static Profile read(const QString& path);
    // The same rules on bytes already in memory; the state is Complete.
    static Profile parse(const QByteArray& bytes);

    ReadState state() const { return readState; }
    // The system's reason when state() is Missing or Unreadable, else empty.
    QString readError() const { return readReason; }
    // The file's bytes as they would be saved.
    QByteArray bytes() const;

    // A value in 0..65535 written in decimal ("888") or hexadecimal with a 0x or 0X prefix
    // ("0x378"). Everything else gives def: a missing section or key, an empty value, a
    // sign, other characters before or after the number, a number above 65535.
    int getInt(const QString& section, const QString& key, int def) const;
    // The value as written, any size up to 32 bits, with the same syntax as getInt;
    // nullopt when the key is missing or its value is no such number.
    std::optional<uint32_t> getNumber(const QString& section, const QString& key) const;
    // The number the value starts with, in the same syntax, whatever follows it
    // ("0x378 ; LPT1" reads 0x378, "0x" alone 0); nullopt when the key is missing, the
    // value does not start with a digit or its number needs more than 32 bits.
    std::optional<uint32_t> getLeadingNumber(const QString& section, const QString& key) const;
    // The value (or def when the section or key is missing), cut to bufSize - 1
    // characters as a buffer of bufSize characters with its terminator would hold it.
    // A present key with an empty value gives an empty text, not def.
    QString getString(const QString& section, const QString& key, const QString& def,
                      int bufSize) const;
    // Whether the section, or the key in the section, is present.
    bool hasSection(const QString& section) const;
    bool hasKey(const QString& section, const QString& key) const;
    // Names as spelled in the file, each once, in file order.
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    // Creates the section and the key as needed (at the end of the file and after the
    // section's last key), replaces an existing value in place. CR and LF in the value
    // become spaces and surrounding spaces are dropped, so the value reads back as
    // written. Names that could not be read back (empty, with surrounding spaces, line
    // breaks, "]" in a section name, "=" in a key, a key starting with "[" or ";") are
    // refused: nothing changes.
    void writeString(const QString& section, const QString& key, const QString& value);
    // Several writeString calls in one pass over the bytes, in order, with the same result.
    struct Write {
        QString section;
        QString key;
        QString value;
    };
    void writeStrings(const std::vector<Write>& writes);
    static bool isValidSectionName(const QString& section);
    static bool isValidKeyName(const QString& key);
    // The text writeString stores for value.
    static QString normalizedValue(const QString& value);

    // Writes a temporary file beside the target, flushes it and renames it over the target
    // where that leaves the same file to everyone else (the folder takes new files, the file
    // has one link, no extended attributes, and its owner, group and mode can be kept).
    // Otherwise the file is rewritten in place and flushed; it grows before any old byte is
    // replaced, so a full disk leaves the old content whole. A symbolic link is followed to
    // the file it names; a new file gets 0666 less the umask. On failure *error (when given)
    // says which file and why (the folder, the file or the disk); no temporary file is left.
    bool save(const QString& path, QString* error) const;

private:
    // One section header or key line; byte offsets into data. Files are far below 4 GiB (a
    // read stops at kMaxFileSize), and small entries keep the index cheap to build.
    struct Entry {
        uint32_t lineEnd = 0; // after the line end, or the end of data on the last line
        uint32_t nameStart = 0;
        uint32_t nameEnd = 0;
        uint32_t valueStart = 0; // key lines only
        uint32_t valueEnd = 0;
    };
    struct Section {
        Entry header;
        uint32_t bodyEnd = 0; // where the next header's line starts, or the end of data
        // Its key lines, once it is looked into; keysReady is set when they are complete.
        mutable std::atomic<bool> keysReady{false};
        mutable std::vector<Entry> keys;

        Section() = default;
        Section(const Section& other);
        Section(Section&& other) noexcept;
        Section& operator=(const Section& other);
        Section& operator=(Section&& other) noexcept;
    };
    // Serialises the first indexing of a section's keys; a copy of the profile gets its own.
    struct KeysLock {
        std::mutex mutex;
        KeysLock() = default;
        KeysLock(const KeysLock&) {}
        KeysLock& operator=(const KeysLock&) { return *this; }
    };

    // A write not yet put into the bytes: a new key, or a new section and its keys.
    struct Added {
        QString key;
        QByteArray value;
    };
    struct NewSection {
        QString name;
        std::vector<Added> keys;
    };
    // Writes placed against the index of data, which stays valid while they wait.
    struct Pending {
        std::map<uint32_t, std::pair<uint32_t, QByteArray>> values; // by value start: end, text
        std::map<size_t, std::vector<Added>> keys;                  // by section index
        std::vector<NewSection> sections;
        bool empty() const { return values.empty() && keys.empty() && sections.empty(); }
    };
    // The bytes to save, in order: views into data and into texts.
    struct Output {
        std::vector<QByteArray> texts;
        std::vector<QByteArrayView> pieces;
        qsizetype size = 0;
    };

    void reindex();
    const std::vector<Entry>& keysOf(const Section& section) const;
    void writeOne(const QString& section, const QString& key, const QString& value);
    // Puts the pending writes into data and indexes it again.
    void commit();
    Output output() const;
    // Index of the first header of the section in sectionList, or -1.
    qsizetype findSection(const QString& section) const;
    // The first key line of the section at sectionList[sectionIndex], or nullptr.
    const Entry* findKey(qsizetype sectionIndex, const QString& key) const;
    const NewSection* newSection(const QString& section) const;
    // The keys waiting to go into the section at sectionIndex, or into the new section when
    // the index is -1; nullptr when there are none.
    const std::vector<Added>* addedKeys(qsizetype sectionIndex, const QString& section) const;
    // The value as a lookup sees it, pending writes included; nullopt when the key is absent.
    std::optional<QString> valueFor(const QString& section, const QString& key) const;
    struct NameProbe;
    bool nameIs(const Entry& e, const NameProbe& name) const;
    QString nameOf(const Entry& e) const;
    QString valueOf(const Entry& e) const;
    QByteArray lineEnding() const;

    QByteArray data;
    std::vector<Section> sectionList;
    mutable KeysLock keysLock;
    Pending pending;
    ReadState readState = ReadState::Complete;
    QString readReason;
};

// The first maxChars characters of text, never splitting a surrogate pair.
QString cutText(const QString& text, int maxChars);
// The text of a failed save: the file as the caller named it and the reason.
QString saveErrorText(const QString& path, const QString& reason);
// The reason given for a path that is a directory, device, FIFO or socket.
QString notRegularText();
