// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The adapter's record in the settings file's [Adapter] section, and which port it gives.

#include "device/adapter_config.h"
#include "device/port_output.h"
#include "settings/profile.h"

// Whatever is missing or unusable reads as its default: no section or an unknown Kind is the
// parallel port, an offset that is no number 0..65535 is no line, a Rate that is no number or
// outside the chips' rates is the default rate.
AdapterConfig readAdapterConfig(const Profile& profile);

// Writes all the section's keys in place, whatever the kind, so that switching between
// adapters keeps each one's values. The parallel port is written only into a file that already
// has the section, and as Kind alone: the other keys keep what they held.
void applyAdapterConfig(Profile& profile, const AdapterConfig& c);

// The simulated chip's board as the Interface has it: its wiring, the panel's prescaler type
// (with that type's ratio table), the rest as before.
SimulatorConfig boardFromInterface(const SimulatorConfig& board, const Tport& port,
                                   int prescalerType);
// The ratio table of a prescaler type, as the chip model takes it.
std::vector<chip::RatioEntry> chipRatios(int prescalerType);

// Whether the port the adapter's output writes to is found by the [Interface] address, so
// that address 0 writes nothing: the parallel port and the capture file that stands in for it.
bool needsPortAddress(const AdapterConfig& c);
