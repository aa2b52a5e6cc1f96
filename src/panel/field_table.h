// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The status field tables and the prescaler ratio tables, parsed from string resources.
// GUI-free: the strings come through a lookup so that tests can feed damaged tables.

#include "panel/table_ids.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

// Returns the string with the given id, or nothing when there is none.
using StringLookup = std::function<std::optional<QString>(int id)>;

// A lookup that finds no entry chooses this one, so the chosen index always stays inside
// the table: the first entry, which is code 0 in every shipped field table.
inline constexpr int kNoMatchIndex = 0;

// What both kinds of table hold: entries of a code and a label, stepped through by clicks.
struct CodedTable {
    int16_t count = 0;
    QList<uint32_t> values;
    QStringList labels;

    // The entry a click steps to: index + 1, and 0 after the last one.
    int nextIndex(int index) const;
    // Code and label of an entry; 0 and "" outside the table.
    uint32_t code(int index) const;
    QString label(int index) const;

protected:
    bool inside(int index) const { return index >= 0 && index < count; }
};

struct FieldTable : CodedTable {
    uint32_t mask = 0;

    // First entry whose code equals status AND mask; kNoMatchIndex when none does.
    int indexOfStatus(uint32_t status, bool* found = nullptr) const;
};

struct RatioTable : CodedTable {
    std::array<int16_t, tables::kRatioMaxEntries> ratios{}; // room for three entries only

    // First entry with this ratio, compared as 16-bit values; kNoMatchIndex when none has it.
    int indexOfRatio(int ratio, bool* found = nullptr) const;
    int ratio(int index) const;
};

// Header "<count> <mask>" at baseId, entries at baseId + 1 ... Returns "" on success, else
// a message naming the offending string id; on failure `table` is left empty (count 0).
QString parseFieldTable(int baseId, const StringLookup& strings, FieldTable& table);
// Header "<count>" at baseId, entries "0xNNNN <ratio> / <ratio + 1>" after it.
QString parseRatioTable(int baseId, const StringLookup& strings, RatioTable& table);

// Base id of the ratio table for a prescaler type: its own table for type 1, the other
// table for every other value.
int ratioTableBase(int prescalerType);
