// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/counter_text.h"

#include "settings/number_text.h"
#include "settings/settings_keys.h"

// Turns a counter field's text into either a number or a sentence saying why there is none, never
// both. The text is cut first, and both the scan and the messages use the cut text.
CounterReading readCounterText(const QString& text, QLatin1StringView name, long long max) {
    const QString shown = text.left(settings::kCounterTextMax);
    const std::optional<long long> v = scanInteger(shown, settings::kCounterTextMax);
    // Built by joining, not by QString::arg: a "%1" the user typed stays as typed.
    const QString field = name + QStringLiteral(" counter: ");
    if (!v)
        return {std::nullopt, field + u'"' + shown + QStringLiteral("\" holds no number.")};
    if (*v < 0 || *v > max)
        return {std::nullopt, field + shown +
                                  QStringLiteral(" is outside the register's range 0 to ") +
                                  QString::number(max) + u'.'};
    // The cast keeps the value only while max itself fits in 32 bits.
    return {static_cast<uint32_t>(*v), {}};
}
