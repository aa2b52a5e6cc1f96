#pragma once

#include "device/port_output.h"

#include <QByteArray>
#include <QList>
#include <memory>

// A back-end that keeps every transfer; the log outlives the port handed to a Device.
struct RecordingPort : PortOutput {
    struct Transfer {
        uint16_t address = 0;
        QByteArray bytes;
    };
    using Log = QList<Transfer>;

    explicit RecordingPort(std::shared_ptr<Log> log, PortResult result = {})
        : log(std::move(log)), result(std::move(result)) {}

    PortResult write(uint16_t address, const uint16_t* samples, int count) override {
        Transfer t;
        t.address = address;
        for (int s = 0; s < count; ++s)
            t.bytes.append(static_cast<char>(samples[s] & 0xff));
        log->append(t);
        return result;
    }

    std::shared_ptr<Log> log;
    PortResult result;
};
