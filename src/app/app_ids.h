#pragma once
// Command and control ids, window geometry and the program's fixed texts.

namespace app {

// Menu commands.
inline constexpr int CM_FILEOPEN = 101;
inline constexpr int CM_FILESAVEAS = 103;
inline constexpr int CM_PRESCALER = 104;
inline constexpr int CM_INTERFACE = 105;
inline constexpr int CM_EXIT = 24310;
inline constexpr int CM_INFO = 3; // also the logo field's id
// Tools -> Transfers ...
inline constexpr int CM_TRANSFERS = 181;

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

inline constexpr int kChooserCount = 8;
inline constexpr int kFirstShortStatusField = 6; // short status carries fields 6 and 7 only

// Panel geometry.
inline constexpr int kPanelWidth = 385;
inline constexpr int kPanelHeight = 305;
inline constexpr int kChooserX = 140;
inline constexpr int kChooserY0 = 40;
inline constexpr int kChooserStepY = 20;

// The counter fields hand at most this many characters to a conversion.
inline constexpr int kCounterTextMax = 15;

// Register widths; values outside them are refused instead of spilling into other fields.
inline constexpr long kNMax = 16383;
inline constexpr long kAMax = 127;
inline constexpr long kRMax = 65535;

// Bit counts of the transfers.
inline constexpr int kPrescalerBits = 0;
inline constexpr int kShortStatusBits = 6;
inline constexpr int kLongStatusBits = 16;
inline constexpr int kNSingleBits = 16;
inline constexpr int kNDualBits = 23;
inline constexpr int kRBits = 18;

inline constexpr unsigned long kDualModeBit = 0x10; // in field 5's code

inline constexpr char kFrameTitle[] = "QUORAX Control Program";
inline constexpr char kPanelObjectName[] = "QUORAXWindow";
inline constexpr char kDefaultSettingsName[] = "QUORAX.ini";
inline constexpr char kDefaultErrorCaption[] = "Error";

} // namespace app
