// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The [Remote] texts as the SCPI server's options, with what is wrong with them.

#include "scpi/scpi_server.h"
#include "settings/remote_settings.h"

#include <QString>

struct RemoteOptions {
    scpi::ServerOptions server; // 127.0.0.1:5025 and loopback peers for empty texts
    QString folder;             // MMEMory's folder
    QString listenError;        // empty when the text is usable
    QString allowError;
};

// settingsFolder: the folder of the settings file, MMEMory's folder when none is given.
RemoteOptions remoteOptions(const RemoteSettings& s, const QString& settingsFolder);
