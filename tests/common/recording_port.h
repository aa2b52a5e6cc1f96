// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The port back-end of the tests of the device, the panel core and the window: it keeps every
// transfer it takes, so a test reads back what reached the lines.

#include "device/port_output.h"

#include <QByteArray>
#include <QList>
#include <memory>

// Keeps each write's address and the low byte of each sample, in order. The log is shared, so
// it outlives the port once a Device or a panel owns it. It fails in two ways: `failWith`
// refuses the write and keeps nothing, as a busy port does; a failing `result` keeps the write
// and then reports the fault, as a port that took the samples and then gave an error.
class RecordingPort : public PortOutput {
public:
    struct Transfer {
        uint16_t address = 0;
        QByteArray bytes;
    };
    using Log = QList<Transfer>;

    RecordingPort() = default;
    explicit RecordingPort(std::shared_ptr<Log> log, PortResult result = {})
        : transfers(std::move(log)), result(std::move(result)) {}

    PortResult write(uint16_t address, const uint16_t* samples, int count) override {
        if (failWith)
            return {false, failWith};
        Transfer t;
        t.address = address;
        for (int s = 0; s < count; ++s)
            t.bytes.append(static_cast<char>(samples[s] & 0xff));
        transfers->append(t);
        return result;
    }

    std::shared_ptr<Log> transfers = std::make_shared<Log>();
    PortResult result;              // what a kept write answers
    const char* failWith = nullptr; // set: every write is refused with this text
};
