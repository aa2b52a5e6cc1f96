// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The panel's four colours, shared by the controls, the panel face and the dialogs.

#include <QRgb>

inline constexpr QRgb kPanelGrey = qRgb(192, 192, 192); // faces, panel and text background
inline constexpr QRgb kLightEdge = qRgb(255, 255, 255);
inline constexpr QRgb kShadowEdge = qRgb(128, 128, 128); // also disabled text
inline constexpr QRgb kTextColor = qRgb(0, 0, 0);
