// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The transfer view's words for one recorded transfer: one text per list column, the status
// fields by their labels, and the rows as text for the clipboard.

#include "device/transfer_record.h"
#include "panel/panel_tables.h"

#include <QString>

enum TransferColumn {
    ColTime,
    ColOrigin,
    ColRegister,
    ColBits,
    ColWord,
    ColValues,
    ColPort,
    ColResult,
    kTransferColumnCount
};

// Words are written as quorax-send writes them: "0x" and lower-case hex, padded to the six
// digits of the widest register word (23 bits), "0x000fab"; "-" for the prescaler's frame.
inline constexpr int kWordDigits = 6;
QString transferWordText(uint32_t value, int bits);

// "1 transfer", "2 transfers".
QString countText(qulonglong n, const char* one, const char* many);

// The column's header text.
QString transferColumnTitle(int column);

// The eight status field tables, in panel order; a table that failed to parse has no entries
// and its field is left out.
using StatusFieldTables = PanelTables;
StatusFieldTables shippedStatusFields();

// One field of a register word as the chip takes it: bits high..low of the word as
// Device::Send took it (bit 0 goes out last).
struct WordField {
    int high = 0;
    int low = 0;
    QString name;  // "N", "A", "R", "select", a status field's label on the panel
    QString value; // "1000", "10" (the select bits), the chosen entry's label
};
// The word's fields, first sent first; none for the prescaler's frame.
QList<WordField> wordFields(const TransferEntry& e, const StatusFieldTables& fields);
// The panel's label of status field 0..7: "Aquisition mode" ... "PD-current".
QString statusFieldName(int field);

// The text of one cell.
QString transferCellText(const TransferEntry& e, int column, const StatusFieldTables& fields);
// "time<TAB>origin<TAB>..." for one entry.
QString transferRowText(const TransferEntry& e, const StatusFieldTables& fields);
// Every column's title, tab-separated, for the first line of copied text.
QString transferHeaderText();
