// SPDX-License-Identifier: GPL-3.0-or-later
// The FTDI and GPIO back-ends over fakes of their library seams.
#include "device/adapter_config.h"
#include "device/adapter_descriptor.h"
#include "device/adapter_plugin.h"
#include "device/capture_port.h"
#include "device/device.h"
#include "device/ftdi_port.h"
#include "device/gpio_port.h"
#include "device/port_error.h"
#include "device/system_port.h"
#include "fake_adapter_io.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <ftdi.h>
#include <optional>

namespace {

constexpr uint32_t kValue = 0x5; // 101 over three bits
// The lengths expected below, 28 samples for 3 bits and 80 for 16, fit four samples a bit plus 16.
constexpr int kBits = 3;         // 28 samples
// An offset of -1 means that the data line is not wired to the chip.
constexpr int kNoLines[kLineCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
constexpr int kPiLines[kLineCount] = {17, 27, 22, -1, -1, -1, -1, -1};

// D0 Data, D1 Clock, D2 Enable; address 0, which the adapters ignore.
Device wiredDevice(std::unique_ptr<PortOutput> out) {
    Device device(std::move(out), false); // the USB and GPIO adapters have no port address
    device.port.lineRole[0] = Data;
    device.port.lineRole[1] = Clock;
    device.port.lineRole[2] = Enable;
    return device;
}

// The bytes the Waveform holds for the transfer just built.
QByteArray builtBytes(const Device& device, int bitCount) {
    // Call this after the Send to be checked and before the next one, since the Waveform is built
    // anew for a transfer. One byte is kept per sample, the low eight bits, which is what the FTDI
    // port is expected to write.
    QByteArray bytes;
    for (int s = 0; s < Waveform::sampleCount(bitCount); ++s)
        bytes.append(static_cast<char>(device.waveform.samples()[s] & 0xff));
    return bytes;
}

// A port that forwards to one the test keeps, so the Device can own it.
struct Borrowed : PortOutput {
    explicit Borrowed(PortOutput& port) : port(port) {}
    PortResult write(uint16_t a, const uint16_t* s, int n) override { return port.write(a, s, n); }
    PortOutput& port;
};

// Puts an environment variable back when the scope ends, also when a failed check returns early
// from the test. The name is kept as a pointer, so it must outlive the guard; a string literal
// does.
struct EnvGuard {
    explicit EnvGuard(const char* name) : name(name), had(qEnvironmentVariableIsSet(name)) {
        saved = qgetenv(name);
    }
    ~EnvGuard() {
        // qgetenv gives an empty array both for an unset variable and for an empty one. The flag
        // tells them apart, so that a variable that was unset is removed again and not left behind
        // empty.
        if (had)
            qputenv(name, saved);
        else
            qunsetenv(name);
    }
    const char* name;
    bool had;
    QByteArray saved;
};

} // namespace

class TestAdapters : public QObject {
    Q_OBJECT
private slots:
    void reasonAndFixJoin_data();
    void reasonAndFixJoin();
    void parseDeviceText_data();
    void parseDeviceText();
    void ftdiAsyncTransfer();
    void ftdiSyncTransferReadsEcho();
    void ftdiOpening_data();
    void ftdiOpening();
    void ftdiErrors_data();
    void ftdiErrors();
    void ftdiUnplugAndReopen_data();
    void ftdiUnplugAndReopen();
    void ftdiSampleRate_data();
    void ftdiSampleRate();
    void ftdiRateSurvivesReopen();
    void ftdiLetsTheLastTransferFinish();
    void ftdiDrainsEveryQueuedTransfer_data();
    void ftdiDrainsEveryQueuedTransfer();
    void ftdiWaitsNoLongerThanAFullBuffer();
    void ftdiReleasesOnDestruction();
    void ftdiRateOutsideRangeUsesDefault();
    void ftdiListsKnownChips();
    void ftdiAdapterLabels_data();
    void ftdiAdapterLabels();
    void gpioTransfer();
    void gpioOpening_data();
    void gpioOpening();
    void gpioErrors_data();
    void gpioErrors();
    void gpioUnplugAndReopen();
    void gpioReleasesOnDestruction();
    void gpioPacedWrites_data();
    void gpioPacedWrites();
    void realSeamsReportAbsentDevices();
    void missingPluginSaysSoAndHowToMend();
    void udevRuleCoversEveryKnownChip();
    void factoryBuildsChoice_data();
    void factoryBuildsChoice();
};

// Library texts end as they like; the message never doubles their punctuation.
void TestAdapters::reasonAndFixJoin_data() {
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("joined");
    QTest::newRow("plain") << "No such device"
                           << "No such device. Send again.";
    QTest::newRow("exclamation") << "inappropriate permissions on device!"
                                 << "inappropriate permissions on device! Send again.";
    QTest::newRow("question") << "Perhaps not a BM type chip?"
                              << "Perhaps not a BM type chip? Send again.";
    QTest::newRow("full stop") << "Input/output error."
                               << "Input/output error. Send again.";
}

void TestAdapters::reasonAndFixJoin() {
    QFETCH(QString, reason);
    QFETCH(QString, joined);
    QCOMPARE(QString::fromStdString(reasonAndFix(reason.toStdString(), "Send again.")), joined);
}

void TestAdapters::parseDeviceText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("vendor");
    QTest::addColumn<int>("product");
    QTest::addColumn<QString>("serial");
    // An empty text is valid and leaves both ids at 0 and the serial empty; ftdiOpening shows that
    // such a target takes the first adapter found.
    QTest::newRow("empty") << "" << true << 0 << 0 << "";
    QTest::newRow("serial alone") << "A10K3XYZ" << true << 0 << 0 << "A10K3XYZ";
    QTest::newRow("ids") << "0403:6014" << true << 0x403 << 0x6014 << "";
    // The first two colons separate the fields; whatever follows belongs to the serial, further
    // colons included.
    QTest::newRow("ids and serial") << "0403:6010:FT7A:B" << true << 0x403 << 0x6010 << "FT7A:B";
    QTest::newRow("upper case") << "0403:601F" << true << 0x403 << 0x601f << "";
    // On the rows that must be refused, the ids and serial are placeholders: the test returns
    // before it compares them.
    QTest::newRow("bad digit") << "04g3:6001" << false << 0 << 0 << "";
    QTest::newRow("too long") << "04030:6001" << false << 0 << 0 << "";
    QTest::newRow("no product") << "0403:" << false << 0 << 0 << "";
    QTest::newRow("vendor zero") << "0:6001" << false << 0 << 0 << "";
}

void TestAdapters::parseDeviceText() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto target = parseFtdiDevice(text.toStdString());
    QCOMPARE(target.has_value(), valid);
    if (!target)
        return;
    QFETCH(int, vendor);
    QFETCH(int, product);
    QFETCH(QString, serial);
    QCOMPARE(int(target->vendor), vendor);
    QCOMPARE(int(target->product), product);
    QCOMPARE(QString::fromStdString(target->serial), serial);
    // Rows without ids are left out here. For the others the text is built from the parsed parts
    // and parsed again, and the product has to come out the same.
    if (vendor) // the text form reads back to the same target
        QCOMPARE(parseFtdiDevice(ftdiDeviceText(target->vendor, target->product, target->serial))
                     ->product,
                 target->product);
}

void TestAdapters::ftdiAsyncTransfer() {
    FakeFtdiIo io;
    io.plug(0x0403, 0x6001, "A10K3XYZ");
    // 25000 samples a second at 16 ticks each is 1562.5 baud, which the port rounds to 1563.
    FtdiPort port(io, "", 25000, FtdiMode::Async); // 1563 baud on an FT232R
    Device device = wiredDevice(std::make_unique<Borrowed>(port));

    QVERIFY(device.Send(kValue, kBits).ok);
    // The order matters. Resetting the mode comes before the rate, because libftdi multiplies a
    // rate set in bit-bang mode by four. Bit-bang is switched on last, with mask ff making all
    // eight pins outputs. The open entry ends in a space because the serial is empty.
    const QStringList opening = {
        "open 0403:6001 ", QStringLiteral("bitmode 00 %1").arg(BITMODE_RESET), "baudrate 1563",
        QStringLiteral("bitmode ff %1").arg(BITMODE_BITBANG)};
    QCOMPARE(io.calls, opening + QStringList({"write 28"}));
    QCOMPARE(io.written.size(), 1);
    QCOMPARE(io.written[0], builtBytes(device, kBits));

    // The adapter stays open: the next transfer is one write and nothing else.
    QVERIFY(device.Send(0x1234, 16).ok);
    // The log is not cleared between the transfers, so the full comparison also shows that no
    // opening step was repeated.
    QCOMPARE(io.calls, opening + QStringList({"write 28", "write 80"}));
    QCOMPARE(io.written[1], builtBytes(device, 16));
}

// The echo comes back as the samples go out; the chip holds back a part-filled USB packet
// for its latency time (16 ms unless set), so the latency is the shortest there is.
void TestAdapters::ftdiSyncTransferReadsEcho() {
    FakeFtdiIo io;
    io.plug(0x0403, 0x6014, "FT1");
    // Forces several reads: the port has to ask for what is still missing, 28, then 20, 12 and 4
    // bytes, and not take the first short read for the end.
    io.readChunk = 8; // the echo comes back in pieces
    FtdiPort port(io, "0403:6014", kDefaultFtdiRate, FtdiMode::Sync);
    Device device = wiredDevice(std::make_unique<Borrowed>(port));

    QVERIFY(device.Send(kValue, kBits).ok);
    // Synchronous mode adds two steps to the opening, the latency and the purge. The purge comes
    // before the first write, so bytes left in the chip cannot be taken for the echo. The rate is
    // 10000 / 5 = 2000 baud on this H chip.
    QCOMPARE(
        io.calls,
        (QStringList{"open 0403:6014 ", QStringLiteral("bitmode 00 %1").arg(BITMODE_RESET),
                     "baudrate 2000", QStringLiteral("bitmode ff %1").arg(BITMODE_SYNCBB),
                     "latency 1", "purge", "write 28", "read 28", "read 20", "read 12", "read 4"}));
    QCOMPARE(io.written[0], builtBytes(device, kBits));
    // An echo byte left unread would be taken for the start of the next transfer's echo.
    QVERIFY(io.echo.isEmpty());
}

void TestAdapters::ftdiOpening_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<QStringList>("opens");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");
    QTest::newRow("ids and serial")
        << "0403:6014:FT2" << QStringList{"open 0403:6014 FT2"} << true << "";
    // A serial without ids is tried on the known chips in turn. FT2 sits on the 6014, so the 6001
    // is asked first and refuses.
    QTest::newRow("serial alone, any chip")
        << "FT2" << QStringList{"open 0403:6001 FT2", "open 0403:6014 FT2"} << true << "";
    QTest::newRow("first found") << "" << QStringList{"open 0403:6001 "} << true << "";
    // All three known chips are tried before the port gives up, and the message names the serial
    // as the user typed it.
    QTest::newRow("serial nowhere")
        << "NOPE"
        << QStringList{"open 0403:6001 NOPE", "open 0403:6014 NOPE", "open 0403:6010 NOPE"} << false
        << "Cannot write to the FTDI adapter (NOPE): No such device. Plug the adapter in";
    QTest::newRow("ids of an absent chip")
        << "0403:6010" << QStringList{"open 0403:6010 "} << false << "(0403:6010): No such device";
    // A text that does not parse is refused before the library is called, hence the empty list of
    // opens.
    QTest::newRow("not a device text")
        << "04g3:6001" << QStringList{} << false
        << "\"04g3:6001\" names no adapter. Pick the adapter in Properties -> Adapter.";
}

void TestAdapters::ftdiOpening() {
    QFETCH(QString, device);
    QFETCH(QStringList, opens);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    FakeFtdiIo io;
    io.plug(0x0403, 0x6001, "A1");
    io.plug(0x0403, 0x6014, "FT2", "C232HM-DDHSL-0");
    FtdiPort port(io, device.toStdString());
    const uint16_t samples[] = {1, 2, 3};
    const PortResult result = port.write(0, samples, 3);
    QCOMPARE(result.ok, ok);
    // The expected text is a part of the message. On the rows that succeed it is empty, and an
    // empty text is contained in any message.
    QVERIFY2(QString::fromStdString(result.message).contains(message), result.message.c_str());
    // Keeps just the open calls; the set-up steps that follow them are the matter of the transfer
    // tests.
    QCOMPARE(io.calls.filter(QRegularExpression("^open")), opens);
    QCOMPARE(port.isOpen(), ok);
    QCOMPARE(io.written.size(), ok ? 1 : 0);
}

void TestAdapters::ftdiErrors_data() {
    QTest::addColumn<int>("openError");
    QTest::addColumn<QString>("failOp");
    QTest::addColumn<QStringList>("says");
    QTest::newRow("permission") << EACCES << ""
                                << QStringList{"Permission denied",
                                               "/lib/udev/rules.d/60-quorax-ftdi.rules",
                                               "plug it in again"};
    QTest::newRow("busy") << EBUSY << ""
                          << QStringList{"Device or resource busy", "Another program"};
    QTest::newRow("other open failure")
        << EPROTO << "" << QStringList{"fake libftdi failure", "Unplug the adapter"};
    QTest::newRow("rate refused") << 0 << "baudrate"
                                  << QStringList{"(0403:6001 serial A1)", "fake libftdi failure"};
    QTest::newRow("bit-bang refused") << 0 << "bitmode" << QStringList{"fake libftdi failure"};
}

void TestAdapters::ftdiErrors() {
    QFETCH(int, openError);
    QFETCH(QString, failOp);
    QFETCH(QStringList, says);
    FakeFtdiIo io;
    io.plug(0x0403, 0x6001, "A1");
    io.openError = openError;
    io.failOp = failOp;
    io.failError = EIO;
    FtdiPort port(io, "0403:6001:A1");
    const uint16_t samples[] = {1, 2, 3};
    const PortResult result = port.write(0, samples, 3);
    QVERIFY(!result.ok);
    for (const QString& text : says)
        QVERIFY2(QString::fromStdString(result.message).contains(text), result.message.c_str());
    QVERIFY2(!QString::fromStdString(result.message).contains(QRegularExpression("[.!?]\\.( |$)")),
             result.message.c_str());
    QVERIFY(io.written.isEmpty());
    QVERIFY(!port.isOpen());
    QCOMPARE(io.isOpen, false); // a half-set-up device is closed again
}

void TestAdapters::ftdiUnplugAndReopen_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("shortWrite");
    QTest::newRow("async, unplugged") << int(FtdiMode::Async) << false;
    QTest::newRow("async, short write") << int(FtdiMode::Async) << true;
    QTest::newRow("sync, unplugged") << int(FtdiMode::Sync) << false;
}

void TestAdapters::ftdiUnplugAndReopen() {
    QFETCH(int, mode);
    QFETCH(bool, shortWrite);
    FakeFtdiIo io;
    io.plug(0x0403, 0x6001, "A1");
    FtdiPort port(io, "", kDefaultFtdiRate, FtdiMode(mode));
    Device device = wiredDevice(std::make_unique<Borrowed>(port));
    // A good transfer first, so that the fault meets an adapter that is already open and not one
    // being opened.
    QVERIFY(device.Send(kValue, kBits).ok);

    if (shortWrite)
        io.shortWrite = 5;
    else
        io.unplugged = true;
    // Unplugged, the write returns -ENODEV. With the short write the call reports 5 of 28 bytes,
    // which is no error code, so the port has to compare the count to notice it.
    const PortResult failed = device.Send(kValue, kBits);
    QVERIFY(!failed.ok);
    QVERIFY2(failed.message.find("stopped answering during the transfer") != std::string::npos,
             failed.message.c_str());
    QVERIFY(failed.message.find("the next transfer opens the adapter again") != std::string::npos);
    // The port must close at once on a failure: that is what makes the next transfer start with an
    // open.
    QCOMPARE(io.calls.last(), QStringLiteral("close"));
    QVERIFY(!port.isOpen());

    io.unplugged = false;
    io.shortWrite = -1;
    // Asynchronous transfers read nothing back, so the fake's echo has grown with each write.
    // Clearing it gives the reopened adapter an empty input.
    io.echo.clear();
    io.calls.clear();
    QVERIFY(device.Send(kValue, kBits).ok);
    QCOMPARE(io.calls.first(), QStringLiteral("open 0403:6001 "));
    QVERIFY(io.calls.contains("write 28"));
    QCOMPARE(io.written.last(), builtBytes(device, kBits));
}

// The rate is samples per second: in bit-bang mode the chip takes a sample every 16 ticks of
// its baud clock, an H chip on its 12 MHz reference every 5.
void TestAdapters::ftdiSampleRate_data() {
    QTest::addColumn<int>("product");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("baud");
    QTest::newRow("FT232R, default") << 0x6001 << int(kDefaultFtdiRate) << 625;
    // 3000 / 16 is 187.5, rounded up to 188.
    QTest::newRow("FT232R, slowest") << 0x6001 << 3000 << 188;
    QTest::newRow("FT232R, fastest") << 0x6001 << 3000000 << 187500;
    QTest::newRow("FT232H, default") << 0x6014 << int(kDefaultFtdiRate) << 2000;
    // 3000000 / 5 = 600000, where an FT232R at the same sample rate needs 3000000 / 16 = 187500.
    QTest::newRow("FT2232H, fastest") << 0x6010 << 3000000 << 600000;
    // Below 733 baud libftdi clocks an H chip from 3 MHz, where 16 ticks make a sample.
    QTest::newRow("FT232H, slow") << 0x6014 << 3600 << 225;
}

// The slow row shows the switch between the divisors: 3600 / 5 would be 720 baud, below 733, so
// the port has to divide by 16 and ask for 225.
void TestAdapters::ftdiSampleRate() {
    QFETCH(int, product);
    QFETCH(int, rate);
    QFETCH(int, baud);
    FakeFtdiIo io;
    io.plug(0x0403, uint16_t(product), "S1");
    // The device text is empty, so the port finds the one plugged chip by trying the known
    // products, and takes the divisor from the chip it opened.
    FtdiPort port(io, "", uint32_t(rate), FtdiMode::Async);
    const uint16_t samples[] = {1, 2, 3};
    QVERIFY(port.write(0, samples, 3).ok);
    // chipBaud is the rate after libftdi's factor of four, so this also fails if the rate is set
    // while bit-bang is on.
    QCOMPARE(io.chipBaud, baud);
}

// After an unplug libftdi still thinks bit-bang is on and would multiply the rate by four:
// the adapter opened again must run at the rate it ran at before.
void TestAdapters::ftdiRateSurvivesReopen() {
    FakeFtdiIo io;
    io.plug(0x0403, 0x6001, "A1");
    FtdiPort port(io, "", kDefaultFtdiRate, FtdiMode::Async);
    const uint16_t samples[] = {1, 2, 3};
    QVERIFY(port.write(0, samples, 3).ok);
    // 625 baud, the default 10000 samples a second divided by 16.
    const int first = io.chipBaud;
    io.unplugged = true;
    // The failed write makes the port close the adapter, but the fake keeps its bitbang flag.
    // Without a reset before the rate, the next opening would end at 2500 baud.
    QVERIFY(!port.write(0, samples, 3).ok);
    io.unplugged = false;
    // Cleared so that the last check proves the rate was set again; otherwise the value of the
    // first opening would satisfy it.
    io.chipBaud = 0;
    QVERIFY(port.write(0, samples, 3).ok);
    QCOMPARE(io.chipBaud, first);
}

// A write returns once the chip has the samples, not once they are out on the pins: in
// asynchronous mode the adapter is left alone until the last transfer has been clocked out
// (quorax-send releases it right after its last transfer). In synchronous mode the echo read
// already waited for that.
void TestAdapters::ftdiLetsTheLastTransferFinish() {
    for (const FtdiMode mode : {FtdiMode::Async, FtdiMode::Sync}) {
        FakeFtdiIo io;
        io.plug(0x0403, 0x6001, "A1");
        {
            FtdiPort port(io, "", kDefaultFtdiRate, mode);
            Device device = wiredDevice(std::make_unique<Borrowed>(port));
            QVERIFY(device.Send(kValue, kBits).ok); // 28 samples: 2.8 ms at 10000 a second
            io.calls.clear();
        }
        QStringList released{QStringLiteral("bitmode 00 %1").arg(BITMODE_RESET), "close"};
        if (mode == FtdiMode::Async)
            // 2.8 ms at libftdi's slowest 19/20 of the rate, and a millisecond more.
            released.prepend("pause 3948");
        QCOMPARE(io.calls, released);
    }
}

// The chip clocks the samples of one asynchronous write after the other out of its buffer
// while the program goes on: bit-bang mode may be left (at the end, for another adapter) only
// once the last sample of every transfer still queued is out, and not much later.
void TestAdapters::ftdiDrainsEveryQueuedTransfer_data() {
    QTest::addColumn<QList<int>>("bitCounts");
    QTest::addColumn<int>("gapUs");   // the clock's advance before each transfer but the first
    QTest::addColumn<int>("idleUs");  // and before the port is let go
    QTest::addColumn<bool>("change"); // let go for another adapter, else at the end
    const QList<int> sendAll{0, 16, 18, 23}; // 292 samples: 29.2 ms at 10000 a second
    QTest::newRow("Send All, then the end") << sendAll << 0 << 0 << false;
    QTest::newRow("Send All, then another adapter") << sendAll << 0 << 0 << true;
    QTest::newRow("sent while the chip is busy")
        << QList<int>{18, 23, 18, 23} << 3000 << 0 << false;
    QTest::newRow("the chip idle in between") << QList<int>{18, 23} << 20000 << 0 << false;
    QTest::newRow("all out before the end") << sendAll << 0 << 50000 << false;
}

void TestAdapters::ftdiDrainsEveryQueuedTransfer() {
    QFETCH(QList<int>, bitCounts);
    QFETCH(int, gapUs);
    QFETCH(int, idleUs);
    QFETCH(bool, change);
    constexpr int64_t kSampleUs = 100; // kDefaultFtdiRate, 10000 samples a second
    FakeFtdiIo io;
    io.plug(0x0403, 0x6014, "FT1");
    io.writeTakesUs = 50; // the chip's buffer takes a transfer's bytes at once
    std::optional<Device> device;
    device.emplace(wiredDevice(std::make_unique<FtdiPort>(io, "", kDefaultFtdiRate)));

    int64_t lastOut = 0; // when the chip has clocked out the last sample written so far
    for (int i = 0; i < bitCounts.size(); ++i) {
        if (i > 0)
            io.clock += gapUs;
        QVERIFY(device->Send(kValue, bitCounts[i]).ok);
        // The chip holds the samples once the write has returned, and takes them in turn.
        lastOut = std::max(lastOut, io.clock) + Waveform::sampleCount(bitCounts[i]) * kSampleUs;
    }
    io.clock += idleUs;
    const int64_t letGo = io.clock;
    if (change)
        device->setOutput(nullptr);
    else
        device.reset();

    QCOMPARE(io.resetAt.size(), 1);
    const QByteArray times = QByteArray::number(io.resetAt[0]) + " us; the last sample is out at " +
                             QByteArray::number(lastOut) + " us";
    QVERIFY2(io.resetAt[0] >= lastOut, "bit-bang mode left at " + times);
    // The chip may run up to 5 % slow (libftdi's tolerance); a millisecond more for its pins.
    const int64_t latest = lastOut + (lastOut + 18) / 19 + 1000;
    QVERIFY2(io.resetAt[0] <= std::max(latest, letGo), "bit-bang mode left at " + times);
    QCOMPARE(io.calls.last(), QStringLiteral("close"));
}

// In a long busy spell the writes wait for room in the chip's buffer, so when they stop no
// more than a full buffer is left to go out, whatever the rate's small error added up to.
void TestAdapters::ftdiWaitsNoLongerThanAFullBuffer() {
    FakeFtdiIo io;
    io.plug(0x0403, 0x6010, "D1");
    io.writeTakesUs = 10800; // a full buffer: each write waits as long as its 108 samples take
    {
        Device device = wiredDevice(std::make_unique<FtdiPort>(io, "", kDefaultFtdiRate));
        for (int i = 0; i < 1000; ++i)
            QVERIFY(device.Send(kValue, Waveform::kMaxBits).ok);
        io.calls.clear();
    }
    QCOMPARE(io.calls.size(), 3);
    QVERIFY(io.calls[0].startsWith("pause "));
    const int pause = io.calls[0].mid(6).toInt();
    // At least the last transfer; at most 4096 samples at 19/20 of the rate, and 1 ms.
    QVERIFY2(pause >= 10800 && pause <= 431159 + 1000, qPrintable(io.calls[0]));
}

void TestAdapters::ftdiReleasesOnDestruction() {
    FakeFtdiIo io;
    io.plug(0x0403, 0x6001, "A1");
    {
        FtdiPort port(io, "");
        const uint16_t sample = 0;
        QVERIFY(port.write(0, &sample, 1).ok);
        io.calls.clear();
    }
    QCOMPARE(io.calls, (QStringList{"pause 1106", // one sample out first
                                    QStringLiteral("bitmode 00 %1").arg(BITMODE_RESET), "close"}));
    io.calls.clear();
    { FtdiPort never(io, ""); } // nothing opened, nothing to release
    QVERIFY(io.calls.isEmpty());
}

// Zero and the values just past either end of the range fall back to the default rate; they are
// not clamped to the nearest limit, so all three give the same baud.
void TestAdapters::ftdiRateOutsideRangeUsesDefault() {
    for (uint32_t rate : {0u, kMinFtdiRate - 1, kMaxFtdiRate + 1}) {
        FakeFtdiIo io;
        io.plug(0x0403, 0x6001, "A1");
        FtdiPort port(io, "", rate);
        const uint16_t sample = 0;
        QVERIFY(port.write(0, &sample, 1).ok);
        QCOMPARE(io.chipBaud, 625); // 10000 samples/s on an FT232R
    }
}

void TestAdapters::ftdiListsKnownChips() {
    FakeFtdiIo io;
    io.plug(0x0403, 0x6010, "D1", "Dual RS232-HS");
    io.plug(0x0403, 0x6001, "A1");
    // A foreign id is never asked for: the listing queries the known chips one by one, as the
    // calls below show.
    io.plug(0x1234, 0x5678, "X"); // not one of ours
    const std::vector<FtdiDeviceInfo> found = listFtdiAdapters(io);
    QCOMPARE(found.size(), size_t(2));
    // The order is that of the known chips, not of plugging in: A1 was plugged second, but its
    // product 6001 is queried first.
    QCOMPARE(found[0].serial, std::string("A1"));
    QCOMPARE(found[1].description, std::string("Dual RS232-HS"));
    QCOMPARE(io.calls, (QStringList{"list 0403:6001", "list 0403:6014", "list 0403:6010"}));
}

// The dialog names each adapter with what of its strings could be read.
void TestAdapters::ftdiAdapterLabels_data() {
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("label");
    QTest::newRow("both") << "FT232R USB UART"
                          << "A10K3XYZ"
                          << "FT232R USB UART, serial A10K3XYZ (0403:6001)";
    QTest::newRow("no serial number") << "FT232R USB UART"
                                      << ""
                                      << "FT232R USB UART (0403:6001)";
    QTest::newRow("serial number alone") << ""
                                         << "A10K3XYZ"
                                         << "serial A10K3XYZ (0403:6001)";
    QTest::newRow("neither") << ""
                             << ""
                             << "0403:6001 (name unreadable: see the README on the udev rule)";
}

void TestAdapters::ftdiAdapterLabels() {
    QFETCH(QString, description);
    QFETCH(QString, serial);
    QFETCH(QString, label);
    const FtdiDeviceInfo device{0x0403, 0x6001, description.toStdString(), serial.toStdString()};
    QCOMPARE(QString::fromStdString(ftdiAdapterLabel(device)), label);
}

void TestAdapters::gpioTransfer() {
    FakeGpioIo io;
    GpioPort port(io, "gpiochip0", kPiLines);
    Device device = wiredDevice(std::make_unique<Borrowed>(port));
    QVERIFY(device.Send(kValue, kBits).ok);

    // Enable (D2) starts high, so the request starts D0..D2 at 0, 0, 1.
    const uint16_t first = device.waveform.samples()[0];
    // The levels for the request come from the first sample, so the lines start out at the
    // transfer's own first state and not at a default that would make an extra edge on Clock or
    // Enable.
    const QString firstLevels =
        QStringLiteral("%1%2%3").arg(first & 1).arg((first >> 1) & 1).arg((first >> 2) & 1);
    QCOMPARE(io.calls,
             (QStringList{"openByName gpiochip0", "request 17,27,22 quorax " + firstLevels}));
    QStringList expected;
    // One setValues call is expected per sample, 28 in all, including the first one, whose levels
    // the request has already set.
    for (int s = 0; s < Waveform::sampleCount(kBits); ++s) {
        const uint16_t v = device.waveform.samples()[s];
        expected << QStringLiteral("%1%2%3").arg(v & 1).arg((v >> 1) & 1).arg((v >> 2) & 1);
    }
    QCOMPARE(io.samples, expected);

    // Only the samples are cleared; the count of two calls below covers both transfers.
    io.samples.clear();
    QVERIFY(device.Send(kValue, kBits).ok);
    QCOMPARE(io.calls.size(), 2); // held: no second open or request
    QCOMPARE(io.samples, expected);
}

void TestAdapters::gpioOpening_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QStringList>("calls");
    // The request log lists offsets in the order of the data lines, then the consumer name and the
    // starting levels: "0,3" is D0 and D5, both low.
    QTest::newRow("by name") << "gpiochip1"
                             << QStringList{"openByName gpiochip1", "request 0,3 quorax 00"};
    // The port strips the "/dev/" prefix, so the call is the same as for the bare name.
    QTest::newRow("by path") << "/dev/gpiochip1"
                             << QStringList{"openByName gpiochip1", "request 0,3 quorax 00"};
    // The text is tried as a name first and as a label after that, so a label costs one failed
    // open.
    QTest::newRow("by label") << "ftdi-cbus"
                              << QStringList{"openByName ftdi-cbus", "openByLabel ftdi-cbus",
                                             "request 0,3 quorax 00"};
}

void TestAdapters::gpioOpening() {
    QFETCH(QString, chip);
    QFETCH(QStringList, calls);
    FakeGpioIo io;
    // D0 on line 0, D5 on line 3; the lines of the other data lines are left out.
    const int lines[kLineCount] = {0, -1, -1, -1, -1, 3, -1, -1};
    GpioPort port(io, chip.toStdString(), lines);
    // D0 is bit 0x01 and D5 is bit 0x20, and the recorded text has D0 first: 0x21 gives "11", 0x20
    // gives "01" and 0x01 gives "10".
    const uint16_t samples[] = {0x00, 0x21, 0x20, 0x01};
    QVERIFY(port.write(0, samples, 4).ok);
    QCOMPARE(io.calls, calls);
    QCOMPARE(io.samples, (QStringList{"00", "11", "01", "10"}));
    // The chip is still open after the write, so its name can be asked for; for the row by label
    // this shows which chip the label led to.
    QCOMPARE(io.chipName(), std::string("gpiochip1"));
}

void TestAdapters::gpioErrors_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QList<int>>("lines");
    QTest::addColumn<int>("openError");
    QTest::addColumn<int>("requestError");
    QTest::addColumn<QStringList>("says");
    const QList<int> pi{17, 27, 22, -1, -1, -1, -1, -1};
    // gpiochip9 is neither a name nor a label in the fake, so both searches end in -ENOENT.
    QTest::newRow("no such chip") << "gpiochip9" << pi << 0 << 0
                                  << QStringList{"GPIO chip gpiochip9: No such GPIO chip",
                                                 "gpiodetect"};
    QTest::newRow("permission") << "gpiochip0" << pi << EACCES << 0
                                << QStringList{"Permission denied",
                                               "group that owns /dev/gpiochip0",
                                               "ls -l /dev/gpiochip0", "log in again"};
    // Given a label, the failed open does not tell which device file was meant, so the message
    // falls back to the general form of the path.
    QTest::newRow("permission, by label")
        << "pinctrl-bcm2711" << pi << EACCES << 0 << QStringList{"/dev/gpiochipN"};
    QTest::newRow("line busy") << "gpiochip0" << pi << 0 << EBUSY
                               << QStringList{"Device or resource busy", "gpioinfo"};
    // The chip has four lines, so offset 4 is the first one out of range. The port learns the
    // count from the opened chip, which it must close again.
    QTest::newRow("offset beyond the chip")
        << "gpiochip1" << QList<int>{0, 1, 4, -1, -1, -1, -1, -1} << 0 << 0
        << QStringList{"D2 is set to line 4, but the chip has lines 0 to 3"};
    // One line cannot carry two signals; the message names both data lines so the user can tell
    // which to change.
    QTest::newRow("two lines on one offset")
        << "gpiochip0" << QList<int>{5, -1, -1, 5, -1, -1, -1, -1} << 0 << 0
        << QStringList{"D0 and D3 are both set to line 5"};
    QTest::newRow("no offsets") << "gpiochip0" << QList<int>(8, -1) << 0 << 0
                                << QStringList{"no data line has a line offset"};
    QTest::newRow("no chip") << "" << pi << 0 << 0 << QStringList{"no chip is chosen"};
}

void TestAdapters::gpioErrors() {
    QFETCH(QString, chip);
    QFETCH(QList<int>, lines);
    QFETCH(int, openError);
    QFETCH(int, requestError);
    QFETCH(QStringList, says);
    FakeGpioIo io;
    io.openError = openError;
    io.requestError = requestError;
    int offsets[kLineCount];
    std::copy(lines.begin(), lines.end(), offsets);
    GpioPort port(io, chip.toStdString(), offsets);
    const uint16_t samples[] = {1, 2};
    const PortResult result = port.write(0, samples, 2);
    QVERIFY(!result.ok);
    for (const QString& text : says)
        QVERIFY2(QString::fromStdString(result.message).contains(text), result.message.c_str());
    QVERIFY2(!QString::fromStdString(result.message).contains(QRegularExpression("[.!?]\\.( |$)")),
             result.message.c_str());
    QVERIFY(io.samples.isEmpty());
    QVERIFY(!port.isOpen());
    QVERIFY(io.openChip == nullptr); // whatever was opened is closed again
}

void TestAdapters::gpioUnplugAndReopen() {
    FakeGpioIo io;
    GpioPort port(io, "gpiochip0", kPiLines);
    Device device = wiredDevice(std::make_unique<Borrowed>(port));
    io.setError = ENODEV;
    // Five samples go out and the sixth set fails, which puts the fault in the middle of the 28.
    io.failAfterSets = 5;
    const PortResult failed = device.Send(kValue, kBits);
    QVERIFY(!failed.ok);
    QVERIFY2(failed.message.find("went away during the transfer") != std::string::npos,
             failed.message.c_str());
    QVERIFY(failed.message.find("the next transfer opens the chip again") != std::string::npos);
    QCOMPARE(io.setCalls, 6); // the transfer stops at the failing sample
    QCOMPARE(io.calls.last(), QStringLiteral("close"));

    // setCalls runs on from the failed transfer, already past failAfterSets, so the fault has to
    // be lifted here for the second transfer to succeed.
    io.setError = 0;
    io.samples.clear();
    io.calls.clear();
    QVERIFY(device.Send(kValue, kBits).ok);
    QCOMPARE(io.calls.first(), QStringLiteral("openByName gpiochip0"));
    // The transfer starts over from its first sample; it does not resume at the one that failed.
    QCOMPARE(io.samples.size(), Waveform::sampleCount(kBits));
}

void TestAdapters::gpioReleasesOnDestruction() {
    FakeGpioIo io;
    {
        GpioPort port(io, "gpiochip0", kPiLines);
        const uint16_t sample = 0;
        QVERIFY(port.write(0, &sample, 1).ok);
        // The port keeps the chip and its lines between transfers and lets go of them when it is
        // destroyed.
        QVERIFY(io.openChip);
    }
    QCOMPARE(io.calls.last(), QStringLiteral("close"));
    QVERIFY(io.openChip == nullptr);
    io.calls.clear();
    { GpioPort never(io, "gpiochip0", kNoLines); }
    // Neither constructing nor destroying an unused port touches the library, so nothing is closed
    // that was not opened.
    QVERIFY(io.calls.isEmpty());
}

void TestAdapters::gpioPacedWrites_data() {
    QTest::addColumn<uint>("rate");
    QTest::addColumn<qint64>("readTakesNs");
    QTest::addColumn<qint64>("setTakesNs");
    QTest::addColumn<QList<qint64>>("oversleepNs");
    QTest::addColumn<QList<qint64>>("heldUpNs");
    QTest::addColumn<bool>("sleeps"); // whether the waits sleep, or all spin
    const QList<qint64> none;
    QTest::newRow("slowest rate, sleeps")
        << kMinGpioRate << qint64(40) << qint64(3000) << none << none << true;
    QTest::newRow("1000/s, a sleep wakes late")
        << 1000u << qint64(40) << qint64(3000) << QList<qint64>{0, 0, 0, 2'500'000, 150'000} << none
        << true;
    QTest::newRow("100000/s, spins")
        << 100000u << qint64(40) << qint64(3000) << none << none << false;
    QTest::newRow("100000/s, writes held up on their way to the lines")
        << 100000u << qint64(40) << qint64(3000) << none
        << QList<qint64>{12'000, 0, 0, 0, 0, 25'000, 0, 0, 7'000} << false;
    QTest::newRow("300000/s, no whole nanoseconds")
        << 300000u << qint64(25) << qint64(500) << none << none << false;
    QTest::newRow("fastest rate, writes slower than that")
        << kMaxGpioRate << qint64(40) << qint64(2500) << none << none << false;
}

// Paced, a transfer's samples keep their order and levels and come at least a period apart,
// no later than the clock's reads and the writes make them; a sleep that wakes late, or a write
// held up before it reaches the lines, holds the rest back instead of letting the next write
// follow sooner.
void TestAdapters::gpioPacedWrites() {
    QFETCH(uint, rate);
    QFETCH(qint64, readTakesNs);
    QFETCH(qint64, setTakesNs);
    QFETCH(QList<qint64>, oversleepNs);
    QFETCH(QList<qint64>, heldUpNs);
    QFETCH(bool, sleeps);
    FakeGpioIo unpacedIo;
    Device unpaced = wiredDevice(std::make_unique<GpioPort>(unpacedIo, "gpiochip0", kPiLines));
    QVERIFY(unpaced.Send(kValue, kBits).ok);
    QCOMPARE(unpacedIo.clockReads, 0); // unpaced writes never look at the clock
    QCOMPARE(unpacedIo.sleeps, 0);

    FakeGpioIo io;
    io.clock = 5'000'000'000;
    io.readTakesNs = readTakesNs;
    io.setTakesNs = setTakesNs;
    io.oversleepNs = oversleepNs;
    io.heldUpNs = heldUpNs;
    Device paced = wiredDevice(
        std::make_unique<GpioPort>(io, "gpiochip0", kPiLines, kNoLockLine, false, rate));
    QVERIFY(paced.Send(kValue, kBits).ok);
    QCOMPARE(io.samples, unpacedIo.samples);

    const qint64 period = (1'000'000'000 + rate - 1) / rate;
    const int n = io.setAt.size();
    QCOMPARE(n, Waveform::sampleCount(kBits));
    qint64 late = 0;
    for (qint64 ns : oversleepNs + heldUpNs)
        late += ns;
    for (int i = 1; i < n; ++i)
        QVERIFY2(io.setAt[i] - io.setAt[i - 1] >= period,
                 qPrintable(QStringLiteral("write %1 came %2 ns after the one before")
                                .arg(i)
                                .arg(io.setAt[i] - io.setAt[i - 1])));
    // Each write is due by a period, or by what the write before it and the clock's reads
    // around it took, whichever is longer, plus a read of the clock (a spin) and any hold-up;
    // the port's first write counts its period from its return.
    const qint64 most = (n - 1) * (std::max(period, setTakesNs + 2 * readTakesNs) + readTakesNs) +
                        late + setTakesNs + readTakesNs;
    const qint64 took = io.setAt.last() - io.setAt.first();
    QVERIFY2(took <= most, qPrintable(QStringLiteral("%1 ns, at most %2").arg(took).arg(most)));
    QCOMPARE(io.sleeps > 0, sleeps);
    if (sleeps)
        QCOMPARE(io.sleeps, n - 1);
}

void TestAdapters::realSeamsReportAbsentDevices() {
    // The libraries themselves, asked for devices no machine has: the codes the ports rely on.
    // The back-ends are the plugin's, linked in here.
    const std::unique_ptr<GpioIo> gpio(newLibGpiodIo());
    QCOMPARE(gpio->openByName("gpiochip-quorax-test"), -ENOENT);
    QCOMPARE(gpio->openByLabel("quorax-test-label"), -ENOENT);
    GpioPort gpioPort(*gpio, "quorax-test-label", kPiLines);
    const uint16_t sample = 0;
    const PortResult noChip = gpioPort.write(0, &sample, 1);
    QVERIFY2(noChip.message.find("No such GPIO chip") != std::string::npos, noChip.message.c_str());

    const std::unique_ptr<FtdiIo> ftdi(newLibFtdiIo());
    std::vector<FtdiDeviceInfo> found;
    // Skipping ends the test here, but the GPIO half has already been checked by then.
    if (ftdi->list(0x0403, 0x6001, found) == -ENOMEM)
        QSKIP("libusb cannot start here");
    // The serial is one no adapter has, so the result is the same with or without real FTDI
    // hardware attached.
    QCOMPARE(ftdi->open(0x0403, 0x6001, "QUORAX-TEST-SERIAL"), -ENODEV);
    FtdiPort ftdiPort(*ftdi, "QUORAX-TEST-SERIAL");
    const PortResult noAdapter = ftdiPort.write(0, &sample, 1);
    QVERIFY2(noAdapter.message.find("(QUORAX-TEST-SERIAL): No such device") != std::string::npos,
             noAdapter.message.c_str());
}

void TestAdapters::missingPluginSaysSoAndHowToMend() {
    // This test program has no adapters' plugin beside it or where an installed program
    // looks: the back-ends it gets fail every call, and both ports say what is missing.
    const std::string why = adapterPluginError();
    QVERIFY2(why.find(std::string("/") + kAdapterPluginFile + ": No such file or directory") !=
                 std::string::npos,
             why.c_str());
    // Both places looked at are named: where an installed program has it, and beside itself.
    const QString said = QString::fromStdString(why);
    QVERIFY2(said.contains(QRegularExpression("/lib/(.*/)?quorax/quorax-adapters\\.so: No such "
                                              "file or directory; ")),
             why.c_str());
    QVERIFY2(said.endsWith("; " + QCoreApplication::applicationDirPath() +
                           "/quorax-adapters.so: No such file or directory"),
             why.c_str());
    QVERIFY2(!said.contains("/../"), why.c_str());
    const uint16_t sample = 0;
    const std::unique_ptr<GpioIo> gpio = makeLibGpiodIo();
    QVERIFY(gpio->chips().empty());
    GpioPort gpioPort(*gpio, "gpiochip0", kPiLines);
    const std::unique_ptr<FtdiIo> ftdi = makeLibFtdiIo();
    FtdiPort ftdiPort(*ftdi, "");
    for (const PortResult& r : {gpioPort.write(0, &sample, 1), ftdiPort.write(0, &sample, 1)}) {
        QVERIFY(!r.ok);
        QVERIFY2(r.message.find(": The adapter support could not be loaded (" + why +
                                "). Reinstall quorax") != std::string::npos,
                 r.message.c_str());
    }
}

void TestAdapters::udevRuleCoversEveryKnownChip() {
    // CTest names the source tree; a run by hand falls back to the tree this was built from.
    const QString source = qEnvironmentVariable("QUORAX_SOURCE_DIR", QUORAX_TEST_SOURCE_DIR);
    QFile rules(source + "/resources/udev/60-quorax-ftdi.rules");
    QVERIFY2(rules.open(QIODevice::ReadOnly), qPrintable(rules.fileName()));
    QStringList ruleLines;
    for (const QByteArray& line : rules.readAll().split('\n'))
        if (!line.trimmed().isEmpty() && !line.trimmed().startsWith('#'))
            ruleLines << QString::fromUtf8(line);
    // Together with the one match per chip demanded below, the equal count also rules out a rule
    // for a chip the program does not know.
    QCOMPARE(ruleLines.size(), int(std::size(kFtdiChips)));
    for (const FtdiChipId& chip : kFtdiChips) {
        // The ids are formatted as four lower-case hex digits, 0x403 as "0403", and the rules file
        // has to spell them the same way, since the filter compares case.
        const QString ids = QStringLiteral("ATTR{idVendor}==\"%1\", ATTR{idProduct}==\"%2\"")
                                .arg(chip.vendor, 4, 16, QChar('0'))
                                .arg(chip.product, 4, 16, QChar('0'));
        const QStringList matching = ruleLines.filter(ids);
        QVERIFY2(matching.size() == 1, qPrintable(ids));
        QVERIFY(matching[0].startsWith("SUBSYSTEM==\"usb\""));
        QVERIFY(matching[0].endsWith("TAG+=\"uaccess\""));
    }
}

void TestAdapters::factoryBuildsChoice_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("capture");
    QTest::newRow("parallel") << int(AdapterKind::ParallelPort) << false;
    QTest::newRow("ftdi") << int(AdapterKind::Ftdi) << false;
    QTest::newRow("gpio") << int(AdapterKind::Gpio) << false;
    // In the capture rows an adapter is chosen as well, to show that the environment variable
    // takes precedence over the settings.
    QTest::newRow("capture before ftdi") << int(AdapterKind::Ftdi) << true;
    QTest::newRow("capture before gpio") << int(AdapterKind::Gpio) << true;
}

void TestAdapters::factoryBuildsChoice() {
    QFETCH(int, kind);
    QFETCH(bool, capture);
    EnvGuard guard("QUORAX_PORT_CAPTURE");
    if (capture)
        qputenv("QUORAX_PORT_CAPTURE", "/tmp/quorax-adapter-capture.txt");
    else
        qunsetenv("QUORAX_PORT_CAPTURE");
    AdapterConfig config;
    config.kind = AdapterKind(kind);
    config.device = "gpiochip0";
    const std::unique_ptr<PortOutput> out = makePortOutput(config);
    QVERIFY(out);
    QCOMPARE(dynamic_cast<CapturePort*>(out.get()) != nullptr, capture);
    const bool parallel = config.kind == AdapterKind::ParallelPort;
    QCOMPARE(dynamic_cast<SystemPort*>(out.get()) != nullptr, parallel && !capture);
    // Only the parallel port and the capture file go by the Interface dialog's address.
    QCOMPARE(activeAdapter(config).usesAddress, parallel || capture);
}

// There is no main here: the caller supplies it and gets the result of qExec, which is 0 when no
// test failed.
int runAdapterTests(int argc, char** argv) {
    TestAdapters test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_adapters.moc"
