// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/capture_port.h"
#include "device/device.h"
#include "device/direct_io_port.h"
#include "device/ppdev_port.h"
#include "device/system_port.h"
#include "fake_system_io.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstdlib>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A /proc tree with parport0 at 0x378 and parport1 at 0x278, as the kernel lays it out.
struct FakeProc {
    // Removed with everything in it when the FakeProc goes out of scope, so each test that makes
    // one starts from a fresh tree.
    QTemporaryDir dir;
    FakeProc() {
        // The kernel writes base addresses in decimal: 888 is 0x378 and 1912 is 0x778, the ECP
        // base. The lookup has to convert before it compares.
        addParport("parport0", "888\t1912\n");
        addParport("parport1", "632\t1656\n");
        // A directory beside the ports that has no base-addr file and no number in its name; a
        // search through the tree has to pass over it.
        QDir(dir.path()).mkpath("sys/dev/parport/default");
        writeIoports("0000-0cf7 : PCI Bus 0000:00\n"
                     "  0278-027a : parport1\n"
                     "  0378-037a : parport0\n"
                     "  037b-037f : parport0\n"
                     "  03f8-03ff : serial\n");
    }
    // The directory name carries the port number and the file carries the address, so a test can
    // add a port with any pairing of the two. mkpath also creates the missing parents.
    void addParport(const QString& name, const QByteArray& baseAddr) {
        const QString sub = "sys/dev/parport/" + name;
        QDir(dir.path()).mkpath(sub);
        write(sub + "/base-addr", baseAddr);
    }
    void writeIoports(const QByteArray& text) { write("ioports", text); }
    // Replaces the whole file, which lets a test change the tree while a port object exists.
    // QVERIFY returns from this function only: after a failed open the test is marked as failed,
    // but its caller goes on.
    void write(const QString& name, const QByteArray& text) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    std::string root() const { return dir.path().toStdString(); }
};

// The upper bytes differ on purpose, since just the low byte of a sample belongs on the data
// lines. 0x1206 and 0xff06 both have to come out as 06, and 0x8001 as 01.
const uint16_t kSamples[] = {0x0004, 0x1206, 0xff06, 0x0104, 0x00ab, 0x8001};
constexpr int kCount = int(std::size(kSamples));

// Collects the data bytes from the recorded calls, in order. Claim, release and data writes are
// all recorded as "ioctl", so for that op the request is compared as well; otherwise the claim and
// release would add stray values.
QList<int> writtenBytes(const FakeSystemIo& io, const QString& op) {
    QList<int> bytes;
    for (const FakeSystemIo::Call& c : io.only(op))
        if (op != "ioctl" || c.request == PPWDATA)
            bytes.append(c.value);
    return bytes;
}

// The bytes a complete transfer of kSamples must put out: 04 06 06 04 ab 01.
QList<int> lowBytes() {
    QList<int> bytes;
    for (uint16_t s : kSamples)
        bytes.append(s & 0xff);
    return bytes;
}

QString text(const PortResult& r) {
    return QString::fromStdString(r.message);
}

// Shared by the ppdev failure table and the routing table, which expect the same advice after
// EACCES.
const char* kGroupFix = "Add your user to group lp and log in again.";

} // namespace

// Tests the port back ends against a fake /proc tree and a FakeSystemIo that records calls and
// injects errors; the capture tests use real files in temporary folders. Qt Test runs the private
// slots, and a slot ending in _data supplies the rows for the slot of the same name without that
// ending. The expected messages are compared in full, so a change of wording in a back end has to
// be made here too.
class TestPorts : public QObject {
    Q_OBJECT
private slots:
    void ppdevFindsPortByBase_data();
    void ppdevFindsPortByBase();
    void ppdevFindsNothingWithoutTree();
    void ppdevClaimsThenWritesAndReleases();
    void prepareOpensWithoutWriting();
    void ppdevReopensOnAddressChange();
    void ppdevFailures_data();
    void ppdevFailures();
    void ppdevNoPortAtAddress();
    void ppdevHeldElsewhere_data();
    void ppdevHeldElsewhere();
    void claimWaitIsBounded();
    void releasedAtAddressZero();
    void directIoWritesListedPort();
    void directIoRefusesUnlisted_data();
    void directIoRefusesUnlisted();
    void directIoPermission_data();
    void directIoPermission();
    void systemPortRoutes_data();
    void systemPortRoutes();
    void captureLineFormat();
    void captureUnwritable();
    void captureFileDeletedMeanwhile();
    void captureFileDeletedElsewhere_data();
    void captureFileDeletedElsewhere();
    void captureSkipsAddressZero();
    void captureRefusesOtherFiles_data();
    void captureRefusesOtherFiles();
    void makePortOutputChoice_data();
    void makePortOutputChoice();
};

// Only an exact match with the first number in base-addr counts. 0x379 lies inside parport0 and
// 0x778 is its second number, yet both must give -1, as must address 0.
void TestPorts::ppdevFindsPortByBase_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("number");
    QTest::newRow("0x378") << 0x378 << 0;
    QTest::newRow("0x278") << 0x278 << 1;
    QTest::newRow("0x3bc absent") << 0x3bc << -1;
    QTest::newRow("0x379 inside a port, not its base") << 0x379 << -1;
    QTest::newRow("0x778 the ECP base") << 0x778 << -1;
    QTest::newRow("0") << 0 << -1;
}

void TestPorts::ppdevFindsPortByBase() {
    QFETCH(int, address);
    QFETCH(int, number);
    FakeProc proc;
    proc.addParport("parport12", "15616\t0\n"); // 0x3d00, a PCI card
    proc.addParport("parportx", "956\n");       // not a parport directory: ignored
    FakeSystemIo io;
    PpdevPort port(io, proc.root());
    QCOMPARE(port.findPort(uint16_t(address)), number);
    // The number comes from the directory name and may have several digits: parport12 gives 12.
    QCOMPARE(port.findPort(0x3d00), 12);
    // 956 is 0x3bc, the address in parportx. The result is -1 because that name has no number
    // after "parport".
    QCOMPARE(port.findPort(956), -1);
    // The lookup works from the tree alone: no device is opened just to find out which port has an
    // address.
    QVERIFY(io.calls.isEmpty());
}

// Without the parport directory the lookup gives -1, the same answer as for an unlisted address,
// and serves() turns that into false.
void TestPorts::ppdevFindsNothingWithoutTree() {
    QTemporaryDir empty;
    FakeSystemIo io;
    PpdevPort port(io, empty.path().toStdString());
    QCOMPARE(port.findPort(0x378), -1);
    QVERIFY(!port.serves(0x378));
}

// Follows one port object through its whole life. The inner block ends before the last checks so
// that the destructor's calls can be examined; io is declared outside because it has to outlive
// the port.
void TestPorts::ppdevClaimsThenWritesAndReleases() {
    FakeProc proc;
    FakeSystemIo io;
    {
        PpdevPort port(io, proc.root(), "/dev");
        QVERIFY(port.write(0x378, kSamples, kCount).ok);
        QVERIFY(port.write(0x378, kSamples, 2).ok); // stays open and claimed
        // One open and one claim, then one ioctl per sample: 2 + 6 + 2 = 10 calls for both
        // transfers. A second open or claim would make the list longer.
        QStringList expected{"open", "ioctl"};
        for (int i = 0; i < kCount + 2; ++i)
            expected << "ioctl";
        QCOMPARE(io.ops(), expected);
        QCOMPARE(io.calls[0].path, QString("/dev/parport0"));
        QCOMPARE(io.calls[1].request, (unsigned long)PPCLAIM);
        // Calls 0 and 1 are the open and the claim; from index 2 on, each call must be a data
        // write on the descriptor that was opened.
        for (int i = 2; i < io.calls.size(); ++i) {
            QCOMPARE(io.calls[i].fd, FakeSystemIo::kFirstFd);
            QCOMPARE(io.calls[i].request, (unsigned long)PPWDATA);
        }
        // The second transfer repeats the first two samples, so its bytes are cut off before the
        // comparison.
        QCOMPARE(writtenBytes(io, "ioctl").mid(0, kCount), lowBytes());
        // Empties the record so that what follows the block comes from the destructor alone.
        io.calls.clear();
    }
    // The claim has to be released while the descriptor is still open, hence the order ioctl,
    // close.
    QCOMPARE(io.ops(), (QStringList{"ioctl", "close"}));
    QCOMPARE(io.calls[0].request, (unsigned long)PPRELEASE);
    QCOMPARE(io.calls[1].fd, FakeSystemIo::kFirstFd);
}

// The self-test opens and claims the port, writes nothing, and a transfer then goes on with
// the same claim; direct I/O only takes the permission.
void TestPorts::prepareOpensWithoutWriting() {
    FakeProc proc;
    {
        FakeSystemIo io;
        PpdevPort port(io, proc.root(), "/dev");
        QVERIFY(port.prepare(0x378).ok);
        QCOMPARE(io.ops(), (QStringList{"open", "ioctl"}));
        QCOMPARE(io.calls[1].request, (unsigned long)PPCLAIM);
        QVERIFY(port.write(0x378, kSamples, 2).ok);
        // The four calls are open, claim and two data writes, so write() took over what prepare()
        // had set up.
        QCOMPARE(io.ops().size(), 4); // two PPWDATA, no second open
    }
    {
        FakeSystemIo io;
        DirectIoPort port(io, proc.root());
        QVERIFY(port.prepare(0x378).ok);
        // Asking for the I/O permission is all that prepare() does here; no byte reaches the data
        // register.
        QCOMPARE(io.ops(), QStringList{"ioperm"});
        QVERIFY(writtenBytes(io, "outb").isEmpty());
    }
}

// One port object holds one device at a time. A transfer to another address gives the old device
// back completely before it opens the new one.
void TestPorts::ppdevReopensOnAddressChange() {
    FakeProc proc;
    FakeSystemIo io;
    PpdevPort port(io, proc.root(), "/dev");
    QVERIFY(port.write(0x378, kSamples, 1).ok);
    // Drops the calls of the first transfer, so that index 0 below is the first step of the
    // change.
    io.calls.clear();
    QVERIFY(port.write(0x278, kSamples, 1).ok);
    // Release and close of parport0, then open, claim and one data write on parport1.
    QCOMPARE(io.ops(), (QStringList{"ioctl", "close", "open", "ioctl", "ioctl"}));
    QCOMPARE(io.calls[0].request, (unsigned long)PPRELEASE);
    QCOMPARE(io.calls[1].fd, FakeSystemIo::kFirstFd);
    QCOMPARE(io.calls[2].path, QString("/dev/parport1"));
    QCOMPARE(io.calls[3].request, (unsigned long)PPCLAIM);
    // The fake hands out a new descriptor number for the second open, which shows that the byte
    // went to the new device and not to the old one.
    QCOMPARE(io.calls[4].fd, FakeSystemIo::kFirstFd + 1);
}

// Twelve rows: four errors at each of three stages. The expected text depends on the error alone,
// so a user gets the same advice whether the open, the claim or a data write failed.
void TestPorts::ppdevFailures_data() {
    QTest::addColumn<QString>("stage");
    QTest::addColumn<int>("err");
    QTest::addColumn<QString>("message");
    const QString head = "Cannot write to the parallel port at 0x0378 (/dev/parport0): ";
    const QString noDevice =
        head + "No such device. Load the ppdev module (sudo modprobe ppdev) and send again.";
    const QString denied = head + "Permission denied. " + kGroupFix;
    const QString busy =
        head + "Device or resource busy. Another program is using the port; close it and send "
               "again.";
    const QString io = head + "Input/output error. Check the port and its cable, then send again.";
    for (const QString stage : {"open", "claim", "write"}) {
        QTest::addRow("%s ENOENT", qPrintable(stage)) << stage << ENOENT << noDevice;
        QTest::addRow("%s EACCES", qPrintable(stage)) << stage << EACCES << denied;
        QTest::addRow("%s EBUSY", qPrintable(stage)) << stage << EBUSY << busy;
        QTest::addRow("%s EIO", qPrintable(stage)) << stage << EIO << io;
    }
}

void TestPorts::ppdevFailures() {
    QFETCH(QString, stage);
    QFETCH(int, err);
    QFETCH(QString, message);
    FakeProc proc;
    FakeSystemIo io;
    PpdevPort port(io, proc.root(), "/dev");
    // One stage fails per row. failWriteAt counts data writes from 0, so 2 lets two bytes through
    // and fails the third.
    if (stage == "open")
        io.openError = err;
    else if (stage == "claim")
        io.claimError = err;
    else
        io.failWriteAt = 2, io.writeError = err;

    const PortResult result = port.write(0x378, kSamples, kCount);
    QVERIFY(!result.ok);
    QCOMPARE(text(result), message);
    // Nothing is written past a failure, and a device that was opened is given back.
    const int writes = writtenBytes(io, "ioctl").size();
    // The failing write is recorded too, which makes 3: two that went through and the one that
    // failed. After a failed open or claim there must be none.
    QCOMPARE(writes, stage == "write" ? 3 : 0);
    // A failed open leaves no descriptor to close; after the other two failures exactly one close
    // is due.
    const bool opened = stage != "open";
    QCOMPARE(io.only("close").size(), opened ? 1 : 0);
    // Only a failed data write leaves a claim behind. The last two calls are then release and
    // close, so the release is the last but one.
    if (stage == "write")
        QCOMPARE(io.calls.at(io.calls.size() - 2).request, (unsigned long)PPRELEASE);

    // The next transfer tries afresh and succeeds once the cause is gone.
    io.openError = io.claimError = 0;
    // -1 matches no write index and switches the injected failure off.
    io.failWriteAt = -1;
    io.calls.clear();
    QVERIFY(port.write(0x378, kSamples, kCount).ok);
    // Starting with "open" proves that the failure left no device held. All the samples are sent
    // again from the first, not from where the last transfer stopped.
    QCOMPARE(io.ops().first(), QString("open"));
    QCOMPARE(writtenBytes(io, "ioctl"), lowBytes());
}

// 0x3bc is in neither base-addr file. The message names the directory that was searched, and since
// there is no device to try, no system call is made.
void TestPorts::ppdevNoPortAtAddress() {
    FakeProc proc;
    FakeSystemIo io;
    PpdevPort port(io, proc.root(), "/dev");
    const PortResult result = port.write(0x3bc, kSamples, kCount);
    QVERIFY(!result.ok);
    QCOMPARE(text(result), "Cannot write to the parallel port at 0x03bc: the kernel lists no "
                           "parallel port at this address (" +
                               proc.dir.path() +
                               "/sys/dev/parport). Check the port address in the Interface "
                               "dialog, or load the port drivers (sudo modprobe parport_pc "
                               "ppdev).");
    QVERIFY(io.calls.isEmpty());
}

// The "opened" column tells the two ways of finding a holder apart. A name in the active file
// stops the transfer before the device is opened, whereas a claim that times out needs an open
// descriptor, which must then be closed again.
void TestPorts::ppdevHeldElsewhere_data() {
    QTest::addColumn<QByteArray>("active");
    QTest::addColumn<int>("claimError");
    QTest::addColumn<bool>("opened");
    // What /proc says holds the port, or a claim that would have waited.
    QTest::newRow("another ppdev user") << QByteArray("ppdev0\n") << 0 << false;
    QTest::newRow("the printer driver") << QByteArray("lp0\n") << 0 << false;
    // The active file reads "none" here, so the transfer gets past that check and meets the
    // timeout at the claim.
    QTest::newRow("claim would wait") << QByteArray("none\n") << ETIMEDOUT << true;
}

void TestPorts::ppdevHeldElsewhere() {
    QFETCH(QByteArray, active);
    QFETCH(int, claimError);
    QFETCH(bool, opened);
    FakeProc proc;
    // The basic tree has no active file, and the other tests write without trouble: a missing file
    // counts as a free port, as "none" does.
    QDir(proc.dir.path()).mkpath("sys/dev/parport/parport0/devices");
    proc.write("sys/dev/parport/parport0/devices/active", active);
    FakeSystemIo io;
    io.claimError = claimError;
    PpdevPort port(io, proc.root(), "/dev");
    const PortResult result = port.write(0x378, kSamples, kCount);
    QVERIFY(!result.ok);
    // The file gives a name, so "ppdev0\n" must appear as "ppdev0" in the message. A claim that
    // timed out gives none, and the text says "another program" instead.
    const QString holder = opened ? "another program" : QString(active).trimmed();
    QCOMPARE(text(result), "Cannot write to the parallel port at 0x0378 (/dev/parport0): the port "
                           "is held by " +
                               holder +
                               ". Close the program that uses the port (or stop the printer "
                               "daemon), then send again.");
    QVERIFY(writtenBytes(io, "ioctl").isEmpty());
    // With a holder named in /proc the device is not even opened; after the timeout the open and
    // the close must balance.
    QCOMPARE(io.only("open").size(), opened ? 1 : 0);
    QCOMPARE(io.only("close").size(), opened ? 1 : 0);

    // Once the other holder lets go, the next transfer goes through.
    proc.write("sys/dev/parport/parport0/devices/active", "none\n");
    io.claimError = 0;
    QVERIFY(port.write(0x378, kSamples, kCount).ok);
    QCOMPARE(writtenBytes(io, "ioctl"), lowBytes());
}

void TestPorts::claimWaitIsBounded() {
    // A call that would wait for ever (here a read from a pipe nobody writes to) comes back.
    int fds[2];
    // Both ends stay open in this process, so reading the empty pipe blocks instead of reporting
    // end of file.
    QCOMPARE(::pipe(fds), 0);
    char byte = 0;
    // The lambda turns a failed read into a negative errno, the same form in which callWithin
    // reports the timeout.
    const int waited = callWithin(20, [&] {
        const ssize_t n = ::read(fds[0], &byte, 1);
        return n < 0 ? -errno : int(n);
    });
    QCOMPARE(waited, -ETIMEDOUT);
    // The byte is sent only after the timeout, and the second call must receive it. A read left
    // over from the first call could have taken it.
    QCOMPARE(::write(fds[1], "x", 1), ssize_t(1));
    QCOMPARE(callWithin(20, [&] { return int(::read(fds[0], &byte, 1)); }), 1);
    QCOMPARE(byte, 'x');
    ::close(fds[0]);
    ::close(fds[1]);
}

// Drives the port through Device, which owns it, because the release at address 0 is reached
// through Send() and releaseIfIdle().
void TestPorts::releasedAtAddressZero() {
    FakeProc proc;
    FakeSystemIo io;
    Device device(std::make_unique<SystemPort>(io, proc.root(), "/dev"));
    device.port.portAddress = 0x378;
    device.port.lineRole[0] = Data;
    QVERIFY(device.Send(0x5, 3).ok);
    // Only the open and the claim are compared; the number of data writes after them depends on
    // how Device turns the bits into samples.
    QCOMPARE(io.ops().mid(0, 2), (QStringList{"open", "ioctl"}));
    io.calls.clear();
    // Address 0 hands the port back at once (as the Interface dialog closes, or at the next
    // transfer), so that a printer daemon can have it.
    for (const bool bySend : {false, true}) {
        // Both ways start from a claimed port: releaseIfIdle() in the first round and Send() in
        // the second. The end of each round claims the port again for the next.
        device.port.portAddress = 0;
        if (bySend)
            QVERIFY(device.Send(0x5, 3).ok);
        else
            device.releaseIfIdle();
        QCOMPARE(io.ops(), (QStringList{"ioctl", "close"}));
        QCOMPARE(io.calls[0].request, (unsigned long)PPRELEASE);
        io.calls.clear();
        // With the port already given back, neither call may do anything more. Send() at address 0
        // still reports success.
        QVERIFY(device.Send(0x5, 3).ok);
        device.releaseIfIdle();
        QVERIFY(io.calls.isEmpty());
        // Setting the address back is enough to use the port again; the next transfer opens and
        // claims it anew.
        device.port.portAddress = 0x378;
        QVERIFY(device.Send(0x5, 3).ok);
        QCOMPARE(io.ops().mid(0, 2), (QStringList{"open", "ioctl"}));
        io.calls.clear();
    }
}

// Permission is asked for once and kept between transfers, then withdrawn when the port object is
// destroyed. The inner block makes that last step visible.
void TestPorts::directIoWritesListedPort() {
    FakeProc proc;
    FakeSystemIo io;
    {
        DirectIoPort port(io, proc.root());
        QVERIFY(port.write(0x378, kSamples, kCount).ok);
        QVERIFY(port.write(0x378, kSamples, kCount).ok); // permission is kept
        QCOMPARE(io.only("ioperm").size(), 1);
        QCOMPARE(io.calls[0].port, 0x378ul);
        // The recorded value is ioperm's on/off argument: 1 turns access on, and the 0 expected
        // after the block turns it off.
        QCOMPARE(io.calls[0].value, 1);
        // Two transfers of six samples give twelve outb calls, each of which must go to the base
        // address itself.
        QCOMPARE(writtenBytes(io, "outb"), lowBytes() + lowBytes());
        for (const FakeSystemIo::Call& c : io.only("outb"))
            QCOMPARE(c.port, 0x378ul);
        io.calls.clear();
    }
    QCOMPARE(io.ops(), QStringList{"ioperm"});
    QCOMPARE(io.calls[0].port, 0x378ul);
    QCOMPARE(io.calls[0].value, 0);
}

// Direct port access could reach other hardware, so an address counts only if the kernel lists it
// as the base of a parallel port. The rows try other devices, the neighbours of the region and
// registers inside it.
void TestPorts::directIoRefusesUnlisted_data() {
    QTest::addColumn<QByteArray>("ioports");
    QTest::addColumn<int>("address");
    const QByteArray listed = "  0378-037a : parport0\n  03f8-03ff : serial\n"
                              "  0080-008f : dma page reg\n";
    QTest::newRow("serial port") << listed << 0x3f8;
    QTest::newRow("dma registers") << listed << 0x80;
    QTest::newRow("just past the region") << listed << 0x37b;
    QTest::newRow("just before the region") << listed << 0x377;
    // Lying at the start of a parport region is not enough: 0x37b and 0x778 each start one here
    // and are still refused.
    const QByteArray withEcp = "  0378-037a : parport0\n  037b-037f : parport0\n"
                               "  0778-077a : parport0\n";
    QTest::newRow("status register") << withEcp << 0x379;
    QTest::newRow("control register") << withEcp << 0x37a;
    QTest::newRow("EPP region") << withEcp << 0x37b;
    QTest::newRow("ECP base") << withEcp << 0x778;
    QTest::newRow("ECP mode register") << withEcp << 0x77a;
    // The kernel shows zeros in /proc/ioports to readers without privilege. Such a line names a
    // parport but gives no address to compare, so it must not count as a match.
    QTest::newRow("hidden addresses") << QByteArray("  0000-0000 : parport0\n") << 0x378;
    QTest::newRow("no ioports file") << QByteArray() << 0x378;
}

void TestPorts::directIoRefusesUnlisted() {
    QFETCH(QByteArray, ioports);
    QFETCH(int, address);
    FakeProc proc;
    // An empty value stands for a missing file, not for an empty one, so the file that FakeProc
    // made is removed.
    if (ioports.isEmpty())
        QVERIFY(QFile::remove(proc.dir.filePath("ioports")));
    else
        proc.writeIoports(ioports);
    FakeSystemIo io;
    DirectIoPort port(io, proc.root());
    const PortResult result = port.write(uint16_t(address), kSamples, kCount);
    QVERIFY(!result.ok);
    // Padded to four digits as in the messages: 0x80 becomes 0x0080.
    const QString hex = QString("0x%1").arg(address, 4, 16, QChar('0'));
    QCOMPARE(text(result),
             "Cannot write to the parallel port at " + hex +
                 " (direct I/O): the kernel lists no parallel port at this address (" +
                 proc.dir.path() +
                 "/ioports), so nothing was written. Check the port address in the Interface "
                 "dialog, or load the port drivers (sudo modprobe parport_pc ppdev).");
    QVERIFY(io.only("outb").isEmpty());
    // The permission asked for is handed back at once.
    QCOMPARE(io.ops(), (QStringList{"ioperm", "ioperm"}));
    QCOMPARE(io.calls[1].value, 0);
}

// Each error leads to different advice: EPERM asks for root or the port drivers, ENOSYS means that
// the system has no such access at all, and others get the general text.
void TestPorts::directIoPermission_data() {
    QTest::addColumn<int>("err");
    QTest::addColumn<QString>("message");
    QTest::newRow("EPERM") << EPERM
                           << "Cannot write to the parallel port at 0x0378 (direct I/O): "
                              "Operation not permitted. No /dev/parport device serves this "
                              "address and direct port access needs root. Load the port drivers "
                              "(sudo modprobe parport_pc ppdev), add your user to group lp and "
                              "log in again.";
    QTest::newRow("ENOSYS") << ENOSYS
                            << "Cannot write to the parallel port at 0x0378 (direct I/O): this "
                               "system offers no direct port access. Load the port drivers (sudo "
                               "modprobe parport_pc ppdev) so that a /dev/parport device serves "
                               "this address, or set QUORAX_PORT_CAPTURE to record the transfers "
                               "in a file.";
    QTest::newRow("EIO") << EIO
                         << "Cannot write to the parallel port at 0x0378 (direct I/O): "
                            "Input/output error. Check the port and its cable, then send again.";
}

void TestPorts::directIoPermission() {
    QFETCH(int, err);
    QFETCH(QString, message);
    FakeProc proc;
    FakeSystemIo io;
    io.iopermError = err;
    DirectIoPort port(io, proc.root());
    const PortResult result = port.write(0x378, kSamples, kCount);
    QVERIFY(!result.ok);
    QCOMPARE(text(result), message);
    // A refused ioperm ends the transfer. No outb follows, and there is no permission to hand
    // back, unlike in the test of unlisted addresses.
    QCOMPARE(io.ops(), QStringList{"ioperm"});
}

// The address decides the route: ppdev where /proc has a parport device for it, otherwise direct
// I/O if ioports lists it. An empty message means that the transfer must succeed.
void TestPorts::systemPortRoutes_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("openError");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("message");
    QTest::newRow("ppdev first") << 0x378 << 0 << "ppdev" << QString();
    // A device that exists but cannot be opened ends the transfer. Going on with direct I/O would
    // bypass the permission that was just denied and hide the advice about the group.
    QTest::newRow("ppdev error, no fallback")
        << 0x378 << EACCES << "ppdev"
        << QString("Cannot write to the parallel port at 0x0378 (/dev/parport0): Permission "
                   "denied. ") +
               kGroupFix;
    QTest::newRow("direct I/O where ppdev has no device") << 0x3bc << 0 << "direct" << QString();
    QTest::newRow("neither")
        << 0x3f8 << 0 << "none"
        << "Cannot write to the parallel port at 0x03f8 (direct I/O): the kernel lists no "
           "parallel port at this address (ROOT/ioports), so nothing was written. Check the port "
           "address in the Interface dialog, or load the port drivers (sudo modprobe parport_pc "
           "ppdev).";
}

void TestPorts::systemPortRoutes() {
    QFETCH(int, address);
    QFETCH(int, openError);
    QFETCH(QString, route);
    QFETCH(QString, message);
    FakeProc proc;
    // 0x3bc appears here as parport2 but has no directory in the parport tree, which is what sends
    // it to direct I/O. 0x3f8 is listed as a serial port and fails on both routes.
    proc.writeIoports("  0378-037a : parport0\n  03bc-03be : parport2\n  03f8-03ff : serial\n");
    FakeSystemIo io;
    io.openError = openError;
    SystemPort port(io, proc.root(), "/dev");
    // The second transfer shows that the choice of route, or the error, stays the same once the
    // port object has been used.
    for (int transfer = 0; transfer < 2; ++transfer) {
        const PortResult result = port.write(uint16_t(address), kSamples, kCount);
        QCOMPARE(result.ok, message.isEmpty());
        QCOMPARE(text(result), QString(message).replace("ROOT", proc.dir.path()));
    }
    const QList<int> expected = lowBytes() + lowBytes();
    // Each route's bytes are checked against both channels, so data sent twice, once by each
    // route, would fail the test.
    QCOMPARE(writtenBytes(io, "ioctl"), route == "ppdev" && !openError ? expected : QList<int>());
    QCOMPARE(writtenBytes(io, "outb"), route == "direct" ? expected : QList<int>());
    // A failed open is recorded as well, so this also holds for the row with EACCES.
    QCOMPARE(io.only("open").isEmpty(), route != "ppdev");
    if (route == "ppdev")
        QVERIFY(io.only("ioperm").isEmpty());
}

// One line per transfer: the address in four hex digits, a colon, then the low byte of each sample
// in two.
void TestPorts::captureLineFormat() {
    QTemporaryDir dir;
    const QString path = dir.filePath("capture.txt");
    CapturePort port(path.toStdString());
    QVERIFY(port.write(0x378, kSamples, kCount).ok);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Each line is on disk as soon as its transfer returns.
    QCOMPARE(file.readAll(), QByteArray("0x0378: 04 06 06 04 ab 01\n"));
    QVERIFY(port.write(0xabc, kSamples, 2).ok);
    // The reader stays open and continues where it stopped, so only the line added by the second
    // transfer comes back.
    QCOMPARE(file.readAll(), QByteArray("0x0abc: 04 06\n"));
    file.close();
    CapturePort again(path.toStdString()); // appends, never truncates
    // Starting at index 4 leaves 0x00ab and 0x8001, written as "ab 01".
    QVERIFY(again.write(0xffff, kSamples + 4, 2).ok);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
             QByteArray("0x0378: 04 06 06 04 ab 01\n0x0abc: 04 06\n0xffff: ab 01\n"));
}

// On Linux a deleted file lives on while a program has it open, so writing on through the old
// descriptor would succeed and the lines would be lost. The port has to notice this and create the
// file again under its path.
void TestPorts::captureFileDeletedMeanwhile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("capture.txt");
    CapturePort port(path.toStdString());
    QVERIFY(port.write(0x378, kSamples, 1).ok);
    QVERIFY(QFile::remove(path)); // the user starts the record afresh
    QVERIFY(port.write(0x378, kSamples, 2).ok);
    // "(none)" keeps a missing file apart from an empty one when a comparison fails.
    const auto contents = [](const QString& name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    };
    QCOMPARE(contents(path), QByteArray("0x0378: 04 06\n"));
    // The file made afresh is followed as the first one was.
    QVERIFY(QFile::remove(path));
    QVERIFY(port.write(0x378, kSamples, 1).ok);
    QCOMPARE(contents(path), QByteArray("0x0378: 04\n"));
    // A file that loses one of two names is not deleted: the transfers go on into it.
    const QString other = dir.filePath("kept.txt");
    // With a second hard link, removing the first name leaves the file reachable. The port must
    // keep adding to it and must not create a new file at the old path.
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    QVERIFY(QFile::remove(path));
    QVERIFY(port.write(0x378, kSamples, 2).ok);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(contents(other), QByteArray("0x0378: 04\n0x0378: 04 06\n"));
}

// The deletion is seen whoever deletes the file and whichever thread transfers next.
void TestPorts::captureFileDeletedElsewhere_data() {
    QTest::addColumn<QString>("remover");
    QTest::addColumn<bool>("otherThreadSends");
    QTest::newRow("another process") << "process" << false;
    QTest::newRow("another thread") << "thread" << false;
    QTest::newRow("another process, sent from another thread") << "process" << true;
    QTest::newRow("another thread, sent from another thread") << "thread" << true;
}

void TestPorts::captureFileDeletedElsewhere() {
    QFETCH(QString, remover);
    QFETCH(bool, otherThreadSends);
    QTemporaryDir dir;
    const QString path = dir.filePath("capture.txt");
    // Encoded before the fork, so the child has only the unlink call and its exit left to do.
    const QByteArray name = QFile::encodeName(path);
    CapturePort port(name.toStdString());
    QVERIFY(port.write(0x378, kSamples, 1).ok);
    // A second transfer before the first deletion, so that the port has already gone on using its
    // file once.
    QVERIFY(port.write(0x378, kSamples, 1).ok);
    // From the second round on, the file being deleted is one that the port itself made again in
    // the round before.
    for (int round = 0; round < 3; ++round) {
        if (remover == "process") {
            // The child leaves through _exit, which skips the exit handlers and buffers it shares
            // with the test program. The parent waits for it, so the file is gone before the next
            // transfer.
            const pid_t child = ::fork();
            if (child == 0)
                ::_exit(::unlink(name.constData()) == 0 ? 0 : 1);
            QVERIFY(child > 0);
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        } else {
            int result = -1;
            // join() comes before the result is read, so the deletion is complete and the variable
            // is not shared between running threads.
            std::thread([&] { result = ::unlink(name.constData()); }).join();
            QCOMPARE(result, 0);
        }
        QVERIFY(!QFile::exists(path));
        // The thread only stores the result, and the check follows outside it, because a failing
        // QVERIFY returns from the function it stands in.
        bool ok = false;
        if (otherThreadSends)
            std::thread([&] { ok = port.write(0x378, kSamples, 2).ok; }).join();
        else
            ok = port.write(0x378, kSamples, 2).ok;
        QVERIFY(ok);
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(QString("round %1").arg(round)));
        // Exactly one line proves that the file is new; the lines written before the deletion are
        // not copied over.
        QCOMPARE(file.readAll(), QByteArray("0x0378: 04 06\n"));
    }
}

// The missing folder is not created. The error comes from write(), since the constructor has no
// way to return a PortResult.
void TestPorts::captureUnwritable() {
    QTemporaryDir dir;
    const QString path = dir.filePath("missing/capture.txt");
    CapturePort port(path.toStdString());
    const PortResult result = port.write(0x378, kSamples, kCount);
    QVERIFY(!result.ok);
    QCOMPARE(text(result), "Cannot write to the parallel port at 0x0378 (capture file " + path +
                               "): No such file or directory. Point QUORAX_PORT_CAPTURE at a "
                               "file in a writable folder.");
}

// The address has not been set for the first Send(), which succeeds without creating the file; the
// second one records.
void TestPorts::captureSkipsAddressZero() {
    QTemporaryDir dir;
    const QString path = dir.filePath("capture.txt");
    Device device(std::make_unique<CapturePort>(path.toStdString()));
    device.port.lineRole[0] = Data;
    device.port.lineRole[1] = Clock;
    device.port.lineRole[2] = Enable;
    QVERIFY(device.Send(0x24, 6).ok);
    QVERIFY(!QFile::exists(path));
    device.port.portAddress = 0x378;
    QVERIFY(device.Send(0x24, 6).ok);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Four samples per step, with the clock (02) high in the middle two. Enable (04) is high for
    // two steps before and two after the data and low in between. The six middle steps carry 0x24,
    // highest bit first: 1 0 0 1 0 0, where a 1 gives 01 03 03 01 and a 0 gives 00 02 02 00. That
    // makes 10 steps, or 40 bytes.
    QCOMPARE(file.readAll(), QByteArray("0x0378: 04 06 06 04 04 06 06 04 01 03 03 01 00 02 02 00 "
                                        "00 02 02 00 01 03 03 01 00 02 02 00 00 02 02 00 04 06 "
                                        "06 04 04 06 06 04\n"));
}

// /dev/null would accept each line and keep none, so a transfer would seem recorded when it was
// not.
void TestPorts::captureRefusesOtherFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("directory") << "dir";
    QTest::newRow("character device") << "chardev";
}

void TestPorts::captureRefusesOtherFiles() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = dir.filePath("capture");
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "dir")
        QVERIFY(QDir(dir.path()).mkdir("capture"));
    else
        path = "/dev/null";
    CapturePort port(path.toStdString());
    // Opening a FIFO for writing waits for a reader; this must come back at once.
    const PortResult result = port.write(0x378, kSamples, kCount);
    QVERIFY(!result.ok);
    QCOMPARE(text(result), "Cannot write to the parallel port at 0x0378 (capture file " + path +
                               "): it is not a regular file. Point QUORAX_PORT_CAPTURE at a "
                               "regular file, or at a new one in a writable folder.");
}

void TestPorts::makePortOutputChoice_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("unset");
    // Tells which class must come back: CapturePort if true, SystemPort if false. A variable that
    // is set but empty counts as unset.
    QTest::addColumn<bool>("capture");
    QTest::newRow("unset") << QByteArray() << true << false;
    QTest::newRow("empty") << QByteArray() << false << false;
    QTest::newRow("a file") << QByteArray("/tmp/quorax-capture.txt") << false << true;
}

void TestPorts::makePortOutputChoice() {
    QFETCH(QByteArray, value);
    QFETCH(bool, unset);
    QFETCH(bool, capture);
    // The variable belongs to the whole process and the later suites, so its state is saved.
    // qgetenv gives an empty array both for an unset and for an empty variable, hence the separate
    // flag.
    const QByteArray saved = qgetenv("QUORAX_PORT_CAPTURE");
    const bool hadValue = qEnvironmentVariableIsSet("QUORAX_PORT_CAPTURE");
    if (unset)
        qunsetenv("QUORAX_PORT_CAPTURE");
    else
        qputenv("QUORAX_PORT_CAPTURE", value);
    const std::unique_ptr<PortOutput> out = makePortOutput();
    // Restored before the checks, because a failing QCOMPARE returns at once and would leave the
    // changed value in place.
    if (hadValue)
        qputenv("QUORAX_PORT_CAPTURE", saved);
    else
        qunsetenv("QUORAX_PORT_CAPTURE");
    // The factory returns the base class, so the casts find out which output was made. The pointer
    // is also used below to compare the path with the variable's value.
    const auto* asCapture = dynamic_cast<const CapturePort*>(out.get());
    QCOMPARE(asCapture != nullptr, capture);
    QCOMPARE(dynamic_cast<const SystemPort*>(out.get()) != nullptr, !capture);
    if (asCapture)
        QCOMPARE(QByteArray::fromStdString(asCapture->path()), value);
}

// Called from main() in the test program; qExec returns 0 if all tests passed, which is what
// main() adds up.
int runPortTests(int argc, char** argv) {
    TestPorts test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_ports.moc"
