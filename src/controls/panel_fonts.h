// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The two fonts of the panel: labels and control texts, and the group titles.

#include <QFont>

// Creates both fonts; call once the application object exists. Calling it again does nothing.
void createPanelFonts();
// Releases both fonts, the title font first; call at the very end.
void releasePanelFonts();

const QFont& panelLabelFont(); // weight 500
const QFont& panelTitleFont(); // weight 600
