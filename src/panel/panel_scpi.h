// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The instrument's SCPI commands bound to the panel core: every command is carried out by the
// same Panel operations as the window's controls and the remote control's pokes.

#include "scpi/scpi_session.h"
#include "settings/profile.h"

#include <QString>

#include <functional>
#include <optional>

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

private:
    void bind();
    void setAccess(Access a, const scpi::Session* owner);

    Panel& panel;
    Options opts;
    scpi::CommandTable commands;
    Access state = Access::Local;
    const scpi::Session* lockOwner = nullptr;
};
