// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cerrno>
#include <functional>

// The few system calls the port back-ends make, behind one seam so that tests can record them
// on a machine without a parallel port. Each call returns >= 0 on success or -errno.
struct SystemIo {
    virtual ~SystemIo() = default;
    virtual int open(const char* path, int flags) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual int close(int fd) = 0;
    virtual int ioperm(unsigned long from, unsigned long num, int turnOn) = 0;
    virtual void outb(unsigned char value, unsigned short port) = 0;
    // The byte at an I/O port (after ioperm), or -errno.
    virtual int inb(unsigned short port) {
        (void)port;
        return -ENOSYS;
    }
    // The ppdev claim (PPCLAIM), which the kernel makes wait while another driver or program
    // holds the port; gives up after `waitMs` with -ETIMEDOUT.
    virtual int claim(int fd, int waitMs) = 0;
};

// The real calls; lives for the whole program.
SystemIo& systemIo();

// Runs `call` (a blocking system call returning >= 0 or -errno) on this thread and interrupts
// it after `waitMs` milliseconds; -ETIMEDOUT then. Other interruptions are retried.
int callWithin(int waitMs, const std::function<int()>& call);
