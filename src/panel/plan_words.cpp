// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/plan_words.h"

#include "plan/frequency_text.h"

// Converts the planner's own message to a QString, wording unchanged.
QString unreachableText(const plan::Plan& p) {
    return QString::fromStdString(plan::unreachableMessage(p));
}
