// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/panel_scpi.h"

#include "panel/panel.h"
#include "panel/panel_scpi_detail.h"
#include "plan/frequency_text.h"
#include "scpi/scpi_error.h"
#include "settings/number_text.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>

using panel_scpi_detail::frequency;
using panel_scpi_detail::text;
using scpi::Call;

namespace panel_scpi_detail {

// Converts to UTF-8, the encoding in which replies and error messages are built here.
std::string text(const QString& s) {
    return s.toStdString();
}

// A frequency parameter as the planner reads it: exact hertz.
std::optional<std::string> frequency(Call& c, size_t i) {
    // The planner text must end up in hertz, so the unit is fixed here. When nothing comes back
    // there is no text to check, and the caller only has to return.
    std::optional<std::string> hz = c.quantity(i, "HZ", false);
    if (!hz)
        return std::nullopt;
    std::string why;
    if (!plan::parseFrequency(*hz, &why)) {
        c.fail(scpi::DataOutOfRange, why);
        return std::nullopt;
    }
    // The text goes back, not the parsed number, because the panel takes its frequencies as text.
    // A caller may parse it again without checking, as PLL:PLAN does, since the same parse has
    // just succeeded.
    return hz;
}

} // namespace panel_scpi_detail

namespace {

// A counter text as the send sequence reads it, or nothing.
std::optional<long long> counterOf(const QString& t) {
    // The value is not checked against a counter's range. A field is free text and may hold -1 or
    // a number too big for its register, so a caller that builds a word from it must check the
    // range first.
    return scanInteger(t.left(settings::kCounterTextMax), settings::kCounterTextMax);
}

// The outcome of a poke as SCPI reports it: a refusal is out of range, a port failure a
// hardware error with the port's own message.
void report(Call& c, const PokeResult& r) {
    // An Ack adds nothing to the error queue, and that silence is how a client sees that its
    // command worked.
    if (r.kind == PokeResult::NotProcessed)
        c.fail(scpi::DataOutOfRange, text(r.message));
    else if (r.kind == PokeResult::Failed)
        c.fail(scpi::HardwareError, text(r.message));
}

// Each refused counter becomes an error of its own, followed by the port failure if one stopped
// the sequence. Both kinds can come from one send, so a client may have to read several errors
// after a single command.
void report(Call& c, const SendOutcome& o) {
    for (const QString& p : o.problems)
        c.fail(scpi::SettingsConflict, "not sent: " + text(p));
    if (!o.failed.ok)
        c.fail(scpi::HardwareError, o.failed.message);
}

} // namespace

// The sweep is created before the handlers are bound. They keep references to this object and to
// the panel, so both must stay at their addresses for as long as commands can run.
PanelScpi::PanelScpi(Panel& p, Options options)
    : panel(p), opts(std::move(options)), sweeper(std::make_unique<sweep::Sweep>(p)) {
    sweeper->setOwner(QStringLiteral("an SCPI client"));
    bind();
    bindSweep();
}

// The owner is updated before the early return, so RWLock from a second client moves the lock to
// that client although the state stays Locked and accessChanged is not called. After that, the
// first client's leaving no longer unlocks the window. In the other states there is no owner.
void PanelScpi::setAccess(Access a, const scpi::Session* owner) {
    lockOwner = a == Access::Locked ? owner : nullptr;
    if (a == state)
        return;
    // The new state is stored before the callback runs, so a listener that asks for the state sees
    // the new one.
    state = a;
    if (accessChanged)
        accessChanged(a);
}

// Only the session that holds the lock gives it back by leaving; plain Remote stays in force.
// Sessions are told apart by address, so both owner pointers must be dropped here before another
// session can be created at the same address.
void PanelScpi::sessionEnded(const scpi::Session& session) {
    if (state == Access::Locked && lockOwner == &session)
        setAccess(Access::Local, nullptr);
    if (runOwner == &session)
        runOwner = nullptr;
}

// Registers the commands, with the setting handler first and the query handler second. An empty
// first handler makes a command query only, and leaving out the second makes it one that cannot be
// queried. A handler checks its parameter count with expect before it touches the panel.
void PanelScpi::bind() {
    scpi::CommandTable& t = commands;
    scpi::addCommonCommands(t);
    // The handlers capture this reference by reference. That stays valid after bind returns,
    // because it names the Panel itself and not a local variable.
    Panel& p = panel;

    // The four parts follow IEEE 488.2: maker, model, serial number and version. The 0 is the
    // standard's answer for a serial number that is not available.
    t.add("*IDN", {}, [this](Call& c) {
        if (c.expect(0, 0))
            c.reply("QUORAX,QUORAX Control Program,0," + text(opts.version));
    });
    // The self-test opens the port as a transfer would, and sends nothing: 0 passed, 1 failed
    // with the port's reason in the queue.
    t.add("*TST", {}, [&p](Call& c) {
        if (!c.expect(0, 0))
            return;
        // On failure the client gets both the answer 1 and a queued error, so it is not left
        // waiting for a reply.
        const PortResult r = p.device().prepare();
        if (!r.ok)
            c.fail(scpi::HardwareError, r.message);
        c.reply(r.ok ? "0" : "1");
    });
    t.add("*RST", [this](Call& c) {
        if (!c.expect(0, 0))
            return;
        // Loading sends nothing, so the chip keeps the words it has until the next send. Without
        // start settings, a default-constructed Profile is applied.
        panel.apply(opts.startSettings ? *opts.startSettings : Profile());
    });

    // The frequency: planned and sent as the Frequency poke; the query answers what the
    // panel's counters, ratio and reference give.
    t.add(
        "[SOURce:]FREQuency[:CW]",
        [&p](Call& c) {
            if (!c.expect(1, 1))
                return;
            const std::optional<std::string> hz = frequency(c, 0);
            if (!hz)
                return;
            // Checked before the poke so that the error can name the command that supplies the
            // missing value.
            if (p.state().planReference.isEmpty()) {
                c.fail(scpi::SettingsConflict, "no reference frequency is set (PLL:REFerence)");
                return;
            }
            report(c, p.poke(PanelItem::Frequency, QByteArray::fromStdString(*hz), "FREQuency"));
        },
        [&p](Call& c) {
            if (!c.expect(0, 0))
                return;
            if (const std::optional<QByteArray> f = p.request(PanelItem::Frequency))
                c.reply(f->toStdString());
            else
                c.fail(scpi::SettingsConflict,
                       "the panel's R, N, A and reference give no frequency");
        });

    // The planner's reference and spacing; DEFault clears the spacing (R then comes from
    // the R field).
    const auto planFrequency = [&p](bool reference) {
        // The flag is captured by value because the outer call has ended by the time the handler
        // runs. It decides which of the two values the command replaces.
        return [&p, reference](Call& c) {
            if (!c.expect(1, 1))
                return;
            QString value;
            // A word is accepted for the spacing only. For the reference it falls through to
            // frequency(), which asks for a number. The value stays empty after DEFault, and an
            // empty spacing is what makes the planner use the R field.
            if (!reference && c.param(0).kind == scpi::Param::Kind::Character) {
                const std::optional<std::string> d = c.quantity(0, "HZ", true);
                if (!d)
                    return;
                if (*d != "DEFAULT") {
                    c.fail(scpi::IllegalParameterValue, c.param(0).text + " (only DEFault)");
                    return;
                }
            } else {
                const std::optional<std::string> hz = frequency(c, 0);
                if (!hz)
                    return;
                value = QString::fromStdString(*hz);
            }
            const PanelState& s = p.state();
            // The setter takes both texts at once, so the one this command does not change is
            // handed back as the panel holds it.
            p.setPlanFrequencies(reference ? value : s.planReference,
                                 reference ? s.planSpacing : value);
        };
    };
    const auto planFrequencyQuery = [&p](bool reference) {
        return [&p, reference](Call& c) {
            if (!c.expect(0, 0))
                return;
            const QString& t = reference ? p.state().planReference : p.state().planSpacing;
            // The text is parsed and formatted again, so the answer is in plain hertz however the
            // value was typed in the window.
            const std::optional<plan::MicroHz> f = plan::parseFrequency(t.toStdString());
            if (f)
                c.reply(plan::formatHz(*f));
            else if (reference)
                c.fail(scpi::SettingsConflict, "no reference frequency is set");
            else
                c.reply("0"); // no spacing: R comes from the R field
        };
    };
    t.add("PLL:REFerence", planFrequency(true), planFrequencyQuery(true));
    t.add("PLL:SPACing", planFrequency(false), planFrequencyQuery(false));

    // The counters: the same transfer as the matching poke.
    const auto counterQuery = [&p](Register which, const char* name) {
        return [&p, which, name](Call& c) {
            if (!c.expect(0, 0))
                return;
            // The answer comes from the text in the field, not from the counter as last loaded or
            // sent. An edit the user has typed but not sent is therefore what the client reads.
            // Register::NA stands for the A field here.
            const PanelState& s = p.state();
            const QString& t = which == Register::R   ? s.rText
                               : which == Register::N ? s.nText
                                                      : s.aText;
            if (const std::optional<long long> v = counterOf(t))
                c.reply(std::to_string(*v));
            else
                c.fail(scpi::SettingsConflict,
                       std::string("the ") + name + " field holds \"" + text(t) + "\", no number");
        };
    };
    t.add(
        "PLL:R",
        [&p](Call& c) {
            if (!c.expect(1, 1))
                return;
            if (const std::optional<long long> r = c.integer(0, 0, registers::kRMax))
                report(c, p.poke(PanelItem::RCounter, QByteArray::number(*r), "PLL:R"));
        },
        counterQuery(Register::R, "R"));
    // N and A travel in one word: the other one is the panel's.
    const auto nWordPoke = [&p](Call& c, long long n, long long a, const char* header) {
        // N fills the low 14 bits and A sits above it: N = 100 and A = 3 give 3 * 16384 + 100 =
        // 49252. Both values must be in range before they get here, because a larger N would spill
        // into A's bits.
        report(c, p.poke(PanelItem::NCounter, QByteArray::number((a << 14) | n), header));
    };
    t.add(
        "PLL:N",
        [&p, nWordPoke](Call& c) {
            if (!c.expect(1, 1))
                return;
            const std::optional<long long> n = c.integer(0, 0, registers::kNMax);
            if (!n)
                return;
            long long a = 0;
            // In single mode A goes out as 0 and the A field is not looked at, so odd text there
            // does not block the command. In dual mode the field must hold a usable A, since
            // sending N alone is not possible.
            if (!p.state().singleMode) {
                const std::optional<long long> shown = counterOf(p.state().aText);
                if (!shown || *shown < 0 || *shown > registers::kAMax) {
                    c.fail(scpi::SettingsConflict,
                           "the A field holds \"" + text(p.state().aText) + "\", no A to send");
                    return;
                }
                a = *shown;
            }
            nWordPoke(c, *n, a, "PLL:N");
        },
        counterQuery(Register::N, "N"));
    t.add(
        "PLL:A",
        [&p, nWordPoke](Call& c) {
            if (!c.expect(1, 1))
                return;
            const std::optional<long long> a = c.integer(0, 0, registers::kAMax);
            if (!a)
                return;
            // PLL:N sends A as 0 in single mode, but an explicit A is refused, so the client
            // learns that its value would have no effect.
            if (p.state().singleMode) {
                c.fail(scpi::SettingsConflict, "the pre-amps are single: there is no A");
                return;
            }
            const std::optional<long long> n = counterOf(p.state().nText);
            // The same check as for A in PLL:N: the typed N is free text and becomes part of the
            // word, so a negative or oversized number must stop here.
            if (!n || *n < 0 || *n > registers::kNMax) {
                c.fail(scpi::SettingsConflict,
                       "the N field holds \"" + text(p.state().nText) + "\", no N to send");
                return;
            }
            nWordPoke(c, *n, *a, "PLL:A");
        },
        counterQuery(Register::NA, "A"));
    t.add(
        "PLL:PRESCaler:RATio",
        [&p](Call& c) {
            if (!c.expect(1, 1))
                return;
            // The upper limit is the largest value the panel's 16-bit signed ratio can hold, and 0
            // is excluded because a prescaler cannot divide by it.
            if (const std::optional<long long> r = c.integer(0, 1, 32767))
                report(c,
                       p.poke(PanelItem::Prescaler, QByteArray::number(*r), "PLL:PRESCaler:RATio"));
        },
        [&p](Call& c) {
            // Answers the entry shown in the current type's ratio table.
            if (c.expect(0, 0))
                c.reply(std::to_string(p.ratioTable().ratio(p.state().ratioIndex)));
        });
    t.add(
        "PLL:PRESCaler:TYPE",
        [&p](Call& c) {
            if (!c.expect(1, 1))
                return;
            // The type may be given by name or as 1 or 2. The choice counts from 0, so QD5502 is
            // index 1 and becomes type 2.
            std::optional<long long> type;
            if (c.param(0).kind == scpi::Param::Kind::Character) {
                if (const std::optional<size_t> i = c.choice(0, {"QD5501", "QD5502"}))
                    type = static_cast<long long>(*i) + 1;
            } else {
                type = c.integer(0, 1, 2);
            }
            if (!type)
                return;
            // The panel is changed first and the transfer follows, with the shown ratio passed
            // along. If the port then fails, the error is reported but the panel keeps the new
            // type.
            p.setPrescalerType(static_cast<int>(*type), p.ratioTable().ratio(p.state().ratioIndex));
            SendChoice prescaler;
            prescaler.prescaler = true;
            report(c, p.send(prescaler, false, "PLL:PRESCaler:TYPE"));
        },
        [&p](Call& c) {
            if (c.expect(0, 0))
                c.reply(p.state().prescalerType == 1 ? "QD5501" : "QD5502");
        });

    // The status word: sent long or short as the panel's length is.
    const auto shownStatus = [&p] {
        // Builds the word that the fields show without storing it. Each field's mask is cleared
        // and its chosen code put in, while bits outside the masks keep their stored value. Codes
        // are already at their place in the word, so nothing is shifted: word 0xFF, mask 0x0C and
        // code 0x04 give 0xF3 | 0x04 = 0xF7.
        uint32_t status = p.state().statusWord;
        for (int i = 0; i < tables::kFieldCount; ++i) {
            const FieldTable& f = p.tables().fields[static_cast<size_t>(i)];
            status = (status & ~f.mask) | f.code(p.state().fieldIndex[i]);
        }
        return status;
    };
    t.add(
        "PLL:STATus:WORD",
        [&p](Call& c) {
            if (!c.expect(1, 1))
                return;
            // The length decides which remote item is poked, so a client that needs the other form
            // sets PLL:STATus:LENGth first.
            if (const std::optional<long long> w = c.integer(0, 0, 0xFFFF))
                report(c,
                       p.poke(p.state().longStatus ? PanelItem::StatusLong : PanelItem::StatusShort,
                              QByteArray::number(*w), "PLL:STATus:WORD"));
        },
        [shownStatus](Call& c) {
            if (c.expect(0, 0))
                c.reply(std::to_string(shownStatus()));
        });
    t.add(
        "PLL:STATus:LENGth",
        [&p](Call& c) {
            if (!c.expect(1, 1))
                return;
            // Changes the panel only; the status goes out in the new length with the next
            // transfer.
            if (const std::optional<size_t> i = c.choice(0, {"LONG", "SHORt"}))
                p.setLongStatus(*i == 0);
        },
        [&p](Call& c) {
            // SCPI queries answer with the short form of a keyword, hence SHOR here and SING in
            // PLL:MODE.
            if (c.expect(0, 0))
                c.reply(p.state().longStatus ? "LONG" : "SHOR");
        });
    // FIELd1 to FIELd8 name the panel's status fields; nothing for another suffix.
    const auto fieldOf = [&p](Call& c) -> const FieldTable* {
        // Suffixes count from 1 and the tables from 0. On nullptr the error is already queued, so
        // the caller must return without adding another.
        const int n = c.suffix();
        if (n >= 1 && n <= tables::kFieldCount)
            return &p.tables().fields[static_cast<size_t>(n - 1)];
        c.fail(scpi::HeaderSuffixOutOfRange, "FIELd" + std::to_string(n) + ": fields are 1 to 8");
        return nullptr;
    };
    // A field takes an entry's code (as the status word holds it) or its label.
    t.add(
        "PLL:STATus:FIELd#",
        [&p, fieldOf](Call& c) {
            const FieldTable* table = fieldOf(c);
            if (!table || !c.expect(1, 1))
                return;
            const FieldTable& f = *table;
            const int n = c.suffix();
            int index = -1;
            // A quoted string is compared with the labels, ignoring case and surrounding blanks.
            // The first match wins and ends the loop.
            if (c.param(0).kind == scpi::Param::Kind::String) {
                const QString want = QString::fromStdString(c.param(0).value).trimmed();
                for (int i = 0; i < f.count && index < 0; ++i)
                    if (f.label(i).trimmed().compare(want, Qt::CaseInsensitive) == 0)
                        index = i;
            } else if (const std::optional<long long> code = c.integer(0, 0, 0xFFFF)) {
                // The number must equal an entry's code as it stands in the status word, not the
                // entry's position in the list. For a field whose entries are 0, 4 and 8, the
                // third one is chosen with 8, not 2.
                for (int i = 0; i < f.count && index < 0; ++i)
                    if (f.code(i) == static_cast<uint32_t>(*code))
                        index = i;
            } else {
                return;
            }
            if (index < 0) {
                // The error lists the codes and labels the field accepts, so a client can correct
                // itself without knowing the tables.
                std::string entries;
                for (int i = 0; i < f.count; ++i)
                    entries += (entries.empty() ? "" : ", ") + std::to_string(f.code(i)) + " \"" +
                               text(f.label(i).trimmed()) + "\"";
                c.fail(scpi::IllegalParameterValue, c.param(0).text + " is no entry of field " +
                                                        std::to_string(n) + ": " + entries);
                return;
            }
            // Only the choice on the panel changes; the new status word reaches the chip with a
            // later send.
            p.setFieldIndex(n - 1, index);
            if (n - 1 == tables::kPreampsField)
                p.readPreamps();
        },
        [&p, fieldOf](Call& c) {
            const FieldTable* table = fieldOf(c);
            if (!table || !c.expect(0, 0))
                return;
            const FieldTable& f = *table;
            const int n = c.suffix();
            const int i = p.state().fieldIndex[n - 1];
            std::string label = text(f.label(i).trimmed());
            // A quote inside a SCPI string is written twice, otherwise it would end the string
            // early. The label 5" is sent as "5""".
            std::string quoted;
            for (char ch : label)
                quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
            c.reply(std::to_string(f.code(i)) + ",\"" + quoted + "\"");
        });
    // The pre-amp mode is field 6's choice: its entry with or without the dual bit.
    t.add(
        "PLL:MODE",
        [&p](Call& c) {
            if (!c.expect(1, 1))
                return;
            const std::optional<size_t> mode = c.choice(0, {"DUAL", "SINGle"});
            if (!mode)
                return;
            const FieldTable& f = p.tables().fields[tables::kPreampsField];
            const bool dual = *mode == 0;
            const int now = p.state().fieldIndex[tables::kPreampsField];
            // When the mode is already right the chosen entry stays. Searching anyway could move
            // the field to an earlier entry with the same dual bit but different other bits.
            if (((f.code(now) & tables::kDualModeBit) != 0) == dual)
                return;
            // Takes the first entry whose dual bit matches, and the rest of that entry's code
            // comes with it. If none matches, the panel is left as it was and the command fails.
            for (int i = 0; i < f.count; ++i) {
                if (((f.code(i) & tables::kDualModeBit) != 0) == dual) {
                    p.setFieldIndex(tables::kPreampsField, i);
                    p.readPreamps();
                    return;
                }
            }
            c.fail(scpi::ExecutionError, "the pre-amps field has no such entry");
        },
        [&p](Call& c) {
            if (c.expect(0, 0))
                c.reply(p.state().singleMode ? "SING" : "DUAL");
        });

    // The panel's Send All, or one of its transfers.
    const auto sendStep = [&p](bool SendChoice::*step, const char* name) {
        // The pointer to member says which check box to tick. A null pointer ticks none and sets
        // the all flag instead, which makes every step run.
        return [&p, step, name](Call& c) {
            if (!c.expect(0, 0))
                return;
            SendChoice choice;
            if (step)
                choice.*step = true;
            report(c, p.send(choice, step == nullptr, name));
        };
    };
    t.add("PLL:SEND[:ALL]", sendStep(nullptr, "PLL:SEND"));
    t.add("PLL:SEND:PRESCaler", sendStep(&SendChoice::prescaler, "PLL:SEND:PRESCaler"));
    t.add("PLL:SEND:STATus", sendStep(&SendChoice::status, "PLL:SEND:STATus"));
    t.add("PLL:SEND:N", sendStep(&SendChoice::n, "PLL:SEND:N"));
    t.add("PLL:SEND:R", sendStep(&SendChoice::r, "PLL:SEND:R"));

    // A plan with the panel's settings, changing nothing: R,N,A,P,reached,error.
    t.add("PLL:PLAN", {}, [&p](Call& c) {
        if (!c.expect(1, 1))
            return;
        const std::optional<std::string> hz = frequency(c, 0);
        if (!hz)
            return;
        QString why;
        // An empty result means the panel lacks a usable reference or R, which is a settings
        // conflict. A plan that exists but cannot reach the target is reported below as out of
        // range, with the planner's reason.
        const std::optional<plan::Plan> plan = p.planFor(*plan::parseFrequency(*hz), &why);
        if (!plan) {
            c.fail(scpi::SettingsConflict, text(why));
            return;
        }
        if (!plan->reachable) {
            c.fail(scpi::DataOutOfRange, plan->reason);
            return;
        }
        // Relies on a reachable plan having R, N, P, the reached frequency and the error filled
        // in. Only A may be absent, and it is then written as 0.
        c.reply(std::to_string(*plan->r) + "," + std::to_string(*plan->n) + "," +
                std::to_string(plan->a.value_or(0)) + "," + std::to_string(*plan->p) + "," +
                plan::formatHz(*plan->reached) + "," + plan::formatHz(*plan->error));
    });

    // Settings files, only inside the one folder: a name is a plain file name.
    const auto statePath = [this](Call& c) -> std::optional<QString> {
        // Counts the parameters for LOAD and STORe alike, so those handlers do not call expect
        // themselves. When no path comes back the error is already queued.
        if (!c.expect(1, 1))
            return std::nullopt;
        const std::optional<std::string> name = c.text(0);
        if (!name)
            return std::nullopt;
        const QString n = QString::fromStdString(*name);
        if (opts.stateFolder.isEmpty()) {
            c.fail(scpi::FileNameError, "no settings folder is set for MMEMory");
            return std::nullopt;
        }
        // Separators are refused because QDir::filePath returns an absolute path unchanged,
        // ignoring the folder. The test for two dots matches anywhere in the name, so a..b.ini is
        // refused too.
        if (n.isEmpty() || n.contains(QLatin1Char('/')) || n.contains(QLatin1Char('\\')) ||
            n == QLatin1String(".") || n.contains(QLatin1String("..")) || n.contains(QChar(0))) {
            c.fail(scpi::FileNameError, "\"" + *name + "\" is no plain file name (no /, no ..)");
            return std::nullopt;
        }
        return QDir(opts.stateFolder).filePath(n);
    };
    t.add("MMEMory:LOAD:STATe", [&p, statePath](Call& c) {
        const std::optional<QString> path = statePath(c);
        if (!path)
            return;
        const Profile profile = Profile::read(*path);
        if (profile.state() == Profile::ReadState::Missing) {
            c.fail(scpi::FileNameNotFound, text(QFileInfo(*path).fileName()));
            return;
        }
        // Only a file that was read completely is applied; after any other result the panel keeps
        // its values.
        if (profile.state() != Profile::ReadState::Complete) {
            c.fail(scpi::FileNameError,
                   text(QFileInfo(*path).fileName()) + ": " +
                       (profile.readError().isEmpty() ? std::string("not a readable settings file")
                                                      : text(profile.readError())));
            return;
        }
        // The load has taken effect by now. Each value that could not be read adds an error
        // showing its text and the default used instead, so errors after LOAD do not mean that
        // nothing was loaded.
        const QList<ReplacedValue> replaced = p.apply(profile);
        for (const ReplacedValue& r : replaced)
            c.fail(
                scpi::IllegalParameterValue,
                text(
                    QStringLiteral("[%1] %2=%3 read as %4").arg(r.section, r.key, r.text, r.used)));
    });
    t.add("MMEMory:STORe:STATe", [&p, statePath](Call& c) {
        const std::optional<QString> path = statePath(c);
        if (!path)
            return;
        QString error;
        if (!p.save(*path, &error))
            c.fail(scpi::FileNameError, text(error));
    });
    t.add("MMEMory:CATalog", {}, [this](Call& c) {
        if (!c.expect(0, 0))
            return;
        if (opts.stateFolder.isEmpty()) {
            c.fail(scpi::FileNameError, "no settings folder is set for MMEMory");
            return;
        }
        // Lists readable files ending in .ini, sorted by name.
        const QFileInfoList files =
            QDir(opts.stateFolder)
                .entryInfoList({QStringLiteral("*.ini")}, QDir::Files | QDir::Readable, QDir::Name);
        qint64 used = 0;
        std::string entries;
        for (const QFileInfo& f : files) {
            used += f.size();
            // One quoted string per file holds the name, an empty type and the size. Files of 100
            // and 250 bytes give 350,0,"a.ini,,100","b.ini,,250", where the 0 after the total is a
            // constant.
            entries += ",\"" + text(f.fileName()) + ",," + std::to_string(f.size()) + "\"";
        }
        c.reply(std::to_string(used) + ",0" + entries);
    });

    // The lock-detect line: 1 locked, 0 unlocked; -241 when none can be read. The wait holds
    // only its own client: the server reads the line every few milliseconds meanwhile and
    // serves the others.
    const auto lockAnswer = [](Call& c, const LockReading& r) {
        // A line that cannot be read is an error, not 0, so a client does not mistake a missing
        // line for an unlocked loop.
        if (r.state == LockState::Unknown)
            c.fail(scpi::HardwareMissing, r.reason);
        else
            c.reply(r.state == LockState::Locked ? "1" : "0");
    };
    t.add("PLL:LOCK", {}, [&p, lockAnswer](Call& c) {
        // Reads the line now instead of answering the reading kept from the last transfer.
        if (c.expect(0, 0))
            lockAnswer(c, p.lockState());
    });
    t.add("PLL:LOCK:WAIT", {}, [&p, lockAnswer](Call& c) {
        if (!c.expect(1, 1))
            return;
        const std::optional<std::string> seconds = c.quantity(0, "S", false);
        if (!seconds)
            return;
        const std::optional<sweep::Micros> us = sweep::parseDuration(*seconds + " s");
        constexpr sweep::Micros kLongestWait = 60 * sweep::kMicrosPerSecond;
        // Both ends are allowed. The error quotes the parameter as the client wrote it, not the
        // converted seconds.
        if (!us || *us < 0 || *us > kLongestWait) {
            c.fail(scpi::DataOutOfRange, c.param(0).text + " is outside 0 to 60 s");
            return;
        }
        using Clock = std::chrono::steady_clock;
        // The deadline is fixed once, on a clock that does not jump when the system time is set,
        // so the polling rate does not stretch the wait.
        const Clock::time_point until = Clock::now() + std::chrono::microseconds(*us);
        // Read first, then look at the clock: a wait of 0 reads the line once.
        c.waitUntil(
            [&p, lockAnswer, until](Call& w) {
                // False asks to be called again, and true ends the wait. A locked line answers 1
                // at once, an unreadable one ends with the error at once, and one still unlocked
                // at the deadline answers 0. The deadline is captured by value because this runs
                // after the handler has returned.
                const LockReading r = p.lockState();
                if (r.state == LockState::Unlocked && Clock::now() < until)
                    return false;
                lockAnswer(w, r);
                return true;
            },
            true);
    });

    // Remote state; RWLock locks the window's controls until SYSTem:LOCal or the client leaves.
    t.add("SYSTem:REMote", [this](Call& c) {
        // Also ends a lock, since setAccess keeps an owner only for Locked. Remote then lasts
        // beyond this client's session.
        if (c.expect(0, 0))
            setAccess(Access::Remote, nullptr);
    });
    t.add("SYSTem:RWLock", [this](Call& c) {
        // The session is passed along so that sessionEnded can recognise the client that holds the
        // lock.
        if (c.expect(0, 0))
            setAccess(Access::Locked, &c.session());
    });
    t.add("SYSTem:LOCal", [this](Call& c) {
        if (c.expect(0, 0))
            setAccess(Access::Local, nullptr);
    });
}
