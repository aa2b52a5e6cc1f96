// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The C "%li" / "%i" conversion on panel and remote texts: white space, an optional sign,
// then hexadecimal after 0x, octal after a leading 0, else decimal; it stops at the first
// character that does not fit.

#include <QString>

#include <optional>

// Reads a number from at most maxChars characters of text; nothing when the text holds
// no number at all (empty, or starting with a letter).
std::optional<long long> scanInteger(const QString& text, int maxChars);
std::optional<long long> scanInteger(const QByteArray& text);
