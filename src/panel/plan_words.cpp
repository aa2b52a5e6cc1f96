// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/plan_words.h"

#include "plan/frequency_text.h"

namespace {

QString people(plan::MicroHz f) {
    return QString::fromStdString(plan::formatFrequency(f));
}

} // namespace

QString unreachableText(const plan::Plan& p) {
    QString s = QStringLiteral("%1 cannot be reached: %2.")
                    .arg(people(p.target), QString::fromStdString(p.reason));
    if (p.nearestBelow && p.nearestAbove)
        s += QStringLiteral(" Nearest: %1 below, %2 above.")
                 .arg(people(*p.nearestBelow), people(*p.nearestAbove));
    else if (p.nearestBelow)
        s += QStringLiteral(" Nearest: %1 below.").arg(people(*p.nearestBelow));
    else if (p.nearestAbove)
        s += QStringLiteral(" Nearest: %1 above.").arg(people(*p.nearestAbove));
    return s;
}
