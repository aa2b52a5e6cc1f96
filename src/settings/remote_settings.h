// SPDX-License-Identifier: GPL-3.0-or-later
// The SCPI server of the window in the settings file: a section of its own, so files without
// it load as before and a panel that never served saves the same bytes as before.
#pragma once

#include "settings/profile.h"

#include <QLatin1StringView>
#include <QString>

namespace settings {
inline constexpr QLatin1StringView kRemoteSection{"Remote"};
inline constexpr QLatin1StringView kRemoteEnabledKey{"Enabled"};
inline constexpr QLatin1StringView kRemoteListenKey{"Listen"};
inline constexpr QLatin1StringView kRemoteAllowKey{"Allow"};
inline constexpr QLatin1StringView kRemoteFolderKey{"Folder"};
inline constexpr int kRemoteTextBuffer = 256;
} // namespace settings

// The texts as the user typed them; empty when not set (the server's defaults then hold:
// 127.0.0.1:5025, loopback peers only, the settings file's folder).
struct RemoteSettings {
    bool enabled = false; // off by default
    QString listen;
    QString allow;
    QString folder;
    bool operator==(const RemoteSettings&) const = default;
};

RemoteSettings readRemoteSettings(const Profile& profile);

// Writes a key when it has a value or is already in the file; a server that was never
// turned on leaves the file as it was.
void applyRemoteSettings(Profile& profile, const RemoteSettings& remote);
