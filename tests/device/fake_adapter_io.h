// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fakes of the two adapter seams: they record every call as one text line, hold the bytes and
// values a transfer produced, and fail the calls a test names.

#include "device/ftdi_io.h"
#include "device/gpio_io.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cerrno>

// FTDI devices plugged in, by "vvvv:pppp" and serial; open picks as libftdi does.
struct FakeFtdiIo : FtdiIo {
    struct Plugged {
        FtdiDeviceInfo info;
    };

    int list(uint16_t vendor, uint16_t product, std::vector<FtdiDeviceInfo>& out) override {
        calls << QStringLiteral("list %1").arg(ids(vendor, product));
        int n = 0;
        for (const Plugged& p : plugged)
            if (p.info.vendor == vendor && p.info.product == product) {
                out.push_back(p.info);
                ++n;
            }
        return n;
    }
    int open(uint16_t vendor, uint16_t product, const std::string& serial) override {
        calls << QStringLiteral("open %1 %2")
                     .arg(ids(vendor, product), QString::fromStdString(serial));
        if (openError)
            return -openError;
        for (const Plugged& p : plugged)
            if (p.info.vendor == vendor && p.info.product == product &&
                (serial.empty() || p.info.serial == serial)) {
                isOpen = true;
                openSerial = p.info.serial;
                openProduct = p.info.product;
                return 0;
            }
        return -ENODEV;
    }
    int setBaudrate(int rate) override {
        calls << QStringLiteral("baudrate %1").arg(rate);
        if (const int rc = fail("baudrate"))
            return rc;
        chipBaud = bitbang ? rate * 4 : rate; // as libftdi does
        return 0;
    }
    int setBitmode(uint8_t mask, uint8_t mode) override {
        calls << QStringLiteral("bitmode %1 %2").arg(mask, 2, 16, QChar('0')).arg(mode);
        if (const int rc = fail("bitmode"))
            return rc;
        if (bitbang && mode == 0)
            resetAt << clock;
        bitbang = mode != 0; // BITMODE_RESET
        return 0;
    }
    bool highSpeedClock() const override { return openProduct != 0x6001; }
    int setLatency(int milliseconds) override {
        calls << QStringLiteral("latency %1").arg(milliseconds);
        return fail("latency");
    }
    int purgeInput() override {
        calls << QStringLiteral("purge");
        return fail("purge");
    }
    int write(const uint8_t* data, int size) override {
        calls << QStringLiteral("write %1").arg(size);
        if (unplugged)
            return -ENODEV;
        if (const int rc = fail("write"))
            return rc;
        const QByteArray bytes(reinterpret_cast<const char*>(data), size);
        clock += writeTakesUs;
        written.append(bytes);
        echo.append(bytes);
        return shortWrite >= 0 ? shortWrite : size;
    }
    int read(uint8_t* data, int size) override {
        calls << QStringLiteral("read %1").arg(size);
        if (unplugged)
            return -ENODEV;
        if (const int rc = fail("read"))
            return rc;
        const int n = std::min<int>({size, static_cast<int>(echo.size()), readChunk});
        std::copy(echo.constData(), echo.constData() + n, data);
        echo.remove(0, n);
        return n;
    }
    void close() override {
        calls << QStringLiteral("close");
        isOpen = false;
    }
    void pause(int microseconds) override {
        calls << QStringLiteral("pause %1").arg(microseconds);
        clock += microseconds;
    }
    int64_t now() const override { return clock; }
    std::string errorText() const override { return "fake libftdi failure"; }

    static QString ids(uint16_t vendor, uint16_t product) {
        return QStringLiteral("%1:%2")
            .arg(vendor, 4, 16, QChar('0'))
            .arg(product, 4, 16, QChar('0'));
    }
    // Matches by the name the call is logged under. An empty failOp matches none of them, and
    // failOp without a failError changes nothing, as the result is then 0.
    int fail(const QString& op) const { return failOp == op ? -failError : 0; }
    void plug(uint16_t vendor, uint16_t product, const std::string& serial,
              const std::string& description = "FT232R USB UART") {
        plugged.append(Plugged{FtdiDeviceInfo{vendor, product, description, serial}});
    }

    QStringList calls;
    QList<QByteArray> written; // one entry per write call
    QByteArray echo;           // what a synchronous read gets back
    QList<Plugged> plugged;
    bool isOpen = false;
    // libftdi's own state: a bit-bang mode set makes it multiply baud rates by four, until
    // the mode is reset (closing the device does not clear it).
    bool bitbang = false;
    int chipBaud = 0; // the baud rate the chip was last given
    uint16_t openProduct = 0;
    bool unplugged = false; // the device stops answering
    std::string openSerial;
    int openError = 0;
    QString failOp;
    int failError = 0;
    int shortWrite = -1; // bytes a write reports, when >= 0
    int readChunk = 1 << 20;
    // A clock that moves only by pauses and writes: each write takes writeTakesUs.
    int64_t clock = 0;
    int64_t writeTakesUs = 0;
    QList<int64_t> resetAt; // the clock whenever bit-bang mode was left
};

// GPIO chips by name and label; setValues records each call's values as a text "0110" and the
// time it came at on the fake's clock, which moves only by clock reads, sleeps and writes.
struct FakeGpioIo : GpioIo {
    std::vector<GpioChipInfo> chips() override {
        calls << QStringLiteral("chips");
        return present;
    }
    int openByName(const std::string& name) override {
        calls << QStringLiteral("openByName %1").arg(QString::fromStdString(name));
        return openWhere([&](const GpioChipInfo& c) { return c.name == name; });
    }
    int openByLabel(const std::string& label) override {
        calls << QStringLiteral("openByLabel %1").arg(QString::fromStdString(label));
        return openWhere([&](const GpioChipInfo& c) { return c.label == label; });
    }
    std::string chipName() const override { return openChip ? openChip->name : ""; }
    int lineCount() const override { return openChip ? static_cast<int>(openChip->lines) : 0; }
    int requestOutputs(const unsigned* offsets, int count, const char* consumer,
                       const int* values) override {
        QStringList offs;
        for (int i = 0; i < count; ++i)
            offs << QString::number(offsets[i]);
        calls << QStringLiteral("request %1 %2 %3")
                     .arg(offs.join(','), QString::fromLatin1(consumer), levels(values, count));
        if (requestError)
            return -requestError;
        requested = count;
        return 0;
    }
    int setValues(const int* values) override {
        ++setCalls;
        if (setError && setCalls > failAfterSets)
            return -setError;
        clock += setCalls <= heldUpNs.size() ? heldUpNs[setCalls - 1] : 0;
        samples << levels(values, requested);
        setAt << clock;
        clock += setTakesNs;
        return 0;
    }
    int64_t now() const override {
        ++clockReads;
        const int64_t read = clock;
        clock += readTakesNs;
        return read;
    }
    void sleepUntil(int64_t deadline) override {
        const qint64 late = sleeps < oversleepNs.size() ? oversleepNs[sleeps] : 0;
        ++sleeps;
        clock = std::max(clock, deadline) + late;
    }
    void close() override {
        calls << QStringLiteral("close");
        openChip = nullptr;
        requested = 0;
    }

    // Shared search of both opens: openError comes first, then the first match in the order of
    // present. A miss returns -ENOENT and leaves openChip as it was.
    template <class Match> int openWhere(Match match) {
        if (openError)
            return -openError;
        for (const GpioChipInfo& c : present)
            if (match(c)) {
                // Points into present, so that vector must not be changed while a chip is open.
                openChip = &c;
                return 0;
            }
        return -ENOENT;
    }
    static QString levels(const int* values, int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += values[i] ? QChar('1') : QChar('0');
        return text;
    }

    QStringList calls;   // every call but setValues
    QStringList samples; // the values of each setValues call
    std::vector<GpioChipInfo> present{{"gpiochip0", "pinctrl-bcm2711", 58, 0},
                                      {"gpiochip1", "ftdi-cbus", 4, 0}};
    const GpioChipInfo* openChip = nullptr;
    int requested = 0;
    int setCalls = 0;
    int openError = 0;
    int requestError = 0;
    int setError = 0;
    int failAfterSets = 0; // setValues calls that succeed before setError strikes
    // The clock, in nanoseconds.
    mutable int64_t clock = 0;
    mutable int clockReads = 0;
    int sleeps = 0;
    qint64 readTakesNs = 0;
    qint64 setTakesNs = 0;
    QList<qint64> oversleepNs; // how late each sleep in turn wakes; missing entries: on time
    QList<qint64> heldUpNs;    // how long each setValues in turn is held up before the lines change
    QList<qint64> setAt;       // the clock when the lines change, at each setValues call
};
