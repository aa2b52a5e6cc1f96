// SPDX-License-Identifier: GPL-3.0-or-later
// The libftdi1 seam (ftdi_io.cpp) over a stand-in for libftdi1: this program defines the
// library functions the seam calls, so the seam's own code meets libftdi's return codes and
// error strings as libftdi 1.5 gives them, without an adapter.
#include "device/adapter_plugin.h"
#include "device/ftdi_port.h"

#include <QRegularExpression>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <ftdi.h>
#include <libusb.h>
#include <string>
#include <vector>

namespace {

// Runs the seam returned by newLibFtdiIo, and FtdiPort on top of it, against replacement ftdi_ and
// libusb_ functions that answer from one global, standIn. A test fills standIn and calls through
// FtdiIo; the replacements take devices and return codes from it and leave error text in the
// context, where ftdi_get_error_string finds it. The libusb_device pointers they hand out are
// really addresses of entries in standIn.devices, so that vector must not change while a device
// list is in use.
struct StandIn {
    struct Device {
        std::string description; // empty: the device has no such string
        std::string serial;
        bool readable = true; // false: libusb may not open the device node
    };
    std::vector<Device> devices;
    int openCode = 0;
    const char* openError = nullptr;
    int bitmodeCode = 0;
    const char* bitmodeError = nullptr;
};
StandIn standIn;

// Undoes the cast made in ftdi_usb_find_all. The pointer is only a handle, so it must never reach
// a real libusb function.
StandIn::Device& device(libusb_device* dev) {
    return *reinterpret_cast<StandIn::Device*>(dev);
}

// Keeps the pointer, not a copy, so the text must outlive every later ftdi_get_error_string on
// this context.
int failWith(ftdi_context* ftdi, int code, const char* text) {
    ftdi->error_str = text;
    return code;
}

// strncpy writes no terminator when the text fills the buffer, so the last byte is forced: "FTDI"
// into 4 bytes gives "FTD". The size must be at least 1.
void copyString(const std::string& text, char* out, int size) {
    std::strncpy(out, text.c_str(), size_t(size));
    out[size - 1] = '\0';
}

} // namespace

// libftdi1 and libusb functions, in the way libftdi 1.5 answers.
ftdi_context* ftdi_new() {
    // Zeroed memory makes error_str start out null. It comes from calloc, so ftdi_free must use
    // free and not delete.
    return static_cast<ftdi_context*>(std::calloc(1, sizeof(ftdi_context)));
}
void ftdi_free(ftdi_context* ftdi) {
    std::free(ftdi);
}
// The ids are ignored: whatever the test put in standIn is found. The result is a count, so 0
// means no device and not success.
int ftdi_usb_find_all(ftdi_context*, ftdi_device_list** list, int, int) {
    // Points at the link to fill next, so the nodes keep the order of standIn.devices, which the
    // test compares by index.
    ftdi_device_list** tail = list;
    *list = nullptr;
    for (StandIn::Device& d : standIn.devices) {
        *tail = new ftdi_device_list{nullptr, reinterpret_cast<libusb_device*>(&d)};
        tail = &(*tail)->next;
    }
    return static_cast<int>(standIn.devices.size());
}
// Frees the nodes only, as the devices belong to standIn, and leaves the caller's pointer null.
void ftdi_list_free(ftdi_device_list** list) {
    while (ftdi_device_list* d = *list) {
        *list = d->next;
        delete d;
    }
}
// One call for all three strings: the first that cannot be read fails it.
int ftdi_usb_get_strings(ftdi_context* ftdi, libusb_device* dev, char* manufacturer, int mnfLen,
                         char* description, int descLen, char* serial, int serialLen) {
    const StandIn::Device& d = device(dev);
    if (!d.readable)
        return failWith(ftdi, -4, "libusb_open() failed");
    if (manufacturer)
        copyString("FTDI", manufacturer, mnfLen);
    // A null buffer skips its string and its failure, so a caller that asks for one string at a
    // time still gets the serial of a device without a description.
    if (description) {
        if (d.description.empty())
            return failWith(ftdi, -8, "unable to fetch product description");
        copyString(d.description, description, descLen);
    }
    if (serial) {
        if (d.serial.empty())
            return failWith(ftdi, -9, "unable to fetch serial number");
        copyString(d.serial, serial, serialLen);
    }
    return 0;
}
uint8_t libusb_get_bus_number(libusb_device*) {
    return 1;
}
// The address comes from the position in the vector: the third device gets 202.
uint8_t libusb_get_device_address(libusb_device* dev) {
    return static_cast<uint8_t>(200 + (&device(dev) - standIn.devices.data()));
}
int ftdi_usb_open_desc(ftdi_context* ftdi, int, int, const char*, const char*) {
    return failWith(ftdi, standIn.openCode, standIn.openError);
}
int ftdi_usb_close(ftdi_context*) {
    return 0;
}
int ftdi_set_baudrate(ftdi_context*, int) {
    return 0;
}
// A reset succeeds whatever bitmodeCode says, so the failure a test sets shows only when another
// mode is requested.
int ftdi_set_bitmode(ftdi_context* ftdi, unsigned char, unsigned char mode) {
    return mode == BITMODE_RESET ? 0 : failWith(ftdi, standIn.bitmodeCode, standIn.bitmodeError);
}
const char* ftdi_get_error_string(ftdi_context* ftdi) {
    return ftdi->error_str;
}

class TestLibFtdiSeam : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row. It also drops an openError
    // that pointed into the previous row's local buffer.
    void init() { standIn = StandIn{}; }
    void listKeepsEveryStringItCanRead();
    void openFailures_data();
    void openFailures();
    void refusedBitBangMode();
};

// All four devices must be listed, whatever could be read of them: the last one has strings, but
// it cannot be opened, so both come back empty.
void TestLibFtdiSeam::listKeepsEveryStringItCanRead() {
    standIn.devices = {{"FT232R USB UART", "A10K3XYZ", true},
                       {"FT232R USB UART", "", true},
                       {"", "FT7ABC12", true},
                       {"C232HM-DDHSL-0", "FT1", false}};
    const std::unique_ptr<FtdiIo> io(newLibFtdiIo());
    std::vector<FtdiDeviceInfo> found;
    QCOMPARE(io->list(0x0403, 0x6001, found), 4);
    QCOMPARE(found.size(), size_t(4));
    const std::pair<std::string, std::string> expected[] = {
        {"FT232R USB UART", "A10K3XYZ"}, {"FT232R USB UART", ""}, {"", "FT7ABC12"}, {"", ""}};
    for (size_t i = 0; i < found.size(); ++i) {
        QCOMPARE(found[i].description, expected[i].first);
        QCOMPARE(found[i].serial, expected[i].second);
        QCOMPARE(int(found[i].product), 0x6001);
    }
}

// libftdi's codes of ftdi_usb_open_desc, and what the user is told.
void TestLibFtdiSeam::openFailures_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("says");
    const QStringList permission{"Permission denied", "/lib/udev/rules.d/60-quorax-ftdi.rules",
                                 "plug it in again"};
    QTest::newRow("-8 no permission") << -8 << "inappropriate permissions on device!" << permission;
    QTest::newRow("-3 no device") << -3 << "device not found" << QStringList{"No such device"};
    QTest::newRow("-5 claimed") << -5
                                << "unable to claim usb device. Make sure the default FTDI "
                                   "driver is not in use"
                                << QStringList{"Device or resource busy"};
    // The device node is not there to check (no such bus here): libftdi's own words.
    QTest::newRow("-4 cannot open")
        << -4 << "libusb_open() failed" << QStringList{"libusb_open() failed. Unplug"};
}

void TestLibFtdiSeam::openFailures() {
    QFETCH(int, code);
    QFETCH(QString, error);
    QFETCH(QStringList, says);
    // standIn keeps a bare pointer into this array, so it has to live until the write is over.
    const QByteArray errorText = error.toUtf8();
    standIn.openCode = code;
    standIn.openError = errorText.constData();
    const std::unique_ptr<FtdiIo> io(newLibFtdiIo());
    FtdiPort port(*io, "0403:6001");
    const uint16_t sample = 0;
    // Nothing is opened before the first write, so this is where the open code comes back as a
    // message.
    const PortResult result = port.write(0, &sample, 1);
    QVERIFY(!result.ok);
    const QString message = QString::fromStdString(result.message);
    for (const QString& text : says)
        QVERIFY2(message.contains(text), qPrintable(message));
    // Catches a stop added after text that already ends a sentence, such as "on device!. Plug".
    QVERIFY2(!message.contains(QRegularExpression("[.!?]\\.( |$)")), qPrintable(message));
}

// libftdi's sentence ends in a question mark; the message goes on after it without a stop.
void TestLibFtdiSeam::refusedBitBangMode() {
    // openCode stays 0 and the reset passes, so the refused mode is the only failure the write
    // meets.
    standIn.bitmodeCode = -1;
    standIn.bitmodeError = "unable to configure bitbang mode. Perhaps not a BM/2232C type chip?";
    const std::unique_ptr<FtdiIo> io(newLibFtdiIo());
    FtdiPort port(*io, "0403:6001");
    const uint16_t sample = 0;
    const PortResult result = port.write(0, &sample, 1);
    QVERIFY(!result.ok);
    QVERIFY2(result.message.find("Perhaps not a BM/2232C type chip? Unplug the adapter") !=
                 std::string::npos,
             result.message.c_str());
}

QTEST_GUILESS_MAIN(TestLibFtdiSeam)
#include "test_libftdi_seam.moc"
