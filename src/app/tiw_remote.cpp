// SPDX-License-Identifier: GPL-3.0-or-later
// Properties -> Remote: the panel's SCPI server inside the window.

#include "app/app_ids.h"
#include "app/remote_dialog.h"
#include "app/remote_options.h"
#include "app/tiw.h"
#include "common/version.h"
#include "panel/panel_scpi.h"
#include "scpi/scpi_server.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

using namespace app;

void Tiw::CmRemote() {
    RemoteSettings chosen = panel.state().remote;
    RemoteDialog dlg(this, &chosen);
    if (dlg.exec() != QDialog::Accepted)
        return;
    panel.setRemote(chosen);
    ServeRemote();
}

uint16_t Tiw::remotePort() const {
    return scpiServer && scpiServer->isListening() ? scpiServer->port() : 0;
}

void Tiw::ServeRemote() {
    // The sessions refer to the commands: the server and its clients go first.
    scpiServer.reset();
    scpiCommands.reset();
    const auto showAccess = [this](PanelScpi::Access a) {
        // While a client holds the lock the panel's controls take no input.
        setEnabled(a != PanelScpi::Access::Locked);
        const QString title = QString::fromLatin1(kFrameTitle);
        if (QWidget* frame = window(); frame && frame != this)
            frame->setWindowTitle(a == PanelScpi::Access::Local ? title
                                  : a == PanelScpi::Access::Remote
                                      ? title + QStringLiteral(" (remote)")
                                      : title + QStringLiteral(" (remote, locked)"));
    };
    showAccess(PanelScpi::Access::Local);
    const RemoteSettings& r = panel.state().remote;
    if (!r.enabled)
        return;

    const RemoteOptions o = remoteOptions(r, QFileInfo(settingsPath).absolutePath());
    QString problem = o.listenError.isEmpty() ? o.allowError : o.listenError;
    if (problem.isEmpty()) {
        PanelScpi::Options options;
        options.version = QStringLiteral(QUORAX_VERSION);
        options.stateFolder = o.folder;
        options.startSettings = startSettings;
        scpiCommands = std::make_unique<PanelScpi>(panel, options);
        scpiCommands->accessChanged = showAccess;
        scpiServer = std::make_unique<scpi::Server>(scpiCommands->table());
        // The controls report some changes only when asked: a command reads what they show.
        scpiServer->beforeCommand = [this] { TakeControls(); };
        scpiServer->clientLeaving = [this](scpi::Session& s) { scpiCommands->sessionEnded(s); };
        scpiCommands->operationsEnded = [this] { scpiServer->operationsEnded(); };
        std::string error;
        if (!scpiServer->listen(o.server, &error)) {
            problem = QString::fromStdString(error) + QLatin1Char('.');
            scpiServer.reset();
            scpiCommands.reset();
        }
    }
    if (problem.isEmpty())
        return;
    const QString text = QStringLiteral("The SCPI server is not running.\n\n%1\n\n"
                                        "Properties -> Remote sets its address.")
                             .arg(problem);
    // At start the box waits for the window, as the settings file's does.
    QTimer::singleShot(0, this, [this, text] {
        QMessageBox::warning(this, QString::fromLatin1(kFrameTitle), text);
    });
}
