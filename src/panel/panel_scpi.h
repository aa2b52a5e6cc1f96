// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The instrument's SCPI commands bound to the panel core: every command is carried out by the
// same Panel operations as the window's controls and the remote control's pokes.

#include "panel/sweep.h"
#include "scpi/scpi_session.h"
#include "settings/profile.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Panel;

class PanelScpi {
public:
    // Who may change the panel: the window (Local), a client that asked for it (Remote, the
    // window still works), or a client that locked the window out (Locked).
    enum class Access { Local, Remote, Locked };

    struct Options {
        QString version;     // answered by *IDN?
        QString stateFolder; // MMEMory's folder; empty: MMEMory refuses every name
        // What *RST puts back: the settings read at start (nothing: the panel's defaults).
        std::optional<Profile> startSettings;
    };

    PanelScpi(Panel& panel, Options options);
    PanelScpi(const PanelScpi&) = delete;
    PanelScpi& operator=(const PanelScpi&) = delete;

    const scpi::CommandTable& table() const { return commands; }

    Access access() const { return state; }
    // Told on every change of access, for the window to show it and to lock its controls.
    std::function<void(Access)> accessChanged;
    // A client's session ends: a lock it held is given back.
    void sessionEnded(const scpi::Session& session);
    // Told when a sweep started by INITiate ends, so that the server lets the clients waiting
    // at *OPC? or *WAI go on.
    std::function<void()> operationsEnded;
    // The sweep INITiate runs; Idle when none.
    const sweep::Sweep& sweep() const { return *sweeper; }

private:
    void bind();
    void bindSweep();
    void setAccess(Access a, const scpi::Session* owner);
    // The steps INITiate runs, from the mode and its settings; nothing, with the error put into
    // the call's queue, when they make none.
    std::optional<std::vector<sweep::Step>> sweepSteps(scpi::Call& c) const;

    Panel& panel;
    Options opts;
    scpi::CommandTable commands;
    Access state = Access::Local;
    const scpi::Session* lockOwner = nullptr;

    // The sweep settings of SCPI's SOURce subsystem.
    enum class FrequencyMode { Cw, List, Sweep };
    FrequencyMode mode = FrequencyMode::Cw;
    std::vector<plan::MicroHz> listFrequencies;
    std::vector<sweep::Micros> listDwells; // one for all, or one a frequency
    plan::MicroHz start = 0, stop = 0, step = 0;
    int points = 0; // 0: FREQuency:STEP makes the steps
    sweep::Micros dwell = 10 * sweep::kMicrosPerMs;
    bool continuous = false;
    sweep::TriggerSource trigger = sweep::TriggerSource::Immediate;
    std::unique_ptr<sweep::Sweep> sweeper;
    scpi::Session* runOwner = nullptr; // where a failed run's error goes
    QObject context;                   // the end of a run is told from the event loop
};
