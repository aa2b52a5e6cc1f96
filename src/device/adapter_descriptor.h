// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The adapter back-ends, one descriptor per kind: its name, the [Adapter] keys it reads, the
// devices it can see, the check of a configuration, how its back-end is opened and the page of
// the Adapter dialog that edits it. The Waveform's samples are the same for all of them.

#include "device/adapter_config.h"
#include "device/port_output.h"
#include "device/tport.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

// One device a back-end can see: a chip, an adapter, a file.
struct AdapterDevice {
    std::string id;          // what the configuration's device text names it by
    std::string description; // for people
    unsigned lines = 0;      // GPIO chips: how many lines it has
    int error = 0;           // errno when it could not be looked at
};

struct AdapterDescriptor {
    AdapterKind kind;
    const char* name; // "parallel port", "capture file", "FTDI adapter", "GPIO chip", ...
    // The [Adapter] keys besides Kind that this kind reads; the section is one record, so a
    // save writes them all whatever the kind (GpioRate only once a rate is set).
    std::span<const char* const> settingsKeys;
    // True when the back-end is found by the Interface dialog's port address, so that address 0
    // writes nothing; the address belongs to the parallel port (and the file standing in for
    // it), the USB and GPIO adapters are written whatever the address.
    bool usesAddress;
    // What it can see now; opening each briefly takes a few milliseconds.
    std::vector<AdapterDevice> (*scan)();
    // "" when the configuration can carry transfers with these line roles, else why not,
    // naming what to change.
    std::string (*check)(const AdapterConfig& config, const Tport& port);
    // The back-end; nothing is opened until the first transfer.
    std::unique_ptr<PortOutput> (*open)(const AdapterConfig& config);
    // The object name of the Adapter dialog's part that edits it; nullptr when none does.
    const char* dialogPage;
};

// The kinds a settings file or the dialog can choose.
std::span<const AdapterDescriptor* const> adapterDescriptors();
const AdapterDescriptor& adapterDescriptor(AdapterKind kind);
// The capture file of $QUORAX_PORT_CAPTURE, which stands in for every other kind when set.
const AdapterDescriptor& captureDescriptor();
// The descriptor that carries the transfers for config: the capture file when
// $QUORAX_PORT_CAPTURE is set and not empty (except for the simulated chip, which writes the
// file as a copy), else config's kind.
const AdapterDescriptor& activeAdapter(const AdapterConfig& config);
