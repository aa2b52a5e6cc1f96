// Register words and the send sequence of the front panel.

#include "app/app_ids.h"
#include "app/tiw.h"
#include "controls/panel_controls.h"
#include "settings/number_text.h"

#include <QMessageBox>
#include <QStringList>

using namespace app;

namespace {

// A counter field's value, or a line for the user saying why the field was not sent.
struct Counter {
    bool ok = false;
    unsigned long value = 0;
};

Counter readCounter(const TUedit* edit, const char* name, long long max, QStringList& problems) {
    const QString text = edit->text().left(kCounterTextMax);
    const std::optional<long long> v = scanInteger(text, kCounterTextMax);
    if (!v) {
        problems << QStringLiteral("%1 counter: \"%2\" holds no number.").arg(name, text);
        return {};
    }
    if (*v < 0 || *v > max) {
        // One arg() for all: a "%1" in the field's text must stay text.
        problems << QStringLiteral("%1 counter: %2 is outside the register's range 0 to %3.")
                        .arg(QLatin1String(name), text, QString::number(max));
        return {};
    }
    return {true, static_cast<unsigned long>(*v)};
}

// Runs the four steps and returns what the user must be told, empty when all went well.
// Each step runs when its box is ticked or during Send All; a port failure stops the
// sequence there. No box is shown here, so nothing interrupts a sequence half done.
QString runSendSequence(Tiw& w) {
    QStringList problems;
    PortResult failed;
    auto transfer = [&](unsigned long word, int bits) {
        PortResult r = w.Send(word, bits);
        if (!r.ok)
            failed = r;
    };

    if (w.prescalerCheck->GetCheck() || w.sendAll) {
        w.device.prescalerBits = static_cast<uint32_t>(w.ratioSelect->GetBits());
        transfer(0, kPrescalerBits);
    }
    if (failed.ok && (w.statusCheck->GetCheck() || w.sendAll)) {
        const int first = w.longStatus ? 0 : kFirstShortStatusField;
        for (int i = first; i < kChooserCount; ++i)
            w.statusWord = (w.statusWord & ~w.chooser[i]->GetMask()) | w.chooser[i]->GetBits();
        if (w.longStatus)
            transfer((static_cast<unsigned long>(w.statusWord) << 2) | 1, kLongStatusBits);
        else
            transfer(static_cast<unsigned long>(w.statusWord) << 2, kShortStatusBits);
    }
    if (failed.ok && (w.nCounterCheck->GetCheck() || w.sendAll)) {
        const Counter n = readCounter(w.nEdit, "N", kNMax, problems);
        if (w.singleMode) {
            if (n.ok)
                transfer((n.value << 2) | 2, kNSingleBits);
        } else {
            const Counter a = readCounter(w.aEdit, "A", kAMax, problems);
            if (n.ok && a.ok)
                transfer((n.value << 2) | 2 | (a.value << 16), kNDualBits);
        }
    }
    if (failed.ok && (w.rCounterCheck->GetCheck() || w.sendAll)) {
        const Counter r = readCounter(w.rEdit, "R", kRMax, problems);
        if (r.ok)
            transfer((r.value << 2) | 3, kRBits);
    }

    QString text;
    if (!failed.ok)
        text =
            QStringLiteral("The transfer stopped: %1").arg(QString::fromStdString(failed.message));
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
    const bool dual = chooser[5]->GetBits() & kDualModeBit;
    aEdit->setEnabled(dual);
    singleMode = dual ? 0 : 1;
}
