// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The few libftdi1 calls the FTDI back-end makes, behind one seam so that tests can drive the
// back-end without an adapter. One object holds at most one open device. Calls return >= 0 on
// success or -errno: -ENODEV no such device, -EACCES no permission, -EBUSY held by another
// program, -EIO the device stopped answering; anything else comes with errorText().

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct FtdiDeviceInfo {
    uint16_t vendor = 0;
    uint16_t product = 0;
    std::string description; // the USB product string, "FT232R USB UART"
    std::string serial;
};

struct FtdiIo {
    virtual ~FtdiIo() = default;
    // Appends the devices with these ids to `out`; strings it may not read stay empty.
    virtual int list(uint16_t vendor, uint16_t product, std::vector<FtdiDeviceInfo>& out) = 0;
    // Opens the first device with the ids and, unless `serial` is empty, that serial number.
    virtual int open(uint16_t vendor, uint16_t product, const std::string& serial) = 0;
    // libftdi's baud rate, which it multiplies by four while a bit-bang mode is set.
    virtual int setBaudrate(int rate) = 0;
    virtual int setBitmode(uint8_t mask, uint8_t mode) = 0;
    // True for the open chip's kind whose baud clock can run from 12 MHz (FT232H, FT2232H).
    virtual bool highSpeedClock() const { return false; }
    // How long the chip holds back a part-filled packet of read-back bytes.
    virtual int setLatency(int) { return 0; }
    virtual int purgeInput() = 0;
    // Bytes written (all of them unless the device failed) or -errno.
    virtual int write(const uint8_t* data, int size) = 0;
    // The levels of the eight pins now (ftdi_read_pins), >= 0, or -errno.
    virtual int readPins(uint8_t* pins) {
        (void)pins;
        return -ENOSYS;
    }
    // Bytes read so far (maybe 0) or -errno.
    virtual int read(uint8_t* data, int size) = 0;
    virtual void close() = 0;
    // Waits (tests record it instead).
    virtual void pause(int microseconds) {
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    }
    // Microseconds on a clock that never goes back (tests keep their own).
    virtual int64_t now() const {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // libftdi's own words for the last failure.
    virtual std::string errorText() const = 0;
};

// A seam over libftdi1 itself, from the adapters' plugin (adapter_plugin.h), which is looked
// for at the seam's first call. When the plugin cannot be used, every call fails with
// -ELIBACC and errorText() says why.
std::unique_ptr<FtdiIo> makeLibFtdiIo();
