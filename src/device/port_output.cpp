// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/port_output.h"

#include "device/adapter_config.h"
#include "device/adapter_descriptor.h"

std::unique_ptr<PortOutput> makePortOutput() {
    return makePortOutput(AdapterConfig{});
}

std::unique_ptr<PortOutput> makePortOutput(const AdapterConfig& adapter) {
    return activeAdapter(adapter).open(adapter);
}
