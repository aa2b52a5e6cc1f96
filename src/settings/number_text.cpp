// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/number_text.h"

#include <QByteArray>

#include <cstdlib>

std::optional<long long> scanInteger(const QByteArray& text) {
    const QByteArray z = text; // guarantees the terminating NUL
    const char* begin = z.constData();
    char* end = nullptr;
    // Beyond long long the result saturates; every caller's range check refuses it.
    const long long v = std::strtoll(begin, &end, 0);
    if (end == begin)
        return std::nullopt;
    return v;
}

std::optional<long long> scanInteger(const QString& text, int maxChars) {
    return scanInteger(text.left(maxChars).toLatin1());
}
