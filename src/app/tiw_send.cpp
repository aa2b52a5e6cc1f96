// The send sequence of the front panel; its words come from the device core.

#include "app/app_ids.h"
#include "app/tiw.h"
#include "controls/panel_controls.h"
#include "device/register_words.h"
#include "settings/counter_text.h"

#include <QMessageBox>
#include <QStringList>

using namespace app;

namespace {

// A counter field's value, or nothing when the field is not sent; the reason joins problems.
std::optional<uint32_t> readCounter(const TUedit* edit, QLatin1StringView name, long long max,
                                    QStringList& problems) {
    CounterReading c = readCounterText(edit->text(), name, max);
    if (!c.value)
        problems << c.problem;
    return c.value;
}

// Runs the four steps and returns what the user must be told, empty when all went well.
// Each step runs when its box is ticked or during Send All; a port failure stops the
// sequence there. No box is shown here, so nothing interrupts a sequence half done.
QString runSendSequence(Tiw& w) {
    TransferOriginScope origin(w.device,
                               {w.sendAll ? TransferSource::SendAll : TransferSource::Send});
    QStringList problems;
    PortResult failed;
    auto transfer = [&](const RegisterWord& word) {
        PortResult r = w.Send(word.value, word.bits);
        if (!r.ok)
            failed = r;
    };

    if (w.prescalerCheck->GetCheck() || w.sendAll) {
        w.device.prescalerBits = static_cast<uint32_t>(w.ratioSelect->GetBits());
        transfer(prescalerWord());
    }
    if (failed.ok && (w.statusCheck->GetCheck() || w.sendAll)) {
        const int first = w.longStatus ? 0 : kFirstShortStatusField;
        for (int i = first; i < kChooserCount; ++i)
            w.statusWord = (w.statusWord & ~w.chooser[i]->GetMask()) | w.chooser[i]->GetBits();
        transfer(statusWord(w.statusWord, w.longStatus != 0));
    }
    if (failed.ok && (w.nCounterCheck->GetCheck() || w.sendAll)) {
        const std::optional<uint32_t> n =
            readCounter(w.nEdit, QLatin1StringView("N"), kNMax, problems);
        if (w.singleMode) {
            if (n)
                transfer(nWord(*n, 0, false));
        } else {
            const std::optional<uint32_t> a =
                readCounter(w.aEdit, QLatin1StringView("A"), kAMax, problems);
            if (n && a)
                transfer(nWord(*n, *a, true));
        }
    }
    if (failed.ok && (w.rCounterCheck->GetCheck() || w.sendAll)) {
        const std::optional<uint32_t> r =
            readCounter(w.rEdit, QLatin1StringView("R"), kRMax, problems);
        if (r)
            transfer(rWord(*r));
    }

    QString text;
    if (!failed.ok)
        text = QStringLiteral("The transfer stopped: ") + QString::fromStdString(failed.message);
    if (!problems.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += QStringLiteral("Not sent:\n") + problems.join(QLatin1Char('\n'));
    }
    return text;
}

void report(Tiw& w, const QString& text) {
    if (!text.isEmpty())
        QMessageBox::warning(&w, QString::fromLatin1(kFrameTitle), text);
}

} // namespace

PortResult Tiw::Send(unsigned long value, int bitCount) {
    return device.Send(static_cast<uint32_t>(value), bitCount);
}

void Tiw::CmSend() {
    report(*this, runSendSequence(*this));
}

void Tiw::CmSendAll() {
    sendAll = 1;
    const QString text = runSendSequence(*this);
    // The flag covers the transfers only, not the box that may follow them.
    sendAll = 0;
    report(*this, text);
}

void Tiw::Statussel() {
    longStatus = statusSelect->Getsol();
    for (int i = 0; i < kFirstShortStatusField; ++i)
        chooser[i]->Enable(longStatus);
}

void Tiw::SingleDual() {
    const bool dual = chooser[controls::kPreampsField]->GetBits() & kDualModeBit;
    aEdit->setEnabled(dual);
    singleMode = dual ? 0 : 1;
}
