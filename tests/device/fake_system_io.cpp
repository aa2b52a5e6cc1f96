// SPDX-License-Identifier: GPL-3.0-or-later
#include "fake_system_io.h"

#include <linux/ppdev.h>
#include <sys/ioctl.h>

// Records each request before choosing its result, so a refused claim or failed write still
// appears in calls.
int FakeSystemIo::ioctl(int fd, unsigned long request, void* arg) {
    Call call;
    call.op = "ioctl";
    call.fd = fd;
    call.request = request;
    if (request == PPWDATA)
        call.value = *static_cast<unsigned char*>(arg);
    calls.append(call);
    if (request == PPCLAIM && claimError)
        return -claimError;
    // Only PPWDATA advances the count, which starts at zero: failWriteAt 2 fails the third data
    // write alone, and later ones succeed again.
    if (request == PPWDATA && writesSeen++ == failWriteAt)
        return -writeError;
    return 0;
}

int FakeSystemIo::claim(int fd, int) {
    return ioctl(fd, PPCLAIM, nullptr);
}
