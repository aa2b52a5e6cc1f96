// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Names the port back-ends look for on the system, kept in one place.
inline constexpr const char* kCaptureEnvVar = "QUORAX_PORT_CAPTURE";
inline constexpr const char* kProcRoot = "/proc";
inline constexpr const char* kDevDir = "/dev";
inline constexpr const char* kParportSysDir = "sys/dev/parport"; // under the /proc root
inline constexpr const char* kParportName = "parport";           // parportN, /dev/parportN
inline constexpr const char* kBaseAddrFile = "base-addr";
inline constexpr const char* kActiveDeviceFile = "devices/active"; // under parportN
inline constexpr const char* kNoActiveDevice = "none";
inline constexpr int kClaimWaitMs = 250; // longest wait for a port another driver has claimed
inline constexpr const char* kIoportsFile = "ioports"; // under the /proc root
inline constexpr const char* kDirectIoDevice = "direct I/O";
inline constexpr const char* kPortGroup = "lp";
