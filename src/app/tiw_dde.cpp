// The panel's side of the remote-control server: its names, the one conversation and pokes.

#include "app/app_ids.h"
#include "app/tiw.h"
#include "controls/panel_controls.h"
#include "device/register_words.h"
#include "settings/number_text.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstring>
#include <iterator>
#include <utility>

using namespace app;

namespace {

constexpr char kServiceName[] = "QUORAX2";
constexpr char kTopicName[] = "QUORAX2";
constexpr int kPokeBufferSize = 128;
constexpr long long kNCounterPokeMax = (kAMax << 14) | kNMax; // A x 16384 + N
constexpr int kRepaintFrameMs = 16;                           // one display frame at 60 Hz

DdeReply ack() {
    return ddeReply(DdeReply::Ack);
}
DdeReply notProcessed(const QString& why) {
    return ddeReply(DdeReply::NotProcessed, why);
}
DdeReply result(const PortResult& r) {
    return r.ok ? ack() : ddeReply(DdeReply::Failed, QString::fromStdString(r.message));
}

// Tiw has a member named statusWord, hence the qualified names.
PortResult sendWord(Tiw& w, const RegisterWord& word) {
    return w.Send(word.value, word.bits);
}

} // namespace

void Tiw::RegisterDde() {
    conversation = 0;
    serviceHandle = topicHandle = statusLongItem = statusShortItem = 0;
    rCounterItem = nCounterItem = prescalerItem = frequencyItem = 0;
    if (ddeInstance) {
        serviceHandle = ddeInstance->CreateStringHandle(QString::fromLatin1(kServiceName));
        topicHandle = ddeInstance->CreateStringHandle(QString::fromLatin1(kTopicName));
        statusLongItem = ddeInstance->CreateStringHandle(QStringLiteral("StatusLong"));
        statusShortItem = ddeInstance->CreateStringHandle(QStringLiteral("StatusShort"));
        rCounterItem = ddeInstance->CreateStringHandle(QStringLiteral("RCounter"));
        nCounterItem = ddeInstance->CreateStringHandle(QStringLiteral("NCounter"));
        prescalerItem = ddeInstance->CreateStringHandle(QStringLiteral("Prescaler"));
        frequencyItem = ddeInstance->CreateStringHandle(QStringLiteral("Frequency"));
    }
    const char* failure = nullptr;
    QString detail;
    if (!serviceHandle || !topicHandle || !statusLongItem || !statusShortItem || !rCounterItem ||
        !nCounterItem || !prescalerItem || !frequencyItem) {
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
                       &rCounterItem, &nCounterItem, &prescalerItem, &frequencyItem}) {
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
        for (TUedit* e : {rEdit, nEdit, aEdit})
            e->ApplyPendingText();
        if (std::exchange(repaintHeld, false))
            setUpdatesEnabled(true); // repaints the whole panel once
    });
}

DdeReply Tiw::Poke(Hsz item, const QByteArray* data) {
    enum class Item { None, RCounter, StatusLong, StatusShort, NCounter, Prescaler, Frequency };
    Item which = Item::None;
    const std::pair<Hsz, Item> items[] = {
        {rCounterItem, Item::RCounter},       {statusLongItem, Item::StatusLong},
        {statusShortItem, Item::StatusShort}, {nCounterItem, Item::NCounter},
        {prescalerItem, Item::Prescaler},     {frequencyItem, Item::Frequency}};
    // The layer keeps one handle per name without regard to case, so equal handles are equal
    // names: no lookup and no case folding on every poke.
    for (const auto& [handle, kind] : items) {
        if (item != 0 && item == handle) {
            which = kind;
            break;
        }
    }
    if (which == Item::None)
        return ack(); // unknown items are acknowledged and ignored
    HoldRepaint(which != Item::RCounter && which != Item::NCounter && which != Item::Frequency);
    // The transfer view names the poked item, in the order of Item; an item without a name
    // here is still tagged as a poke.
    static constexpr const char* kItemNames[] = {
        "", "RCounter", "StatusLong", "StatusShort", "NCounter", "Prescaler", "Frequency"};
    const auto itemIndex = static_cast<size_t>(which);
    TransferOriginScope origin(device, {TransferSource::Poke, itemIndex < std::size(kItemNames)
                                                                  ? kItemNames[itemIndex]
                                                                  : nullptr});

    char buffer[kPokeBufferSize] = {};
    const int got = ddeInstance->GetData(data, buffer, kPokeBufferSize);
    const QByteArray text(buffer,
                          static_cast<int>(strnlen(buffer, std::min(got, kPokeBufferSize - 1))));
    const std::optional<long long> v = scanInteger(text);

    switch (which) {
    case Item::RCounter: {
        if (!v)
            return notProcessed(QStringLiteral("RCounter: the text holds no number."));
        if (*v < 0 || *v > kRMax)
            return notProcessed(
                QStringLiteral("RCounter: %1 is outside 0 to %2.").arg(*v).arg(kRMax));
        rEdit->SetTextLater(QString::fromLatin1(text));
        return result(sendWord(*this, ::rWord(static_cast<uint32_t>(*v))));
    }
    case Item::StatusLong: {
        if (v)
            statusWord = static_cast<uint32_t>(*v);
        for (TChooser* c : chooser)
            c->SetStatus(statusWord);
        SingleDual();
        longStatus = 1;
        statusSelect->Setsol(1);
        Statussel();
        return result(sendWord(*this, ::statusWord(statusWord, true)));
    }
    case Item::StatusShort: {
        if (v)
            statusWord = static_cast<uint32_t>(*v);
        for (int i = kFirstShortStatusField; i < kChooserCount; ++i)
            chooser[i]->SetStatus(statusWord);
        longStatus = 0;
        statusSelect->Setsol(0);
        Statussel();
        return result(sendWord(*this, ::statusWord(statusWord, false)));
    }
    case Item::NCounter: {
        if (!v)
            return notProcessed(QStringLiteral("NCounter: the text holds no number."));
        if (*v < 0 || *v > kNCounterPokeMax)
            return notProcessed(
                QStringLiteral("NCounter: %1 is outside 0 to %2.").arg(*v).arg(kNCounterPokeMax));
        const auto n = static_cast<uint32_t>(*v & kNMax);
        const auto a = static_cast<uint32_t>(*v >> 14);
        nEdit->SetTextLater(QString::number(n));
        if (!singleMode)
            aEdit->SetTextLater(QString::number(a));
        return result(sendWord(*this, ::nWord(n, a, !singleMode)));
    }
    case Item::Prescaler: {
        if (!v)
            return notProcessed(QStringLiteral("Prescaler: the text holds no number."));
        const int previous = ratioSelect->currentIndex();
        const auto ratio = static_cast<int16_t>(*v);
        if (*v != ratio || !ratioSelect->SetRatio(ratio)) {
            ratioSelect->MSelect(static_cast<unsigned>(previous));
            return notProcessed(
                QStringLiteral("Prescaler: the current prescaler type offers no ratio %1.")
                    .arg(*v));
        }
        prescalerRatio = ratio;
        device.prescalerBits = static_cast<uint32_t>(ratioSelect->GetBits());
        return result(sendWord(*this, ::prescalerWord()));
    }
    case Item::Frequency:
        return PokeFrequency(text);
    case Item::None:
        break;
    }
    return ack();
}
