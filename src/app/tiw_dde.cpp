// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's side of the remote-control server: its names, the one conversation and pokes.

#include "app/app_ids.h"
#include "app/tiw.h"
#include "controls/panel_controls.h"

#include <QApplication>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QTimer>

#include <cstring>
#include <iterator>
#include <utility>

using namespace app;

namespace {

constexpr char kServiceName[] = "QUORAX2";
constexpr char kTopicName[] = "QUORAX2";
constexpr int kPokeBufferSize = 128;
constexpr int kRepaintFrameMs = 16; // one display frame at 60 Hz

DdeReply ack() {
    return ddeReply(DdeReply::Ack);
}
DdeReply notProcessed(const QString& why) {
    return ddeReply(DdeReply::NotProcessed, why);
}
DdeReply reply(const PokeResult& r) {
    switch (r.kind) {
    case PokeResult::Ack:
        break;
    case PokeResult::NotProcessed:
        return notProcessed(r.message);
    case PokeResult::Failed:
        return ddeReply(DdeReply::Failed, r.message);
    }
    return ack();
}

} // namespace

void Tiw::RegisterDde() {
    conversation = 0;
    serviceHandle = topicHandle = statusLongItem = statusShortItem = 0;
    rCounterItem = nCounterItem = prescalerItem = frequencyItem = lockItem = 0;
    if (ddeInstance) {
        serviceHandle = ddeInstance->CreateStringHandle(QString::fromLatin1(kServiceName));
        topicHandle = ddeInstance->CreateStringHandle(QString::fromLatin1(kTopicName));
        statusLongItem = ddeInstance->CreateStringHandle(QStringLiteral("StatusLong"));
        statusShortItem = ddeInstance->CreateStringHandle(QStringLiteral("StatusShort"));
        rCounterItem = ddeInstance->CreateStringHandle(QStringLiteral("RCounter"));
        nCounterItem = ddeInstance->CreateStringHandle(QStringLiteral("NCounter"));
        prescalerItem = ddeInstance->CreateStringHandle(QStringLiteral("Prescaler"));
        frequencyItem = ddeInstance->CreateStringHandle(QStringLiteral("Frequency"));
        lockItem = ddeInstance->CreateStringHandle(QStringLiteral("Lock"));
    }
    const char* failure = nullptr;
    QString detail;
    if (!serviceHandle || !topicHandle || !statusLongItem || !statusShortItem || !rCounterItem ||
        !nCounterItem || !prescalerItem || !frequencyItem || !lockItem) {
        failure = "String creation failed.";
    } else if (!ddeInstance->NameService(serviceHandle, true)) {
        failure = "Registration failed.";
        // The layer knows why, and mostly what the user can do about it.
        detail = ddeInstance->lastError() + QLatin1Char('.');
        if (!ddeInstance->lastErrorFix().isEmpty())
            detail += QStringLiteral("\n\n") + ddeInstance->lastErrorFix();
    }
    if (failure) {
        QMessageBox box(QMessageBox::Critical, WindowCaption(), QString::fromLatin1(failure),
                        QMessageBox::Ok, this);
        box.setInformativeText(detail);
        box.exec();
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
}

void Tiw::ReleaseDde() {
    if (ddeInstance) {
        if (conversation)
            ddeInstance->Disconnect(conversation);
        conversation = 0;
        if (serviceHandle)
            ddeInstance->NameService(serviceHandle, false);
        for (Hsz* h : {&serviceHandle, &topicHandle, &statusShortItem, &statusLongItem,
                       &rCounterItem, &nCounterItem, &prescalerItem, &frequencyItem, &lockItem}) {
            if (*h)
                ddeInstance->FreeStringHandle(*h);
            *h = 0;
        }
    }
    // From here on the callback has no window to reach.
    if (This == this)
        This = nullptr;
}

int Tiw::MatchTopicAndService(Hsz topic, Hsz service) const {
    return ddeInstance && ddeInstance->CmpStringHandles(topic, topicHandle) == 0 &&
                   ddeInstance->CmpStringHandles(service, serviceHandle) == 0
               ? 1
               : 0;
}

// A remote program may poke thousands of times a second, and repainting the panel after each
// poke would cost more than serving it: every reply would wait behind the last repaint. So the
// counter fields lay out their poked text only at the end of the current display frame (every
// reader sees it at once), and repaint themselves then, once. A poke that steps controls all
// over the panel holds the whole panel's repaints until then too (wholePanel); a counter poke
// leaves the rest of the panel alone, so a fast poking program costs a field's repaint a frame.
void Tiw::HoldRepaint(bool wholePanel) {
    if (wholePanel && !repaintHeld && updatesEnabled()) {
        repaintHeld = true;
        setUpdatesEnabled(false);
    }
    if (frameHeld)
        return;
    frameHeld = true;
    QTimer::singleShot(kRepaintFrameMs, this, [this] {
        frameHeld = false;
        for (TUedit* e : {ctl.rEdit, ctl.nEdit, ctl.aEdit})
            e->ApplyPendingText();
        if (std::exchange(repaintHeld, false))
            setUpdatesEnabled(true); // repaints the whole panel once
    });
}

// The core carries out the poke; the window only finds the item, takes the data out of the
// transaction and holds its repaints until the end of the frame.
DdeReply Tiw::Poke(Hsz item, const QByteArray* data) {
    std::optional<PanelItem> which;
    const std::pair<Hsz, PanelItem> items[] = {
        {rCounterItem, PanelItem::RCounter},       {statusLongItem, PanelItem::StatusLong},
        {statusShortItem, PanelItem::StatusShort}, {nCounterItem, PanelItem::NCounter},
        {prescalerItem, PanelItem::Prescaler},     {frequencyItem, PanelItem::Frequency}};
    // The layer keeps one handle per name without regard to case, so equal handles are equal
    // names: no lookup and no case folding on every poke.
    for (const auto& [handle, kind] : items) {
        if (item != 0 && item == handle) {
            which = kind;
            break;
        }
    }
    if (!which)
        return ack(); // unknown items are acknowledged and ignored
    HoldRepaint(*which != PanelItem::RCounter && *which != PanelItem::NCounter &&
                *which != PanelItem::Frequency);

    char buffer[kPokeBufferSize] = {};
    const int got = ddeInstance->GetData(data, buffer, kPokeBufferSize);
    const QByteArray text(buffer,
                          static_cast<int>(strnlen(buffer, std::min(got, kPokeBufferSize - 1))));
    TakeControls();
    const QScopedValueRollback<bool> laidOutLater(poking, true);
    return reply(panel.poke(*which, text));
}
