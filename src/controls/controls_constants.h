// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Resource ids and the fixed geometry of the panel controls.

#include "panel/table_ids.h"

#include <QRect>
#include <QSize>

#include <array>
#include <cstdint>

namespace controls {

// The string tables' ids and the fields with a meaning beyond their bits (panel/table_ids.h).
using tables::kDualModeBit;
using tables::kEntryLabelOffset;
using tables::kFieldCount;
using tables::kFieldMaxEntries;
using tables::kFieldTableBase;
using tables::kFieldTableStep;
using tables::kFirstShortStatusField;
using tables::kMaxStringLength;
using tables::kPreampsField;
using tables::kPrescalerTypeWithOwnTable;
using tables::kRatioMaxEntries;
using tables::kRatioTableOther;
using tables::kRatioTableType1;

// Bitmaps and the icon.
inline constexpr int kBitmapLogoField = 3;
inline constexpr int kBitmapStatusSelect = 906;
inline constexpr int kBitmapCheckBox = 907;
inline constexpr int kBitmapButton = 908;
inline constexpr int kBitmapChooser = 910;
inline constexpr int kBitmapRatio = 911;
inline constexpr int kBitmapLogoDialog = 1940;
inline constexpr int kIconApp = 1;
// The full-colour sizes compiled in beside the 32-pixel icon (icons/1-<size>.png).
inline constexpr std::array<int, 5> kIconAppSizes = {16, 48, 64, 128, 256};
inline constexpr QSize kLogoSize{96, 59};

// The logo field's fixed id (also the Info command).
inline constexpr int kInfoFieldId = 3;

// Control sizes, skin frame sizes and text boxes (control coordinates; QRect(x, y, w, h)).
inline constexpr QSize kChooserSize{100, 20};
inline constexpr QRect kChooserTextBox{3, 3, 94, 14};
inline constexpr int kChooserFrameDisabled = 0;
inline constexpr int kChooserFramePressed = 100;
inline constexpr int kChooserFrameRaised = 200;

inline constexpr QSize kRatioSize{80, 20};
inline constexpr QRect kRatioTextBox{3, 3, 74, 14};
inline constexpr int kRatioFramePressed = 80;
inline constexpr int kRatioFrameRaised = 160;

inline constexpr QSize kStatusSelectSize{100, 20};
inline constexpr QSize kStatusHalfSize{50, 20};
inline constexpr QRect kShortRect{0, 0, 50, 20};
inline constexpr QRect kLongRect{50, 0, 50, 20};
inline constexpr QRect kShortTextBox{3, 3, 44, 14};
inline constexpr QRect kLongTextBox{53, 3, 44, 14};
inline constexpr int kStatusFrameRaised = 0;
inline constexpr int kStatusFrameSunken = 50;

inline constexpr QSize kButtonSize{75, 20};
inline constexpr QRect kButtonTextBox{3, 3, 69, 14};
inline constexpr int kButtonFrameRaised = 0;
inline constexpr int kButtonFramePressed = 75;

inline constexpr QSize kCheckBoxSize{65, 20};
inline constexpr QRect kCheckBoxBox{0, 4, 11, 11};
inline constexpr QRect kCheckBoxFocusBox{12, 3, 52, 14};
inline constexpr int kCheckBoxTextX = 13;
inline constexpr int kCheckBoxTextY = 3;
inline constexpr int kCheckBoxFrameEmpty = 0;
inline constexpr int kCheckBoxFrameTicked = 11;
// The panel's check-box captions, which the label font must fit (panel_fonts.cpp).
inline constexpr const char* kCheckBoxCaptions[] = {"Status", "Prescaler", "N Counter",
                                                    "R Counter"};

inline constexpr QSize kInfoFieldSize{100, 60};

// Every text box is this high; the label font is chosen to fit it.
inline constexpr int kTextBoxHeight = 14;

} // namespace controls
