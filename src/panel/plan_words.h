// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The planner's results in words, the same for the plan dialog and the Frequency poke.

#include "plan/planner.h"

#include <QString>

// Words for a plan that cannot be made: the reason and the nearest reachable frequencies.
QString unreachableText(const plan::Plan& p);
