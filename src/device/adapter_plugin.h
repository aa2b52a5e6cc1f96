// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The back-ends over libftdi1 and libgpiod live in a plugin of their own, quorax-adapters.so,
// opened at the first call on an FTDI or GPIO seam (the first transfer, the first listing of
// adapters), never when a port is merely set up: a start maps none of those libraries (nor
// libusb and libudev under them), whatever adapter is chosen. The package tools still find the
// libraries, as the plugin's own dependencies.
//
// An installed program finds the plugin at a fixed place relative to its own folder (the
// build sets it: bin/../lib/quorax/); a program in the build tree, next to itself.

#include "device/ftdi_io.h"
#include "device/gpio_io.h"

#include <string>

inline constexpr char kAdapterPluginFile[] = "quorax-adapters.so";

// The back-ends themselves, as the plugin makes them (and as tests drive them directly).
FtdiIo* newLibFtdiIo();
GpioIo* newLibGpiodIo();

// What the plugin exports. Its C++ classes cross into the program, so the program calls the
// two makers only when the plugin's interface hash equals its own: both are built from this
// header and the two seams' (adapter_interface_hash.cmake), so a plugin made from other
// headers is refused, never called into.
extern "C" {
const char* quorax_adapters_interface_hash();
FtdiIo* quorax_adapters_new_ftdi_io();
GpioIo* quorax_adapters_new_gpio_io();
}

// Why the plugin cannot be used, in the system's words and naming the file; "" when it loads.
// Looks for it, if no back-end was asked for yet.
std::string adapterPluginError();

// For a port's failure message: "The adapter support could not be loaded (<why>)".
std::string adapterSupportMissing();

// Why the plugin file at `path` cannot be used, as adapterPluginError() words it; "" when it
// can (it then stays loaded). The programs never need it: they go through makeLibFtdiIo().
std::string adapterPluginProblem(const std::string& path);
inline constexpr char kReinstallAdvice[] =
    "Reinstall quorax: the adapters' plugin (quorax-adapters.so) is missing or does not match "
    "the program.";
