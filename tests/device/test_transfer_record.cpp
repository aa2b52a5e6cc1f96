// SPDX-License-Identifier: GPL-3.0-or-later
#include "../common/recording_port.h"
#include "device/device.h"
#include "device/transfer_record.h"

#include <QDateTime>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <utility>
#include <vector>

// Every allocation in this program is counted, so a test can show that recording makes none.
#include "../common/count_allocations.h"

namespace {

// A port that takes every write and says nothing.
struct QuietPort : PortOutput {
    // A default PortResult counts as success. It also needs no heap memory, which
    // recordingAllocatesNothing relies on.
    PortResult write(uint16_t, const uint16_t*, int) override { return {}; }
};

// The 9 on D7 is no known role; the record has to keep it as it is, like the other codes.
const uint16_t kRoles[kLineCount] = {Data, Clock, Enable, High, Low, Ratio, ZRatio, 9};

// The device keeps a plain pointer to the record, so the record must outlive it. The tests declare
// the record first, which means it is destroyed last.
Device recordingDevice(TransferRecord& record, std::unique_ptr<PortOutput> out, uint16_t address) {
    Device d(std::move(out));
    d.record = &record;
    d.port.portAddress = address;
    for (int i = 0; i < kLineCount; ++i)
        d.port.lineRole[i] = kRoles[i];
    return d;
}

// A port whose writes take a while, as a slow adapter's do, noting when each began and ended.
struct SlowPort : PortOutput {
    // Start and end of each write, on the same clock that stamps TransferEntry::startNs, so the
    // two can be compared directly.
    std::vector<std::pair<int64_t, int64_t>> writes;
    PortResult write(uint16_t, const uint16_t*, int) override {
        const int64_t began = transferClockNs();
        // sleep_for waits at least this long, which is what makes the 3 ms lower bound in
        // startIsWhenTheWritesBegan hold.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        writes.emplace_back(began, transferClockNs());
        return {};
    }
};

} // namespace

class TestTransferRecord : public QObject {
    Q_OBJECT
private slots:
    // What one transfer leaves in the record, for each way a transfer can end.
    void entryOfOneTransfer_data() {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("portError"); // "" : the port takes the write
        QTest::addColumn<bool>("written");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("addressed"); // false: an adapter without an I/O address
        QTest::newRow("written") << 0x378 << 18 << "" << true << true << true;
        // For an output that uses an address, 0 means there is nowhere to write: the samples are
        // built and the transfer still succeeds.
        QTest::newRow("address 0: built, not written") << 0 << 16 << "" << false << true << true;
        // The same address 0, but this output is declared as having no I/O address, so the write
        // goes ahead.
        QTest::newRow("adapter at address 0: written") << 0 << 16 << "" << true << true << false;
        // written stays true when the port reports an error: it says that the port was called,
        // while ok says how it went.
        QTest::newRow("port error") << 0x278 << 6 << "Cannot write: busy" << true << false << true;
        // One bit above the limit of 23: the transfer is turned down before the port is reached,
        // yet it still leaves an entry.
        QTest::newRow("refused bit count") << 0x378 << 24 << "" << false << false << true;
    }
    void entryOfOneTransfer() {
        QFETCH(int, address);
        QFETCH(int, bits);
        QFETCH(QString, portError);
        QFETCH(bool, written);
        QFETCH(bool, ok);
        QFETCH(bool, addressed);
        auto log = std::make_shared<RecordingPort::Log>();
        PortResult portResult;
        if (!portError.isEmpty())
            portResult = {false, portError.toStdString()};
        TransferRecord record;
        auto port = std::make_unique<RecordingPort>(log, portResult);
        // Built without an output first, because the addressed flag is passed through setOutput.
        Device d = recordingDevice(record, nullptr, static_cast<uint16_t>(address));
        d.setOutput(std::move(port), addressed);
        // The lambda confines the origin tag to this one Send and hands the result out after the
        // scope has ended.
        const PortResult r = [&] {
            TransferOriginScope tag(d, {TransferSource::Poke, "RCounter"});
            return d.Send(0x2A5A7, bits);
        }();

        QCOMPARE(record.size(), 1);
        QCOMPARE(record.total(), uint64_t{1});
        const TransferEntry& e = record.at(0);
        QCOMPARE(e.serial, uint64_t{1});
        QCOMPARE(e.source, TransferSource::Poke);
        QCOMPARE(QByteArray(e.item), QByteArray("RCounter"));
        // The value is recorded whole, even in the rows that send just 6 or 16 of its bits.
        QCOMPARE(e.value, 0x2A5A7u);
        QCOMPARE(e.bits, bits);
        QCOMPARE(e.portAddress, address);
        QCOMPARE(e.written, written);
        QCOMPARE(e.ok, ok);
        QCOMPARE(e.ok, r.ok);
        // An error text this short fits the entry's buffer, so it must match the returned message
        // in full; cutting is tested in longErrorTextIsCutAndTerminated.
        if (!ok)
            QCOMPARE(QByteArray(e.error), QByteArray(r.message.c_str()));
        // timeUs is wall-clock time in microseconds since the epoch; dividing by 1000 gives the
        // milliseconds Qt returns. A minute of slack keeps slow machines from failing.
        QVERIFY(QDateTime::currentMSecsSinceEpoch() - e.timeUs / 1000 < 60000);
        for (int i = 0; i < kLineCount; ++i)
            QCOMPARE(e.lineRole[i], kRoles[i]);
        // A refused transfer has no samples to compare, so the test ends here for that row.
        if (bits > Waveform::kMaxBits) {
            QCOMPARE(e.sampleCount, 0);
            QVERIFY(log->isEmpty());
            return;
        }
        QCOMPARE(e.sampleCount, Waveform::sampleCount(bits));
        // The very samples the port received (its low bytes) and the Waveform holds.
        for (int s = 0; s < e.sampleCount; ++s)
            QCOMPARE(e.samples[s], d.waveform.samples()[s]);
        if (written) {
            QCOMPARE(log->size(), 1);
            // Samples are 16 bits wide and the eight lines are the low byte, which is what the log
            // stores for each sample.
            QByteArray low;
            for (int s = 0; s < e.sampleCount; ++s)
                low.append(static_cast<char>(e.samples[s] & 0xff));
            QCOMPARE(low, log->first().bytes);
        }
    }

    // Sends at three nesting depths: the inner scope must replace the outer tag, and its end must
    // bring that tag back, not the untagged default.
    void originScopeTagsAndRestores() {
        TransferRecord record;
        Device d = recordingDevice(record, std::make_unique<QuietPort>(), 0x378);
        d.Send(1, 6);
        {
            // A null item has to come out as an empty string in the entry.
            TransferOriginScope all(d, {TransferSource::SendAll, nullptr});
            d.Send(2, 6);
            {
                TransferOriginScope poke(d, {TransferSource::Poke, "StatusLong"});
                d.Send(3, 6);
            }
            d.Send(4, 6);
        }
        d.Send(5, 6);
        const TransferSource want[] = {TransferSource::Other, TransferSource::SendAll,
                                       TransferSource::Poke, TransferSource::SendAll,
                                       TransferSource::Other};
        QCOMPARE(record.size(), 5);
        // Values 1 to 5 follow the order of sending, so the loop also proves that the entries are
        // oldest first. Index 2 is the one sent inside the inner scope.
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(record.at(i).source, want[i]);
            QCOMPARE(record.at(i).value, uint32_t(i + 1));
            QCOMPARE(QByteArray(record.at(i).item), QByteArray(i == 2 ? "StatusLong" : ""));
        }
    }

    // The ring keeps the last 1,000, oldest first, and counts the dropped ones.
    void ringKeepsTheLastThousand() {
        TransferRecord record;
        Device d = recordingDevice(record, std::make_unique<QuietPort>(), 0x378);
        // 37 more than fit, so the first 37 entries are overwritten.
        const int sent = TransferRecord::kCapacity + 37;
        for (int i = 0; i < sent; ++i)
            d.Send(static_cast<uint32_t>(i), 16);
        QCOMPARE(record.size(), TransferRecord::kCapacity);
        QCOMPARE(record.total(), uint64_t(sent));
        for (int i = 0; i < record.size(); ++i) {
            // Serials start at 1 and values at 0. After 1,037 transfers the oldest one left is the
            // 38th, with serial 38 and value 37; the newest has serial 1037 and value 1036.
            QCOMPARE(record.at(i).serial, uint64_t(38 + i));
            QCOMPARE(record.at(i).value, uint32_t(37 + i));
        }
        // Clearing also restarts the serial numbers, which the next transfer shows by getting 1
        // again.
        record.clear();
        QCOMPARE(record.size(), 0);
        d.Send(7, 6);
        QCOMPARE(record.at(0).serial, uint64_t{1});
    }

    void recordingAllocatesNothing() {
        TransferRecord record;
        Device d = recordingDevice(record, std::make_unique<QuietPort>(), 0x378);
        TransferOriginScope tag(d, {TransferSource::Poke, "NCounter"});
        // Taken after the record, device, port and tag exist, so that what their construction
        // allocates stays out of the difference.
        const long before = allocationCount.load();
        // Three times the capacity covers both filling the ring and overwriting used entries, at
        // 23 bits, the longest transfer.
        for (int i = 0; i < 3 * TransferRecord::kCapacity; ++i)
            d.Send(static_cast<uint32_t>(i), 23);
        QCOMPARE(allocationCount.load() - before, 0L);
        QCOMPARE(record.size(), TransferRecord::kCapacity);
        // The counter does count.
        ::operator delete(::operator new(16));
        QCOMPARE(allocationCount.load() - before, 1L);
    }

    // Each entry's start is on the monotonic clock when its writes began, not when they ended;
    // a transfer that writes nothing still gets one, and a refused one too.
    void startIsWhenTheWritesBegan() {
        TransferRecord record;
        auto owned = std::make_unique<SlowPort>();
        // Kept to read the timings after ownership has moved to the device. It stays valid because
        // the output is not replaced in this test.
        SlowPort* port = owned.get();
        Device d = recordingDevice(record, std::move(owned), 0x378);
        const int64_t before = transferClockNs();
        d.Send(1, 18);
        d.Send(2, 6);
        d.port.portAddress = 0; // built, not written
        d.Send(3, 6);
        d.Send(4, 24); // refused
        const int64_t after = transferClockNs();
        QCOMPARE(record.size(), 4);
        // Four transfers, two writes: the one at address 0 and the refused one did not reach the
        // port.
        QCOMPARE(port->writes.size(), size_t{2});
        // Each start must lie between the end of the write before it, or the test's beginning for
        // the first, and the start of its own write. A stamp taken after the write would break the
        // upper bound.
        for (int i = 0; i < 2; ++i) {
            const TransferEntry& e = record.at(i);
            QVERIFY2(e.startNs >= (i ? port->writes[0].second : before) &&
                         e.startNs <= port->writes[size_t(i)].first,
                     qPrintable(QString::number(e.startNs)));
        }
        QVERIFY(record.at(2).startNs >= port->writes[1].second);
        // Equal values are allowed, since two quick transfers can read the same clock tick.
        QVERIFY(record.at(3).startNs >= record.at(2).startNs);
        QVERIFY(record.at(3).startNs <= after);
        // The clock ticks in nanoseconds: the 3 ms write lies between two starts.
        QVERIFY(record.at(1).startNs - record.at(0).startNs >= 3'000'000);
    }

    void longErrorTextIsCutAndTerminated() {
        TransferRecord record;
        // Has to be longer than kErrorChars, or nothing would be cut. The length checked below is
        // one less than kErrorChars, which leaves room for the terminator.
        const std::string text(2000, 'x');
        Device d =
            recordingDevice(record,
                            std::make_unique<RecordingPort>(std::make_shared<RecordingPort::Log>(),
                                                            PortResult{false, text}),
                            0x378);
        d.Send(1, 6);
        QCOMPARE(std::strlen(record.at(0).error), size_t(TransferEntry::kErrorChars - 1));
    }

    // Clock pulses, bit numbers and the enable window as the samples show them.
    void timingFromTheSamples_data() {
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("withClockAndEnable");
        QTest::newRow("R, 18 bits") << 18 << true;
        QTest::newRow("N and A, 23 bits") << 23 << true;
        QTest::newRow("prescaler, no bits") << 0 << true;
        // With neither line assigned there are no edges to find, so each pulse falls back to the
        // start of its bit period and the enable window is absent.
        QTest::newRow("no clock, no enable line") << 6 << false;
    }
    void timingFromTheSamples() {
        QFETCH(int, bits);
        QFETCH(bool, withClockAndEnable);
        TransferRecord record;
        Device d = recordingDevice(record, std::make_unique<QuietPort>(), 0x378);
        // The roles must change before Send, because transferTiming gets the recorded entry alone
        // and not the device.
        if (!withClockAndEnable)
            d.port.lineRole[1] = d.port.lineRole[2] = High;
        d.Send(0x155555, bits);
        const TransferTiming t = transferTiming(record.at(0));
        QCOMPARE(t.pulseCount, bits);
        for (int k = 0; k < bits; ++k) {
            // With 8 frame samples and 4 samples per bit, bit period 2 starts at sample 16 and its
            // clock rises at 17.
            const int periodStart = Waveform::kFrameSamples + Waveform::kSamplesPerBit * k;
            // The clock rises one sample into each bit's period.
            QCOMPARE(t.pulses[k].sample, periodStart + (withClockAndEnable ? 1 : 0));
            // The most significant bit goes first: of 18 bits, the first pulse carries bit 17 and
            // the last one bit 0.
            QCOMPARE(t.pulses[k].bit, bits - 1 - k);
        }
        // The window is the stretch where enable is low, with its end exclusive: 18 bits give 8 to
        // 80. A transfer without bits keeps enable high throughout, so it has no window and
        // enableFirst is -1.
        if (withClockAndEnable && bits > 0) {
            QCOMPARE(t.enableFirst, Waveform::kFrameSamples);
            QCOMPARE(t.enableEnd, Waveform::kFrameSamples + Waveform::kSamplesPerBit * bits);
        } else {
            QCOMPARE(t.enableFirst, -1);
        }
    }

    // Wrapping both sides in QByteArray compares the characters; bare const char pointers from
    // different places need not be equal.
    void sourceNames() {
        QCOMPARE(QByteArray(transferSourceName(TransferSource::Send)), QByteArray("Send"));
        QCOMPARE(QByteArray(transferSourceName(TransferSource::SendAll)), QByteArray("Send All"));
        QCOMPARE(QByteArray(transferSourceName(TransferSource::Poke)), QByteArray("poke"));
        QCOMPARE(QByteArray(transferSourceName(TransferSource::Load)), QByteArray("settings load"));
        QCOMPARE(QByteArray(transferSourceName(TransferSource::Plan)),
                 QByteArray("frequency plan"));
    }
};

// The test object needs to live only as long as qExec runs; the return value counts the failures.
int runTransferRecordTests(int argc, char** argv) {
    TestTransferRecord test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_transfer_record.moc"
