// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/system_io.h"

#include <QList>
#include <QString>

// Records every system call the port back-ends make and fails the ones a test asks it to.
struct FakeSystemIo : SystemIo {
    struct Call {
        QString op;   // "open", "ioctl", "close", "ioperm", "outb"
        QString path; // open
        int fd = -1;  // ioctl, close
        unsigned long request = 0;
        int value = -1; // byte of PPWDATA / outb, turnOn of ioperm
        unsigned long port = 0;
    };

    static constexpr int kFirstFd = 7;

    int open(const char* path, int) override {
        Call call;
        call.op = "open";
        call.path = QString::fromUtf8(path);
        calls.append(call);
        if (openError)
            return -openError;
        return nextFd++;
    }
    int ioctl(int fd, unsigned long request, void* arg) override;
    // Recorded as the PPCLAIM ioctl; claimError ETIMEDOUT stands for a claim that would wait.
    int claim(int fd, int) override;
    int close(int fd) override {
        Call call;
        call.op = "close";
        call.fd = fd;
        calls.append(call);
        return 0;
    }
    int ioperm(unsigned long from, unsigned long, int turnOn) override {
        Call call;
        call.op = "ioperm";
        call.port = from;
        call.value = turnOn;
        calls.append(call);
        return turnOn && iopermError ? -iopermError : 0;
    }
    void outb(unsigned char value, unsigned short port) override {
        Call call;
        call.op = "outb";
        call.value = value;
        call.port = port;
        calls.append(call);
    }

    QList<Call> only(const QString& op) const {
        QList<Call> picked;
        for (const Call& c : calls)
            if (c.op == op)
                picked.append(c);
        return picked;
    }
    QStringList ops() const {
        QStringList names;
        for (const Call& c : calls)
            names.append(c.op);
        return names;
    }

    QList<Call> calls;
    int nextFd = kFirstFd;
    int openError = 0;
    int claimError = 0;
    int iopermError = 0;
    int writeError = 0;
    int failWriteAt = -1; // index of the PPWDATA call that fails with writeError
    int writesSeen = 0;
};
