#pragma once

// The program's string tables, bitmaps and icon, compiled in with the Qt resource system.

#include "controls/field_table.h"

#include <QIcon>
#include <QImage>
#include <QString>

// The string with this id, cut to 127 characters; empty with *ok = false when there is none.
QString loadResourceString(int id, bool* ok = nullptr);
bool hasResourceString(int id);
// The shipped string tables as a lookup for the table parsers.
StringLookup resourceStrings();

// Bitmap by resource id (skins 906, 907, 908, 910, 911; logos 3 and 1940); a null image
// for an unknown id.
QImage loadBitmap(int id);
// The same for a screen with this device pixel ratio: above 1 the logos come drawn at twice
// the size (device pixel ratio 2), so that HiDPI screens show them sharp; the skins are
// pixel frames and stay as they are.
QImage loadBitmap(int id, qreal devicePixelRatio);
// Icon 1, the integrated-circuit package.
QIcon appIcon();

// Parses every field table and both ratio tables; "" when all are valid, else a message
// naming the first bad string id.
QString checkResourceTables();
