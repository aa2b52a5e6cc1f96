// SPDX-License-Identifier: GPL-3.0-or-later
#include "../common/recording_port.h"
#include "device/device.h"
#include "device/line_role.h"
#include "device/waveform.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

using Roles = std::array<uint16_t, kLineCount>;

// The default address is not zero because Send writes nothing at address 0; tests of that case
// pass 0 themselves.
Tport makePort(const Roles& roles, uint16_t address = 0x378) {
    Tport port;
    port.portAddress = address;
    for (int i = 0; i < kLineCount; ++i)
        port.lineRole[i] = roles[i];
    return port;
}

// The bars in the text mark frame and bit boundaries for the reader. They and the spaces are
// dropped before decoding, so "04 06 | 01" becomes three bytes.
QByteArray hexBytes(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace('|', ' ').replace(' ', ""));
}

// Line numbers are bit positions in the sample, D0 being the lowest bit.
bool lineBit(const Waveform& w, int sample, int line) {
    return (w.samples()[sample] >> line) & 1;
}

// The frame written out sample by sample, independent of how Waveform builds it.
bool expectedLevel(uint16_t role, int s, uint32_t value, int n, uint32_t prescalerBits) {
    // A frame is 8 leading samples, 4 per bit and 8 trailing ones, 4 * n + 16 in all. With n = 6
    // the data part is samples 8 to 31 and the frame ends after sample 39.
    const bool inData = s >= 8 && s < 4 * n + 8;
    switch (role) {
    case High:
        return true;
    case Data:
        // Most significant bit first: with n = 6, sample 8 shows bit 5 and sample 31 shows bit 6 -
        // 1 - 23 / 4 = 0. inData is tested first, which keeps the shift within range.
        return inData && ((value >> (n - 1 - (s - 8) / 4)) & 1);
    case Clock:
        // The clock is high in the middle two samples of each group of four, so data is steady for
        // one sample before the rise and one after the fall. It also runs through the leading and
        // trailing parts.
        return s < 4 * n + 16 && (s % 4 == 1 || s % 4 == 2);
    case Enable:
        // High around the data and low during it. Past the end of the frame it is false, which is
        // true of a Waveform that started out empty.
        return s < 4 * n + 16 && !inData;
    case Ratio:
        // No test of s here: both prescaler levels fill the whole buffer, beyond the end of the
        // frame.
        return prescalerBits & 1;
    case ZRatio:
        return prescalerBits & 2;
    default:
        return false;
    }
}

// Send's first step spelled out line by line, as the line functions define it.
void buildLineByLine(Waveform& w, uint32_t value, int n, const Tport& port, uint32_t bits) {
    for (unsigned short i = 0; i < kLineCount; ++i) {
        // There is no default case on purpose: a line with an unknown role keeps the bits it
        // already has, just as Build leaves it.
        switch (port.lineRole[i]) {
        case Low:
            w.SetLow(i);
            break;
        case High:
            w.SetHigh(i);
            break;
        case Data:
            w.SetData(value, n, i);
            break;
        case Clock:
            w.SetClock(n, i);
            break;
        case Enable:
            w.SetEnable(n, i);
            break;
        case Ratio:
            w.SetRatio(i, bits);
            break;
        case ZRatio:
            w.SetZRatio(i, bits);
            break;
        }
    }
}

// log must stay ahead of device, because members are initialised in declaration order and the port
// is given the log.
struct Fixture {
    std::shared_ptr<RecordingPort::Log> log = std::make_shared<RecordingPort::Log>();
    Device device{std::make_unique<RecordingPort>(log)};
};

} // namespace

class TestWaveform : public QObject {
    Q_OBJECT
private slots:
    void constants();
    void lineRoleNames_data();
    void lineRoleNames();
    void workedExamples_data();
    void workedExamples();
    void frameMatchesReference_data();
    void frameMatchesReference();
    void buildEqualsLineFunctions();
    void bitsAboveCountIgnored();
    void unassignedLinesKeepBits_data();
    void unassignedLinesKeepBits();
    void sharedRolesIdentical();
    void highChangedToData_data();
    void highChangedToData();
    void prescalerBits_data();
    void prescalerBits();
    void clockAndEnableLeaveTailAlone();
    void badLineTouchesNothing();
    void addressZeroWritesNothing();
    void bitCountOutOfRange_data();
    void bitCountOutOfRange();
    void failureIsReturned();
};

void TestWaveform::constants() {
    // 108 samples hold the longest frame: 8 + 4 * 23 + 8.
    QCOMPARE(Waveform::kSampleCount, 108);
    const Waveform fresh;
    for (int s = 0; s < Waveform::kSampleCount; ++s)
        QCOMPARE(fresh.samples()[s], uint16_t(0));
    const Tport port;
    QCOMPARE(port.portAddress, uint16_t(0));
    for (uint16_t role : port.lineRole)
        QCOMPARE(role, uint16_t(Low));
}

void TestWaveform::lineRoleNames_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    // The position in this array is the role's code, so the order matters and there must be one
    // entry for each of the kLineRoleCount codes.
    const char* names[] = {"Low", "High", "Data", "Clock", "Enable", "Ratio", "ZRatio"};
    for (int code = 0; code < kLineRoleCount; ++code)
        QTest::addRow("%d", code) << code << names[code];
    // A null QString stands for "no name", which is different from an empty one; lineRoleNames
    // checks for it with isNull.
    QTest::newRow("7") << 7 << QString();
    QTest::newRow("0xffff") << 0xffff << QString();
}

void TestWaveform::lineRoleNames() {
    QFETCH(int, code);
    QFETCH(QString, name);
    const char* got = lineRoleName(static_cast<uint16_t>(code));
    QCOMPARE(got == nullptr, name.isNull());
    if (got)
        QCOMPARE(QString::fromLatin1(got), name);
}

void TestWaveform::workedExamples_data() {
    QTest::addColumn<Roles>("roles");
    QTest::addColumn<uint>("value");
    QTest::addColumn<int>("bitCount");
    QTest::addColumn<uint>("prescalerBits");
    QTest::addColumn<QByteArray>("bytes");
    // 0x24 is 100100 in six bits. Enable alone is 04 and clock adds 02; a 1 bit shows as 01 03 03
    // 01 and a 0 bit as 00 02 02 00.
    QTest::newRow("short status 0x24")
        << Roles{Data, Clock, Enable, Low, Low, Low, Low, Low} << 0x24u << 6 << 0u
        << hexBytes("04 06 06 04 04 06 06 04 | 01 03 03 01 | 00 02 02 00 | 00 02 02 00 | "
                    "01 03 03 01 | 00 02 02 00 | 00 02 02 00 | 04 06 06 04 04 06 06 04");
    // Prescaler bits of 2 raise ZRatio (0x10) and leave Ratio low. With High (0x20) and Enable
    // (0x04) that makes 0x34, or 0x36 while the clock is high. No bits are sent, so the frame is
    // 16 samples long.
    QTest::newRow("prescaler ratio")
        << Roles{Data, Clock, Enable, Ratio, ZRatio, High, Low, Low} << 0u << 0 << 2u
        << hexBytes("34 36 36 34 34 36 36 34 34 36 36 34 34 36 36 34");
}

void TestWaveform::workedExamples() {
    QFETCH(Roles, roles);
    QFETCH(uint, value);
    QFETCH(int, bitCount);
    QFETCH(uint, prescalerBits);
    QFETCH(QByteArray, bytes);
    Fixture f;
    // Roles and prescaler bits have to be in place before Send, which builds the samples from
    // them.
    f.device.port = makePort(roles);
    f.device.prescalerBits = prescalerBits;
    const PortResult result = f.device.Send(value, bitCount);
    QVERIFY(result.ok);
    QVERIFY(result.message.empty());
    QCOMPARE(f.log->size(), 1);
    QCOMPARE(f.log->at(0).address, uint16_t(0x378));
    // Comparing hex text makes a failure show readable bytes.
    QCOMPARE(f.log->at(0).bytes.toHex(' '), bytes.toHex(' '));
}

void TestWaveform::frameMatchesReference_data() {
    QTest::addColumn<uint>("value");
    QTest::addColumn<int>("bitCount");
    // All ones with a count of 0 shows whether any of the value leaks onto the data line.
    QTest::newRow("0 bits") << 0xffffffffu << 0;
    QTest::newRow("1 bit set") << 1u << 1;
    QTest::newRow("6 bits") << 0x2du << 6;
    // The first and last bits of the word are set, so an error of one position at either end shows
    // up.
    QTest::newRow("16 bits long status") << 0x8001u << 16;
    QTest::newRow("18 bits R counter") << 0x2aaabu << 18;
    QTest::newRow("23 bits all ones") << 0x7fffffu << 23;
    QTest::newRow("23 bits pattern") << 0x5a3c96u << 23;
}

void TestWaveform::frameMatchesReference() {
    QFETCH(uint, value);
    QFETCH(int, bitCount);
    // Data sits on both the lowest and the highest line, so both ends of the byte are covered.
    const Roles roles{Data, Clock, Enable, Ratio, ZRatio, High, Low, Data};
    Fixture f;
    f.device.port = makePort(roles);
    f.device.prescalerBits = 1;
    QVERIFY(f.device.Send(value, bitCount).ok);
    const int count = Waveform::sampleCount(bitCount);
    QCOMPARE(f.log->at(0).bytes.size(), count);
    // Goes through the whole buffer, although the port received just the first count samples:
    // levels left behind the frame matter to later transfers with more bits.
    for (int s = 0; s < Waveform::kSampleCount; ++s) {
        for (int line = 0; line < kLineCount; ++line) {
            const bool want = expectedLevel(roles[line], s, value, bitCount, 1);
            if (lineBit(f.device.waveform, s, line) != want)
                QFAIL(qPrintable(QString("sample %1 line %2").arg(s).arg(line)));
        }
        if (s < count)
            QCOMPARE(uint8_t(f.log->at(0).bytes.at(s)), uint8_t(f.device.waveform.samples()[s]));
    }
    // Between transfers the port rests with clock low, enable high, data low.
    // D2 Enable high, D3 Ratio high, D5 High; D0/D7 Data and D1 Clock low.
    QCOMPARE(uint8_t(f.log->at(0).bytes.back()), uint8_t(0x2c));
}

// Compares Build with the single-line functions over random roles, values and counts. The two
// codes without a role are in the mix, so lines left alone are compared as well.
void TestWaveform::buildEqualsLineFunctions() {
    QRandomGenerator random(20240611);
    const uint16_t codes[] = {Low, High, Data, Clock, Enable, Ratio, ZRatio, 7, 0xffff};
    const auto randomPort = [&] {
        Tport port;
        for (uint16_t& role : port.lineRole)
            role = codes[random.bounded(int(std::size(codes)))];
        return port;
    };
    // Declared outside the loop so that each round starts on the leftovers of the last one; fresh
    // objects would hide a line that is not fully rewritten.
    Waveform built, reference;
    for (int round = 0; round < 2000; ++round) {
        // Both start each round from the same history, unassigned lines included.
        const Tport port = randomPort();
        const uint32_t value = random.generate();
        // bounded excludes its limit, hence the + 1: counts run from 0 to 23.
        const int n = random.bounded(Waveform::kMaxBits + 1);
        const uint32_t bits = random.generate();
        QCOMPARE(built.Build(value, n, port, bits), Waveform::sampleCount(n));
        buildLineByLine(reference, value, n, port, bits);
        for (int s = 0; s < Waveform::kSampleCount; ++s)
            if (built.samples()[s] != reference.samples()[s])
                QFAIL(qPrintable(QString("round %1 sample %2").arg(round).arg(s)));
    }
}

void TestWaveform::bitsAboveCountIgnored() {
    Waveform w;
    const Tport port = makePort({Data, Data, Data, Data, Data, Data, Data, Data});
    // The low six bits of the value are zero, so with Data on all lines any higher bit that
    // slipped in would show. The count is 4 * 6 + 16 = 40.
    QCOMPARE(w.Build(0xffffffc0u, 6, port, 0), 40);
    for (int s = 0; s < Waveform::kSampleCount; ++s)
        QCOMPARE(w.samples()[s], uint16_t(0));
    // The 64-bit overload sees only the low 32 bits of the word.
    w.SetData(0xffffffff00000001ul, 23, 0);
    // Bit 0 is the last of the 23 sent, so D0 must be high in samples 96 to 99 and low everywhere
    // else.
    for (int s = 0; s < Waveform::kSampleCount; ++s)
        QCOMPARE(lineBit(w, s, 0), s >= 8 + 4 * 22 && s < 8 + 4 * 23);
}

void TestWaveform::unassignedLinesKeepBits_data() {
    QTest::addColumn<int>("code");
    QTest::newRow("7") << 7;
    QTest::newRow("0x8000") << 0x8000;
    QTest::newRow("0xffff") << 0xffff;
}

void TestWaveform::unassignedLinesKeepBits() {
    QFETCH(int, code);
    const uint16_t unassigned = static_cast<uint16_t>(code);
    Waveform w;
    // On a fresh Waveform an unassigned line stays low.
    w.Build(0x7fffff, 23, makePort({Data, Clock, Enable, unassigned, High, High, High, High}), 3);
    for (int s = 0; s < Waveform::kSampleCount; ++s)
        QCOMPARE(lineBit(w, s, 3), false);
    // Give D3 a shape of its own, then unassign it: it keeps that shape through a transfer.
    w.Build(0, 0, makePort({Low, Low, Low, Clock, Low, Low, Low, Low}), 0);
    // Build changes the buffer in place, so the earlier shape has to be copied out before the next
    // call.
    uint16_t before[Waveform::kSampleCount];
    std::copy_n(w.samples(), Waveform::kSampleCount, before);
    w.Build(0x155555, 23, makePort({Data, Clock, Enable, unassigned, High, Low, Ratio, ZRatio}), 3);
    for (int s = 0; s < Waveform::kSampleCount; ++s)
        QCOMPARE(lineBit(w, s, 3), bool((before[s] >> 3) & 1));
}

void TestWaveform::sharedRolesIdentical() {
    Waveform w;
    w.Build(0x5a3c96, 23, makePort({Data, Clock, Enable, Data, Clock, Enable, Ratio, Ratio}), 1);
    int dataHigh = 0;
    for (int s = 0; s < Waveform::kSampleCount; ++s) {
        // D3 to D5 repeat the roles of D0 to D2, so line + 3 is the twin of line.
        for (int line = 0; line < 3; ++line)
            QCOMPARE(lineBit(w, s, line + 3), lineBit(w, s, line));
        QCOMPARE(lineBit(w, s, 7), lineBit(w, s, 6));
        dataHigh += lineBit(w, s, 0);
    }
    QCOMPARE(dataHigh, 4 * 12); // 0x5a3c96 has twelve bits set
}

void TestWaveform::highChangedToData_data() {
    QTest::addColumn<int>("bitCount");
    QTest::newRow("23 bits") << 23;
    QTest::newRow("6 bits") << 6;
    QTest::newRow("0 bits") << 0;
}

// Data has to overwrite the entire buffer, not just its own frame. With 6 bits, D0 must be low
// from sample 32 on, although the build before left it high up to the end.
void TestWaveform::highChangedToData() {
    QFETCH(int, bitCount);
    Waveform w;
    w.Build(0, 23, makePort({High, High, High, High, High, High, High, High}), 0);
    w.Build(0x555555, bitCount, makePort({Data, High, High, High, High, High, High, High}), 0);
    for (int s = 0; s < Waveform::kSampleCount; ++s) {
        const bool inData = s >= 8 && s < 4 * bitCount + 8;
        if (!inData)
            QCOMPARE(lineBit(w, s, 0), false);
        // D1 keeps its role, so the change on D0 must not disturb it.
        QCOMPARE(lineBit(w, s, 1), true);
    }
}

void TestWaveform::prescalerBits_data() {
    QTest::addColumn<uint>("bits");
    QTest::addColumn<bool>("ratio");
    QTest::addColumn<bool>("zRatio");
    QTest::newRow("0") << 0u << false << false;
    QTest::newRow("1") << 1u << true << false;
    QTest::newRow("2") << 2u << false << true;
    QTest::newRow("3") << 3u << true << true;
    QTest::newRow("4: higher bits ignored") << 4u << false << false;
    QTest::newRow("0xfffffffd") << 0xfffffffdu << true << false;
}

void TestWaveform::prescalerBits() {
    QFETCH(uint, bits);
    QFETCH(bool, ratio);
    QFETCH(bool, zRatio);
    Waveform w;
    // Start from the opposite levels so both directions of change are seen.
    w.Build(0, 23, makePort({Low, Low, Low, Ratio, ZRatio, Low, Ratio, ZRatio}), ~bits & 3u);
    // 16 bits make a frame of 80 samples, but the loop below checks all 108: the prescaler levels
    // must also be renewed behind the frame.
    w.Build(0, 16, makePort({Data, Clock, Enable, Ratio, ZRatio, Low, Ratio, ZRatio}), bits);
    for (int s = 0; s < Waveform::kSampleCount; ++s) {
        QCOMPARE(lineBit(w, s, 3), ratio);
        QCOMPARE(lineBit(w, s, 6), ratio);
        QCOMPARE(lineBit(w, s, 4), zRatio);
        QCOMPARE(lineBit(w, s, 7), zRatio);
    }
}

void TestWaveform::clockAndEnableLeaveTailAlone() {
    Waveform w;
    // Both lines start high throughout, so the tail that the shorter clock and enable shapes leave
    // alone can be told from samples they wrote.
    w.SetHigh(1);
    w.SetHigh(2);
    w.SetClock(6, 1);
    w.SetEnable(6, 2);
    w.SetLow(0);
    for (int s = 0; s < Waveform::kSampleCount; ++s) {
        const bool inFrame = s < Waveform::sampleCount(6);
        QCOMPARE(lineBit(w, s, 1), inFrame ? (s % 4 == 1 || s % 4 == 2) : true);
        // For 6 bits, enable is low from sample 8 up to 8 + 4 * 6 = 32. From sample 40 on, the
        // earlier high level remains.
        QCOMPARE(lineBit(w, s, 2), inFrame ? (s < 8 || s >= 32) : true);
        // The mask removes D1 and D2; whatever is left would be a bit set on a line that was not
        // addressed.
        QCOMPARE(w.samples()[s] & ~0x06, 0);
    }
}

void TestWaveform::badLineTouchesNothing() {
    Waveform w;
    // 8 and 15 are past the last line but still inside a 16-bit sample, so a stray write there
    // would be seen. 16 and 65535 lie beyond the sample's width.
    for (unsigned short line : {8, 15, 16, 65535}) {
        w.SetHigh(line);
        w.SetData(0xffffffff, 23, line);
        w.SetClock(23, line);
        w.SetEnable(23, line);
        w.SetRatio(line, 3);
    }
    for (int s = 0; s < Waveform::kSampleCount; ++s)
        QCOMPARE(w.samples()[s], uint16_t(0));
}

void TestWaveform::addressZeroWritesNothing() {
    const Roles roles{Data, Clock, Enable, Ratio, ZRatio, High, Low, 9};
    // Two devices that differ in nothing but the address, so equal buffers show that the frame is
    // built in full even when it is not written.
    Fixture silent, wired;
    silent.device.port = makePort(roles, 0);
    wired.device.port = makePort(roles, 0x378);
    silent.device.prescalerBits = wired.device.prescalerBits = 3;
    QVERIFY(silent.device.Send(0x12345, 18).ok);
    QVERIFY(wired.device.Send(0x12345, 18).ok);
    QVERIFY(silent.log->isEmpty());
    QCOMPARE(wired.log->size(), 1);
    for (int s = 0; s < Waveform::kSampleCount; ++s)
        QCOMPARE(silent.device.waveform.samples()[s], wired.device.waveform.samples()[s]);
    // Guards against two empty buffers passing as equal: at sample 9 the clock is high.
    QVERIFY(silent.device.waveform.samples()[9] != 0);
}

void TestWaveform::bitCountOutOfRange_data() {
    QTest::addColumn<int>("bitCount");
    QTest::newRow("24") << 24;
    QTest::newRow("32") << 32;
    QTest::newRow("-1") << -1;
}

void TestWaveform::bitCountOutOfRange() {
    QFETCH(int, bitCount);
    Fixture f;
    f.device.port = makePort({Data, Clock, Enable, High, Low, Low, Low, Low});
    const PortResult result = f.device.Send(0xffffffff, bitCount);
    QVERIFY(!result.ok);
    QCOMPARE(QString::fromStdString(result.message),
             QString("Cannot send a transfer of %1 bits: one transfer carries 0 to 23 bits.")
                 .arg(bitCount));
    QVERIFY(f.log->isEmpty());
    // The count is checked before anything is built, so a refused transfer leaves the device's
    // buffer as it was.
    for (int s = 0; s < Waveform::kSampleCount; ++s)
        QCOMPARE(f.device.waveform.samples()[s], uint16_t(0));
    // The Waveform on its own holds the count to its buffer instead of running past it.
    Waveform w;
    // Called directly, Build limits the count and does not refuse it: -1 is treated as 0 and gives
    // 16 samples, while 24 and 32 are treated as 23 and give 108.
    const int count = w.Build(0xffffffff, bitCount, f.device.port, 0);
    QCOMPARE(count, Waveform::sampleCount(bitCount < 0 ? 0 : Waveform::kMaxBits));
}

void TestWaveform::failureIsReturned() {
    auto log = std::make_shared<RecordingPort::Log>();
    Device device(std::make_unique<RecordingPort>(log, PortResult{false, "broken port"}));
    device.port = makePort({Data, Clock, Enable, Low, Low, Low, Low, Low});
    // The port's own failure text must come back from Send unchanged.
    const PortResult first = device.Send(1, 6);
    QVERIFY(!first.ok);
    QCOMPARE(first.message, std::string("broken port"));
    // From here on the device has no output. At a nonzero address that is an error, and its
    // message names the address in four hex digits.
    device.setOutput(nullptr);
    const PortResult none = device.Send(1, 6);
    QVERIFY(!none.ok);
    QVERIFY(QString::fromStdString(none.message)
                .startsWith("Cannot write to the parallel port "
                            "at 0x0378: "));
    // The one entry is from the first Send, as the recording port logs a write even when it
    // reports failure. The test's own share of the log keeps it readable after the output was
    // replaced.
    QCOMPARE(log->size(), 1);
}

// Hands the arguments on to Qt Test, so its usual options work for this class too; a nonzero
// result means failures.
int runWaveformTests(int argc, char** argv) {
    TestWaveform test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_waveform.moc"
