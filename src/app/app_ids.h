// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Command and control ids, window geometry and the program's fixed texts.

#include "controls/controls_constants.h"
#include "device/register_words.h"
#include "settings/settings_keys.h"

namespace app {

// Menu commands.
inline constexpr int CM_FILEOPEN = 101;
inline constexpr int CM_FILESAVEAS = 103;
inline constexpr int CM_PRESCALER = 104;
inline constexpr int CM_INTERFACE = 105;
inline constexpr int CM_FREQUENCYPLAN = 120; // Tools menu
inline constexpr int CM_ADAPTER = 106;
inline constexpr int CM_REMOTE = 107;
inline constexpr int CM_EXIT = 24310;
inline constexpr int CM_INFO = 3; // also the logo field's id
// Tools -> Transfers ...
inline constexpr int CM_TRANSFERS = 181;
// Tools -> Chip ...
inline constexpr int CM_CHIP = 182;
// Tools -> Sweep ...
inline constexpr int CM_SWEEP = 183;

// Panel controls.
inline constexpr int ID_INFO = 3;
inline constexpr int ID_CHOOSER0 = 800; // chooser i has 800 + i
inline constexpr int ID_PREAMPS = 805;  // field 5, single/dual pre-amps
inline constexpr int ID_REDIT = 850;
inline constexpr int ID_NEDIT = 851;
inline constexpr int ID_AEDIT = 852;
inline constexpr int ID_RATIO = 860;
inline constexpr int ID_STATUSSELECT = 900;
inline constexpr int ID_STATUSCHECK = 901;
inline constexpr int ID_PRESCALERCHECK = 902;
inline constexpr int ID_RCOUNTERCHECK = 903;
inline constexpr int ID_NCOUNTERCHECK = 904;
inline constexpr int ID_SEND = 905;
inline constexpr int ID_SENDALL = 906;

inline constexpr int kChooserCount = controls::kFieldCount;
inline constexpr int kFirstShortStatusField = controls::kFirstShortStatusField;

// Panel geometry.
inline constexpr int kPanelWidth = 385;
inline constexpr int kPanelHeight = 305;
inline constexpr int kChooserX = 140;
inline constexpr int kChooserY0 = 40;
inline constexpr int kChooserStepY = 20;

// The counter fields hand at most this many characters to a conversion.
inline constexpr int kCounterTextMax = settings::kCounterTextMax;

// Register widths and bit counts, as the register words define them.
inline constexpr long kNMax = registers::kNMax;
inline constexpr long kAMax = registers::kAMax;
inline constexpr long kRMax = registers::kRMax;
inline constexpr int kPrescalerBits = registers::kPrescalerBits;
inline constexpr int kShortStatusBits = registers::kShortStatusBits;
inline constexpr int kLongStatusBits = registers::kLongStatusBits;
inline constexpr int kNSingleBits = registers::kNSingleBits;
inline constexpr int kNDualBits = registers::kNDualBits;
inline constexpr int kRBits = registers::kRBits;

inline constexpr unsigned long kDualModeBit = controls::kDualModeBit; // in field 5's code

inline constexpr char kFrameTitle[] = "QUORAX Control Program";
inline constexpr char kPanelObjectName[] = "QUORAXWindow";
inline constexpr char kDefaultSettingsName[] = "QUORAX.ini";
inline constexpr char kDefaultErrorCaption[] = "Error";

} // namespace app
