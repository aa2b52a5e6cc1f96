// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/direct_io_port.h"

#include "device/port_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

// Samples go out as single-byte port writes, once the process holds I/O permission for the address
// and the kernel's list confirms it as a port base. write passes through prepare, which returns at
// once for an address already held and otherwise gives up the old one first. readStatus keeps a
// separate permission for the register above the base and consults the list on every call. release
// gives back both and also runs on destruction.
DirectIoPort::DirectIoPort(SystemIo& io, std::string procRoot)
    : io(io), procRoot(std::move(procRoot)) {}

DirectIoPort::~DirectIoPort() {
    release();
}

namespace {

struct IoRegion {
    std::string name;
    unsigned first = 0;
    unsigned last = 0;
};

// The parportN regions the kernel lists. Lines look like "  0378-037a : parport0", nested
// regions indented.
std::vector<IoRegion> parportRegions(const std::string& path) {
    std::vector<IoRegion> regions;
    std::ifstream file(path);
    std::string line;
    // A list that cannot be opened gives no lines, so the result is empty and every address is
    // refused.
    while (std::getline(file, line)) {
        unsigned first = 0, last = 0;
        char name[64] = {};
        // The leading space skips the indentation of nested regions, and %63 leaves room for the
        // terminator in name. "  0378-037a : parport0" gives 0x378, 0x37a and "parport0".
        if (std::sscanf(line.c_str(), " %x-%x : %63[^\n]", &first, &last, name) != 3)
            continue;
        if (std::strncmp(name, kParportName, std::strlen(kParportName)) != 0 || last < first)
            continue;
        regions.push_back({name, first, last});
    }
    return regions;
}

// Regions are grouped by name, and only each group's lowest start counts. With parport0 listed at
// 0778-077a and 0378-037a, the stored start drops from 0x778 to 0x378, so 0x378 is accepted and
// 0x778 is not.
bool isPortBase(const std::vector<IoRegion>& regions, uint16_t address) {
    std::map<std::string, unsigned> lowestStart;
    for (const IoRegion& r : regions) {
        auto [it, added] = lowestStart.try_emplace(r.name, r.first);
        if (!added && r.first < it->second)
            it->second = r.first;
    }
    for (const auto& [name, start] : lowestStart)
        if (start == address && start != 0)
            return true;
    return false;
}

bool insidePort(const std::vector<IoRegion>& regions, uint16_t address) {
    return std::any_of(regions.begin(), regions.end(), [address](const IoRegion& r) {
        // Both ends are inclusive: 0378-037a covers 0x37a.
        return r.first <= address && address <= r.last;
    });
}

} // namespace

bool DirectIoPort::listedAsParallelPort(uint16_t address) const {
    return isPortBase(parportRegions(procRoot + "/" + kIoportsFile), address);
}

int DirectIoPort::readStatus(uint16_t address, std::string* why) {
    const uint16_t status = static_cast<uint16_t>(address + 1);
    const std::vector<IoRegion> regions = parportRegions(procRoot + "/" + kIoportsFile);
    if (!isPortBase(regions, address) || !insidePort(regions, status)) {
        *why = portFailure(address, kDirectIoDevice,
                           "the kernel lists no parallel port status register at this address (" +
                               procRoot + "/" + kIoportsFile + "), so nothing was read",
                           kNoPortHereAdvice)
                   .message;
        return -1;
    }
    // The permission stays held between calls, so repeated reads of one port ask for it once.
    if (statusGranted != status) {
        const int rc = io.ioperm(status, 1, 1);
        if (rc < 0) {
            *why = portFailure(address, kDirectIoDevice, -rc).message;
            return -1;
        }
        statusGranted = status;
    }
    const int value = io.inb(status);
    if (value < 0) {
        *why = portFailure(address, kDirectIoDevice, -value).message;
        return -1;
    }
    // The mask keeps the result within 0 to 255, apart from the -1 that reports failure.
    return value & 0xff;
}

void DirectIoPort::release() {
    // Zero means no status permission is held. This comes before the check of granted because
    // readStatus can hold its permission without prepare ever having run.
    if (statusGranted) {
        io.ioperm(statusGranted, 1, 0);
        statusGranted = 0;
    }
    if (!granted)
        return;
    io.ioperm(grantedAddress, 1, 0);
    granted = false;
    grantedAddress = 0;
}

PortResult DirectIoPort::prepare(uint16_t address) {
    // The kernel's list is consulted only when the address changes; later transfers to the same
    // address skip both the permission call and the file.
    if (!granted || grantedAddress != address) {
        release();
        // Permission first: without root the kernel hides the addresses in /proc/ioports, and
        // the useful advice then is ppdev, not the address.
        const int rc = io.ioperm(address, 1, 1);
        if (rc < 0) {
            if (rc == -EPERM || rc == -EACCES)
                return portFailure(address, kDirectIoDevice, "Operation not permitted",
                                   std::string("No /dev/parport device serves this address and "
                                               "direct port access needs root. Load the port "
                                               "drivers (sudo modprobe parport_pc ppdev), add "
                                               "your user to group ") +
                                       kPortGroup + " and log in again.");
            if (rc == -ENOSYS)
                return portFailure(address, kDirectIoDevice,
                                   "this system offers no direct port access",
                                   std::string("Load the port drivers (sudo modprobe parport_pc "
                                               "ppdev) so that a /dev/parport device serves this "
                                               "address, or set ") +
                                       kCaptureEnvVar + " to record the transfers in a file.");
            return portFailure(address, kDirectIoDevice, -rc);
        }
        if (!listedAsParallelPort(address)) {
            // granted is still false here, so release() would not undo this permission; it has to
            // be dropped before returning.
            io.ioperm(address, 1, 0);
            return portFailure(address, kDirectIoDevice,
                               "the kernel lists no parallel port at this address (" + procRoot +
                                   "/" + kIoportsFile + "), so nothing was written",
                               kNoPortHereAdvice);
        }
        // Set only after both checks pass, so a failed attempt is repeated in full by the next
        // call.
        granted = true;
        grantedAddress = address;
    }
    return {};
}

PortResult DirectIoPort::write(uint16_t address, const uint16_t* samples, int count) {
    if (PortResult granted = prepare(address); !granted.ok)
        return granted;
    for (int s = 0; s < count; ++s)
        io.outb(static_cast<unsigned char>(samples[s]), address);
    return {};
}
