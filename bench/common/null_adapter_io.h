// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fakes of the FTDI and GPIO library seams that answer at once and swallow what is written,
// so that a benchmark measures the back-end's own work.

#include "device/ftdi_io.h"
#include "device/gpio_io.h"

#include <string>
#include <vector>

// Keeps the compiler from dropping writes whose result nobody reads.
inline volatile unsigned nullIoSink = 0;

struct NullFtdiIo : FtdiIo {
    int list(uint16_t, uint16_t, std::vector<FtdiDeviceInfo>&) override { return 0; }
    int open(uint16_t, uint16_t, const std::string&) override { return 0; }
    int setBaudrate(int) override { return 0; }
    int setBitmode(uint8_t, uint8_t) override { return 0; }
    int purgeInput() override { return 0; }
    int write(const uint8_t* data, int size) override {
        nullIoSink = nullIoSink + data[size - 1];
        return size;
    }
    int read(uint8_t*, int size) override { return size; }
    void close() override {}
    // The swallowed samples never have to drain: the ports' release at the end waits for none.
    void pause(int) override {}
    std::string errorText() const override { return {}; }
};

struct NullGpioIo : GpioIo {
    std::vector<GpioChipInfo> chips() override { return {}; }
    int openByName(const std::string&) override { return 0; }
    int openByLabel(const std::string&) override { return 0; }
    std::string chipName() const override { return "gpiochip0"; }
    int lineCount() const override { return 64; }
    int requestOutputs(const unsigned*, int, const char*, const int*) override { return 0; }
    int setValues(const int* values) override {
        nullIoSink = nullIoSink + static_cast<unsigned>(values[0]);
        return 0;
    }
    void close() override {}
};
