// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tiw.h"

#include "app/app_ids.h"
#include "app/chip_window.h"
#include "app/dialog_look.h"
#include "app/transfer_window.h"
#include "controls/controls_constants.h"
#include "controls/panel_colors.h"
#include "controls/panel_controls.h"
#include "controls/panel_fonts.h"
#include "panel/panel_scpi.h"
#include "scpi/scpi_server.h"
#include "settings/path_text.h"

#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QScopedValueRollback>

#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <unistd.h>

using namespace app;

Tiw* This = nullptr;

namespace {

constexpr qsizetype kPathBufferStart = 256;

struct CommandEntry {
    int id;
    void (Tiw::*handler)();
};

// Commands the panel acts on; every other id (the clicks of choosers other than field 5,
// of the counter fields, the ratio selector and the check boxes) is read when needed instead.
constexpr CommandEntry kCommandTable[] = {
    {ID_STATUSSELECT, &Tiw::Statussel},
    {CM_FILEOPEN, &Tiw::CmFileOpen},
    {CM_FILESAVEAS, &Tiw::CmFileSaveAs},
    {CM_EXIT, &Tiw::CmExit},
    {CM_INTERFACE, &Tiw::CmInterface},
    {CM_PRESCALER, &Tiw::CmPrescaler},
    {CM_FREQUENCYPLAN, &Tiw::CmFrequencyPlan},
    {CM_ADAPTER, &Tiw::CmAdapter},
    {CM_REMOTE, &Tiw::CmRemote},
    {ID_PREAMPS, &Tiw::SingleDual},
    {CM_INFO, &Tiw::Info},
    {ID_SEND, &Tiw::CmSend},
    {ID_SENDALL, &Tiw::CmSendAll},
    {CM_TRANSFERS, &Tiw::CmTransfers},
    {CM_CHIP, &Tiw::CmChip},
    {CM_SWEEP, &Tiw::CmSweep},
};

// The current directory in full, however long: the buffer grows until getcwd's answer
// fits. Empty when the directory has no name any more (removed while we stand in it).
QByteArray currentDirectory() {
    QByteArray buffer(kPathBufferStart, Qt::Uninitialized);
    while (!::getcwd(buffer.data(), static_cast<size_t>(buffer.size()))) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    buffer.truncate(static_cast<qsizetype>(std::strlen(buffer.constData())));
    return buffer;
}

// "QUORAX.ini" in the current directory. Where the full name is longer than the system
// can open (PATH_MAX), or the directory's name cannot be had, the bare file name names
// the same file through the current directory.
QString defaultSettingsPath() {
    const QByteArray dir = currentDirectory();
    const QByteArray full = dir + '/' + kDefaultSettingsName;
    if (dir.isEmpty() || full.size() >= PATH_MAX)
        return QString::fromLatin1(kDefaultSettingsName);
    return pathFromNative(full);
}

} // namespace

Tiw::Tiw(const QString& path, QWidget* parent) : QWidget(parent), transfers(panel.transfers()) {
    installPanelLook(); // the boxes and choosers the panel opens
    setObjectName(kPanelObjectName);
    setFixedSize(kPanelWidth, kPanelHeight);
    setAttribute(Qt::WA_OpaquePaintEvent); // the face covers every pixel

    ctl.infoField = new TInfoq(this, 270, 230);
    ctl.statusSelect = new TStatusSelect(this, ID_STATUSSELECT, 151, 11);
    for (int i = 0; i < kChooserCount; ++i)
        ctl.chooser[i] = new TChooser(this, ID_CHOOSER0 + i,
                                      controls::kFieldTableBase + controls::kFieldTableStep * i,
                                      kChooserX, kChooserY0 + kChooserStepY * i);
    ctl.rEdit = new TUedit(this, ID_REDIT, 310, 40, 50, 14);
    ctl.nEdit = new TUedit(this, ID_NEDIT, 310, 65, 50, 14);
    ctl.aEdit = new TUedit(this, ID_AEDIT, 310, 90, 50, 14);
    ctl.ratioSelect = new TRatio(this, ID_RATIO, 1, 280, 170);
    ctl.statusCheck = new TUcheckbox(this, ID_STATUSCHECK, "Status", 20, 240);
    ctl.prescalerCheck = new TUcheckbox(this, ID_PRESCALERCHECK, "Prescaler", 20, 265);
    ctl.nCounterCheck = new TUcheckbox(this, ID_NCOUNTERCHECK, "N Counter", 90, 240);
    ctl.rCounterCheck = new TUcheckbox(this, ID_RCOUNTERCHECK, "R Counter", 90, 265);
    ctl.sendButton = new TUbutton(this, ID_SEND, "&Send", 165, 240);
    ctl.sendAllButton = new TUbutton(this, ID_SENDALL, "Send &All", 165, 265);

    QWidget* previous = nullptr;
    for (QObject* o : children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w)
            continue;
        EvCtlColor(w);
        if (auto* b = qobject_cast<TOwnerButton*>(w))
            connect(b, &TOwnerButton::command, this, &Tiw::Command);
        // Tab follows the creation order; the logo field takes no focus.
        if (w->focusPolicy() & Qt::TabFocus) {
            if (previous)
                setTabOrder(previous, w);
            previous = w;
        }
    }

    settingsPath = path.isEmpty() ? defaultSettingsPath() : path;
    panel.addListener([this](unsigned what) { ShowChanges(what); });
}

Tiw::~Tiw() {
    // The transfer view reads `transfers`, which goes before the child widgets do.
    delete transferWindow;
    delete chipWindow;
    delete lockIndicator;
    ReleaseDde();
}

void Tiw::SetupWindow(DdeInstance* dde) {
    This = this;
    Load();
    ddeInstance = dde;
    RegisterDde();
    ServeRemote();
    if (auto* frame = qobject_cast<QMainWindow*>(window()))
        lockIndicator = LockIndicator::install(frame->menuBar(), panel);
}

void Tiw::Command(int id) {
    for (const CommandEntry& e : kCommandTable) {
        if (e.id == id) {
            (this->*e.handler)();
            return;
        }
    }
}

void Tiw::CmExit() {
    // Nothing is asked and nothing is saved.
    if (QWidget* frame = window())
        frame->close();
}

void Tiw::EvCtlColor(QWidget* child) const {
    QPalette pal = child->palette();
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        pal.setColor(role, kPanelGrey);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        pal.setColor(QPalette::Active, role, kTextColor);
        pal.setColor(QPalette::Inactive, role, kTextColor);
        pal.setColor(QPalette::Disabled, role, kShadowEdge); // the grey of disabled text
    }
    pal.setColor(QPalette::Disabled, QPalette::Base, kPanelGrey);
    child->setPalette(pal);
    child->setAutoFillBackground(true);
}

QString Tiw::WindowCaption() const {
    // The panel itself has no title, so boxes it owns show the default caption.
    return windowTitle().isEmpty() ? QString::fromLatin1(kDefaultErrorCaption) : windowTitle();
}

void Tiw::paintEvent(QPaintEvent* event) {
    // The face never depends on the panel's values, so it is drawn once and then copied:
    // a frame costs a copy of the exposed part, not the frames and labels again. The first
    // frame draws it straight onto the window, which is quicker than drawing and copying,
    // and the copy is made at the next one.
    const qreal ratio = devicePixelRatioF();
    if (!faceShown) {
        faceShown = true;
        QPainter dc(this);
        EvEraseBkgnd(dc);
        return;
    }
    if (staticFace.isNull() || staticFace.devicePixelRatio() != ratio) {
        staticFace = QPixmap(size() * ratio);
        staticFace.setDevicePixelRatio(ratio);
        QPainter face(&staticFace);
        EvEraseBkgnd(face);
    }
    QPainter dc(this);
    const QRect area = event->rect();
    dc.drawPixmap(area, staticFace,
                  QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
}

TransferWindow* Tiw::transferView() const {
    return transferWindow;
}

void Tiw::TakeControls() {
    const QScopedValueRollback<bool> guard(taking, true);
    for (int i = 0; i < kChooserCount; ++i)
        panel.setFieldIndex(i, ctl.chooser[i]->currentIndex());
    panel.setCounterText(Register::R, ctl.rEdit->text());
    panel.setCounterText(Register::N, ctl.nEdit->text());
    panel.setCounterText(Register::NA, ctl.aEdit->text());
    panel.setRatioIndex(ctl.ratioSelect->currentIndex());
}

// Every control is set from the core's state; nothing is read back here. A poke's counter
// texts wait for the end of the display frame (HoldRepaint).
void Tiw::ShowChanges(unsigned what) {
    if (taking)
        return; // the values came from the controls
    const PanelState& s = panel.state();
    if (what & changed::kFields) {
        for (int i = 0; i < kChooserCount; ++i) {
            const FieldTable& f = panel.tables().fields[static_cast<size_t>(i)];
            if (ctl.chooser[i]->currentIndex() != s.fieldIndex[i])
                ctl.chooser[i]->SetStatus(f.code(s.fieldIndex[i]));
        }
    }
    if (what & changed::kStatusLength) {
        ctl.statusSelect->Setsol(s.longStatus);
        for (int i = 0; i < kFirstShortStatusField; ++i)
            ctl.chooser[i]->Enable(s.longStatus);
    }
    if (what & changed::kPreamps)
        ctl.aEdit->setEnabled(!s.singleMode);
    const std::pair<unsigned, std::pair<TUedit*, const QString*>> texts[] = {
        {changed::kRText, {ctl.rEdit, &s.rText}},
        {changed::kNText, {ctl.nEdit, &s.nText}},
        {changed::kAText, {ctl.aEdit, &s.aText}}};
    for (const auto& [bit, field] : texts) {
        if (!(what & bit))
            continue;
        if (poking)
            field.first->SetTextLater(*field.second);
        else
            field.first->SetText(*field.second);
    }
    if (what & changed::kRatio) {
        if (ctl.ratioSelect->type() != s.prescalerType)
            ctl.ratioSelect->SetType(s.prescalerType);
        if (ctl.ratioSelect->currentIndex() != s.ratioIndex)
            ctl.ratioSelect->MSelect(static_cast<unsigned>(s.ratioIndex));
    }
}
