// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A counter field's text as the send sequence reads it, and the line that tells the user why
// a field was not sent. The panel and the command-line tools refuse with the same words.

#include <QLatin1StringView>
#include <QString>

#include <cstdint>
#include <optional>

struct CounterReading {
    std::optional<uint32_t> value; // set when the field can be sent
    QString problem;               // otherwise why not: "N counter: ..."
};

// Reads at most settings::kCounterTextMax characters of text as a number from 0 to max.
// The text appears in the problem as it stands; nothing in it is taken for a placeholder.
CounterReading readCounterText(const QString& text, QLatin1StringView name, long long max);
