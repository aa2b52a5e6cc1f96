// SPDX-License-Identifier: GPL-3.0-or-later
// The entry points of quorax-adapters.so; everything else in the plugin stays hidden.

#include "device/adapter_plugin.h"

#include "device/adapter_interface_hash.h"

#define QUORAX_PLUGIN_EXPORT __attribute__((visibility("default")))

extern "C" {

QUORAX_PLUGIN_EXPORT const char* quorax_adapters_interface_hash() {
    return kAdapterInterfaceHash;
}

QUORAX_PLUGIN_EXPORT FtdiIo* quorax_adapters_new_ftdi_io() {
    return newLibFtdiIo();
}

QUORAX_PLUGIN_EXPORT GpioIo* quorax_adapters_new_gpio_io() {
    return newLibGpiodIo();
}

} // extern "C"
