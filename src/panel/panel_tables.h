// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The status fields and prescaler ratios as the panel's choosers and ratio selector apply them
// to loaded settings, for programs that have the tables but no controls.

#include "panel/field_table.h"
#include "panel/table_ids.h"

#include <QStringList>

#include <array>
#include <cstdint>

struct PanelTables {
    std::array<FieldTable, tables::kFieldCount> fields;

    // Parses the shipped field tables; "" on success, else the first damaged string.
    QString load();

    // The status word after the choosers of fields first.. have been set to status and read
    // back: each field holds the code of the entry shown (its first entry when none matches).
    uint32_t chosenStatus(uint32_t status, int first = 0) const;
    // Labels of the entries shown for status, fields first.. in order.
    QStringList labels(uint32_t status, int first = 0) const;
    // Whether the pre-amps field shows a dual mode for status.
    bool dualPreamps(uint32_t status) const;
};

// The ratio selector after SetType(type) and SetRatio(ratio): the entry with that ratio, the
// type's first entry when it has none.
struct ChosenRatio {
    QString error;     // the ratio table's parse error, "" when it parsed
    uint32_t bits = 0; // bit 0: Ratio lines, bit 1: ZRatio lines
    int ratio = 0;
    QString label;
};
ChosenRatio chooseRatio(int prescalerType, int ratio);
