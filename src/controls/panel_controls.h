// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// All panel controls at once, for the panel window.

#include "controls/chooser.h"
#include "controls/infoq.h"
#include "controls/ratio.h"
#include "controls/status_select.h"
#include "controls/ubutton.h"
#include "controls/ucheckbox.h"
#include "controls/uedit.h"
