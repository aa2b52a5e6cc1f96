// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/port_error.h"

#include "device/device_constants.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

std::string reasonAndFix(const std::string& reason, const std::string& fix) {
    const bool ended = !reason.empty() && std::strchr(".!?", reason.back()) != nullptr;
    return reason + (ended ? " " : ". ") + fix;
}

std::string hexAddress(uint16_t address) {
    // Room for six characters and the terminator: a uint16_t needs at most four hex digits, so
    // 0x378 becomes "0x0378" uncut.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(address));
    return text;
}

PortResult portFailure(uint16_t address, const std::string& device, const std::string& reason,
                       const std::string& fix) {
    std::string message = "Cannot write to the parallel port at " + hexAddress(address);
    if (!device.empty())
        message += " (" + device + ")";
    message += ": " + reasonAndFix(reason, fix);
    return {false, message};
}

std::string lockReadFailure(const std::string& writeMessage) {
    static const std::string kWrite = "Cannot write to ";
    if (writeMessage.rfind(kWrite, 0) != 0)
        return writeMessage;
    return "Cannot read the lock line of " + writeMessage.substr(kWrite.size());
}

// `err` is the positive errno. SystemIo calls return it negated, so a caller holding -EBUSY passes
// -rc to reach the EBUSY text.
PortResult portFailure(uint16_t address, const std::string& device, int err) {
    // Own texts for the common cases, so the message does not depend on the C library's locale.
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return portFailure(address, device, "No such device",
                           "Load the ppdev module (sudo modprobe ppdev) and send again.");
    case EACCES:
    case EPERM:
        return portFailure(address, device, "Permission denied",
                           std::string("Add your user to group ") + kPortGroup +
                               " and log in again.");
    case EBUSY:
        return portFailure(address, device, "Device or resource busy",
                           "Another program is using the port; close it and send again.");
    case EIO:
        return portFailure(address, device, "Input/output error",
                           "Check the port and its cable, then send again.");
    default:
        return portFailure(address, device, std::strerror(err),
                           "Check the port and its driver, then send again.");
    }
}
