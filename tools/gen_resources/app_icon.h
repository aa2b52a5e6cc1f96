// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program icon in full colour at the sizes desktops ask for. Each size is drawn for its
// own pixel grid (the 32-pixel icon stays the 16-colour one drawn in gen_resources.cpp).

#include <QImage>

#include <array>

inline constexpr std::array<int, 6> kAppIconSizes = {16, 24, 48, 64, 128, 256};

// A size x size ARGB picture of the chip; a null image for a size not in kAppIconSizes.
QImage drawAppIcon(int size);
