#pragma once
// The back-ends over libftdi1 and libgpiod live in a plugin of their own, quorax-adapters.so,
// opened at the first FTDI or GPIO adapter: a start with the parallel port never maps those
// libraries (nor libusb and libudev under them), and no symbol look-up of a start searches
// them. The package tools still find the libraries, as the plugin's own dependencies.
//
// An installed program finds the plugin at a fixed place relative to its own folder (the
// build sets it: bin/../lib/quorax/); a program in the build tree, next to itself.

#include "device/ftdi_io.h"
#include "device/gpio_io.h"

#include <string>

inline constexpr char kAdapterPluginFile[] = "quorax-adapters.so";
// Raised whenever FtdiIo or GpioIo change: a plugin made for another interface is not used.
inline constexpr int kAdapterPluginInterface = 1;

// The back-ends themselves, as the plugin makes them (and as tests drive them directly).
FtdiIo* newLibFtdiIo();
GpioIo* newLibGpiodIo();

// What the plugin exports.
extern "C" {
int quorax_adapters_interface();
FtdiIo* quorax_adapters_new_ftdi_io();
GpioIo* quorax_adapters_new_gpio_io();
}

// Why the plugin cannot be used, in the system's words and naming the file; "" when it loads.
// Looks for it, if no back-end was asked for yet.
std::string adapterPluginError();

// For a port's failure message: "The adapter support could not be loaded (<why>)".
std::string adapterSupportMissing();
inline constexpr char kReinstallAdvice[] =
    "Reinstall quorax: the adapters' plugin (quorax-adapters.so) is missing or does not match "
    "the program.";
