#pragma once
// The front-panel window: owns the panel controls and the device state, and routes every
// menu command and control click through Command().

#include "dde/dde.h"
#include "device/adapter_config.h"
#include "device/device.h"

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>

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
class Profile;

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
    void Info();
    void CmExit();
    void CmFrequencyPlan();

    // Tools menu: the transfer view, one window at a time.
    void CmTransfers();

    // Remote control.
    int MatchTopicAndService(Hsz topic, Hsz service) const;
    DdeReply Poke(Hsz item, const QByteArray* data);
    DdeReply PokeFrequency(const QByteArray& text);
    DdeReply Request(Hsz item);

    // Caption of the boxes the panel owns.
    QString WindowCaption() const;

    // Paints the static face of the panel.
    void EvEraseBkgnd(QPainter& dc) const;

    // Device state.
    uint32_t statusWord = 0;
    int longStatus = 1;
    int singleMode = 1;
    int sendAll = 0;
    uint16_t prescalerType = 1;
    int16_t prescalerRatio = 64;
    int32_t nCounter = 0;
    int32_t aCounter = 0;
    int32_t rCounter = 0;
    QString settingsPath;
    // The frequency planner's reference and spacing as typed; empty when not set.
    QString planReference;
    QString planSpacing;
    Device device;         // the Tport record, the Waveform and prescalerBits
    AdapterConfig adapter; // what device's output writes to
    // Every transfer of `device`, for the transfer view.
    TransferRecord transfers;
    QPointer<TransferWindow> transferWindow;

    // The 20 panel controls, in creation (and tab) order; owned as Qt children.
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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void EvCtlColor(QWidget* child) const;
    void RegisterDde();
    void ReleaseDde();
    void HoldRepaint(bool wholePanel);
    // Puts values read from a settings file into the window and its controls.
    void ApplySettings(const Profile& profile);

    bool frameHeld = false;   // the end of the display frame is awaited
    bool repaintHeld = false; // panel repaints wait for it
    // The static face drawn once (per device pixel ratio); each frame copies what it needs.
    QPixmap staticFace;
    bool faceShown = false; // the first frame has been painted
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
