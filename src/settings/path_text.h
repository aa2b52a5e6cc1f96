// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File names are bytes; Qt keeps names as text. A name that is not valid UTF-8 would come
// back from the plain conversion as other bytes (each bad byte a U+FFFD) and name another
// file. These two keep every byte: a byte that is no part of valid UTF-8 travels as a lone
// low surrogate U+DC80..U+DCFF, which no valid name decodes to.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The name as text: valid UTF-8 exactly as QString::fromUtf8 gives it.
QString pathFromNative(QByteArrayView bytes);
// The bytes pathFromNative was given; any other text as UTF-8.
QByteArray nativePath(const QString& path);
