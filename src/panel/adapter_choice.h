#pragma once
// The adapter choice between its two homes: the settings file's [Adapter] record and the
// device core's AdapterConfig that builds the port.

#include "device/adapter_config.h"
#include "device/port_output.h"
#include "settings/adapter_settings.h"

#include <memory>

AdapterConfig toAdapterConfig(const AdapterSettings& s);
AdapterSettings toAdapterSettings(const AdapterConfig& c);

// The port a settings file's [Adapter] section asks for (the capture file first, as always).
std::unique_ptr<PortOutput> makePortOutput(const AdapterSettings& s);
// Whether the port the adapter's output writes to is found by the [Interface] address, so
// that address 0 writes nothing: the parallel port and the capture file that stands in for it.
bool needsPortAddress(const AdapterConfig& c);
