// SPDX-License-Identifier: GPL-3.0-or-later
// A settings file: read once into memory, looked up and edited there (IniDocument has the
// lookup and write rules), and saved back in one step (saveSafely). Lookups change nothing,
// so const members may be called from several threads at once, as on any value.
#pragma once

#include "settings/ini_document.h"
#include "settings/safe_save.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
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
    QByteArray bytes() const { return doc.bytes(); }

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
    bool hasSection(const QString& section) const { return doc.hasSection(section); }
    bool hasKey(const QString& section, const QString& key) const {
        return doc.value(section, key).has_value();
    }
    // Names as spelled in the file, each once, in file order.
    QStringList sections() const { return doc.sections(); }
    QStringList keys(const QString& section) const { return doc.keys(section); }

    // Creates the section and the key as needed (at the end of the file and after the
    // section's last key), replaces an existing value in place. CR and LF in the value
    // become spaces and surrounding spaces are dropped, so the value reads back as
    // written. Names that could not be read back (empty, with surrounding spaces, line
    // breaks, "]" in a section name, "=" in a key, a key starting with "[" or ";") are
    // refused: nothing changes.
    void writeString(const QString& section, const QString& key, const QString& value);
    // Several writeString calls, in order.
    struct Write {
        QString section;
        QString key;
        QString value;
    };
    void writeStrings(const std::vector<Write>& writes);
    static bool isValidSectionName(const QString& section) {
        return IniDocument::isValidSectionName(section);
    }
    static bool isValidKeyName(const QString& key) { return IniDocument::isValidKeyName(key); }
    // The text writeString stores for value.
    static QString normalizedValue(const QString& value) {
        return IniDocument::normalizedValue(value);
    }

    // Saves bytes() by saveSafely's rules: by rename where that keeps the file, else in place.
    bool save(const QString& path, QString* error) const {
        return saveSafely(path, doc.pieces(), error);
    }

private:
    IniDocument doc;
    ReadState readState = ReadState::Complete;
    QString readReason;
};
