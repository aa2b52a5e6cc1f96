// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/remote_settings.h"

using namespace settings;

// Moves the server's settings between a Profile and RemoteSettings, in memory only; saving is left
// to the caller. A missing or non-numeric enabled value reads as off, and any number from 1 to
// 65535 as on, which applying then stores as "1".
RemoteSettings readRemoteSettings(const Profile& p) {
    RemoteSettings s;
    s.enabled = p.getInt(kRemoteSection, kRemoteEnabledKey, 0) != 0;
    s.listen =
        p.getString(kRemoteSection, kRemoteListenKey, QString(), kRemoteTextBuffer).trimmed();
    s.allow = p.getString(kRemoteSection, kRemoteAllowKey, QString(), kRemoteTextBuffer).trimmed();
    s.folder =
        p.getString(kRemoteSection, kRemoteFolderKey, QString(), kRemoteTextBuffer).trimmed();
    return s;
}

void applyRemoteSettings(Profile& p, const RemoteSettings& remote) {
    const std::pair<QLatin1StringView, QString> keys[] = {
        {kRemoteEnabledKey, remote.enabled ? QStringLiteral("1") : QString()},
        {kRemoteListenKey, remote.listen},
        {kRemoteAllowKey, remote.allow},
        {kRemoteFolderKey, remote.folder}};
    std::vector<Profile::Write> writes;
    for (const auto& [key, value] : keys) {
        QString text = cutText(value.trimmed(), kRemoteTextBuffer - 1);
        // Off arrives here as an empty text. A key already present gets an explicit "0", while an
        // absent one stays empty and is skipped below.
        if (key == kRemoteEnabledKey && text.isEmpty() && p.hasKey(kRemoteSection, key))
            text = QStringLiteral("0");
        if (!text.isEmpty() || p.hasKey(kRemoteSection, key))
            writes.push_back({kRemoteSection, key, text});
    }
    p.writeStrings(writes);
}
