/*
 * Routes each write to ppdev or direct I/O and remembers the choice that worked. After a failure,
 * or for another address, the next write chooses again.
 */
#include "device/system_port.h"

#include <utility>

// procRoot is copied for ppdev and moved only into `direct`, which is initialised after it.
SystemPort::SystemPort(SystemIo& io, std::string procRoot, std::string devDir)
    : ppdev(io, procRoot, std::move(devDir)), direct(io, std::move(procRoot)) {}

void SystemPort::release() {
    ppdev.release();
    direct.release();
    route = Route::None;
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
