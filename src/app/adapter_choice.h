#pragma once
// The adapter choice between its two homes: the settings file's [Adapter] record and the
// device core's AdapterConfig that builds the port.

#include "device/adapter_config.h"
#include "settings/adapter_settings.h"

AdapterConfig toAdapterConfig(const AdapterSettings& s);
AdapterSettings toAdapterSettings(const AdapterConfig& c);
