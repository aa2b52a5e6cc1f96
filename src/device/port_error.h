// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/port_output.h"

#include <cstdint>
#include <string>

// What to do when the kernel knows no parallel port at the configured address.
inline constexpr char kNoPortHereAdvice[] =
    "Check the port address in the Interface dialog, or load the port drivers (sudo modprobe "
    "parport_pc ppdev).";

// "REASON. FIX": the reason gets a full stop unless it ends in one of its own (libftdi's words
// may end in "!" or "?").
std::string reasonAndFix(const std::string& reason, const std::string& fix);

// "0x0378": how addresses appear in every message.
std::string hexAddress(uint16_t address);

// "Cannot write to the parallel port at ADDRESS (DEVICE): REASON. FIX" (no parentheses when
// `device` is empty).
PortResult portFailure(uint16_t address, const std::string& device, const std::string& reason,
                       const std::string& fix);

// The same with the reason and the usual fix for a failed system call's error number.
PortResult portFailure(uint16_t address, const std::string& device, int err);
// The same message for a read of the lock line instead of a transfer.
std::string lockReadFailure(const std::string& writeMessage);
