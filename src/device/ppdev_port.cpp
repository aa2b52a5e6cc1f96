// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/ppdev_port.h"

#include "device/port_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <system_error>
#include <utility>

namespace {

// N for a directory named parportN, else -1.
int parportNumber(const std::string& name) {
    const size_t prefix = std::strlen(kParportName);
    // The bare prefix without digits is refused as well, so it cannot pass for port 0.
    if (name.size() <= prefix || name.compare(0, prefix, kParportName) != 0)
        return -1;
    int number = 0;
    for (size_t i = prefix; i < name.size(); ++i) {
        // The limit is tested before the next digit is added, so `number` cannot overflow:
        // parport12345 gives 12345, while the sixth digit of parport123456 gives -1.
        if (name[i] < '0' || name[i] > '9' || number > 9999)
            return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

PortResult heldElsewhere(uint16_t address, const std::string& device, const std::string& holder) {
    return portFailure(address, device, "the port is held by " + holder,
                       "Close the program that uses the port (or stop the printer daemon), then "
                       "send again.");
}

} // namespace

PpdevPort::PpdevPort(SystemIo& io, std::string procRoot, std::string devDir)
    : io(io), procRoot(std::move(procRoot)), devDir(std::move(devDir)) {}

PpdevPort::~PpdevPort() {
    release();
}

int PpdevPort::findPort(uint16_t address) const {
    namespace fs = std::filesystem;
    // With an error code, a missing or unreadable directory ends the loop and counts as no port
    // found instead of throwing.
    std::error_code ec;
    fs::directory_iterator it(fs::path(procRoot) / kParportSysDir, ec);
    int found = -1;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const int number = parportNumber(it->path().filename().string());
        // Directory order is unspecified, so the lowest number is kept by comparison, and entries
        // above the one found are not read.
        if (number < 0 || (found >= 0 && number > found))
            continue;
        // The file holds the base address and the ECP base, both in decimal.
        std::ifstream file(it->path() / kBaseAddrFile);
        unsigned long base = 0;
        if (file >> base && base == address)
            found = number;
    }
    return found;
}

std::string PpdevPort::activeDevice(int number) const {
    // The kernel names the device that has the port claimed, or "none".
    std::ifstream file(procRoot + "/" + kParportSysDir + "/" + kParportName +
                       std::to_string(number) + "/" + kActiveDeviceFile);
    std::string name;
    // A file that cannot be read leaves the name empty, which openAt() does not treat as held.
    file >> name;
    return name;
}

// The open device is checked first, which spares the directory scan.
bool PpdevPort::serves(uint16_t address) const {
    return (fd >= 0 && openAddress == address) || findPort(address) >= 0;
}

void PpdevPort::release() {
    if (fd < 0)
        return;
    // The claim is given up while the descriptor is still open. Setting fd to -1 afterwards makes
    // a second call do nothing.
    io.ioctl(fd, PPRELEASE, nullptr);
    io.close(fd);
    fd = -1;
    openAddress = 0;
}

PortResult PpdevPort::openAt(uint16_t address) {
    release();
    const int number = findPort(address);
    if (number < 0)
        return portFailure(address, "",
                           std::string("the kernel lists no parallel port at this address (") +
                               procRoot + "/" + kParportSysDir + ")",
                           kNoPortHereAdvice);
    devicePath = devDir + "/" + kParportName + std::to_string(number);
    // The kernel's claim waits for as long as another driver or program holds the port, which
    // would freeze the window: look first, and wait only briefly for what slips in between.
    const std::string holder = activeDevice(number);
    if (!holder.empty() && holder != kNoActiveDevice)
        return heldElsewhere(address, devicePath, holder);
    const int opened = io.open(devicePath.c_str(), O_RDWR | O_CLOEXEC);
    if (opened < 0)
        return portFailure(address, devicePath, -opened);
    const int claimed = io.claim(opened, kClaimWaitMs);
    if (claimed < 0) {
        // fd is still -1 here, so release() would not close this descriptor.
        io.close(opened);
        if (claimed == -ETIMEDOUT)
            return heldElsewhere(address, devicePath, "another program");
        return portFailure(address, devicePath, -claimed);
    }
    // Set only after the claim succeeded: fd >= 0 therefore means open and claimed at openAddress.
    fd = opened;
    openAddress = address;
    return {};
}

int PpdevPort::readStatus(uint16_t address, std::string* why) {
    if (fd < 0 || openAddress != address) {
        const PortResult opened = openAt(address);
        if (!opened.ok) {
            *why = opened.message;
            return -1;
        }
    }
    unsigned char status = 0;
    const int rc = io.ioctl(fd, PPRSTATUS, &status);
    if (rc < 0) {
        *why = portFailure(address, devicePath, -rc).message;
        release();
        return -1;
    }
    return status;
}

PortResult PpdevPort::prepare(uint16_t address) {
    return fd < 0 || openAddress != address ? openAt(address) : PortResult{};
}

PortResult PpdevPort::write(uint16_t address, const uint16_t* samples, int count) {
    if (PortResult opened = prepare(address); !opened.ok)
        return opened;
    for (int s = 0; s < count; ++s) {
        unsigned char byte = static_cast<unsigned char>(samples[s]);
        const int rc = io.ioctl(fd, PPWDATA, &byte);
        if (rc < 0) {
            // Start afresh on the next transfer rather than trust a device that failed.
            PortResult failed = portFailure(address, devicePath, -rc);
            release();
            return failed;
        }
    }
    return {};
}
