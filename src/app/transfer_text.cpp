// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/transfer_text.h"

#include "app/app_ids.h"
#include "device/port_error.h"
#include "device/register_words.h"

#include <QStringList>

#include <cstdio>
#include <ctime>
#include <iterator>

namespace {

// Produces the texts shown for one recorded transfer: its cells, the tab-separated row made from
// them, and the list of fields inside its word. transferCellText() and wordFields() each find the
// register from the value and bit count first, since that decides how the remaining bits are read.
// Status labels come from tables the caller passes in, which shippedStatusFields() can load. These
// titles are indexed by TransferColumn, so their order must follow that enum.
constexpr const char* kColumnTitles[kTransferColumnCount] = {
    "Time", "Origin", "Register", "Bits", "Word", "Values", "Port", "Result"};

// The labels of the status fields a status word carries: all eight in the long word, the
// last two in the short one.
QString statusLabels(const TransferEntry& e, Register reg, const StatusFieldTables& fields) {
    const uint32_t status = (e.value >> registers::kControlBits) & registers::kStatusMask;
    const int first = reg == Register::LongStatus ? 0 : app::kFirstShortStatusField;
    QStringList labels;
    for (const QString& label : fields.labels(status, first))
        if (!label.isEmpty())
            labels << label.simplified();
    return labels.join(QStringLiteral(", "));
}

} // namespace

QString transferWordText(uint32_t value, int bits) {
    if (bits <= 0)
        return QStringLiteral("-");
    // Bits above the sent count are cleared: 12 bits of 0x5fab leave 0xfab, shown as "0x000fab".
    // Padding never shortens, so a word wider than six digits is shown in full.
    const uint32_t word = bits >= 32 ? value : value & ((1u << bits) - 1);
    return QStringLiteral("0x") +
           QString::number(word, 16).rightJustified(kWordDigits, QLatin1Char('0'));
}

QString countText(qulonglong n, const char* one, const char* many) {
    // Only exactly 1 takes the singular; 0 gives "0 transfers".
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

QString statusFieldName(int field) {
    // The labels beside the eight choosers, as the panel paints them, top to bottom.
    static constexpr const char* kNames[] = {
        "Aquisition mode",     "Charge pump mode",     "PD polarity", "Standby",
        "Anti-backlash pulse", "Single/Dual Pre-amps", "Port 1",      "PD-current"};
    // The chooser count is the only bound checked before indexing, so the list must have exactly
    // that many names.
    static_assert(std::size(kNames) == app::kChooserCount);
    if (field < 0 || field >= app::kChooserCount)
        return QStringLiteral("field %1").arg(field);
    return QString::fromLatin1(kNames[field]);
}

QList<WordField> wordFields(const TransferEntry& e, const StatusFieldTables& fields) {
    using namespace registers;
    QList<WordField> out;
    const Register reg = registerOf(e.value, e.bits);
    // Cuts out bits high..low, both included: for high 7 and low 2 the mask is (1 << 6) - 1 = 63.
    // The width must stay below 32 for the shift to be defined.
    auto counter = [&](const char* name, int high, int low) {
        const uint32_t v = (e.value >> low) & ((1u << (high - low + 1)) - 1);
        out << WordField{high, low, QString::fromLatin1(name), QString::number(v)};
    };
    switch (reg) {
    case Register::Prescaler:
        // Returns before the select bits are added at the end, so this frame has no fields at all.
        return out;
    case Register::ShortStatus:
    case Register::LongStatus: {
        const uint32_t status = (e.value >> kControlBits) & kStatusMask;
        const int first = reg == Register::LongStatus ? 0 : app::kFirstShortStatusField;
        for (int f = first; f < int(fields.fields.size()); ++f) {
            const FieldTable& t = fields.fields[size_t(f)];
            const uint32_t mask = t.mask & kStatusMask;
            // This must come before the two bit counts below, whose builtins are undefined for 0.
            if (mask == 0)
                continue; // a damaged table: its field is left out, as in the Values column
            // The mask is relative to the status word, hence the added control bits. A mask of
            // 0x0c has 28 leading zeros, so high is 31 - 28 = 3 and low is 2, both before that
            // shift.
            const int high = 31 - __builtin_clz(mask) + kControlBits;
            const int low = __builtin_ctz(mask) + kControlBits;
            // A field that reaches past the bits sent was not sent whole and is left out.
            if (high >= e.bits)
                continue;
            out << WordField{high, low, statusFieldName(f),
                             t.label(t.indexOfStatus(status)).simplified()};
        }
        break;
    }
    case Register::NA:
        // A takes everything from its shift up to the last sent bit, and N the bits between it and
        // the select bits.
        counter("A", e.bits - 1, kAShift);
        counter("N", kAShift - 1, kControlBits);
        break;
    case Register::N:
        counter("N", e.bits - 1, kControlBits);
        break;
    case Register::R:
        counter("R", e.bits - 1, kControlBits);
        break;
    }
    const uint32_t select = e.value & kControlMask;
    // The two bits are written as separate digits, so 2 shows as "10".
    out << WordField{kControlBits - 1, 0, QStringLiteral("select"),
                     QStringLiteral("%1%2").arg(select >> 1).arg(select & 1)};
    return out;
}

QString transferColumnTitle(int column) {
    if (column < 0 || column >= kTransferColumnCount)
        return {};
    return QString::fromLatin1(kColumnTitles[column]);
}

StatusFieldTables shippedStatusFields() {
    StatusFieldTables tables;
    tables.load(); // a damaged table stays empty and its labels are left out
    return tables;
}

QString transferCellText(const TransferEntry& e, int column, const StatusFieldTables& fields) {
    const Register reg = registerOf(e.value, e.bits);
    switch (column) {
    case ColTime: {
        // By hand: the list paints this for every visible row in every frame.
        const time_t seconds = static_cast<time_t>(e.timeUs / 1000000);
        struct tm local = {};
        localtime_r(&seconds, &local);
        char text[16];
        // The remainder is taken after dropping to milliseconds: 1500000 µs is second 1, and 1500
        // % 1000 gives ".500". The text needs 12 characters and a terminator, which fits the 16
        // bytes.
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                      local.tm_sec, static_cast<int>((e.timeUs / 1000) % 1000));
        return QString::fromLatin1(text);
    }
    case ColOrigin: {
        QString text = QString::fromLatin1(transferSourceName(e.source));
        if (e.item[0])
            text += QLatin1Char(' ') + QString::fromLatin1(e.item);
        return text;
    }
    case ColRegister:
        return QString::fromLatin1(registerName(reg));
    case ColBits:
        return QString::number(e.bits);
    case ColWord:
        return transferWordText(e.value, e.bits);
    case ColValues: {
        QString text = QString::fromStdString(registerValues({reg, e.value, e.bits}));
        if (reg == Register::ShortStatus || reg == Register::LongStatus) {
            const QString labels = statusLabels(e, reg, fields);
            if (!labels.isEmpty())
                text += QStringLiteral(": ") + labels;
        }
        return text;
    }
    case ColPort:
        return e.portAddress ? QString::fromStdString(hexAddress(e.portAddress))
                             : QStringLiteral("none");
    case ColResult:
        // A failure hides the written flag: the error text is shown whether or not anything
        // reached the port.
        if (!e.ok)
            return QString::fromUtf8(e.error);
        return e.written ? QStringLiteral("written") : QStringLiteral("not written (no port)");
    default:
        return {};
    }
}

QString transferRowText(const TransferEntry& e, const StatusFieldTables& fields) {
    // Goes through the columns in the same order as transferHeaderText(), so copied rows line up
    // with their titles. No line end is added; joining rows is up to the caller.
    QStringList cells;
    for (int c = 0; c < kTransferColumnCount; ++c)
        cells << transferCellText(e, c, fields);
    return cells.join(QLatin1Char('\t'));
}

QString transferHeaderText() {
    QStringList cells;
    for (int c = 0; c < kTransferColumnCount; ++c)
        cells << transferColumnTitle(c);
    return cells.join(QLatin1Char('\t'));
}
