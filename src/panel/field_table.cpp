// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/field_table.h"

#include "panel/table_ids.h"

#include <limits>

using namespace tables;

namespace {

// Turns string resources into status field and ratio tables and finds entries in them. Each parser
// checks a header string for its count, then walks the ids that follow, splitting each entry into
// a code and a label. Entries gather in a local table that replaces the caller's after the last
// one has passed, so a failure leaves count 0 and returns a message. The scan helpers advance a
// position held by the caller, which lets a header's count and mask be read one after the other.
bool isBlank(QChar c) {
    // The blanks that a C conversion skips.
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// The -1 for other characters ends the digit loop of scanHex and fails the layout check of an
// entry.
int hexDigit(QChar c) {
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Reads a decimal int like "%d": blanks, an optional sign, at least one digit. Fails on
// no digits or on a value beyond int.
bool scanDecimal(const QString& s, qsizetype& pos, int& value) {
    while (pos < s.size() && isBlank(s[pos]))
        ++pos;
    bool negative = false;
    // One sign at most is taken: in "+-5" the minus then stands where a digit is needed, and the
    // scan fails.
    if (pos < s.size() && (s[pos] == u'+' || s[pos] == u'-')) {
        negative = s[pos] == u'-';
        ++pos;
    }
    long long v = 0;
    qsizetype digits = 0;
    while (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9') {
        v = v * 10 + (s[pos].unicode() - u'0');
        // Tested after each digit, long before v could overflow. One more than the largest int is
        // let through because its negative is a valid int: "-2147483648" is accepted, while
        // "2147483648" passes here and fails at the second test below.
        if (v > std::numeric_limits<int>::max() + 1LL)
            return false;
        ++pos;
        ++digits;
    }
    // A failed scan leaves value as it was, though pos may have moved.
    if (digits == 0)
        return false;
    v = negative ? -v : v;
    if (v > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(v);
    return true;
}

// Reads a 32-bit hexadecimal value like "%lx": blanks, an optional "0x", at least one digit.
bool scanHex(const QString& s, qsizetype& pos, uint32_t& value) {
    while (pos < s.size() && isBlank(s[pos]))
        ++pos;
    // The prefix is skipped only when a hexadecimal digit follows it. "0x1F" gives 31, while "0x"
    // or "0xg" reads as the number 0 and leaves pos at the x.
    if (pos + 1 < s.size() && s[pos] == u'0' && (s[pos + 1] == u'x' || s[pos + 1] == u'X') &&
        pos + 2 < s.size() && hexDigit(s[pos + 2]) >= 0)
        pos += 2;
    uint64_t v = 0;
    qsizetype digits = 0;
    for (int d; pos < s.size() && (d = hexDigit(s[pos])) >= 0; ++pos, ++digits) {
        v = v * 16 + static_cast<uint64_t>(d);
        // The 64-bit sum has room for one digit more than 32 bits hold, so the excess is seen
        // before anything is lost: FFFFFFFF passes and 100000000 fails.
        if (v > std::numeric_limits<uint32_t>::max())
            return false;
    }
    if (digits == 0)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

QString stringError(int baseId, int id, const QString& what) {
    return QStringLiteral("String table %1: string %2 %3")
        .arg(QString::number(baseId), QString::number(id), what);
}

// Loads one string with the loader's 127-character cut.
std::optional<QString> load(const StringLookup& strings, int id) {
    // An empty lookup counts as a missing string, because calling an empty std::function would
    // throw.
    std::optional<QString> s = strings ? strings(id) : std::nullopt;
    if (s)
        s->truncate(kMaxStringLength);
    return s;
}

// One "0xNNNN label" entry: the code from the start, the label from character 6. The
// layout is positional, so an entry that does not keep it is damaged.
bool hasEntryLayout(const QString& s) {
    // The size is tested first, so that the fixed positions read below exist.
    if (s.size() < kEntryLabelOffset || s[0] != u'0' || (s[1] != u'x' && s[1] != u'X'))
        return false;
    for (int i = 2; i < kEntryLabelOffset; ++i)
        if (hexDigit(s[i]) < 0)
            return false;
    // An entry may end right after its code. Otherwise a space must follow, so a fifth digit as in
    // "0x00101" is refused and not taken for part of the label.
    return s.size() == kEntryLabelOffset || s[kEntryLabelOffset] == u' ';
}

QString parseEntry(int baseId, int id, const QString& s, uint32_t& code, QString& label) {
    qsizetype pos = 0;
    // The layout check makes the hexadecimal scan end where the label begins. "0x0010 32 / 33"
    // gives code 16 and the label " 32 / 33", whose leading space is kept.
    if (!hasEntryLayout(s) || !scanHex(s, pos, code))
        return stringError(baseId, id, QStringLiteral("is not \"0xNNNN label\": \"%1\"").arg(s));
    label = s.mid(kEntryLabelOffset);
    return {};
}

// The first entry whose column holds key; kNoMatchIndex when none does.
template <typename T, typename Column, typename Key>
int firstMatch(const T& t, const Column& column, const Key& key, bool* found) {
    // Among equal keys the lowest index wins. A miss returns the same index as a hit on the first
    // entry, so a caller that must tell them apart passes found.
    int k = 0;
    while (k < t.count && column[k] != key)
        ++k;
    if (found)
        *found = k < t.count;
    return k < t.count ? k : kNoMatchIndex;
}

} // namespace

int CodedTable::nextIndex(int index) const {
    // With three entries, 0 leads to 1, 1 to 2, and 2 back to 0. The second test sends indexes
    // below -1 to 0 as well.
    return index + 1 >= count || index + 1 < 0 ? 0 : index + 1;
}

uint32_t CodedTable::code(int index) const {
    // Codes and labels are appended in pairs and count is their number, so one test against count
    // covers both lists.
    return inside(index) ? values[index] : 0;
}

QString CodedTable::label(int index) const {
    return inside(index) ? labels[index] : QString();
}

int FieldTable::indexOfStatus(uint32_t status, bool* found) const {
    // The mask strips the bits of other fields: with mask 0x30, status 0x1234 is looked up as
    // 0x30.
    return firstMatch(*this, values, status & mask, found);
}

int RatioTable::indexOfRatio(int ratio, bool* found) const {
    // The cast can wrap, so 65568 is looked up as 32. A caller to whom that matters compares the
    // full value itself, as Panel::poke does.
    return firstMatch(*this, ratios, static_cast<int16_t>(ratio), found);
}

int RatioTable::ratio(int index) const {
    return inside(index) ? ratios[index] : 0;
}

QString parseFieldTable(int baseId, const StringLookup& strings, FieldTable& table) {
    // Emptied before the first return, so that old entries do not outlive a failed load.
    table = FieldTable{};
    const std::optional<QString> header = load(strings, baseId);
    if (!header)
        return stringError(baseId, baseId, QStringLiteral("is missing"));
    qsizetype pos = 0;
    int count = 0;
    uint32_t mask = 0;
    // Both scans share pos, so the mask is read from where the count ended: "4 0x0030" gives 4
    // entries and mask 0x30.
    if (!scanDecimal(*header, pos, count) || !scanHex(*header, pos, mask))
        return stringError(baseId, baseId,
                           QStringLiteral("is not \"<count> 0x<mask>\": \"%1\"").arg(*header));
    if (count < 1 || count > kFieldMaxEntries)
        return stringError(
            baseId, baseId,
            QStringLiteral("gives %1 entries, not 1 to %2").arg(count).arg(kFieldMaxEntries));

    FieldTable parsed;
    parsed.count = static_cast<int16_t>(count);
    parsed.mask = mask;
    for (int k = 0; k < count; ++k) {
        // The header takes baseId itself, so with base 100 the first entry is string 101.
        const int id = baseId + 1 + k;
        const std::optional<QString> entry = load(strings, id);
        if (!entry)
            return stringError(baseId, id, QStringLiteral("is missing"));
        uint32_t code = 0;
        QString label;
        if (QString error = parseEntry(baseId, id, *entry, code, label); !error.isEmpty())
            return error;
        // A code outside the mask would change other fields of the status word.
        if (code & ~mask)
            return stringError(baseId, id,
                               QStringLiteral("has code 0x%1 outside the mask 0x%2")
                                   .arg(code, 4, 16, QLatin1Char('0'))
                                   .arg(mask, 4, 16, QLatin1Char('0')));
        parsed.values.append(code);
        parsed.labels.append(label);
    }
    table = std::move(parsed);
    return {};
}

QString parseRatioTable(int baseId, const StringLookup& strings, RatioTable& table) {
    table = RatioTable{};
    const std::optional<QString> header = load(strings, baseId);
    if (!header)
        return stringError(baseId, baseId, QStringLiteral("is missing"));
    qsizetype pos = 0;
    int count = 0;
    if (!scanDecimal(*header, pos, count))
        return stringError(baseId, baseId,
                           QStringLiteral("does not start with a count: \"%1\"").arg(*header));
    // The upper bound also protects the fixed ratios array, which is written at index k below.
    if (count < 1 || count > kRatioMaxEntries)
        return stringError(
            baseId, baseId,
            QStringLiteral("gives %1 entries, not 1 to %2").arg(count).arg(kRatioMaxEntries));

    RatioTable parsed;
    parsed.count = static_cast<int16_t>(count);
    for (int k = 0; k < count; ++k) {
        const int id = baseId + 1 + k;
        const std::optional<QString> entry = load(strings, id);
        if (!entry)
            return stringError(baseId, id, QStringLiteral("is missing"));
        uint32_t code = 0;
        QString label;
        if (QString error = parseEntry(baseId, id, *entry, code, label); !error.isEmpty())
            return error;
        qsizetype at = 0;
        int ratio = 0;
        // The ratio is the number at the start of the label, so " 32 / 33" gives 32 and the rest
        // serves as text. The limits keep the 16-bit cast below from changing the value.
        if (!scanDecimal(label, at, ratio) || ratio < std::numeric_limits<int16_t>::min() ||
            ratio > std::numeric_limits<int16_t>::max())
            return stringError(
                baseId, id, QStringLiteral("has no 16-bit ratio in its label: \"%1\"").arg(*entry));
        parsed.values.append(code);
        parsed.labels.append(label);
        parsed.ratios[static_cast<size_t>(k)] = static_cast<int16_t>(ratio);
    }
    table = std::move(parsed);
    return {};
}

int ratioTableBase(int prescalerType) {
    return prescalerType == kPrescalerTypeWithOwnTable ? kRatioTableType1 : kRatioTableOther;
}
