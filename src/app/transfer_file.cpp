// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/transfer_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cstring>

namespace {

// Turns recorded transfers into a JSON document and back, and writes their decoded rows as CSV.
// Building and parsing work on bytes in memory, while writeWholeFile() and readWholeFile() do the
// disk access, so either half can be used without the other. The reader mirrors the writer's keys
// and gives up on the whole document at the first member that fails its check. No state is kept
// between calls.
constexpr TransferSource kSources[] = {
    TransferSource::Other, TransferSource::Send, TransferSource::SendAll, TransferSource::Poke,
    TransferSource::Load,  TransferSource::Plan, TransferSource::Scpi,    TransferSource::Sweep};

// Cuts text that does not fit N - 1 bytes, leaving room for the terminator. With N = 4, "abé" is
// the bytes 61 62 c3 a9: n starts at 3, where a9 is a continuation byte, and steps back to 2, so
// "ab" is kept rather than half a character.
template <int N> void copyUtf8(char (&to)[N], const QString& from) {
    QByteArray bytes = from.toUtf8();
    int n = std::min<int>(int(bytes.size()), N - 1);
    if (n < bytes.size())
        while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xc0) == 0x80)
            --n; // keep whole characters
    std::memcpy(to, bytes.constData(), size_t(n));
    to[n] = '\0';
}

QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair goes on, or the outer pair would be doubled
    // too: a "b", c becomes "a ""b"", c".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// An integer member in lo..hi; false when missing, not a whole number or out of range.
bool integer(const QJsonObject& o, const char* key, double lo, double hi, double& out) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return false;
    out = v.toDouble();
    // The range is tested first because converting a double that qint64 cannot hold is undefined.
    // 3.5 fails the last test, since it comes back as 3. The caller's out may have changed even
    // when the result is false.
    return out >= lo && out <= hi && out == double(qint64(out));
}

} // namespace

QByteArray transferRecordDocument(const std::vector<TransferEntry>& entries, double usPerWrite) {
    QJsonArray list;
    for (const TransferEntry& e : entries) {
        QJsonObject o;
        o[QLatin1String("serial")] = double(e.serial);
        o[QLatin1String("time_us")] = double(e.timeUs);
        o[QLatin1String("start_ns")] = qint64(e.startNs); // exact: Qt keeps whole numbers whole
        o[QLatin1String("source")] = QLatin1String(transferSourceName(e.source));
        o[QLatin1String("item")] = QString::fromUtf8(e.item);
        o[QLatin1String("value")] = double(e.value);
        o[QLatin1String("bits")] = e.bits;
        o[QLatin1String("port")] = e.portAddress;
        o[QLatin1String("written")] = e.written;
        o[QLatin1String("ok")] = e.ok;
        o[QLatin1String("error")] = QString::fromUtf8(e.error);
        QJsonArray roles;
        for (uint16_t r : e.lineRole)
            roles << int(r);
        o[QLatin1String("roles")] = roles;
        // Each sample becomes two hex digits in recorded order and only its low byte is kept: 0x0f
        // is written as "0f".
        QByteArray samples;
        for (int s = 0; s < e.sampleCount; ++s)
            samples += char(e.samples[s] & 0xFF);
        o[QLatin1String("samples")] = QLatin1String(samples.toHex());
        list << o;
    }
    QJsonObject doc;
    doc[QLatin1String("format")] = QLatin1String(kTransferRecordFormat);
    doc[QLatin1String("version")] = kTransferRecordVersion;
    doc[QLatin1String("us_per_write")] = usPerWrite;
    doc[QLatin1String("transfers")] = list;
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

QString readTransferRecord(const QByteArray& document, std::vector<TransferEntry>& entries,
                           double& usPerWrite) {
    // Cleared before the first check, so every error return leaves the caller with no entries;
    // usPerWrite keeps its old value until the whole document has passed.
    entries.clear();
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(document, &parse);
    if (doc.isNull())
        return QObject::tr("it is not a JSON document (%1 at byte %2)")
            .arg(parse.errorString())
            .arg(parse.offset);
    // A document whose top level is an array gives an empty object here and is refused by the
    // format check.
    const QJsonObject top = doc.object();
    if (top.value(QLatin1String("format")).toString() != QLatin1String(kTransferRecordFormat))
        return QObject::tr("it is not a transfer record of this program");
    if (top.value(QLatin1String("version")).toInt() != kTransferRecordVersion)
        return QObject::tr("it is a record of version %1; this program reads version %2")
            .arg(top.value(QLatin1String("version")).toVariant().toString())
            .arg(kTransferRecordVersion);
    const QJsonValue rate = top.value(QLatin1String("us_per_write"));
    // A missing or non-numeric rate is refused, but 0 passes because it means the rate is not
    // known.
    const double us = rate.toDouble(-1);
    if (!rate.isDouble() || us < 0 || us > 1e6)
        return QObject::tr("its \"us_per_write\" is not a number of microseconds");
    const QJsonArray list = top.value(QLatin1String("transfers")).toArray();
    // Checked before the reserve below, so the document cannot ask for room for more entries than
    // the limit.
    if (list.size() > TransferRecord::kCapacity)
        return QObject::tr("it holds %1 transfers, more than the %2 the view lists")
            .arg(list.size())
            .arg(TransferRecord::kCapacity);
    // Entries are collected apart and handed over only at the end: if transfer 3 is bad, the two
    // good ones before it are dropped as well.
    std::vector<TransferEntry> read;
    read.reserve(size_t(list.size()));
    for (int i = 0; i < list.size(); ++i) {
        // A list element that is not an object reads as an empty one and fails at "serial".
        const QJsonObject o = list[i].toObject();
        auto bad = [&](const char* what) {
            return QObject::tr("transfer %1 has no valid \"%2\"")
                .arg(i + 1)
                .arg(QLatin1String(what));
        };
        TransferEntry e;
        double v = 0;
        // 9e15 lies just under 2^53 (about 9.007e15), up to which a double holds every whole
        // number exactly, so the conversion loses nothing.
        if (!integer(o, "serial", 0, 9e15, v))
            return bad("serial");
        e.serial = uint64_t(v);
        if (!integer(o, "time_us", -9e15, 9e15, v))
            return bad("time_us");
        e.timeUs = int64_t(v);
        // Records saved before the start was kept have none: their sequences take the fixed gap.
        const QJsonValue start = o.value(QLatin1String("start_ns"));
        if (!start.isUndefined()) {
            // A fraction or a string yields the default -1 and is refused together with real
            // negative numbers.
            const qint64 ns = start.toInteger(-1);
            if (!start.isDouble() || ns < 0)
                return bad("start_ns");
            e.startNs = ns;
        }
        const QString source = o.value(QLatin1String("source")).toString();
        // Names are compared through transferSourceName(), the function the writer used. A new
        // TransferSource must also be added to kSources, or records that contain it can be saved
        // but not opened.
        const auto* known = std::find_if(std::begin(kSources), std::end(kSources), [&](auto s) {
            return source == QLatin1String(transferSourceName(s));
        });
        if (known == std::end(kSources))
            return bad("source");
        e.source = *known;
        copyUtf8(e.item, o.value(QLatin1String("item")).toString());
        if (!integer(o, "value", 0, 4294967295.0, v))
            return bad("value");
        e.value = uint32_t(v);
        if (!integer(o, "bits", 0, Waveform::kMaxBits, v))
            return bad("bits");
        e.bits = int(v);
        if (!integer(o, "port", 0, 65535, v))
            return bad("port");
        e.portAddress = uint16_t(v);
        // The odd quotes in the argument complete the pair in the message, which then reads: no
        // valid "written" or "ok".
        if (!o.value(QLatin1String("written")).isBool() || !o.value(QLatin1String("ok")).isBool())
            return bad("written\" or \"ok");
        e.written = o.value(QLatin1String("written")).toBool();
        e.ok = o.value(QLatin1String("ok")).toBool();
        // The writer stores the error text in every case; it is taken over only for a failed
        // transfer.
        if (!e.ok)
            copyUtf8(e.error, o.value(QLatin1String("error")).toString());
        const QJsonArray roles = o.value(QLatin1String("roles")).toArray();
        // The count must match exactly, as the loop below fills one role per line by index.
        if (roles.size() != kLineCount)
            return bad("roles");
        for (int l = 0; l < kLineCount; ++l) {
            const double r = roles[l].toDouble(-1);
            if (!roles[l].isDouble() || r < 0 || r > 65535 || r != double(int(r)))
                return bad("roles");
            e.lineRole[l] = uint16_t(r);
        }
        const QString hex = o.value(QLatin1String("samples")).toString();
        const QByteArray samples = QByteArray::fromHex(hex.toLatin1());
        // fromHex() skips characters that are not hex digits, so the length alone proves too
        // little: "abcg" decodes to the two bytes 0a bc, which fits its four characters, but turns
        // back into "0abc" and is refused. The size limit has to hold before the loop below
        // indexes e.samples.
        if (hex.size() != 2 * samples.size() || samples.size() > Waveform::kSampleCount ||
            QByteArray(samples.toHex()) != hex.toLower().toLatin1())
            return bad("samples");
        e.sampleCount = int(samples.size());
        for (int s = 0; s < e.sampleCount; ++s)
            e.samples[s] = static_cast<uint8_t>(samples[s]);
        read.push_back(e);
    }
    entries = std::move(read);
    usPerWrite = us;
    return {};
}

QByteArray transferCsv(const std::vector<TransferEntry>& entries, const StatusFieldTables& fields) {
    QString out = QStringLiteral("Serial,Date and time");
    // The list's time column has no date, so it is replaced by the two leading columns. The rows
    // below must skip the same column to stay under their titles.
    for (int c = 0; c < kTransferColumnCount; ++c)
        if (c != ColTime)
            out += QLatin1Char(',') + csvField(transferColumnTitle(c));
    out += QStringLiteral("\r\n");
    for (const TransferEntry& e : entries) {
        // QDateTime resolves milliseconds only, so the last three digits are appended by hand: a
        // time ending in 1234567 µs gives ".234" from the date and then "567", and a remainder of
        // 5 is padded to "005".
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(e.timeUs / 1000);
        out += QString::number(e.serial) + QLatin1Char(',') +
               when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
               QStringLiteral("%1").arg(int(e.timeUs % 1000), 3, 10, QLatin1Char('0'));
        for (int c = 0; c < kTransferColumnCount; ++c)
            if (c != ColTime)
                out += QLatin1Char(',') + csvField(transferCellText(e, c, fields));
        out += QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

QString writeWholeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // The order matters: QSaveFile writes to a temporary file and replaces the target only in
    // commit(). A failed open or a short write skips the commit, which leaves an existing file as
    // it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QObject::tr("Cannot write \"%1\": %2.")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    return {};
}

QString readWholeFile(const QString& path, qint64 maxBytes, QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QObject::tr("Cannot open \"%1\": %2.")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    // The size is checked before reading, so an oversized file is never loaded and bytes stays
    // untouched.
    if (file.size() > maxBytes)
        return QObject::tr("Cannot open \"%1\": it is larger than %2 MB.")
            .arg(QDir::toNativeSeparators(path))
            .arg(maxBytes / (1024 * 1024));
    bytes = file.readAll();
    return {};
}
