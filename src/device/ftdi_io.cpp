#include "device/ftdi_io.h"

#include "device/shared_library.h"

#include <cerrno>
#include <cstdio>
#include <ftdi.h>
#include <libusb.h>
#include <unistd.h>

namespace {

constexpr int kStringSize = 128;

// Debian's libftdi1-2; libusb-1.0 comes with it as its dependency.
constexpr char kFtdiLibrary[] = "libftdi1.so.2";

// The calls made, looked up once, at the first FTDI adapter.
struct FtdiCalls {
    decltype(&::ftdi_new) ftdi_new = nullptr;
    decltype(&::ftdi_free) ftdi_free = nullptr;
    decltype(&::ftdi_usb_find_all) ftdi_usb_find_all = nullptr;
    decltype(&::ftdi_usb_get_strings) ftdi_usb_get_strings = nullptr;
    decltype(&::ftdi_list_free) ftdi_list_free = nullptr;
    decltype(&::ftdi_usb_open_desc) ftdi_usb_open_desc = nullptr;
    decltype(&::ftdi_usb_close) ftdi_usb_close = nullptr;
    decltype(&::ftdi_set_baudrate) ftdi_set_baudrate = nullptr;
    decltype(&::ftdi_set_bitmode) ftdi_set_bitmode = nullptr;
    decltype(&::ftdi_tciflush) ftdi_tciflush = nullptr;
    decltype(&::ftdi_write_data) ftdi_write_data = nullptr;
    decltype(&::ftdi_read_data) ftdi_read_data = nullptr;
    decltype(&::ftdi_get_error_string) ftdi_get_error_string = nullptr;
    decltype(&::libusb_get_bus_number) libusb_get_bus_number = nullptr;
    decltype(&::libusb_get_device_address) libusb_get_device_address = nullptr;

    bool ok = false;
    std::string error; // why the library cannot be used
};

const FtdiCalls& ftdiCalls() {
    static const FtdiCalls calls = [] {
        static SharedLibrary library(kFtdiLibrary);
        FtdiCalls c;
        library.resolve(c.ftdi_new, "ftdi_new");
        library.resolve(c.ftdi_free, "ftdi_free");
        library.resolve(c.ftdi_usb_find_all, "ftdi_usb_find_all");
        library.resolve(c.ftdi_usb_get_strings, "ftdi_usb_get_strings");
        library.resolve(c.ftdi_list_free, "ftdi_list_free");
        library.resolve(c.ftdi_usb_open_desc, "ftdi_usb_open_desc");
        library.resolve(c.ftdi_usb_close, "ftdi_usb_close");
        library.resolve(c.ftdi_set_baudrate, "ftdi_set_baudrate");
        library.resolve(c.ftdi_set_bitmode, "ftdi_set_bitmode");
        library.resolve(c.ftdi_tciflush, "ftdi_tciflush");
        library.resolve(c.ftdi_write_data, "ftdi_write_data");
        library.resolve(c.ftdi_read_data, "ftdi_read_data");
        library.resolve(c.ftdi_get_error_string, "ftdi_get_error_string");
        library.resolve(c.libusb_get_bus_number, "libusb_get_bus_number");
        library.resolve(c.libusb_get_device_address, "libusb_get_device_address");
        c.ok = library.ok();
        c.error = library.error();
        return c;
    }();
    return calls;
}

// libftdi's codes for ftdi_usb_open_desc: -3 no device, -4 cannot open, -5 cannot claim.
constexpr int kFtdiNotFound = -3;
constexpr int kFtdiCannotOpen = -4;
constexpr int kFtdiCannotClaim = -5;
// ftdi_write_data / ftdi_read_data on a device that is gone.
constexpr int kFtdiUnavailable = -666;

class LibFtdi final : public FtdiIo {
public:
    LibFtdi() = default;
    ~LibFtdi() override {
        close();
        if (ctx)
            lib->ftdi_free(ctx);
    }
    LibFtdi(const LibFtdi&) = delete;
    LibFtdi& operator=(const LibFtdi&) = delete;

    int list(uint16_t vendor, uint16_t product, std::vector<FtdiDeviceInfo>& out) override {
        if (const int rc = start(); rc < 0)
            return rc;
        ftdi_device_list* devices = nullptr;
        const int found = lib->ftdi_usb_find_all(ctx, &devices, vendor, product);
        if (found < 0)
            return -EIO;
        for (ftdi_device_list* d = devices; d; d = d->next) {
            FtdiDeviceInfo info;
            info.vendor = vendor;
            info.product = product;
            char description[kStringSize] = {};
            char serial[kStringSize] = {};
            // Fails without permission on the device node; the entry stays, without strings.
            if (lib->ftdi_usb_get_strings(ctx, d->dev, nullptr, 0, description, kStringSize, serial,
                                          kStringSize) == 0) {
                info.description = description;
                info.serial = serial;
            }
            out.push_back(info);
        }
        lib->ftdi_list_free(&devices);
        return found;
    }

    int open(uint16_t vendor, uint16_t product, const std::string& serial) override {
        if (const int rc = start(); rc < 0)
            return rc;
        close();
        const int rc = lib->ftdi_usb_open_desc(ctx, vendor, product, nullptr,
                                               serial.empty() ? nullptr : serial.c_str());
        if (rc == 0) {
            isOpen = true;
            return 0;
        }
        if (rc == kFtdiNotFound)
            return -ENODEV;
        if (rc == kFtdiCannotClaim)
            return -EBUSY;
        if (rc == kFtdiCannotOpen && !mayOpenAll(vendor, product))
            return -EACCES;
        return -EPROTO;
    }

    int setBaudrate(int rate) override { return mapped(lib->ftdi_set_baudrate(ctx, rate)); }
    int setBitmode(uint8_t mask, uint8_t mode) override {
        return mapped(lib->ftdi_set_bitmode(ctx, mask, mode));
    }
    int purgeInput() override { return mapped(lib->ftdi_tciflush(ctx)); }
    int write(const uint8_t* data, int size) override {
        return mapped(lib->ftdi_write_data(ctx, data, size));
    }
    int read(uint8_t* data, int size) override {
        return mapped(lib->ftdi_read_data(ctx, data, size));
    }

    void close() override {
        if (isOpen)
            lib->ftdi_usb_close(ctx);
        isOpen = false;
    }

    std::string errorText() const override {
        if (lib && !lib->ok)
            return lib->error;
        const char* text = ctx ? lib->ftdi_get_error_string(ctx) : nullptr;
        return text ? text : "";
    }

private:
    // The library and a context, at the first list or open: an adapter named in the settings
    // costs nothing until it is used.
    int start() {
        if (!lib)
            lib = &ftdiCalls();
        if (!lib->ok)
            return -ELIBACC; // errorText() says why
        if (!ctx)
            ctx = lib->ftdi_new();
        return ctx ? 0 : -ENOMEM;
    }

    // Every library failure on an open device means it stopped answering (unplugged, reset).
    int mapped(int rc) const {
        if (!ctx || !isOpen)
            return -ENODEV;
        if (rc == kFtdiUnavailable)
            return -ENODEV;
        return rc < 0 ? -EIO : rc;
    }

    // False when a device node of these ids is there but not readable and writable for us.
    bool mayOpenAll(uint16_t vendor, uint16_t product) {
        ftdi_device_list* devices = nullptr;
        if (lib->ftdi_usb_find_all(ctx, &devices, vendor, product) < 0)
            return true;
        bool allowed = true;
        for (ftdi_device_list* d = devices; d; d = d->next) {
            char node[64];
            std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u",
                          static_cast<unsigned>(lib->libusb_get_bus_number(d->dev)),
                          static_cast<unsigned>(lib->libusb_get_device_address(d->dev)));
            if (::access(node, R_OK | W_OK) != 0 && errno == EACCES)
                allowed = false;
        }
        lib->ftdi_list_free(&devices);
        return allowed;
    }

    const FtdiCalls* lib = nullptr;
    ftdi_context* ctx = nullptr;
    bool isOpen = false;
};

} // namespace

std::unique_ptr<FtdiIo> makeLibFtdiIo() {
    return std::make_unique<LibFtdi>();
}
