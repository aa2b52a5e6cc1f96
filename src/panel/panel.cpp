// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/panel.h"

#include "device/adapter_descriptor.h"
#include "panel/adapter_choice.h"
#include "panel/plan_words.h"
#include "panel/string_table.h"
#include "plan/frequency_text.h"
#include "settings/counter_text.h"
#include "settings/number_text.h"
#include "settings/plan_settings.h"

#include <cstring>
#include <iterator>
#include <utility>

using namespace tables;

namespace {

// Holds the panel's state and turns it into register transfers through the device. Setters change
// the state and notify listeners with bits for what changed; send, poke and request work on that
// same state. Transfers pass through Panel::transfer, which remembers the last N and R words and
// reads the lock line after a new one. The ratio table has to match the prescaler type, so apply
// and setPrescalerType parse it again before they look up a ratio. Opening an adapter releases the
// old one and forgets what was known of its chip.
constexpr int kPokeTextMax = 127; // a poke's text is what fits a 128-byte buffer
// The largest packed NCounter value: A shifted up by 14 bits with N in the bits below, the layout
// that poke takes apart.
constexpr long long kNCounterPokeMax = (registers::kAMax << 14) | registers::kNMax;

PokeResult refused(const QString& why) {
    return {PokeResult::NotProcessed, why};
}
// A port error becomes Failed, which keeps it apart from input that refused() turns away before
// any transfer.
PokeResult result(const PortResult& r) {
    return r.ok ? PokeResult{} : PokeResult{PokeResult::Failed, QString::fromStdString(r.message)};
}

// A counter text as the send sequence reads it.
std::optional<long long> counterValue(const QString& text) {
    // The text is cut before it is scanned, so digits past the limit do not count.
    return scanInteger(text.left(settings::kCounterTextMax), settings::kCounterTextMax);
}

} // namespace

const char* panelItemName(PanelItem item) {
    // Without a default branch, a compiler can warn when an enumerator has no name here. The names
    // also label the origin of poke transfers.
    switch (item) {
    case PanelItem::RCounter:
        return "RCounter";
    case PanelItem::StatusLong:
        return "StatusLong";
    case PanelItem::StatusShort:
        return "StatusShort";
    case PanelItem::NCounter:
        return "NCounter";
    case PanelItem::Prescaler:
        return "Prescaler";
    case PanelItem::Frequency:
        return "Frequency";
    case PanelItem::Lock:
        return "Lock";
    }
    return "";
}

QString SendOutcome::message() const {
    QString text;
    // Both parts can appear together: a refused N is noted, the sequence goes on, and the R
    // transfer may then fail. An empty message means that neither happened.
    if (!failed.ok)
        text = QStringLiteral("The transfer stopped: ") + QString::fromStdString(failed.message);
    if (!problems.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += QStringLiteral("Not sent:\n") + problems.join(QLatin1Char('\n'));
    }
    return text;
}

Panel::Panel(std::unique_ptr<PortOutput> out) : dev(std::move(out)) {
    tablesError = fieldTables.load();
    // The first error is the one kept. The ratio table is parsed only when the field tables
    // loaded, so after a field error it has no entries until apply or setPrescalerType parses it.
    tablesError = tablesError.isEmpty()
                      ? parseRatioTable(ratioTableBase(s.prescalerType), resourceStrings(), ratios)
                      : tablesError;
    dev.record = &record;
}

void Panel::notify(unsigned what) {
    // Zero stands for no change. Listeners run inside this call, so callers finish changing the
    // state before they notify.
    if (!what)
        return;
    for (const Listener& l : listeners)
        l(what);
}

// Each field from first on shows the entry of status (its first entry when none matches).
void Panel::statusFromWord(uint32_t status, int firstField) {
    for (int i = firstField; i < kFieldCount; ++i) {
        const FieldTable& f = fieldTables.fields[static_cast<size_t>(i)];
        s.fieldIndex[i] = f.indexOfStatus(status);
    }
}

// The status word with the fields from first on written in from what they show.
uint32_t Panel::composedStatus(int firstField) const {
    uint32_t status = s.statusWord;
    for (int i = firstField; i < kFieldCount; ++i) {
        const FieldTable& f = fieldTables.fields[static_cast<size_t>(i)];
        // The field's old bits are cleared before its code goes in: with mask 0x30 and code 0x10,
        // 0x1234 becomes 0x1214. Bits under none of the masks pass through from the stored word.
        status = (status & ~f.mask) | f.code(s.fieldIndex[i]);
    }
    return status;
}

// 1 when the pre-amps field shows a single mode; only bit 4 of its code is looked at.
int Panel::singleFromField() const {
    const FieldTable& f = fieldTables.fields[kPreampsField];
    return (f.code(s.fieldIndex[kPreampsField]) & kDualModeBit) ? 0 : 1;
}

// setFieldIndex does not touch singleMode. The mode follows the pre-amps field when this runs, and
// listeners hear of it only when it differs.
void Panel::readPreamps() {
    const int single = singleFromField();
    if (single != s.singleMode) {
        s.singleMode = single;
        notify(changed::kPreamps);
    }
}

// The entry with this ratio; the type's first entry when it has none.
void Panel::chooseRatio(int16_t ratio) {
    s.ratioIndex = ratios.indexOfRatio(ratio);
}

QList<ReplacedValue> Panel::apply(const Profile& profile) {
    const SettingsValues v = readSettings(profile);
    const PlanSettings plan = readPlanSettings(profile);
    s.planReference = plan.reference;
    s.planSpacing = plan.spacing;
    s.remote = readRemoteSettings(profile);
    s.planVcoMin = plan.vcoMin;
    s.planVcoMax = plan.vcoMax;
    s.planPrescalerMax = plan.prescalerMax;
    s.planCounterMax = plan.counterMax;
    // The status word is held to its low 16 bits here.
    s.statusWord = v.statusWord & 0xFFFF;
    s.nCounter = v.nCounter;
    s.aCounter = v.aCounter;
    s.rCounter = v.rCounter;
    // Applying settings always selects long status, whatever the panel showed before.
    s.longStatus = 1;
    s.prescalerType = v.prescalerType;
    s.prescalerRatio = v.prescalerRatio;
    dev.port.portAddress = v.portAddress;
    dev.releaseIfIdle(); // address 0: a printer daemon may have the port meanwhile
    // A negative role means the settings gave none, and the line then keeps the role it had.
    for (int i = 0; i < kLineCount; ++i)
        if (v.lineRole[i] >= 0)
            dev.port.lineRole[i] = static_cast<uint16_t>(v.lineRole[i]);

    // The texts must follow the numbers, because send, request and toSave read the texts and not
    // the numeric counters.
    s.rText = QString::number(s.rCounter);
    s.nText = QString::number(s.nCounter);
    s.aText = QString::number(s.aCounter);
    // The fields come first: singleFromField reads the pre-amps entry chosen here.
    statusFromWord(s.statusWord, 0);
    s.singleMode = singleFromField();
    // A ratio the type does not offer leaves its first entry, and the panel's ratio follows,
    // so it always names what is shown.
    parseRatioTable(ratioTableBase(s.prescalerType), resourceStrings(), ratios);
    // found is needed because a miss returns index 0, just as a match on the first entry does.
    bool found = false;
    s.ratioIndex = ratios.indexOfRatio(s.prescalerRatio, &found);
    if (!found)
        s.prescalerRatio = static_cast<int16_t>(ratios.ratio(s.ratioIndex));
    dev.prescalerBits = ratios.code(s.ratioIndex);
    // The adapter bit is held back because useAdapter sends it, and only when the choice or its
    // refusal has changed.
    notify(changed::kAll & ~changed::kAdapter);
    // Comes after the line roles are stored, since the adapter's check looks at dev.port.
    useAdapter(readAdapterConfig(profile));
    return v.replaced;
}

SettingsToSave Panel::toSave() {
    // Takes in the shown entries of all fields, whatever the status length, so the saved word
    // agrees with the panel even if nothing was sent.
    s.statusWord = composedStatus(0);
    s.prescalerRatio = static_cast<int16_t>(ratios.ratio(s.ratioIndex));
    SettingsToSave out;
    out.statusWord = s.statusWord;
    out.nCounterText = s.nText;
    out.aCounterText = s.aText;
    out.rCounterText = s.rText;
    out.prescalerType = s.prescalerType;
    out.prescalerRatio = s.prescalerRatio;
    out.portAddress = dev.port.portAddress;
    for (int i = 0; i < kLineCount; ++i) {
        const char* name = lineRoleName(dev.port.lineRole[i]);
        // A role that has no name is saved under the name of Low.
        out.lineRoleName[i] = QString::fromLatin1(name ? name : lineRoleName(Low));
    }
    return out;
}

bool Panel::save(const QString& path, QString* error) {
    const SettingsToSave values = toSave();
    // The sections of our own go into the same single save as the original keys.
    const AdapterConfig& adapter = s.adapter;
    const PlanSettings plan{s.planReference, s.planSpacing,      s.planVcoMin,
                            s.planVcoMax,    s.planPrescalerMax, s.planCounterMax};
    const RemoteSettings& remote = s.remote;
    // The lambda holds references, one of them to the local plan, so it must not be kept beyond
    // this call.
    const auto writeOwnSections = [&adapter, &plan, &remote](Profile& p) {
        applyAdapterConfig(p, adapter);
        applyPlanSettings(p, plan);
        applyRemoteSettings(p, remote);
    };
    return writeSettings(path, values, writeOwnSections, error);
}

void Panel::setFieldIndex(int field, int index) {
    // An unchanged index returns without a notice. The index is not compared with the table size
    // here; composedStatus takes code 0 for one outside the table.
    if (field < 0 || field >= kFieldCount || s.fieldIndex[field] == index)
        return;
    s.fieldIndex[field] = index;
    notify(changed::kFields);
}

void Panel::setLongStatus(bool longStatus) {
    const int value = longStatus ? 1 : 0;
    if (value == s.longStatus)
        return;
    s.longStatus = value;
    notify(changed::kStatusLength);
}

void Panel::setCounterText(Register which, const QString& text) {
    // Anything other than R and N selects the A text, which is why callers pass Register::NA for
    // A. The text is stored unchecked, and send refuses it later if it holds no usable counter.
    QString* target = which == Register::R ? &s.rText : which == Register::N ? &s.nText : &s.aText;
    if (*target == text)
        return;
    *target = text;
    notify(which == Register::R   ? changed::kRText
           : which == Register::N ? changed::kNText
                                  : changed::kAText);
}

void Panel::setRatioIndex(int index) {
    // The index must exist in the current table, so with an empty table each index is turned down.
    if (index < 0 || index >= ratios.count || index == s.ratioIndex)
        return;
    // Only the choice changes here. dev.prescalerBits follows when send or poke is about to
    // transfer the prescaler word.
    s.ratioIndex = index;
    notify(changed::kRatio);
}

void Panel::setPrescalerType(int type, int ratio) {
    s.prescalerType = static_cast<uint16_t>(type);
    // The new type's table has to be in place before chooseRatio searches it. A ratio the type
    // does not offer selects its first entry.
    parseRatioTable(ratioTableBase(type), resourceStrings(), ratios);
    if (s.ratioIndex >= ratios.count)
        s.ratioIndex = 0;
    chooseRatio(static_cast<int16_t>(ratio));
    // Sent even when the index stays the same, because its label may now come from another table.
    notify(changed::kRatio);
}

void Panel::setInterface(const Tport& port) {
    // Stored before the check below, which judges the adapter against the new roles. When the
    // check gives the same answer as before, the open output is kept.
    dev.port = port;
    dev.releaseIfIdle(); // address 0: a printer daemon may have the port meanwhile
    // New line roles may make the adapter usable, or not.
    if (adapterDescriptor(s.adapter.kind).check(s.adapter, dev.port) != adapterRefusal)
        openAdapter();
    notify(changed::kInterface);
}

namespace {

// Stands in for an adapter its descriptor refused: every transfer fails with the reason.
class RefusingPort : public PortOutput {
public:
    explicit RefusingPort(std::string why) : reason(std::move(why)) {}
    // The arguments are not looked at. Panel::transfer sees an ordinary port failure, so send
    // stops at its first transfer and needs no special case for a refused adapter.
    PortResult write(uint16_t, const uint16_t*, int) override { return {false, reason}; }
    PortResult prepare(uint16_t) override { return {false, reason}; }
    // Unknown makes Panel::request hand the reason on to its caller.
    LockReading readLock(uint16_t) override { return {LockState::Unknown, reason}; }

private:
    std::string reason;
};

} // namespace

void Panel::openAdapter() {
    // Another adapter, another chip: what was read and sent before says nothing about it.
    sentN.reset();
    sentR.reset();
    lock = {};
    // The answer is kept so that setInterface and useAdapter can compare a later check with it and
    // reopen only when it differs.
    adapterRefusal = adapterDescriptor(s.adapter.kind).check(s.adapter, dev.port);
    dev.setOutput(nullptr); // the old adapter is released before the new one is opened
    // The refusal is judged on the chosen kind, while the output is opened through the active
    // adapter. usesAddress is passed on in either case.
    const AdapterDescriptor& d = activeAdapter(s.adapter);
    if (adapterRefusal.empty())
        dev.setOutput(d.open(s.adapter), d.usesAddress);
    else
        dev.setOutput(std::make_unique<RefusingPort>(adapterRefusal), d.usesAddress);
}

void Panel::useAdapter(const AdapterConfig& given) {
    // A board chosen without its prescaler's table gets it here.
    AdapterConfig chosen = given;
    // An empty list would leave the simulated chip with no codes to match. Filling it before the
    // comparison below also lets an unchanged board compare equal.
    if (chosen.simulator.ratios.empty())
        chosen.simulator.ratios = chipRatios(chosen.simulator.prescalerType);
    // The same choice keeps the open adapter (a claimed port, requested lines); another one
    // releases it before the new one is opened at the next transfer.
    if (chosen == s.adapter &&
        adapterDescriptor(chosen.kind).check(chosen, dev.port) == adapterRefusal)
        return;
    s.adapter = chosen;
    // Opened before the notice goes out, so listeners already find the new adapter and its
    // refusal.
    openAdapter();
    notify(changed::kAdapter);
}

LockReading Panel::lockState() {
    // Without a lock line the device is not asked, and the reason tells the user where to set one.
    lock = hasLockLine() ? dev.readLock()
                         : LockReading{LockState::Unknown, "no lock line is configured (Properties "
                                                           "-> Adapter, lock line)"};
    // Sent for each reading, changed or not, so the readings taken through waitForLock are
    // reported too.
    notify(changed::kLock);
    return lock;
}

LockReading Panel::waitForLock(int timeoutMs) {
    // The leading :: selects the free function; without it the member would call itself. The
    // lambda supplies the readings.
    lock = ::waitForLock([this] { return lockState(); }, timeoutMs);
    return lock;
}

PortResult Panel::transfer(const RegisterWord& w, SendOutcome* out) {
    const PortResult r = dev.Send(w.value, w.bits);
    // A new N or R makes the chip lock again: read the line once the transfer is done.
    std::optional<uint32_t>* sent = w.reg == Register::N || w.reg == Register::NA ? &sentN
                                    : w.reg == Register::R                        ? &sentR
                                                                                  : nullptr;
    // An empty optional differs from any value, so the first N and R after openAdapter count as
    // new. A failed transfer does not update the remembered word, so sending it again still counts
    // as new, while repeating a word that arrived takes no lock reading.
    if (r.ok && sent && *sent != w.value) {
        *sent = w.value;
        if (hasLockLine())
            lockState();
    }
    // Send passes an outcome to fill. Pokes pass none and use the returned result alone.
    if (out) {
        if (!r.ok) {
            out->failed = r;
        } else {
            // Only the part of the buffer that this transfer used is recorded: a 19-bit word takes
            // 4 * 19 + 2 * 8 = 92 of the 108 samples.
            const uint16_t* samples = dev.waveform.samples();
            out->sent.push_back({w, {samples, samples + Waveform::sampleCount(w.bits)}});
        }
    }
    return r;
}

// The four steps in their fixed order; each runs when its box is ticked or during Send All.
// A port failure stops the sequence there; a refused counter only leaves its transfer out.
SendOutcome Panel::send(const SendChoice& choice, bool all, const char* scpiHeader) {
    // Labels the transfers made while this object lives. A SCPI header takes precedence over the
    // distinction between Send and Send All.
    TransferOriginScope origin(
        dev, scpiHeader ? TransferOrigin{TransferSource::Scpi, scpiHeader}
                        : TransferOrigin{all ? TransferSource::SendAll : TransferSource::Send});
    SendOutcome out;
    // Notes the problem and returns no value, which skips that one transfer. failed stays ok, so
    // the later steps still run.
    const auto counter = [&out](const QString& text, const char* name, long long max) {
        CounterReading c = readCounterText(text, QLatin1StringView(name), max);
        if (!c.value)
            out.problems << c.problem;
        return c.value;
    };

    if (choice.prescaler || all) {
        // Taken from the shown entry right before the transfer, since setRatioIndex leaves the
        // device's bits alone.
        dev.prescalerBits = ratios.code(s.ratioIndex);
        transfer(prescalerWord(), &out);
    }
    if (out.failed.ok && (choice.status || all)) {
        // In short status the bits of fields 0..5 are neither refreshed nor sent.
        s.statusWord = composedStatus(s.longStatus ? 0 : kFirstShortStatusField);
        transfer(statusWord(s.statusWord, s.longStatus != 0), &out);
    }
    // Single mode does not look at the A text and passes 0, so an unusable A cannot hold back the
    // N transfer there.
    if (out.failed.ok && (choice.n || all)) {
        const std::optional<uint32_t> n = counter(s.nText, "N", registers::kNMax);
        if (s.singleMode) {
            if (n)
                transfer(nWord(*n, 0, false), &out);
        } else {
            // A is read even when N was refused, so that one Send lists both problems. The word
            // goes out only when both are good.
            const std::optional<uint32_t> a = counter(s.aText, "A", registers::kAMax);
            if (n && a)
                transfer(nWord(*n, *a, true), &out);
        }
    }
    if (out.failed.ok && (choice.r || all)) {
        if (const std::optional<uint32_t> r = counter(s.rText, "R", registers::kRMax))
            transfer(rWord(*r), &out);
    }
    return out;
}

PokeResult Panel::poke(PanelItem item, const QByteArray& data, const char* scpiHeader) {
    TransferOriginScope origin(
        dev, scpiHeader ? TransferOrigin{TransferSource::Scpi, scpiHeader}
                        : TransferOrigin{TransferSource::Poke, panelItemName(item)});
    // The cut comes first, so the number that is scanned and the text shown in the field come from
    // the same characters.
    const QByteArray text = data.left(kPokeTextMax);
    const std::optional<long long> v = scanInteger(text);

    // Pokes that are refused return before they change the panel. The two status items are not
    // refused for lack of a number.
    switch (item) {
    case PanelItem::RCounter: {
        if (!v)
            return refused(QStringLiteral("RCounter: the text holds no number."));
        if (*v < 0 || *v > registers::kRMax)
            return refused(
                QStringLiteral("RCounter: %1 is outside 0 to %2.").arg(*v).arg(registers::kRMax));
        // The field shows the received text itself.
        setCounterText(Register::R, QString::fromLatin1(text));
        return result(transfer(rWord(static_cast<uint32_t>(*v))));
    }
    case PanelItem::StatusLong: {
        // Without a number the current word stays: the fields are set from it again, and it is
        // sent once more.
        if (v)
            s.statusWord = static_cast<uint32_t>(*v);
        statusFromWord(s.statusWord, 0);
        // The change bits are collected and sent in one notice, after fields, mode and length all
        // agree with the new word.
        unsigned what = changed::kFields;
        const int single = singleFromField();
        if (single != s.singleMode)
            what |= changed::kPreamps;
        s.singleMode = single;
        if (!s.longStatus)
            what |= changed::kStatusLength;
        s.longStatus = 1;
        notify(what);
        return result(transfer(statusWord(s.statusWord, true)));
    }
    case PanelItem::StatusShort: {
        // The whole word is replaced, but only fields 6 and 7 show it; the pre-amp mode is
        // not re-read.
        if (v)
            s.statusWord = static_cast<uint32_t>(*v);
        statusFromWord(s.statusWord, kFirstShortStatusField);
        const unsigned what = changed::kFields | (s.longStatus ? changed::kStatusLength : 0u);
        s.longStatus = 0;
        notify(what);
        return result(transfer(statusWord(s.statusWord, false)));
    }
    case PanelItem::NCounter: {
        if (!v)
            return refused(QStringLiteral("NCounter: the text holds no number."));
        if (*v < 0 || *v > kNCounterPokeMax)
            return refused(
                QStringLiteral("NCounter: %1 is outside 0 to %2.").arg(*v).arg(kNCounterPokeMax));
        // Splits the packed value: for 82920 the shift by 14 gives A = 5, and the low bits left
        // for N hold 1000.
        const auto n = static_cast<uint32_t>(*v & registers::kNMax);
        const auto a = static_cast<uint32_t>(*v >> 14);
        setCounterText(Register::N, QString::number(n));
        // In single mode the A text stays as it is, and the last argument of nWord says whether A
        // counts.
        if (!s.singleMode)
            setCounterText(Register::NA, QString::number(a));
        return result(transfer(nWord(n, a, !s.singleMode)));
    }
    case PanelItem::Prescaler: {
        if (!v)
            return refused(QStringLiteral("Prescaler: the text holds no number."));
        const auto ratio = static_cast<int16_t>(*v);
        bool found = false;
        const int index = ratios.indexOfRatio(ratio, &found);
        // The cast to 16 bits can wrap, so the full value is compared as well: 65568 would
        // otherwise pass for ratio 32.
        if (*v != ratio || !found)
            return refused(
                QStringLiteral("Prescaler: the current prescaler type offers no ratio %1.")
                    .arg(*v));
        s.prescalerRatio = ratio;
        if (index != s.ratioIndex) {
            s.ratioIndex = index;
            notify(changed::kRatio);
        }
        // Set even when the index did not change, because an earlier setRatioIndex may have moved
        // the choice without updating these bits.
        dev.prescalerBits = ratios.code(s.ratioIndex);
        return result(transfer(prescalerWord()));
    }
    case PanelItem::Frequency:
        // Gets the text and not the scanned number, since parseFrequency does its own reading.
        return pokeFrequency(text);
    case PanelItem::Lock:
        return refused(QStringLiteral("Lock: the lock line is read, not set."));
    }
    return {};
}

std::optional<plan::Plan> Panel::planFor(plan::MicroHz target, QString* why) const {
    using plan::MicroHz;
    std::string error;
    // Stores the reason when the caller wants one and returns an empty optional, so each check
    // below can end in one statement. why may be null.
    const auto no = [why](const QString& text) {
        if (why)
            *why = text;
        return std::nullopt;
    };
    if (s.planReference.isEmpty())
        return no(QStringLiteral("no reference frequency is set (Tools, Frequency plan)"));
    const std::optional<MicroHz> reference =
        plan::parseFrequency(s.planReference.toStdString(), &error);
    if (!reference)
        return no(QStringLiteral("the reference: ") + QString::fromStdString(error));

    plan::PlanRequest q;
    q.reference = *reference;
    q.target = target;
    // A spacing, when set, takes precedence and the R field is not read. Without one the request
    // carries R itself, which has to lie in the planner's range.
    if (!s.planSpacing.isEmpty()) {
        const std::optional<MicroHz> spacing =
            plan::parseFrequency(s.planSpacing.toStdString(), &error);
        if (!spacing)
            return no(QStringLiteral("the spacing: ") + QString::fromStdString(error));
        q.spacing = *spacing;
    } else {
        const std::optional<long long> r = counterValue(s.rText);
        if (!r || *r < plan::kRMin || *r > registers::kRMax)
            return no(QStringLiteral("no spacing is set and the R field holds no R from %1 to %2")
                          .arg(plan::kRMin)
                          .arg(registers::kRMax));
        q.r = static_cast<int>(*r);
    }
    q.type = s.prescalerType;
    q.ratio = ratios.ratio(s.ratioIndex);
    q.mode = s.singleMode ? plan::Mode::Single : plan::Mode::Dual;
    // planLimits also fills the limits into q, so it has to run before the plan is made.
    if (const QString limits = planLimits(q); !limits.isEmpty())
        return no(limits);
    // A returned plan can still be unreachable. An empty result means that the request could not
    // be built or that the planner gave none, so callers test both.
    return plan::makePlan(q);
}

// Plans with what the panel holds, fills R, N and A, and sends N then R as "&Send" would
// with those two boxes ticked.
PokeResult Panel::pokeFrequency(const QByteArray& data) {
    const auto no = [](const QString& why) { return refused(QStringLiteral("Frequency: ") + why); };
    std::string error;
    const std::optional<plan::MicroHz> target = plan::parseFrequency(data.toStdString(), &error);
    if (!target)
        return no(QString::fromStdString(error));
    QString why;
    const std::optional<plan::Plan> planned = planFor(*target, &why);
    if (!planned)
        return no(why);
    const plan::Plan& p = *planned;
    if (!p.reachable)
        return no(unreachableText(p));

    // The fields are filled before anything is sent, so the panel shows the plan even when a
    // transfer fails. The plan was made with the ratio already shown, so no prescaler transfer is
    // made here.
    setCounterText(Register::R, QString::number(*p.r));
    setCounterText(Register::N, QString::number(*p.n));
    if (p.a)
        setCounterText(Register::NA, QString::number(*p.a));
    PortResult sent = transfer(nWord(static_cast<uint32_t>(*p.n),
                                     static_cast<uint32_t>(p.a.value_or(0)), p.a.has_value()));
    // R follows only when N arrived, and the result is that of the last transfer tried.
    if (sent.ok)
        sent = transfer(rWord(static_cast<uint32_t>(*p.r)));
    return result(sent);
}

// The frequency the panel's counters, ratio and reference give, in hertz.
std::optional<QByteArray> Panel::request(PanelItem item, QString* why) {
    if (item == PanelItem::Lock) {
        // Takes a fresh reading instead of the stored one. Locked answers "1" and the other known
        // state "0", while Unknown gives no answer but the reason.
        const LockReading r = lockState();
        if (r.state == LockState::Unknown) {
            if (why)
                *why = QString::fromStdString(r.reason);
            return std::nullopt;
        }
        return QByteArray(r.state == LockState::Locked ? "1" : "0");
    }
    if (item != PanelItem::Frequency)
        return std::nullopt;
    const std::optional<plan::MicroHz> reference =
        plan::parseFrequency(s.planReference.toStdString());
    const std::optional<long long> r = counterValue(s.rText);
    const std::optional<long long> n = counterValue(s.nText);
    // In single mode A counts as 0, whatever its text holds.
    const std::optional<long long> a = s.singleMode ? 0LL : counterValue(s.aText);
    // The range tests come before the casts to int below. An unreadable reference or counter ends
    // here too, without a reason.
    if (!reference || !r || !n || !a || *r > registers::kRMax || *n > registers::kNMax ||
        *a > registers::kAMax || *r < 0 || *n < 0 || *a < 0)
        return std::nullopt;
    const std::optional<plan::MicroHz> f = plan::frequencyOf(
        *reference, static_cast<int>(*r), ratios.ratio(s.ratioIndex), static_cast<int>(*n),
        static_cast<int>(*a), s.singleMode ? plan::Mode::Single : plan::Mode::Dual);
    if (!f)
        return std::nullopt;
    return QByteArray::fromStdString(plan::formatHz(*f));
}

QString Panel::planLimits(plan::PlanRequest& q) const {
    // Each pair ties a text to the request field it fills. The keys below run in the same order
    // and are used by the same index, so a new limit needs an entry in both.
    const std::pair<const QString*, plan::MicroHz*> limits[] = {
        {&s.planVcoMin, &q.vcoMin},
        {&s.planVcoMax, &q.vcoMax},
        {&s.planPrescalerMax, &q.prescalerMax},
        {&s.planCounterMax, &q.counterMax}};
    const char* const keys[] = {"VcoMin", "VcoMax", "PrescalerMax", "CounterMax"};
    for (size_t i = 0; i < std::size(limits); ++i) {
        const auto [text, value] = limits[i];
        // An empty text leaves the request's own default for that limit.
        if (text->isEmpty())
            continue;
        std::string why;
        const std::optional<plan::MicroHz> f = plan::parseFrequency(text->toStdString(), &why);
        if (!f) {
            // Limits already read are cleared as well, so a refused request does not carry half of
            // them.
            q.vcoMin = q.vcoMax = q.prescalerMax = q.counterMax = 0;
            return QStringLiteral("the limit [Plan] %1 = \"%2\" is no frequency: %3")
                .arg(QLatin1String(keys[i]), *text, QString::fromStdString(why));
        }
        *value = *f;
    }
    return {};
}

void Panel::applyPlan(const plan::Plan& p, const QString& reference, const QString& spacing) {
    // A plan without R, N or a ratio is dropped whole, before any field changes. A may be absent,
    // which the code below handles.
    if (!p.reachable || !p.r || !p.n || !p.p)
        return;
    // This changes the panel alone, and the registers keep their values until something is sent.
    setCounterText(Register::R, QString::number(*p.r));
    setCounterText(Register::N, QString::number(*p.n));
    if (p.a)
        setCounterText(Register::NA, QString::number(*p.a));
    else if (!s.singleMode)
        // A dual-mode chip divides by P x N + A: with A at 0 it makes the single-mode plan's
        // P x N, so what Send programs and the Frequency request answer are the plan.
        setCounterText(Register::NA, QString::number(0));
    // Remembered so that the ratio bit goes into the notice below only when the shown entry moved.
    const int before = s.ratioIndex;
    chooseRatio(static_cast<int16_t>(*p.p));
    s.prescalerRatio = static_cast<int16_t>(*p.p);
    s.planReference = reference;
    s.planSpacing = spacing;
    // Sent last, when ratio, reference and spacing are all stored. The counter texts have sent
    // their own notices by then.
    notify(changed::kPlan | (before != s.ratioIndex ? changed::kRatio : 0u));
}

void Panel::setPlanFrequencies(const QString& reference, const QString& spacing) {
    if (reference == s.planReference && spacing == s.planSpacing)
        return;
    // Stored as plain text without parsing; planFor reports a text that is no frequency when a
    // plan is asked for.
    s.planReference = reference;
    s.planSpacing = spacing;
    notify(changed::kPlan);
}

void Panel::setRemote(const RemoteSettings& remote) {
    // Equal settings send no notice. apply stores the remote settings directly and does not come
    // through here.
    if (remote == s.remote)
        return;
    s.remote = remote;
    notify(changed::kRemote);
}
