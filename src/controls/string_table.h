// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The string tables live with the panel core, which needs them without widgets.
#include "panel/string_table.h"
