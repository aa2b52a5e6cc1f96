// SPDX-License-Identifier: GPL-3.0-or-later
// The frequency planner on the panel: the Tools menu's dialog and the remote items Frequency.
// The planning and the counters are the core's.

#include "app/app_ids.h"
#include "app/plan_dialog.h"
#include "app/tiw.h"

#include <QScopedValueRollback>

void Tiw::CmFrequencyPlan() {
    TakeControls(); // the dialog starts from what the panel shows
    PlanDialog dlg(this);
    dlg.exec();
}

void Tiw::ApplyPlan(const plan::Plan& p, const QString& reference, const QString& spacing) {
    TakeControls();
    panel.applyPlan(p, reference, spacing);
}

DdeReply Tiw::PokeFrequency(const QByteArray& text) {
    TakeControls();
    // Laid out at the end of the display frame, as every poke's counters are.
    HoldRepaint(false);
    const QScopedValueRollback<bool> laidOutLater(poking, true);
    const PokeResult r = panel.poke(PanelItem::Frequency, text);
    if (r.kind == PokeResult::NotProcessed)
        return ddeReply(DdeReply::NotProcessed, r.message);
    if (r.kind == PokeResult::Failed)
        return ddeReply(DdeReply::Failed, r.message);
    return ddeReply(DdeReply::Ack);
}

// The frequency the panel's counters, ratio and reference give, in hertz; no data when they
// give none. Lock: the lock line read now, "1" or "0"; no data, with why, without a lock line.
DdeReply Tiw::Request(Hsz item) {
    if (!ddeInstance || item == 0)
        return {};
    const bool lock = ddeInstance->CmpStringHandles(item, lockItem) == 0;
    if (!lock && ddeInstance->CmpStringHandles(item, frequencyItem) != 0)
        return {};
    TakeControls();
    QString why;
    const std::optional<QByteArray> value =
        panel.request(lock ? PanelItem::Lock : PanelItem::Frequency, &why);
    if (!value) {
        DdeReply none;
        none.message = why;
        return none;
    }
    DdeReply reply = ddeReply(DdeReply::True);
    reply.data = *value;
    return reply;
}
