// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The front-panel window: shows the panel core's state in its controls, and routes every
// menu command and control click through Command() into the core.

#include "dde/dde.h"
#include "device/adapter_config.h"
#include "panel/panel.h"

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class TChooser;
class TRatio;
class TStatusSelect;
class TUbutton;
class TUcheckbox;
class TUedit;
class TInfoq;
class QPainter;
class DdeInstance;
class TransferWindow;
class ChipWindow;
class LockIndicator;
class Profile;
class PanelScpi;
namespace scpi {
class Server;
}

// The 20 panel controls, in creation (and tab) order; owned by the window as Qt children.
struct PanelControls {
    TInfoq* infoField = nullptr;
    TStatusSelect* statusSelect = nullptr;
    TChooser* chooser[8] = {};
    TUedit* rEdit = nullptr;
    TUedit* nEdit = nullptr;
    TUedit* aEdit = nullptr;
    TRatio* ratioSelect = nullptr;
    TUcheckbox* statusCheck = nullptr;
    TUcheckbox* prescalerCheck = nullptr;
    TUcheckbox* nCounterCheck = nullptr;
    TUcheckbox* rCounterCheck = nullptr;
    TUbutton* sendButton = nullptr;
    TUbutton* sendAllButton = nullptr;
};

class Tiw : public QWidget {
    Q_OBJECT
public:
    // path: the settings file named on the command line, or empty for the default.
    explicit Tiw(const QString& path, QWidget* parent = nullptr);
    ~Tiw() override;

    // Runs once after the frame exists: settings load, then the DDE service.
    void SetupWindow(DdeInstance* dde);

    // The single routing point of menu commands and control clicks; ids without a
    // handler are ignored.
    void Command(int id);

    // Register words and the send sequence.
    void CmSend();
    void CmSendAll();
    void Statussel();
    void SingleDual();
    PortResult Send(unsigned long value, int bitCount);

    // Settings file.
    void Load();
    void CmFileOpen();
    void CmFileSaveAs();

    // Dialogs and the rest of the menu.
    void CmInterface();
    void CmPrescaler();
    void CmAdapter();
    // Builds the port for the adapter unless it is the one in use.
    void UseAdapter(const AdapterConfig& chosen);
    // Properties -> Remote: the SCPI server, which runs while [Remote] Enabled is set.
    void CmRemote();
    // Starts, restarts or stops the server as the panel's remote settings say; a server that
    // cannot start is reported in a box.
    void ServeRemote();
    // The running server's port, 0 when none runs.
    uint16_t remotePort() const;
    void Info();
    void CmExit();
    void CmFrequencyPlan();

    // Tools menu: the transfer view, one window at a time.
    void CmTransfers();
    // Tools menu: what the chip holds beside the panel, one window at a time.
    void CmChip();
    // Tools menu: the sweep dialog, one at a time (tiw_sweep.cpp).
    void CmSweep();

    // Remote control.
    int MatchTopicAndService(Hsz topic, Hsz service) const;
    DdeReply Poke(Hsz item, const QByteArray* data);
    DdeReply PokeFrequency(const QByteArray& text);
    DdeReply Request(Hsz item);

    // Caption of the boxes the panel owns.
    QString WindowCaption() const;

    // Paints the static face of the panel.
    void EvEraseBkgnd(QPainter& dc) const;

    // The panel core behind the window: its state and every operation.
    Panel& core() { return panel; }
    const Panel& core() const { return panel; }
    // The panel's controls, which show the core's state.
    const PanelControls& controls() const { return ctl; }
    const QString& settingsFile() const { return settingsPath; }
    void setSettingsFile(const QString& path) { settingsPath = path; }
    // Non-zero only while "Send &All" runs.
    int sendingAll() const { return sendAll; }
    Hsz serviceName() const { return serviceHandle; }
    Hconv openConversation() const { return conversation; } // 0 when none
    Hsz topicName() const { return topicHandle; }
    TransferWindow* transferView() const;
    // The planner's Apply, from the plan dialog.
    void ApplyPlan(const plan::Plan& p, const QString& reference, const QString& spacing);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Tia's callback keeps the one conversation.
    friend class Tia;

    void EvCtlColor(QWidget* child) const;
    // The controls' values into the core, before an operation reads it: the choosers, the
    // counter fields and the ratio selector tell nobody of every change.
    void TakeControls();
    // Repaints the controls that show what changed in the core.
    void ShowChanges(unsigned what);
    void RegisterDde();
    void ReleaseDde();
    void HoldRepaint(bool wholePanel);
    // Puts values read from a settings file into the core, and so into the controls; returns
    // what the user must be told of the load, empty when nothing.
    QString ApplySettings(const Profile& profile);

    Panel panel;
    TransferRecord& transfers; // the core's record of every transfer, for the transfer view
    PanelControls ctl;
    int sendAll = 0;
    QString settingsPath;
    QPointer<TransferWindow> transferWindow;
    QPointer<ChipWindow> chipWindow;
    QPointer<LockIndicator> lockIndicator; // in the frame's menu bar, which outlives the panel
    bool poking = false; // a poke's counter texts are laid out at the end of the frame
    bool taking = false; // TakeControls runs: the controls already show what changes

    // DDE names and the one conversation.
    DdeInstance* ddeInstance = nullptr;
    Hconv conversation = 0;
    Hsz serviceHandle = 0;
    Hsz topicHandle = 0;
    Hsz statusShortItem = 0;
    Hsz statusLongItem = 0;
    Hsz rCounterItem = 0;
    Hsz nCounterItem = 0;
    Hsz prescalerItem = 0;
    Hsz frequencyItem = 0;
    Hsz lockItem = 0; // requests only

    bool frameHeld = false;   // the end of the display frame is awaited
    bool repaintHeld = false; // panel repaints wait for it
    // The static face drawn once (per device pixel ratio); each frame copies what it needs.
    QPixmap staticFace;
    bool faceShown = false; // the first frame has been painted

    // The SCPI commands and their server, which go before the panel does. *RST goes back to
    // the settings read at start.
    std::optional<Profile> startSettings;
    std::unique_ptr<PanelScpi> scpiCommands;
    std::unique_ptr<scpi::Server> scpiServer;
};

// A callback answer of the given kind.
inline DdeReply ddeReply(DdeReply::Kind kind, const QString& message = {}) {
    DdeReply r;
    r.kind = kind;
    r.message = message;
    return r;
}

// The one panel window; the static DDE callback reaches it only through this pointer,
// which is cleared when the panel is destroyed.
extern Tiw* This;
