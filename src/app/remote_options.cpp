// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/remote_options.h"

// Parses the two texts independently, so both errors can come back from one call. A text that
// fails, like an empty one, leaves the server's default in place; only the failure also sets its
// error string, so callers must look there.
RemoteOptions remoteOptions(const RemoteSettings& s, const QString& settingsFolder) {
    RemoteOptions o;
    std::string why;
    if (!s.listen.isEmpty()) {
        if (const std::optional<scpi::ListenAddress> a =
                scpi::parseListenAddress(s.listen.toStdString(), &why))
            o.server.listen = *a;
        else
            o.listenError = QStringLiteral("Listen on: %1.").arg(QString::fromStdString(why));
    }
    if (!s.allow.isEmpty()) {
        if (const auto ranges = scpi::parseRanges(s.allow.toStdString(), &why))
            o.server.allow = *ranges;
        else
            o.allowError = QStringLiteral("Peers: %1.").arg(QString::fromStdString(why));
    }
    o.folder = s.folder.isEmpty() ? settingsFolder : s.folder;
    return o;
}
