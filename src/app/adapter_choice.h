#pragma once
// The adapter choice between its two homes: the settings file's [Adapter] record and the
// device core's AdapterConfig that builds the port. No widgets: the library
// quorax_adapter_choice holds only this, so command-line tools can build the same port.

#include "device/adapter_config.h"
#include "device/port_output.h"
#include "settings/adapter_settings.h"

#include <memory>

AdapterConfig toAdapterConfig(const AdapterSettings& s);
AdapterSettings toAdapterSettings(const AdapterConfig& c);

// The port a settings file's [Adapter] section asks for (the capture file first, as always).
std::unique_ptr<PortOutput> makePortOutput(const AdapterSettings& s);
