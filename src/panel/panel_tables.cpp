// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/panel_tables.h"

#include "panel/string_table.h"

using namespace tables;

// Turns a status word or prescaler ratio into the entries the string tables give for it. load()
// must fill fields before the other members read them; it stops at the first table with an error.
// chooseRatio() stands apart and parses its own table on each call.
QString PanelTables::load() {
    const StringLookup lookup = resourceStrings();
    for (int i = 0; i < kFieldCount; ++i) {
        if (QString error = parseFieldTable(kFieldTableBase + kFieldTableStep * i, lookup,
                                            fields[static_cast<size_t>(i)]);
            !error.isEmpty())
            return error;
    }
    return {};
}

uint32_t PanelTables::chosenStatus(uint32_t status, int first) const {
    for (int i = first; i < kFieldCount; ++i) {
        const FieldTable& f = fields[static_cast<size_t>(i)];
        // Clears the field's bits, then puts in the code of the matched entry. The next field is
        // looked up in the status already changed here.
        status = (status & ~f.mask) | f.code(f.indexOfStatus(status));
    }
    return status;
}

QStringList PanelTables::labels(uint32_t status, int first) const {
    QStringList out;
    for (int i = first; i < kFieldCount; ++i) {
        const FieldTable& f = fields[static_cast<size_t>(i)];
        out << f.label(f.indexOfStatus(status));
    }
    return out;
}

bool PanelTables::dualPreamps(uint32_t status) const {
    const FieldTable& f = fields[kPreampsField];
    // Tests the matched entry's code, not the raw status bits.
    return (f.code(f.indexOfStatus(status)) & kDualModeBit) != 0;
}

ChosenRatio chooseRatio(int prescalerType, int ratio) {
    RatioTable table;
    ChosenRatio chosen;
    chosen.error = parseRatioTable(ratioTableBase(prescalerType), resourceStrings(), table);
    const int index = table.indexOfRatio(ratio);
    chosen.bits = table.code(index);
    chosen.ratio = table.ratio(index);
    chosen.label = table.label(index);
    return chosen;
}
