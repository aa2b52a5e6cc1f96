// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The panel core: the front panel's state and every operation on it, without widgets. The
// window, the remote control and quorax-send all drive one Panel; the window shows its state
// and repaints what the listeners are told has changed. Nothing here calls a widget.

#include "device/adapter_config.h"
#include "device/device.h"
#include "device/register_words.h"
#include "device/transfer_record.h"
#include "panel/panel_tables.h"
#include "plan/planner.h"
#include "settings/profile.h"
#include "settings/remote_settings.h"
#include "settings/settings_file.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sweep {
class Sweep;
}

// What changed, as a set of bits; a listener repaints the controls that show those values.
namespace changed {
inline constexpr unsigned kFields = 1u << 0;       // the status fields' chosen entries
inline constexpr unsigned kStatusLength = 1u << 1; // long / short (fields 0..5 enabled)
inline constexpr unsigned kPreamps = 1u << 2;      // single / dual mode (the A field enabled)
inline constexpr unsigned kRText = 1u << 3;        // the counter texts
inline constexpr unsigned kNText = 1u << 4;
inline constexpr unsigned kAText = 1u << 5;
inline constexpr unsigned kRatio = 1u << 6;     // prescaler type or chosen ratio
inline constexpr unsigned kInterface = 1u << 7; // port address, line roles
inline constexpr unsigned kAdapter = 1u << 8;
inline constexpr unsigned kPlan = 1u << 9;    // the planner's reference and spacing
inline constexpr unsigned kRemote = 1u << 10; // the SCPI server's settings
inline constexpr unsigned kLock = 1u << 11;   // the lock line's last reading (not in kAll)
inline constexpr unsigned kCounterTexts = kRText | kNText | kAText;
inline constexpr unsigned kAll = 0x7FF;
} // namespace changed

// The remote items, in the order a poke compares them.
// Lock is served to requests only.
enum class PanelItem { RCounter, StatusLong, StatusShort, NCounter, Prescaler, Frequency, Lock };
inline constexpr PanelItem kPanelItems[] = {PanelItem::RCounter,    PanelItem::StatusLong,
                                            PanelItem::StatusShort, PanelItem::NCounter,
                                            PanelItem::Prescaler,   PanelItem::Frequency};
// "RCounter", "StatusLong", ... (a static text).
const char* panelItemName(PanelItem item);

// What a poke did: acknowledged, refused with a reason, or sent and failed at the port.
struct PokeResult {
    enum Kind { Ack, NotProcessed, Failed };
    Kind kind = Ack;
    QString message;
};

// Which steps "&Send" makes: its four check boxes.
struct SendChoice {
    bool prescaler = false;
    bool status = false;
    bool n = false;
    bool r = false;
};

// What a send sequence did. Only the transfers that reached the port are in `sent`.
struct SendOutcome {
    struct Sent {
        RegisterWord word;
        std::vector<uint16_t> samples; // what the port was given
    };
    std::vector<Sent> sent;
    QStringList problems; // counters that were refused, each a line
    PortResult failed;    // the port's failure that stopped the sequence (ok when none)
    // What the user must be told, empty when all went well.
    QString message() const;
};

// The panel's values. Counters are the texts as typed: sending reads them as the panel does.
struct PanelState {
    uint32_t statusWord = 0;
    int fieldIndex[tables::kFieldCount] = {}; // the entry each status field shows
    int longStatus = 1;
    int singleMode = 1;
    QString rText, nText, aText;
    int32_t nCounter = 0, aCounter = 0, rCounter = 0; // as last loaded
    uint16_t prescalerType = 1;
    int16_t prescalerRatio = 64;
    int ratioIndex = 0; // the entry of the type's ratio table shown
    QString planReference, planSpacing;
    // The board's limits for the planner ([Plan] VcoMin, VcoMax, PrescalerMax, CounterMax).
    QString planVcoMin, planVcoMax, planPrescalerMax, planCounterMax;
    AdapterConfig adapter;
    RemoteSettings remote; // the window's SCPI server
};

class Panel {
public:
    using Listener = std::function<void(unsigned what)>;

    // out: the port the transfers go to (a recording or discarding one in tests and tools).
    explicit Panel(std::unique_ptr<PortOutput> out = makePortOutput());
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // "" when every shipped table parsed, else the first damaged string.
    const QString& tableError() const { return tablesError; }
    const PanelTables& tables() const { return fieldTables; }
    const RatioTable& ratioTable() const { return ratios; }

    const PanelState& state() const { return s; }
    Device& device() { return dev; }
    const Device& device() const { return dev; }
    TransferRecord& transfers() { return record; }
    uint32_t prescalerBits() const { return dev.prescalerBits; }

    void addListener(Listener l) { listeners.push_back(std::move(l)); }

    // Loading: everything a settings file sets, nothing sent. Returns the keys whose text
    // could not be read and were replaced by their defaults.
    QList<ReplacedValue> apply(const Profile& profile);
    // What Save as writes: the status word recomposed from the fields, the texts as typed.
    SettingsToSave toSave();
    // One save of the original keys and the sections of our own; false with *error on failure.
    bool save(const QString& path, QString* error);

    // The user's edits, as the controls report them.
    void setFieldIndex(int field, int index); // re-reads the pre-amp mode for field 5
    void setLongStatus(bool longStatus);      // Statussel
    void setCounterText(Register which, const QString& text); // R, N or NA (the A field)
    void setRatioIndex(int index);
    void setPrescalerType(int type, int ratio); // the Prescaler dialog
    void setInterface(const Tport& port);       // the Interface dialog
    // Builds the port for the adapter unless it is the one in use. An adapter its descriptor
    // refuses with the current line roles gets a port that refuses every transfer with why.
    void useAdapter(const AdapterConfig& chosen);
    // "" when the chosen adapter can carry the transfers, else why not.
    const std::string& adapterProblem() const { return adapterRefusal; }
    // Re-reads single or dual mode from field 5 (SingleDual).
    void readPreamps();

    // "&Send" with the four check boxes, or "Send &All" (all = true: every step runs).
    // scpiHeader: the SCPI command that asked for it, for the transfer record.
    SendOutcome send(const SendChoice& choice, bool all = false, const char* scpiHeader = nullptr);

    // A remote item's poke with its text (at most 127 characters are used); one transfer.
    PokeResult poke(PanelItem item, const QByteArray& text, const char* scpiHeader = nullptr);
    // A remote item's value as text; nothing when it has none, *why (when given) then says
    // why. Frequency: the counters' frequency in hertz. Lock: the lock line read now, "1"
    // locked or "0" unlocked.
    std::optional<QByteArray> request(PanelItem item, QString* why = nullptr);

    // The lock-detect line. lockState reads it now; unknown with the reason when the adapter
    // has no lock line or it cannot be read. It is also read after every transfer that changes
    // N or R; lastLock is the latest reading.
    LockReading lockState();
    const LockReading& lastLock() const { return lock; }
    // Reads the line until it says locked; unlocked with the reason when timeoutMs pass first,
    // unknown at once when it cannot be read (no lock line, the adapter unplugged).
    LockReading waitForLock(int timeoutMs);
    bool hasLockLine() const { return s.adapter.lockLine() != kNoLockLine; }
    // The simulated chip the transfers go to, when the adapter is one.
    const chip::ChipModel* simulatedChip() const { return dev.simulatedChip(); }

    // The planner's Apply: R, N, A and the ratio on the panel, the reference and spacing kept.
    // Nothing is sent. A single-mode plan on a panel in dual mode sets A to 0, which gives the
    // same divider.
    void applyPlan(const plan::Plan& p, const QString& reference, const QString& spacing);
    // The planner's reference and spacing as text ("" for none); nothing is sent.
    void setPlanFrequencies(const QString& reference, const QString& spacing);
    void setRemote(const RemoteSettings& remote);
    // The plan for target with what the panel holds (its reference and spacing, else the R
    // field as R; its prescaler type, ratio and pre-amp mode); nothing when the panel holds
    // no usable reference or R, with *why saying so.
    std::optional<plan::Plan> planFor(plan::MicroHz target, QString* why) const;
    // Puts the board's limits into a plan request; "" when they read, else which one is no
    // frequency (the request then has no limits).
    QString planLimits(plan::PlanRequest& q) const;

    // The sweep stepping this panel, if any. Sweeps take turns: two at once (the window's and
    // an SCPI client's) would interleave their steps.
    const sweep::Sweep* runningSweep() const { return sweeping; }
    void setRunningSweep(const sweep::Sweep* s) { sweeping = s; }

private:
    void notify(unsigned what);
    int singleFromField() const;
    void statusFromWord(uint32_t status, int firstField);
    uint32_t composedStatus(int firstField) const;
    void chooseRatio(int16_t ratio);
    PokeResult pokeFrequency(const QByteArray& text);
    PortResult transfer(const RegisterWord& w, SendOutcome* out = nullptr);
    void openAdapter();

    PanelState s;
    PanelTables fieldTables;
    RatioTable ratios;
    QString tablesError;
    TransferRecord record;
    Device dev;
    std::vector<Listener> listeners;
    std::string adapterRefusal;
    LockReading lock;
    // The last N and R words sent, to tell a transfer that changes them.
    std::optional<uint32_t> sentN, sentR;
    const sweep::Sweep* sweeping = nullptr;
};
