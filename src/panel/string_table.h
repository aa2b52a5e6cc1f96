// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's string tables (status fields, prescaler ratios), compiled in with the Qt
// resource system. GUI-free, so that the command-line tools read the same tables as the panel.

#include "panel/field_table.h"

#include <QString>

// The string with this id, cut to 127 characters; empty with *ok = false when there is none.
QString loadResourceString(int id, bool* ok = nullptr);
bool hasResourceString(int id);
// The shipped string tables as a lookup for the table parsers.
StringLookup resourceStrings();

// Parses every field table and both ratio tables; "" when all are valid, else a message
// naming the first bad string id.
QString checkResourceTables();
