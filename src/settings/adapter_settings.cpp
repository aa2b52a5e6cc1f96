// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/adapter_settings.h"

#include <QStringList>

using namespace settings;

QString offsetsText(const int (&offsets)[kAdapterLines]) {
    QStringList parts;
    for (int offset : offsets)
        parts << (offset >= 0 ? QString::number(offset) : QString());
    return parts.join(kOffsetSeparator);
}

void readOffsets(const QString& text, int (&offsets)[kAdapterLines]) {
    const QStringList parts = text.split(kOffsetSeparator);
    for (int i = 0; i < kAdapterLines; ++i) {
        offsets[i] = kNoOffset;
        if (i >= parts.size())
            continue;
        bool ok = false;
        const int value = parts[i].trimmed().toInt(&ok, 10);
        if (ok && value >= 0 && value <= kMaxOffset && !parts[i].trimmed().startsWith(u'+'))
            offsets[i] = value;
    }
}
