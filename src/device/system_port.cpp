// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/system_port.h"

#include "device/port_error.h"

#include <utility>

// procRoot is copied for ppdev and moved only into `direct`, which is initialised after it.
SystemPort::SystemPort(SystemIo& io, std::string procRoot, std::string devDir)
    : ppdev(io, procRoot, std::move(devDir)), direct(io, std::move(procRoot)) {}

void SystemPort::release() {
    ppdev.release();
    direct.release();
    route = Route::None;
}

void SystemPort::setLockLine(int bit, bool activeLow) {
    lockBit = statusInputName(bit) ? bit : kNoLockLine;
    lockActiveLow = activeLow;
}

LockReading SystemPort::readLock(uint16_t address) {
    if (lockBit == kNoLockLine)
        return {LockState::Unknown, "no lock line is configured"};
    const std::string line = statusInputLineName(lockBit, lockActiveLow);
    if (address == 0)
        return {LockState::Unknown, "the port address is 0, so the port is not used", {}, line};
    // The same back-end that carries the transfers reads the status.
    const bool byPpdev =
        route == Route::Ppdev && routeAddress == address
            ? true
            : (route == Route::Direct && routeAddress == address ? false : ppdev.serves(address));
    std::string why;
    const int status = byPpdev ? ppdev.readStatus(address, &why) : direct.readStatus(address, &why);
    if (status < 0)
        return {LockState::Unknown, lockReadFailure(why), {}, line};
    return lockFromStatus(static_cast<uint8_t>(status), lockBit, lockActiveLow);
}

PortResult SystemPort::prepare(uint16_t address) {
    const Route chosen = ppdev.serves(address) ? Route::Ppdev : Route::Direct;
    if (chosen == Route::Ppdev)
        direct.release();
    else
        ppdev.release();
    PortResult result = chosen == Route::Ppdev ? ppdev.prepare(address) : direct.prepare(address);
    route = result.ok ? chosen : Route::None;
    routeAddress = address;
    return result;
}

PortResult SystemPort::write(uint16_t address, const uint16_t* samples, int count) {
    // Once a back-end has worked for an address, keep to it without looking the port up again.
    Route chosen = route;
    if (chosen == Route::None || routeAddress != address)
        chosen = ppdev.serves(address) ? Route::Ppdev : Route::Direct;
    // Releases the back-end not chosen before the other one writes.
    if (chosen == Route::Ppdev)
        direct.release();
    else
        ppdev.release();

    PortResult result = chosen == Route::Ppdev ? ppdev.write(address, samples, count)
                                               : direct.write(address, samples, count);
    route = result.ok ? chosen : Route::None;
    routeAddress = address;
    return result;
}
