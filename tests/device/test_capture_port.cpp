// SPDX-License-Identifier: GPL-3.0-or-later
// The capture port's release of a deleted file: closing the last descriptor of a big deleted
// file frees its blocks, which can take seconds, so it must not hold up the transfer (and the
// poke's reply) that finds the file gone.

#include "device/capture_port.h"

#include <QFile>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QTest>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

class TestCapturePort : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { capture_port_testing::setReleaseHook(nullptr); }
    void deletedFileReleasedAside();
    void keptFileClosedAtOnce();
    void prepareCreatesTheFileEmpty();
};

namespace {
constexpr uint16_t kSamples[] = {0x04, 0x06};
constexpr auto kWait = std::chrono::seconds(10);
} // namespace

// The transfer that finds its file deleted writes the new file and returns while the old
// descriptor's close is still held up on another thread.
void TestCapturePort::deletedFileReleasedAside() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("capture.txt"));
    CapturePort port(path.toStdString());
    QVERIFY(port.write(0x378, kSamples, 2).ok);

    const std::thread::id self = std::this_thread::get_id();
    std::promise<std::thread::id> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    capture_port_testing::setReleaseHook([&, released] {
        if (!first.exchange(false))
            return; // the new file's close at the end
        entered.set_value(std::this_thread::get_id());
        // On the transfer's own thread nothing could release it: it would only wait.
        if (std::this_thread::get_id() != self)
            released.wait_for(kWait);
    });
    std::future<std::thread::id> closer = entered.get_future();

    QVERIFY(QFile::remove(path));
    QVERIFY(port.write(0x378, kSamples, 1).ok);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("0x0378: 04\n"));
    QCOMPARE(closer.wait_for(kWait), std::future_status::ready);
    QVERIFY(closer.get() != self);
    release.set_value();
    // The transfers go on into the new file meanwhile and after.
    QVERIFY(port.write(0x378, kSamples, 2).ok);
    QCOMPARE(file.readAll(), QByteArray("0x0378: 04 06\n"));
}

// A file that still has its name is closed in place: there are no blocks to free.
void TestCapturePort::keptFileClosedAtOnce() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("capture.txt"));
    std::thread::id closer;
    capture_port_testing::setReleaseHook([&] { closer = std::this_thread::get_id(); });
    {
        CapturePort port(path.toStdString());
        QVERIFY(port.write(0x378, kSamples, 2).ok);
    }
    QCOMPARE(closer, std::this_thread::get_id());
}

// The self-test makes the capture file and writes no line; a folder that cannot hold it fails.
void TestCapturePort::prepareCreatesTheFileEmpty() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("capture.txt"));
    CapturePort port(path.toStdString());
    QVERIFY(port.prepare(0x378).ok);
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(QFileInfo(path).size(), 0);
    CapturePort nowhere(dir.filePath(QStringLiteral("no/such/folder/capture.txt")).toStdString());
    const PortResult r = nowhere.prepare(0x378);
    QVERIFY(!r.ok);
    QVERIFY2(QString::fromStdString(r.message).contains(QLatin1String("capture file")),
             r.message.c_str());
}

QTEST_GUILESS_MAIN(TestCapturePort)
#include "test_capture_port.moc"
