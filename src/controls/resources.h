// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's bitmaps and icon, compiled in with the Qt resource system (the string tables
// come through string_table.h, which needs no window).

#include "controls/string_table.h"

#include <QIcon>
#include <QImage>

// Bitmap by resource id (skins 906, 907, 908, 910, 911; logos 3 and 1940); a null image
// for an unknown id.
QImage loadBitmap(int id);
// The same for a screen with this device pixel ratio: above 1 the logos come drawn at twice
// the size (device pixel ratio 2), so that HiDPI screens show them sharp; the skins are
// pixel frames and stay as they are.
QImage loadBitmap(int id, qreal devicePixelRatio);
// Icon 1, the integrated-circuit package.
QIcon appIcon();
