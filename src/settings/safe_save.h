// SPDX-License-Identifier: GPL-3.0-or-later
// Saving a file so that a failed save loses nothing: a new file renamed over the old one, or
// the old one rewritten in place where a rename would change it for others.
#pragma once

#include <QByteArrayView>
#include <QString>

#include <vector>

// Writes a temporary file beside the target, flushes it and renames it over the target
// where that leaves the same file to everyone else (the folder takes new files, the file
// has one link, no extended attributes, and its owner, group and mode can be kept).
// Otherwise the file is rewritten in place and flushed; it grows before any old byte is
// replaced, so a full disk leaves the old content whole. A symbolic link is followed to
// the file it names; a new file gets 0666 less the umask. On failure *error (when given)
// says which file and why (the folder, the file or the disk); no temporary file is left.
bool saveSafely(const QString& path, QByteArrayView bytes, QString* error);
// The same with the bytes given in pieces, in order.
bool saveSafely(const QString& path, const std::vector<QByteArrayView>& pieces, QString* error);

// The text of a failed save: the file as the caller named it and the reason.
QString saveErrorText(const QString& path, const QString& reason);
// The reason given for a path that is a directory, device, FIFO or socket.
QString notRegularText();
