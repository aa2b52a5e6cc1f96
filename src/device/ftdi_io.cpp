// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/adapter_plugin.h"

#include <cerrno>
#include <cstdio>
#include <ftdi.h>
#include <libusb.h>
#include <unistd.h>

namespace {

// Implements the FtdiIo seam on libftdi, turning the library's return codes into the -errno values
// by which FtdiPort decides. One libftdi context lives as long as the object, and a device can be
// opened into it and closed again repeatedly. The calls that set up, write and read need a
// successful open() first: their results go through mapped(), which answers -ENODEV while nothing
// is open. list() needs no open device.
constexpr int kStringSize = 128;

// libftdi's codes for ftdi_usb_open_desc: -3 no device, -4 cannot open, -5 cannot claim, -8
// no permission on the device node.
constexpr int kFtdiNotFound = -3;
constexpr int kFtdiCannotOpen = -4;
constexpr int kFtdiCannotClaim = -5;
constexpr int kFtdiNoPermission = -8;
// ftdi_write_data / ftdi_read_data on a device that is gone.
constexpr int kFtdiUnavailable = -666;

class LibFtdi final : public FtdiIo {
public:
    // When ftdi_new() fails, ctx is null and the object still exists; list() and open() then
    // report -ENOMEM.
    LibFtdi() : ctx(ftdi_new()) {}
    ~LibFtdi() override {
        // The device goes first: ftdi_usb_close() still needs the context that ftdi_free()
        // destroys.
        close();
        if (ctx)
            ftdi_free(ctx);
    }
    // A copy would close and free the same context a second time.
    LibFtdi(const LibFtdi&) = delete;
    LibFtdi& operator=(const LibFtdi&) = delete;

    // Appends without clearing, so listFtdiAdapters() can collect several kinds of chip in one
    // vector. The ids stored are the ones asked for.
    int list(uint16_t vendor, uint16_t product, std::vector<FtdiDeviceInfo>& out) override {
        if (!ctx)
            return -ENOMEM;
        ftdi_device_list* devices = nullptr;
        const int found = ftdi_usb_find_all(ctx, &devices, vendor, product);
        if (found < 0)
            return -EIO;
        for (ftdi_device_list* d = devices; d; d = d->next) {
            FtdiDeviceInfo info;
            info.vendor = vendor;
            info.product = product;
            // Each string on its own: a device without a serial number still has its name,
            // and without permission on the device node neither can be read.
            char description[kStringSize] = {};
            char serial[kStringSize] = {};
            if (ftdi_usb_get_strings(ctx, d->dev, nullptr, 0, description, kStringSize, nullptr,
                                     0) == 0)
                info.description = description;
            if (ftdi_usb_get_strings(ctx, d->dev, nullptr, 0, nullptr, 0, serial, kStringSize) == 0)
                info.serial = serial;
            out.push_back(info);
        }
        // The d->dev pointers are valid up to here; freeing the list gives up its hold on the
        // devices.
        ftdi_list_free(&devices);
        return found;
    }

    int open(uint16_t vendor, uint16_t product, const std::string& serial) override {
        if (!ctx)
            return -ENOMEM;
        close();
        // A null serial tells libftdi not to compare serial numbers, so the first device with
        // these ids is taken.
        const int rc = ftdi_usb_open_desc(ctx, vendor, product, nullptr,
                                          serial.empty() ? nullptr : serial.c_str());
        if (rc == 0) {
            isOpen = true;
            return 0;
        }
        // Kept apart from the other failures: -ENODEV is the one error on which
        // FtdiPort::openAdapter() goes on to the next known chip.
        if (rc == kFtdiNotFound)
            return -ENODEV;
        if (rc == kFtdiCannotClaim)
            return -EBUSY;
        if (rc == kFtdiNoPermission)
            return -EACCES;
        // This code does not say why opening failed, so the device nodes are asked. If none
        // refuses access the result is -EPROTO, for which FtdiPort shows errorText().
        if (rc == kFtdiCannotOpen && !mayOpenAll(vendor, product))
            return -EACCES;
        return -EPROTO;
    }

    int setBaudrate(int rate) override { return mapped(ftdi_set_baudrate(ctx, rate)); }
    int setBitmode(uint8_t mask, uint8_t mode) override {
        return mapped(ftdi_set_bitmode(ctx, mask, mode));
    }
    // Opening a device sets ctx->type, so this is to be asked after open(), as FtdiPort does when
    // it works out the baud rate.
    bool highSpeedClock() const override {
        return ctx &&
               (ctx->type == TYPE_2232H || ctx->type == TYPE_4232H || ctx->type == TYPE_232H);
    }
    int setLatency(int milliseconds) override {
        return mapped(ftdi_set_latency_timer(ctx, static_cast<unsigned char>(milliseconds)));
    }
    int purgeInput() override { return mapped(ftdi_tciflush(ctx)); }
    int write(const uint8_t* data, int size) override {
        return mapped(ftdi_write_data(ctx, data, size));
    }
    int read(uint8_t* data, int size) override { return mapped(ftdi_read_data(ctx, data, size)); }
    int readPins(uint8_t* pins) override { return mapped(ftdi_read_pins(ctx, pins)); }

    // May be called repeatedly: open() uses it to drop a device still held, and so does the
    // destructor.
    void close() override {
        if (isOpen)
            ftdi_usb_close(ctx);
        isOpen = false;
    }

    std::string errorText() const override {
        // An empty result makes FtdiPort fall back on strerror().
        const char* text = ctx ? ftdi_get_error_string(ctx) : nullptr;
        return text ? text : "";
    }

private:
    // Every library failure on an open device means it stopped answering (unplugged, reset).
    int mapped(int rc) const {
        if (!ctx || !isOpen)
            return -ENODEV;
        if (rc == kFtdiUnavailable)
            return -ENODEV;
        // Zero and above passes through because write and read return byte counts: 108 bytes
        // written give 108, while a -1 becomes -EIO.
        return rc < 0 ? -EIO : rc;
    }

    // False when a device node of these ids is there but not readable and writable for us.
    bool mayOpenAll(uint16_t vendor, uint16_t product) {
        ftdi_device_list* devices = nullptr;
        // If the devices cannot be listed, nothing points to a permission problem, so open() must
        // not report one.
        if (ftdi_usb_find_all(ctx, &devices, vendor, product) < 0)
            return true;
        bool allowed = true;
        for (ftdi_device_list* d = devices; d; d = d->next) {
            char node[64];
            // Linux names the node by bus and device address, three digits each: bus 1, address 7
            // gives /dev/bus/usb/001/007.
            std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u",
                          static_cast<unsigned>(libusb_get_bus_number(d->dev)),
                          static_cast<unsigned>(libusb_get_device_address(d->dev)));
            // Only EACCES counts: a node that has vanished meanwhile fails with ENOENT, which is
            // no matter of permission. One refused node is enough, whichever serial number was
            // asked for.
            if (::access(node, R_OK | W_OK) != 0 && errno == EACCES)
                allowed = false;
        }
        ftdi_list_free(&devices);
        return allowed;
    }

    ftdi_context* ctx = nullptr;
    bool isOpen = false;
};

} // namespace

FtdiIo* newLibFtdiIo() {
    return new LibFtdi();
}
