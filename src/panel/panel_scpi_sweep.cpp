// SPDX-License-Identifier: GPL-3.0-or-later
// The sweep commands of the SCPI layer: FREQuency:MODE, the sweep and list parameters, INITiate,
// ABORt and *TRG over the sweep core.
#include "panel/panel.h"
#include "panel/panel_scpi.h"
#include "panel/panel_scpi_detail.h"
#include "plan/frequency_text.h"
#include "scpi/scpi_error.h"

#include <QTimer>

using panel_scpi_detail::frequency;
using panel_scpi_detail::text;
using scpi::Call;

namespace {

// Seconds as SCPI answers them: "0.01", "1.5", "2".
std::string secondsText(sweep::Micros us) {
    // Whole seconds come from the division and the rest is written as decimals: 1500000 µs gives
    // "1", then ".5". An even number of seconds gets no point at all, so 2000000 µs reads "2".
    std::string s = std::to_string(us / sweep::kMicrosPerSecond);
    const sweep::Micros fraction = us % sweep::kMicrosPerSecond;
    if (fraction) {
        // Adding a full second before printing keeps the leading zeros, and substr drops the extra
        // 1 again: 10000 becomes 1010000, then "010000", then "01" once trimmed. The trimming loop
        // must stop, since a fraction above zero has at least one digit that is not 0.
        std::string digits = std::to_string(fraction + sweep::kMicrosPerSecond).substr(1);
        while (digits.back() == '0')
            digits.pop_back();
        s += "." + digits;
    }
    return s;
}

// A dwell parameter: a time in seconds, with a suffix allowed (10 MS, 250 US).
std::optional<sweep::Micros> dwellOf(Call& c, size_t i) {
    const std::optional<std::string> seconds = c.quantity(i, "S", false);
    if (!seconds)
        return std::nullopt;
    QString why;
    // The number is already in seconds here, so the unit is appended to make the text a complete
    // duration for the parser.
    const std::optional<sweep::Micros> us = sweep::parseDuration(*seconds + " s", &why);
    if (!us || *us <= 0) {
        // Two cases share this error. A value that parsed but is zero or negative gets the message
        // written here; one that did not parse gets the parser's own reason.
        c.fail(scpi::DataOutOfRange,
               us ? c.param(i).text + ": a dwell must be above zero" : text(why));
        return std::nullopt;
    }
    return us;
}

// Converts a parameter to micro-hertz in two stages. When the first gives nothing, frequency() has
// already set the error, so callers just return.
std::optional<plan::MicroHz> frequencyValue(Call& c, size_t i) {
    const std::optional<std::string> hz = frequency(c, i);
    if (!hz)
        return std::nullopt;
    return plan::parseFrequency(*hz);
}

} // namespace

// The settings are checked against each other here and not when they are set, so a client may send
// them in any order. Nothing in the panel changes: the result is the finished steps or one error
// in the call.
std::optional<std::vector<sweep::Step>> PanelScpi::sweepSteps(Call& c) const {
    sweep::StepList made;
    switch (mode) {
    case FrequencyMode::Cw:
        c.fail(scpi::SettingsConflict, "FREQuency:MODE is CW: choose LIST or SWEep to run");
        return std::nullopt;
    case FrequencyMode::List:
        if (listFrequencies.empty()) {
            c.fail(scpi::SettingsConflict, "LIST:FREQuency holds no frequency");
            return std::nullopt;
        }
        // Zero dwells or one fits a list of any length; more than one must match the frequencies
        // one for one. Three dwells for five frequencies are refused, which also keeps the index
        // into listDwells below in range.
        if (listDwells.size() > 1 && listDwells.size() != listFrequencies.size()) {
            c.fail(scpi::SettingsConflict,
                   "LIST:DWELl holds " + std::to_string(listDwells.size()) + " dwells for " +
                       std::to_string(listFrequencies.size()) + " frequencies");
            return std::nullopt;
        }
        for (size_t i = 0; i < listFrequencies.size(); ++i)
            made.steps.push_back({listFrequencies[i],
                                  listDwells.empty()       ? dwell
                                  : listDwells.size() == 1 ? listDwells[0]
                                                           : listDwells[i],
                                  0});
        break;
    case FrequencyMode::Sweep:
        // Zero means not set yet, as both fields start at 0.
        if (start <= 0 || stop <= 0) {
            c.fail(scpi::SettingsConflict, "set FREQuency:STARt and FREQuency:STOP first");
            return std::nullopt;
        }
        // A step above zero wins over the points. SWEep:POINts clears the step, while
        // FREQuency:STEP leaves the points stored, so whichever of the two was set last makes the
        // steps.
        if (step > 0)
            made = sweep::stepsFromRange(start, stop, step, dwell);
        else if (points >= 2)
            made = sweep::stepsFromPoints(start, stop, points, dwell);
        else {
            c.fail(scpi::SettingsConflict, "set FREQuency:STEP or SWEep:POINts first");
            return std::nullopt;
        }
        break;
    }
    // The range and point builders report trouble in the list they return. Only the first message
    // goes to the client.
    if (!made.errors.isEmpty()) {
        c.fail(scpi::SettingsConflict, text(made.errors.first()));
        return std::nullopt;
    }
    return made.steps;
}

// The sweeper must exist before this runs, because its end handler is installed at once. The
// command handlers hold this object's address and read the settings when a command arrives.
void PanelScpi::bindSweep() {
    scpi::CommandTable& t = commands;
    t.busy = [this] { return sweeper->state() != sweep::State::Idle; };
    sweeper->onEnd([this](const sweep::RunEnd& end) {
        // A run can fail long after INITiate has returned, when no call is left to carry the
        // error, so it goes to the session that started the run.
        if (end.reason == sweep::EndReason::Failed && runOwner)
            runOwner->pushError(scpi::HardwareError, text(end.message));
        runOwner = nullptr;
        // Later, from the event loop: the clients that wait go on outside any command.
        QTimer::singleShot(0, &context, [this] {
            // The callback is looked up when the timer fires, so one assigned after the sweep
            // ended is still used. If this object is destroyed first, its context goes too and Qt
            // drops the timer.
            if (operationsEnded)
                operationsEnded();
        });
    });

    t.add(
        "[SOURce:]FREQuency:MODE",
        [this](Call& c) {
            if (!c.expect(1, 1))
                return;
            // The index follows the order of the words: 0 and 1 both select Cw, so FIXed is
            // accepted but reads back as CW.
            if (const std::optional<size_t> m = c.choice(0, {"CW", "FIXed", "LIST", "SWEep"}))
                mode = *m <= 1   ? FrequencyMode::Cw
                       : *m == 2 ? FrequencyMode::List
                                 : FrequencyMode::Sweep;
        },
        [this](Call& c) {
            if (c.expect(0, 0))
                c.reply(mode == FrequencyMode::Cw     ? "CW"
                        : mode == FrequencyMode::List ? "LIST"
                                                      : "SWE");
        });
    t.add(
        "[SOURce:]LIST:FREQuency",
        [this](Call& c) {
            if (!c.expect(1, static_cast<size_t>(sweep::kMaxSteps)))
                return;
            // The values are collected aside and stored only when all of them parse. A bad third
            // value leaves the earlier list whole.
            std::vector<plan::MicroHz> f;
            for (size_t i = 0; i < c.count(); ++i) {
                const std::optional<plan::MicroHz> v = frequencyValue(c, i);
                if (!v)
                    return;
                f.push_back(*v);
            }
            listFrequencies = std::move(f);
        },
        [this](Call& c) {
            if (!c.expect(0, 0))
                return;
            std::string out;
            for (plan::MicroHz f : listFrequencies)
                out += (out.empty() ? "" : ",") + plan::formatHz(f);
            // An empty list still needs an answer, so it reads "0".
            c.reply(out.empty() ? "0" : out);
        });
    t.add(
        "[SOURce:]LIST:DWELl",
        [this](Call& c) {
            if (!c.expect(1, static_cast<size_t>(sweep::kMaxSteps)))
                return;
            // The number of dwells is not compared with the frequencies here, since either list
            // may be sent first; INITiate checks it.
            std::vector<sweep::Micros> d;
            for (size_t i = 0; i < c.count(); ++i) {
                const std::optional<sweep::Micros> v = dwellOf(c, i);
                if (!v)
                    return;
                d.push_back(*v);
            }
            listDwells = std::move(d);
        },
        [this](Call& c) {
            if (!c.expect(0, 0))
                return;
            // With no dwells of its own the list answers the SWEep:DWELl value, the one its steps
            // would use.
            std::string out;
            for (sweep::Micros d :
                 listDwells.empty() ? std::vector<sweep::Micros>{dwell} : listDwells)
                out += (out.empty() ? "" : ",") + secondsText(d);
            c.reply(out);
        });
    // Makes the set and query handlers for one frequency field. Both capture the member pointer
    // and the object by value, as they run long after this helper and the loop below are gone.
    const auto frequencySetting = [](plan::MicroHz PanelScpi::*field, PanelScpi* self) {
        return std::make_pair(
            [self, field](Call& c) {
                if (!c.expect(1, 1))
                    return;
                if (const std::optional<plan::MicroHz> v = frequencyValue(c, 0))
                    self->*field = *v;
            },
            [self, field](Call& c) {
                if (c.expect(0, 0))
                    c.reply(plan::formatHz(self->*field));
            });
    };
    for (const auto& [pattern, field] : {std::pair{"[SOURce:]FREQuency:STARt", &PanelScpi::start},
                                         std::pair{"[SOURce:]FREQuency:STOP", &PanelScpi::stop},
                                         std::pair{"[SOURce:]FREQuency:STEP", &PanelScpi::step}}) {
        const auto [set, query] = frequencySetting(field, this);
        t.add(pattern, set, query);
    }
    t.add(
        "[SOURce:]SWEep:POINts",
        [this](Call& c) {
            if (!c.expect(1, 1))
                return;
            // The points stay 0 until first set, and the query answers that 0.
            if (const std::optional<long long> n = c.integer(0, 2, sweep::kMaxSteps)) {
                points = static_cast<int>(*n);
                step = 0; // the points make the steps now
            }
        },
        [this](Call& c) {
            if (c.expect(0, 0))
                c.reply(std::to_string(points));
        });
    t.add(
        "[SOURce:]SWEep:DWELl",
        [this](Call& c) {
            if (!c.expect(1, 1))
                return;
            // This dwell also serves LIST mode while LIST:DWELl is empty.
            if (const std::optional<sweep::Micros> d = dwellOf(c, 0))
                dwell = *d;
        },
        [this](Call& c) {
            if (c.expect(0, 0))
                c.reply(secondsText(dwell));
        });

    t.add("INITiate[:IMMediate]", [this](Call& c) {
        if (!c.expect(0, 0))
            return;
        // Tested before the steps are built, so a running sweep never has its steps replaced.
        if (sweeper->state() != sweep::State::Idle) {
            c.fail(scpi::InitIgnored, "a sweep is under way (ABORt ends it)");
            return;
        }
        std::optional<std::vector<sweep::Step>> steps = sweepSteps(c);
        if (!steps)
            return;
        // The sweeper gets its own steps, so settings changed during a run take effect only at the
        // next INITiate.
        sweeper->setSteps(std::move(*steps));
        sweep::Sweep::Options o;
        o.continuous = continuous;
        o.trigger = trigger;
        QString why;
        // Set before start() so that a run failing straight away finds its session.
        runOwner = &c.session();
        if (!sweeper->start(o, &why)) {
            // No run began, so the refusal is reported through this call and no session is kept
            // for later.
            runOwner = nullptr;
            c.fail(scpi::SettingsConflict, text(why));
        }
    });
    t.add(
        "INITiate:CONTinuous",
        [this](Call& c) {
            if (!c.expect(1, 1))
                return;
            // Only stored: INITiate reads it when it starts a sweep, and a run under way keeps the
            // option it began with.
            if (const std::optional<bool> on = c.boolean(0))
                continuous = *on;
        },
        [this](Call& c) {
            if (c.expect(0, 0))
                c.reply(continuous ? "1" : "0");
        });
    t.add("ABORt", [this](Call& c) {
        if (c.expect(0, 0))
            sweeper->stop();
    });
    t.add(
        "TRIGger[:SEQuence]:SOURce",
        [this](Call& c) {
            if (!c.expect(1, 1))
                return;
            // Like the continuous flag, this is handed over at INITiate.
            if (const std::optional<size_t> s = c.choice(0, {"IMMediate", "BUS"}))
                trigger = *s == 0 ? sweep::TriggerSource::Immediate : sweep::TriggerSource::Bus;
        },
        [this](Call& c) {
            if (c.expect(0, 0))
                c.reply(trigger == sweep::TriggerSource::Immediate ? "IMM" : "BUS");
        });
    t.add("*TRG", [this](Call& c) {
        // The parameter check comes first, so a malformed *TRG neither fires the trigger nor adds
        // the ignored-trigger error.
        if (c.expect(0, 0) && !sweeper->trigger())
            c.fail(scpi::TriggerIgnored, "no sweep waits for a bus trigger");
    });
}
