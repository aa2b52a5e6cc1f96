// The frequency planner on the panel: the Tools menu's dialog and the remote item Frequency.

#include "app/app_ids.h"
#include "app/plan_dialog.h"
#include "app/tiw.h"
#include "controls/panel_controls.h"
#include "device/register_words.h"
#include "plan/frequency_text.h"
#include "plan/planner.h"
#include "settings/number_text.h"

using namespace app;
using plan::formatHz;
using plan::frequencyOf;
using plan::makePlan;
using plan::MicroHz;
using plan::Mode;
using plan::parseFrequency;
using plan::Plan;
using plan::PlanRequest;

namespace {

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

DdeReply notProcessed(const QString& why) {
    return ddeReply(DdeReply::NotProcessed, QStringLiteral("Frequency: ") + why);
}

// A counter field as the send sequence reads it.
std::optional<long long> counterValue(const TUedit* edit) {
    return scanInteger(edit->text().left(kCounterTextMax), kCounterTextMax);
}

} // namespace

void Tiw::CmFrequencyPlan() {
    PlanDialog dlg(this);
    dlg.exec();
}

// Plans with what the panel holds (its reference and spacing, else the R field as R; its
// prescaler type, ratio and pre-amp mode), fills R, N and A, and sends N then R as "&Send"
// would with those two boxes ticked.
DdeReply Tiw::PokeFrequency(const QByteArray& data) {
    std::string why;
    const std::optional<MicroHz> target = parseFrequency(data.toStdString(), &why);
    if (!target)
        return notProcessed(text(why));
    if (planReference.isEmpty())
        return notProcessed(
            QStringLiteral("no reference frequency is set (Tools, Frequency plan)"));
    const std::optional<MicroHz> reference = parseFrequency(planReference.toStdString(), &why);
    if (!reference)
        return notProcessed(QStringLiteral("the reference: ") + text(why));

    PlanRequest q;
    q.reference = *reference;
    q.target = *target;
    if (!planSpacing.isEmpty()) {
        const std::optional<MicroHz> spacing = parseFrequency(planSpacing.toStdString(), &why);
        if (!spacing)
            return notProcessed(QStringLiteral("the spacing: ") + text(why));
        q.spacing = *spacing;
    } else {
        const std::optional<long long> r = counterValue(rEdit);
        if (!r || *r < plan::kRMin || *r > kRMax)
            return notProcessed(
                QStringLiteral("no spacing is set and the R field holds no R from %1 to %2")
                    .arg(plan::kRMin)
                    .arg(kRMax));
        q.r = static_cast<int>(*r);
    }
    q.type = ratioSelect->type();
    q.ratio = ratioSelect->GetRatio();
    q.mode = singleMode ? Mode::Single : Mode::Dual;
    const Plan p = makePlan(q);
    if (!p.reachable)
        return notProcessed(unreachableText(p));

    // Laid out at the end of the display frame, as every poke's counters are.
    rEdit->SetTextLater(QString::number(*p.r));
    nEdit->SetTextLater(QString::number(*p.n));
    if (p.a)
        aEdit->SetTextLater(QString::number(*p.a));
    const RegisterWord n =
        nWord(static_cast<uint32_t>(*p.n), static_cast<uint32_t>(p.a.value_or(0)), p.a.has_value());
    PortResult sent = Send(n.value, n.bits);
    if (sent.ok) {
        const RegisterWord r = rWord(static_cast<uint32_t>(*p.r));
        sent = Send(r.value, r.bits);
    }
    if (!sent.ok)
        return ddeReply(DdeReply::Failed, QString::fromStdString(sent.message));
    return ddeReply(DdeReply::Ack);
}

// The frequency the panel's counters, ratio and reference give, in hertz; no data when they
// give none.
DdeReply Tiw::Request(Hsz item) {
    if (!ddeInstance || !frequencyItem || ddeInstance->CmpStringHandles(item, frequencyItem) != 0)
        return {};
    const std::optional<MicroHz> reference = parseFrequency(planReference.toStdString());
    const std::optional<long long> r = counterValue(rEdit);
    const std::optional<long long> n = counterValue(nEdit);
    const std::optional<long long> a = singleMode ? 0LL : counterValue(aEdit);
    if (!reference || !r || !n || !a || *r > kRMax || *n > kNMax || *a > kAMax || *r < 0 ||
        *n < 0 || *a < 0)
        return {};
    const std::optional<MicroHz> f =
        frequencyOf(*reference, static_cast<int>(*r), ratioSelect->GetRatio(), static_cast<int>(*n),
                    static_cast<int>(*a), singleMode ? Mode::Single : Mode::Dual);
    if (!f)
        return {};
    DdeReply reply = ddeReply(DdeReply::True);
    reply.data = QByteArray::fromStdString(formatHz(*f));
    return reply;
}
