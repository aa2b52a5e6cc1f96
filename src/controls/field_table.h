// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The field tables live with the panel core, which needs them without widgets.
#include "panel/field_table.h"
