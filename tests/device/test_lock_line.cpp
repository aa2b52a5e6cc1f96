// SPDX-License-Identifier: GPL-3.0-or-later
// The lock-detect line read back through each back-end's seam: ppdev's status read, direct I/O
// at base + 1, ftdi_read_pins and a gpiod input line; its polarity, the adapter unplugged, and
// the writes of a transfer unchanged by a lock line. Also the simulated chip as a port.

#include "device/direct_io_port.h"
#include "device/ftdi_port.h"
#include "device/gpio_port.h"
#include "device/lock_line.h"
#include "device/ppdev_port.h"
#include "device/simulated_chip_port.h"
#include "device/system_port.h"
#include "device/waveform.h"
#include "fake_adapter_io.h"
#include "fake_system_io.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <ftdi.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

namespace {

// ppdev's status register and the direct port's base + 1 hold `status`.
struct StatusIo : FakeSystemIo {
    // The base class runs first, so a status read is in the call log even when it is made to fail.
    // Errors come back as a negative errno.
    int ioctl(int fd, unsigned long request, void* arg) override {
        const int rc = FakeSystemIo::ioctl(fd, request, arg);
        if (request == PPRSTATUS) {
            if (statusError)
                return -statusError;
            *static_cast<unsigned char*>(arg) = status;
        }
        return rc;
    }
    // Answers with the same byte for any port, so a test has to check the logged port to know that
    // base + 1 was read.
    int inb(unsigned short port) override {
        Call call;
        call.op = "inb";
        call.port = port;
        calls.append(call);
        return status;
    }
    uint8_t status = 0;
    int statusError = 0;
};

// Bit n of pins is data line Dn, so 0x20 is D5 high alone. The unplugged flag is inherited, and
// tests set it between reads to pull the adapter out.
struct PinsFtdi : FakeFtdiIo {
    int readPins(uint8_t* p) override {
        calls << QStringLiteral("readPins");
        if (unplugged)
            return -ENODEV;
        *p = pins;
        return 0;
    }
    uint8_t pins = 0;
};

// Stands for a GPIO chip with one input line. The level is the raw one: the polarity is left to
// the port under test.
struct InputGpio : FakeGpioIo {
    int requestInput(unsigned offset, const char* consumer) override {
        calls << QStringLiteral("input %1 %2").arg(offset).arg(QString::fromLatin1(consumer));
        inputOffset = int(offset);
        return 0;
    }
    int readInput() override {
        calls << QStringLiteral("readInput");
        // One return value carries both: 0 or 1 is a level, a negative errno a failure.
        return gone ? -ENODEV : level;
    }
    // Stays -1 until a port asks for an input line.
    int inputOffset = -1;
    int level = 0;
    bool gone = false;
};

// A temporary folder laid out like /proc, holding the two files the parallel ports are looked up
// in. It is deleted with this object, so it is declared before the ports that are given its root.
struct Proc {
    QTemporaryDir dir;
    explicit Proc(const QByteArray& ioports = "  0378-037a : parport0\n") {
        QDir(dir.path()).mkpath("sys/dev/parport/parport0");
        // The kernel writes these addresses in decimal: 888 is 0x378 and 1912 is 0x778.
        write("sys/dev/parport/parport0/base-addr", "888\t1912\n");
        write("ioports", ioports);
    }
    void write(const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    std::string root() const { return dir.path().toStdString(); }
};

// Only bits 0 to 2 are ever set, so the lines from D3 up are free for a lock input without
// changing what is sent.
const uint16_t kSamples[] = {0x04, 0x06, 0x06, 0x04, 0x05, 0x07};
constexpr int kCount = int(std::size(kSamples));
const int kPiLines[kLineCount] = {17, 27, 22, -1, -1, -1, -1, -1};

QString state(const LockReading& r) {
    return QString::fromLatin1(lockStateName(r.state));
}

// A board the chip locks on at once when loaded by loadAll: wired D0..D2, 64 on code 0.
SimulatorConfig lockingBoard() {
    SimulatorConfig board;
    board.wiring = {0, 1, 2, chip::kNoLine, chip::kNoLine};
    board.ratios = {{0, 64}};
    board.lockTimeMs = 0;
    return board;
}

// Bit 6 of the status register, mask 0x40, is the Ack input.
LockLineConfig ackLine(bool activeLow = false) {
    LockLineConfig lock;
    lock.parallelInput = 6;
    lock.activeLow = activeLow;
    return lock;
}

// The long status, N = 1000 with A = 45, and R = 400 through the port.
void loadAll(PortOutput& port) {
    // The roles must agree with the wiring in lockingBoard: data on D0, clock on D1, enable on D2.
    // With other roles the chip would not see these words.
    Tport tp;
    tp.lineRole[0] = Data;
    tp.lineRole[1] = Clock;
    tp.lineRole[2] = Enable;
    Waveform w;
    // The two lowest bits are 1, 2 and 3 in the three words, and the fields sit above them. For
    // the second, 45 << 16 is 0x2D0000, 1000 << 2 is 0xFA0, and with the 2 the word is 0x2D0FA2,
    // sent as 23 bits.
    for (const auto& [value, bits] : {std::pair{(0x379du << 2) | 1, 16},
                                      {(45u << 16) | (1000u << 2) | 2, 23},
                                      {(400u << 2) | 3, 18}}) {
        // Build returns how many samples the word takes, and each word goes out as a transfer of
        // its own.
        const int n = w.Build(value, bits, tp, 0);
        QVERIFY(port.write(0, w.samples(), n).ok);
    }
}

} // namespace

// Most tests go the same way: set the level in a fake, send one transfer so that the port is open,
// then compare what readLock reports. The lock line is an input beside the transfer, so reading it
// must write nothing, and a failed read must come back as unknown with a reason, never as
// unlocked.
class TestLockLine : public QObject {
    Q_OBJECT

private slots:
    // Each status input, both polarities; Busy reads inverted in the register.
    void parallelStatusInputs_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("activeLow");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("pinHigh");
        QTest::newRow("Ack high") << "Ack" << 0x40 << false << "locked" << true;
        QTest::newRow("Ack low") << "Ack" << 0x00 << false << "unlocked" << false;
        QTest::newRow("Ack low, active low") << "Ack" << 0x00 << true << "locked" << false;
        QTest::newRow("Ack high, active low") << "Ack" << 0x40 << true << "unlocked" << true;
        // The name is in lower case here, so the lookup must not depend on the case of the
        // letters.
        QTest::newRow("Error") << "error" << 0x08 << false << "locked" << true;
        // The mask leaves 0xE7: Select's bit 4 is clear while Ack, Busy and PaperOut are set, so a
        // test of the wrong bit would read locked.
        QTest::newRow("Select") << "Select" << (0xF7 & ~0x10) << false << "unlocked" << false;
        QTest::newRow("PaperOut") << "PaperOut" << 0x20 << false << "locked" << true;
        QTest::newRow("Busy pin high reads 0") << "Busy" << 0x00 << false << "locked" << true;
        QTest::newRow("Busy pin low reads 1") << "Busy" << 0x80 << false << "unlocked" << false;
        QTest::newRow("Busy pin low, active low") << "Busy" << 0x80 << true << "locked" << false;
        // 0xB8 sets Busy, PaperOut, Select and Error, and leaves only Ack's 0x40 clear.
        QTest::newRow("another input high") << "Ack" << 0xB8 << false << "unlocked" << false;
    }
    void parallelStatusInputs() {
        QFETCH(QString, input);
        QFETCH(int, status);
        QFETCH(bool, activeLow);
        QFETCH(QString, expected);
        QFETCH(bool, pinHigh);
        Proc proc;
        StatusIo io;
        io.status = uint8_t(status);
        SystemPort port(io, proc.root(), "/dev");
        port.setLockLine(statusInputBit(input.toStdString()), activeLow);
        QVERIFY(port.write(0x378, kSamples, kCount).ok);
        // Marks the end of the transfer in the call log, so the loop below looks only at what
        // readLock did.
        const int writesBefore = int(io.calls.size());
        const LockReading r = port.readLock(0x378);
        QCOMPARE(state(r), expected);
        // The level is the pin's, before the polarity (and Busy's inversion) is applied.
        QCOMPARE(r.high, std::optional<bool>(pinHigh));
        // The name is turned into its bit and back, so the line must start with the spelling of
        // statusInputName and not with the one in the row.
        QVERIFY2(QString::fromStdString(r.line).startsWith(
                     QString::fromLatin1(statusInputName(statusInputBit(input.toStdString()))) +
                     QStringLiteral(" (status input, pin ")),
                 r.line.c_str());
        // One status read and nothing written.
        int statusReads = 0;
        for (int i = writesBefore; i < io.calls.size(); ++i) {
            QVERIFY(io.calls[i].request != PPWDATA);
            // The comparison adds 1 for a status read and 0 for any other call.
            statusReads += io.calls[i].request == PPRSTATUS;
        }
        QCOMPARE(statusReads, 1);
    }

    // The writes of a transfer are the same with a lock line as without.
    void lockLineLeavesTheWritesAlone() {
        Proc proc;
        StatusIo plain, withLock;
        SystemPort a(plain, proc.root(), "/dev"), b(withLock, proc.root(), "/dev");
        b.setLockLine(6, false);
        QVERIFY(a.write(0x378, kSamples, kCount).ok);
        QVERIFY(b.write(0x378, kSamples, kCount).ok);
        QCOMPARE(withLock.ops(), plain.ops());

        PinsFtdi f1, f2;
        f1.plug(0x0403, 0x6001, "A1");
        f2.plug(0x0403, 0x6001, "A1");
        // The 5 makes D5 the lock input of the second port; the first is left without a lock line.
        FtdiPort p1(f1, ""), p2(f2, "", kDefaultFtdiRate, FtdiMode::Async, 5);
        QVERIFY(p1.write(0, kSamples, kCount).ok);
        QVERIFY(p2.write(0, kSamples, kCount).ok);
        QCOMPARE(f2.written, f1.written);
        // Only the direction mask differs: D5 is an input.
        QVERIFY(f1.calls.contains(QStringLiteral("bitmode ff %1").arg(BITMODE_BITBANG)));
        // 0xff with bit 5 cleared is 0xdf.
        QVERIFY(f2.calls.contains(QStringLiteral("bitmode df %1").arg(BITMODE_BITBANG)));
    }

    void ppdevStatusFails() {
        Proc proc;
        StatusIo io;
        // Only the status request fails, so the transfer below still succeeds: a lock line that
        // cannot be read does not spoil the sending.
        io.statusError = EIO;
        SystemPort port(io, proc.root(), "/dev");
        port.setLockLine(6, false);
        QVERIFY(port.write(0x378, kSamples, kCount).ok);
        const LockReading r = port.readLock(0x378);
        QCOMPARE(state(r), QStringLiteral("unknown"));
        QVERIFY2(QString::fromStdString(r.reason).startsWith(
                     "Cannot read the lock line of the parallel port at 0x0378"),
                 r.reason.c_str());
        // No lock line, or the port turned off: nothing is read.
        SystemPort none(io, proc.root(), "/dev");
        // This port uses the same failing io, yet the reason is the missing configuration, as that
        // is checked before the status is read.
        QCOMPARE(none.readLock(0x378).reason, std::string("no lock line is configured"));
        port.setLockLine(6, false);
        QCOMPARE(state(port.readLock(0)), QStringLiteral("unknown"));
    }

    // Direct I/O reads base + 1 only when the kernel lists it inside the port's region.
    void directReadsBasePlusOneInsideTheRegion_data() {
        QTest::addColumn<QByteArray>("ioports");
        QTest::addColumn<bool>("reads");
        QTest::newRow("0378-037a") << QByteArray("  0378-037a : parport0\n") << true;
        // This region ends at the base address, so the status register at 0x379 lies outside it.
        QTest::newRow("0378-0378") << QByteArray("  0378-0378 : parport0\n") << false;
        // The range would cover 0x379, but its owner is not a parport, and that alone must stop
        // the read.
        QTest::newRow("not a parport") << QByteArray("  0378-037a : serial\n") << false;
    }
    void directReadsBasePlusOneInsideTheRegion() {
        QFETCH(QByteArray, ioports);
        QFETCH(bool, reads);
        Proc proc(ioports);
        StatusIo io;
        io.status = 0x40;
        DirectIoPort port(io, proc.root());
        std::string why;
        // A value of 0 or more is the status byte; a negative one means it was not read, and why
        // then holds the reason.
        const int status = port.readStatus(0x378, &why);
        QCOMPARE(status >= 0, reads);
        const QList<FakeSystemIo::Call> in = io.only("inb");
        QCOMPARE(in.size(), reads ? 1 : 0);
        if (reads) {
            QCOMPARE(status, 0x40);
            QCOMPARE(in[0].port, 0x379ul);
            // Access is requested for the status register's own address, 0x379, and not only for
            // the base.
            QCOMPARE(io.only("ioperm").first().port, 0x379ul);
        } else {
            // The refusal comes before any port access is requested from the kernel.
            QVERIFY(io.only("ioperm").isEmpty());
            QVERIFY(QString::fromStdString(why).contains("status register"));
        }
    }

    void ftdiReadsItsPin() {
        PinsFtdi io;
        io.plug(0x0403, 0x6014, "H1");
        FtdiPort port(io, "", kDefaultFtdiRate, FtdiMode::Async, 5, false);
        QCOMPARE(state(port.readLock(0)), QStringLiteral("unknown")); // not open yet
        // A closed adapter is reported as unknown without touching its pins.
        QVERIFY(!io.calls.contains("readPins"));
        QVERIFY(port.write(0, kSamples, kCount).ok);
        io.pins = 0x20;
        QCOMPARE(state(port.readLock(0)), QStringLiteral("locked"));
        // Every pin but D5 is high, so the neighbours must not count.
        io.pins = 0xDF;
        QCOMPARE(state(port.readLock(0)), QStringLiteral("unlocked"));
        // The pins still hold 0xDF, so the same low D5 that was unlocked above means locked with
        // active low.
        FtdiPort low(io, "", kDefaultFtdiRate, FtdiMode::Async, 5, true);
        QVERIFY(low.write(0, kSamples, kCount).ok);
        QCOMPARE(state(low.readLock(0)), QStringLiteral("locked"));
        // Unplugged: unknown, closed, and the next transfer opens it again.
        io.unplugged = true;
        const LockReading r = port.readLock(0);
        QCOMPARE(state(r), QStringLiteral("unknown"));
        QVERIFY2(r.reason.find("unplugged") != std::string::npos, r.reason.c_str());
        // The failed read closes the port. Without that the next write would go to a dead handle
        // instead of opening the adapter again.
        QVERIFY(!port.isOpen());
        io.unplugged = false;
        QVERIFY(port.write(0, kSamples, kCount).ok);
        QVERIFY(port.isOpen());
    }

    void gpioReadsItsInputLine() {
        InputGpio io;
        GpioPort port(io, "gpiochip0", kPiLines, 23, false);
        QCOMPARE(state(port.readLock(0)), QStringLiteral("unknown"));
        QVERIFY(port.write(0, kSamples, kCount).ok);
        // The input line is requested by the first write, together with the opening of the chip,
        // which is why the read before it was unknown.
        QCOMPARE(io.inputOffset, 23);
        QVERIFY(io.calls.contains(QStringLiteral("input 23 quorax")));
        io.level = 1;
        QCOMPARE(state(port.readLock(0)), QStringLiteral("locked"));
        io.level = 0;
        QCOMPARE(state(port.readLock(0)), QStringLiteral("unlocked"));
        GpioPort low(io, "gpiochip0", kPiLines, 23, true);
        QVERIFY(low.write(0, kSamples, kCount).ok);
        // The level is still 0 from above, and active low turns it into locked.
        QCOMPARE(state(low.readLock(0)), QStringLiteral("locked"));
        io.gone = true;
        const LockReading r = low.readLock(0);
        QCOMPARE(state(r), QStringLiteral("unknown"));
        QVERIFY2(r.reason.find("unplugged") != std::string::npos, r.reason.c_str());
        // As with FTDI, a failed read closes the port, so that a later transfer starts with a
        // fresh open.
        QVERIFY(!low.isOpen());
        // A lock line beyond the chip's lines is refused when the chip opens.
        InputGpio small;
        const int lines[kLineCount] = {0, 1, 2, -1, -1, -1, -1, -1};
        GpioPort beyond(small, "gpiochip1", lines, 9, false);
        const PortResult opened = beyond.write(0, kSamples, kCount);
        QVERIFY(!opened.ok);
        QVERIFY2(opened.message.find("lock line") != std::string::npos, opened.message.c_str());
    }

    // What each back-end reports of the line: its name, the level at the pin as read and the
    // state that level means with the configured polarity.
    void levelAsReadByEachBackEnd_data() {
        QTest::addColumn<QString>("backEnd");
        QTest::addColumn<bool>("pinHigh");
        QTest::addColumn<bool>("activeLow");
        QTest::addColumn<QString>("expected");
        // In each text %1 takes the polarity and %2 the level with its state. Both parallel ways
        // share one text, as the user sees the same pin either way.
        const char* const parallel = "Ack (status input, pin 10, %1): %2";
        const char* const ftdi = "D5 (FTDI data line ADBUS5, %1): %2";
        const char* const gpio = "line 23 of gpiochip0 (GPIO input, %1): %2";
        const char* const simulated = "Ack (status input, pin 10, %1) on the simulated board: %2";
        const struct {
            const char* backEnd;
            const char* text;
        } backEnds[] = {{"ppdev", parallel},
                        {"direct", parallel},
                        {"ftdi", ftdi},
                        {"gpio", gpio},
                        {"simulated", simulated}};
        // Five back-ends, two polarities and two levels make 20 rows.
        for (const auto& b : backEnds)
            for (const bool activeLow : {false, true})
                for (const bool high : {true, false}) {
                    const QString polarity =
                        activeLow ? QStringLiteral("active low") : QStringLiteral("active high");
                    // The pin is locked when its level differs from activeLow: high with active
                    // high is "high -> locked", high with active low is "high -> unlocked".
                    const QString level =
                        QStringLiteral("%1 -> %2")
                            .arg(high ? QStringLiteral("high") : QStringLiteral("low"),
                                 high != activeLow ? QStringLiteral("locked")
                                                   : QStringLiteral("unlocked"));
                    QTest::addRow("%s, pin %s, %s", b.backEnd, high ? "high" : "low",
                                  qPrintable(polarity))
                        << QString::fromLatin1(b.backEnd) << high << activeLow
                        << QString::fromLatin1(b.text).arg(polarity, level);
                }
    }
    void levelAsReadByEachBackEnd() {
        QFETCH(QString, backEnd);
        QFETCH(bool, pinHigh);
        QFETCH(bool, activeLow);
        QFETCH(QString, expected);
        LockReading r;
        if (backEnd == QLatin1String("ppdev") || backEnd == QLatin1String("direct")) {
            // The kernel has a ppdev device at 0x378 only; 0x278 goes by direct I/O.
            Proc proc("  0278-027a : parport1\n  0378-037a : parport0\n");
            StatusIo io;
            io.status = pinHigh ? 0x40 : 0x00;
            // The address alone picks the way: SystemPort finds a ppdev device for 0x378 and falls
            // back to direct I/O for 0x278.
            const uint16_t address = backEnd == QLatin1String("ppdev") ? 0x378 : 0x278;
            SystemPort port(io, proc.root(), "/dev");
            port.setLockLine(statusInputBit("Ack"), activeLow);
            // No write comes first here: unlike the FTDI and GPIO ports, the parallel port can be
            // read without an earlier transfer.
            r = port.readLock(address);
            // An inb shows that direct I/O was really used, and its absence that ppdev was.
            QCOMPARE(io.only("inb").size(), backEnd == QLatin1String("direct") ? 1 : 0);
        } else if (backEnd == QLatin1String("ftdi")) {
            PinsFtdi io;
            io.plug(0x0403, 0x6014, "H1");
            FtdiPort port(io, "", kDefaultFtdiRate, FtdiMode::Async, 5, activeLow);
            QVERIFY(port.write(0, kSamples, kCount).ok);
            io.pins = pinHigh ? 0x20 : 0xDF; // only D5 tells
            r = port.readLock(0);
        } else if (backEnd == QLatin1String("gpio")) {
            InputGpio io;
            GpioPort port(io, "gpiochip0", kPiLines, 23, activeLow);
            QVERIFY(port.write(0, kSamples, kCount).ok);
            io.level = pinHigh ? 1 : 0;
            r = port.readLock(0);
        } else {
            // The board's lock detect output is high while the chip is locked.
            SimulatedChipPort port(lockingBoard(), ackLine(activeLow));
            // Loading the words locks the chip and raises the pin. The polarity changes only how
            // the pin is read: with active low a locked chip here reads "high -> unlocked".
            if (pinHigh)
                loadAll(port);
            r = port.readLock(0);
        }
        QCOMPARE(QString::fromStdString(lockLineText(r)), expected);
        QCOMPARE(r.high, std::optional<bool>(pinHigh));
        QCOMPARE(r.state, pinHigh != activeLow ? LockState::Locked : LockState::Unlocked);
    }

    // A line that could not be read is still named, with why; no line gives the reason alone;
    // a wait that ran out keeps the last level.
    void unreadLineNamed() {
        PinsFtdi io;
        io.plug(0x0403, 0x6014, "H1");
        FtdiPort port(io, "", kDefaultFtdiRate, FtdiMode::Async, 5, false);
        QCOMPARE(lockLineText(port.readLock(0)),
                 std::string("D5 (FTDI data line ADBUS5, active high): not read: the FTDI "
                             "adapter is not open yet: send once first"));
        QVERIFY(port.write(0, kSamples, kCount).ok);
        // The pins stay 0, so the 5 ms run out. The last reading is returned with its level and
        // line name, and the reason is added in brackets.
        const LockReading late = waitForLock([&] { return port.readLock(0); }, 5);
        QCOMPARE(lockLineText(late), std::string("D5 (FTDI data line ADBUS5, active high): low -> "
                                                 "unlocked (the chip did not lock within 5 ms)"));
        io.unplugged = true;
        const LockReading gone = port.readLock(0);
        // An empty level keeps a line that was not read apart from one that was read low.
        QCOMPARE(gone.high, std::nullopt);
        QVERIFY2(
            lockLineText(gone).starts_with("D5 (FTDI data line ADBUS5, active high): not read: "),
            lockLineText(gone).c_str());

        Proc proc;
        StatusIo sys;
        SystemPort parallel(sys, proc.root(), "/dev");
        QCOMPARE(lockLineText(parallel.readLock(0x378)), std::string("no lock line is configured"));
        parallel.setLockLine(kBusyBit, true);
        // Address 0 turns the port off, but the line is still named from the configuration.
        QCOMPARE(lockLineText(parallel.readLock(0)),
                 std::string("Busy (status input, pin 11, active low): not read: the port "
                             "address is 0, so the port is not used"));
        // A reading that no port has filled in has a text of its own.
        QCOMPARE(lockLineText(LockReading{}), std::string("not read yet"));
    }

    // The wait: locked as soon as a read says so; unknown at once when the adapter goes away
    // during the wait; unlocked with the reason when the time runs out.
    void waitForLockEnds() {
        PinsFtdi io;
        io.plug(0x0403, 0x6014, "H1");
        FtdiPort port(io, "", kDefaultFtdiRate, FtdiMode::Async, 5, false);
        QVERIFY(port.write(0, kSamples, kCount).ok);
        int reads = 0;
        // Makes a reader that raises D5 on its nth call, which ties the end of the wait to a count
        // of reads and not to the clock. n is captured by value because the returned lambda
        // outlives the call that made it.
        const auto readLocksAt = [&](int n) {
            return [&, n] {
                if (++reads == n)
                    io.pins = 0x20;
                return port.readLock(0);
            };
        };
        // The limit is ten seconds, far more than three reads should need, so the wait has to end
        // through the reading itself.
        QCOMPARE(state(waitForLock(readLocksAt(3), 10'000)), QStringLiteral("locked"));
        QCOMPARE(reads, 3);

        io.pins = 0;
        reads = 0;
        const LockReading gone = waitForLock(
            [&] {
                // The first three reads find the line low and the fourth fails. A count of exactly
                // 4 then shows that the wait does not try again after an unknown reading.
                if (++reads == 4)
                    io.unplugged = true;
                return port.readLock(0);
            },
            10'000);
        QCOMPARE(state(gone), QStringLiteral("unknown"));
        QCOMPARE(reads, 4);
        QVERIFY2(gone.reason.find("unplugged") != std::string::npos, gone.reason.c_str());

        io.unplugged = false;
        // The failed read closed the port, so a transfer has to open it before the line can be
        // read again.
        QVERIFY(port.write(0, kSamples, kCount).ok);
        // The pins are still 0 from above, so nothing can end this wait but its 20 ms.
        const LockReading late = waitForLock([&] { return port.readLock(0); }, 20);
        QCOMPARE(state(late), QStringLiteral("unlocked"));
        QCOMPARE(late.reason, std::string("the chip did not lock within 20 ms"));
        // No lock line: unknown at once, the reason kept.
        FtdiPort none(io, "");
        const LockReading no = waitForLock([&] { return none.readLock(0); }, 10'000);
        QCOMPARE(no.reason, std::string("no lock line is configured"));
    }

    // The simulated chip as a port: its lock output on the board's status input.
    void simulatedChipAnswersOnItsInput() {
        const SimulatorConfig board = lockingBoard();
        LockLineConfig lock;
        lock.parallelInput = 6;
        SimulatedChipPort port(board, lock);
        Tport tp;
        tp.lineRole[0] = Data;
        tp.lineRole[1] = Clock;
        tp.lineRole[2] = Enable;
        Waveform w;
        // Same steps as loadAll, written out here so that the lock can be read before the first
        // word and the chip's registers checked after the last.
        const auto send = [&](uint32_t value, int bits) {
            const int n = w.Build(value, bits, tp, 0);
            QVERIFY(port.write(0, w.samples(), n).ok);
        };
        // No word has been sent yet, so the chip cannot be locked and its output is low.
        QCOMPARE(state(port.readLock(0)), QStringLiteral("unlocked"));
        send((0x379du << 2) | 1, 16);
        send((45u << 16) | (1000u << 2) | 2, 23);
        send((400u << 2) | 3, 18);
        // The 1000 shifted into the second word comes back as N, so the words were decoded as sent
        // and the lock below rests on them.
        QCOMPARE(port.simulatedChip()->registers().n, 1000u);
        QCOMPARE(state(port.readLock(0)), QStringLiteral("locked"));
        // The program reads another input: the board leaves it low.
        lock.parallelInput = 3;
        SimulatedChipPort other(board, lock);
        QCOMPARE(state(other.readLock(0)), QStringLiteral("unlocked"));
    }
};

// Makes a main with a QCoreApplication and no GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestLockLine)
#include "test_lock_line.moc"
