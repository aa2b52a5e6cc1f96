// Register words and the send sequence of the front panel.

#include "app/app_ids.h"
#include "app/number_text.h"
#include "app/tiw.h"
#include "controls/panel_controls.h"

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
        problems << QStringLiteral("%1 counter: %2 is outside the register's range 0 to %3.")
                        .arg(name, text)
                        .arg(max);
        return {};
    }
    return {true, static_cast<unsigned long>(*v)};
}

} // namespace

PortResult Tiw::Send(unsigned long value, int bitCount) {
    return device.Send(static_cast<uint32_t>(value), bitCount);
}

void Tiw::CmSend() {
    QStringList problems;
    PortResult failed;
    // Each step runs when its box is ticked or during Send All; a port failure stops the
    // sequence there, and the user hears of it once, after the last transfer.
    auto transfer = [&](unsigned long word, int bits) {
        if (!failed.ok)
            return;
        PortResult r = Send(word, bits);
        if (!r.ok)
            failed = r;
    };

    if (prescalerCheck->GetCheck() || sendAll) {
        device.prescalerBits = static_cast<uint32_t>(ratioSelect->GetBits());
        transfer(0, kPrescalerBits);
    }
    if (failed.ok && (statusCheck->GetCheck() || sendAll)) {
        const int first = longStatus ? 0 : 6;
        for (int i = first; i < kChooserCount; ++i)
            statusWord = (statusWord & ~chooser[i]->GetMask()) | chooser[i]->GetBits();
        if (longStatus)
            transfer((static_cast<unsigned long>(statusWord) << 2) | 1, kLongStatusBits);
        else
            transfer(static_cast<unsigned long>(statusWord) << 2, kShortStatusBits);
    }
    if (failed.ok && (nCounterCheck->GetCheck() || sendAll)) {
        const Counter n = readCounter(nEdit, "N", kNMax, problems);
        if (singleMode) {
            if (n.ok)
                transfer((n.value << 2) | 2, kNSingleBits);
        } else {
            const Counter a = readCounter(aEdit, "A", kAMax, problems);
            if (n.ok && a.ok)
                transfer((n.value << 2) | 2 | (a.value << 16), kNDualBits);
        }
    }
    if (failed.ok && (rCounterCheck->GetCheck() || sendAll)) {
        const Counter r = readCounter(rEdit, "R", kRMax, problems);
        if (r.ok)
            transfer((r.value << 2) | 3, kRBits);
    }

    if (problems.isEmpty() && failed.ok)
        return;
    QString text;
    if (!failed.ok)
        text = QStringLiteral("The transfer stopped: %1").arg(QString::fromStdString(failed.message));
    if (!problems.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += QStringLiteral("Not sent:\n") + problems.join(QLatin1Char('\n'));
    }
    QMessageBox::warning(this, QString::fromLatin1(kFrameTitle), text);
}

void Tiw::CmSendAll() {
    sendAll = 1;
    CmSend();
    sendAll = 0;
}

void Tiw::Statussel() {
    longStatus = statusSelect->Getsol();
    for (int i = 0; i < 6; ++i)
        chooser[i]->Enable(longStatus);
}

void Tiw::SingleDual() {
    const bool dual = chooser[5]->GetBits() & kDualModeBit;
    aEdit->setEnabled(dual);
    singleMode = dual ? 0 : 1;
}
