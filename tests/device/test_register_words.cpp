// SPDX-License-Identifier: GPL-3.0-or-later
#include "../common/recording_port.h"
#include "device/device.h"
#include "device/register_words.h"
#include "device/vcd_writer.h"

#include <QRandomGenerator>
#include <QTest>

#include <map>
#include <sstream>
#include <vector>

namespace {

// Reads a dump back into one level per microsecond, independent of how the writer works:
// identifiers to names from the header, then every change in time order.
struct ReadDump {
    // Keyed by the one-character identifier that the header gives each line.
    std::map<char, std::string> names;
    std::vector<uint16_t> samples; // bit i = the line named D<i>_...
    bool ok = false;
};

// Works on whitespace-separated tokens in two phases: declarations up to $enddefinitions, then
// timestamps and value changes. A malformed token makes it return early with ok still false, so
// callers must check ok before they trust samples.
ReadDump readDump(const std::string& text) {
    ReadDump dump;
    std::istringstream in(text);
    std::string tok;
    std::map<char, int> lineOf;
    // -1 means that no timestamp has been read yet, so the first one fills in no samples.
    long long time = -1;
    uint16_t level = 0;
    bool defs = true;
    while (in >> tok) {
        if (defs) {
            if (tok == "$var") {
                std::string type, width, id, name, end;
                in >> type >> width >> id >> name >> end;
                // A line has to be a one-bit wire with a single-character identifier, because the
                // value changes below are parsed as exactly two characters.
                if (type != "wire" || width != "1" || id.size() != 1 || end != "$end")
                    return dump;
                dump.names[id[0]] = name;
                // The bit position comes from the digit in the name, not from the identifier:
                // "D3_Low" gives '3' - '0' = 3. This way a writer that swaps identifiers between
                // lines is caught by the sample comparison.
                lineOf[id[0]] = name.size() > 1 ? name[1] - '0' : -1;
            } else if (tok == "$enddefinitions") {
                in >> tok;
                // The $end that closes $enddefinitions has just been consumed, so the next token
                // belongs to the value section.
                defs = false;
            }
            // Other header tokens, such as the words of the comment and the timescale, are skipped
            // one by one.
            continue;
        }
        // These two bracket the initial values. The changes between them are ordinary ones and go
        // through the same code below.
        if (tok == "$dumpvars" || tok == "$end")
            continue;
        // A timestamp closes the interval before it: samples up to t - 1 get the level that held
        // until now, and changes read after it count from sample t on. With "#2" followed by
        // "#20", samples 2 to 19 take the level set at 2. A dump therefore needs a final
        // timestamp, or its last level would not be stored.
        if (tok[0] == '#') {
            const long long t = std::stoll(tok.substr(1));
            // Time may stand still but not run backwards.
            if (t < time)
                return dump;
            if (time >= 0)
                while (static_cast<long long>(dump.samples.size()) < t)
                    dump.samples.push_back(level);
            time = t;
            continue;
        }
        // A change is a level digit followed by a declared identifier, for example 1! or 0#.
        // Anything else makes the dump invalid.
        if (tok.size() != 2 || (tok[0] != '0' && tok[0] != '1') || !lineOf.count(tok[1]))
            return dump;
        const int line = lineOf[tok[1]];
        // Changes are incremental, so the other bits of level must survive: a 1 sets the line's
        // bit and a 0 clears it.
        level = static_cast<uint16_t>(tok[0] == '1' ? level | (1u << line) : level & ~(1u << line));
    }
    // Reached when every token was accepted; an empty text also ends here, with no names and no
    // samples.
    dump.ok = true;
    return dump;
}

} // namespace

// Lets a RegisterWord be stored in a QVariant, which the "word" column of words_data and its
// QFETCH need. The macro has to stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(RegisterWord)

class TestRegisterWords : public QObject {
    Q_OBJECT
private slots:
    void words_data();
    void words();
    void registerOfBitCountAndControlBits_data();
    void registerOfBitCountAndControlBits();
    void wordReachesTheDataLine();
    void vcdSmallDocument();
    void vcdRoundTrip();
    void vcdNamesByRole();
};

void TestRegisterWords::words_data() {
    QTest::addColumn<RegisterWord>("word");
    QTest::addColumn<int>("reg");
    QTest::addColumn<uint>("value");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("values");
    // Registers travel through the table as int, so the enum needs no metatype declaration of its
    // own.
    const auto row = [](const char* tag, RegisterWord w, Register reg, uint value, int bits,
                        const char* name, const char* values) {
        QTest::newRow(tag) << w << static_cast<int>(reg) << value << bits << name << values;
    };
    row("prescaler", prescalerWord(), Register::Prescaler, 0, 0, "prescaler", "");
    // The status sits above two control bits: 0x1234 << 2 = 0x48d0, and control value 1 makes it
    // 0x48d1.
    row("long status", statusWord(0x1234, true), Register::LongStatus, 0x48d1, 16, "long status",
        "status=0x1234");
    // 14 status bits fit in a 16-bit word: 0xF234 & 0x3FFF = 0x3234, shifted by two and with
    // control 1 added gives 0xc8d1.
    row("long status, bits 14 and 15 dropped", statusWord(0xF234, true), Register::LongStatus,
        0xc8d1, 16, "long status", "status=0x3234");
    // 0x123b keeps 0xb, and 0xb << 2 = 0x2c with control bits 0.
    row("short status keeps the low four bits", statusWord(0x123b, false), Register::ShortStatus,
        0x2c, 6, "short status", "status=0x000b");
    row("N single", nWord(1000, 17, false), Register::N, (1000u << 2) | 2, 16, "N", "N=1000");
    row("N and A", nWord(1000, 17, true), Register::NA, (17u << 16) | (1000u << 2) | 2, 23,
        "N and A", "N=1000 A=17");
    // Both fields full: 127 << 16 is 0x7f0000, 16383 << 2 is 0xfffc, and control value 2 brings
    // the sum to 0x7ffffe. Bit 0 is the one bit of the 23 that stays clear.
    row("N and A at their widths", nWord(16383, 127, true), Register::NA, 0x7ffffe, 23, "N and A",
        "N=16383 A=127");
    // 16389 is 0x4005. Shifted by two without a mask, it would set bit 16, the lowest bit of A,
    // and turn A=0 into A=1.
    row("N too wide is cut, not carried into A", nWord(16384 + 5, 0, true), Register::NA,
        (5u << 2) | 2, 23, "N and A", "N=5 A=0");
    // 1002 << 2 = 0xfa8, and control value 3 gives 0xfab. The 18 bits are 16 for the count and 2
    // for control.
    row("R as in the manual", rWord(1002), Register::R, 0xfab, 18, "R", "R=1002");
    row("R at its width", rWord(65535), Register::R, 0x3ffff, 18, "R", "R=65535");
}

void TestRegisterWords::words() {
    QFETCH(RegisterWord, word);
    QFETCH(int, reg);
    QFETCH(uint, value);
    QFETCH(int, bits);
    QCOMPARE(static_cast<int>(word.reg), reg);
    QCOMPARE(word.value, value);
    QCOMPARE(word.bits, bits);
    // QTEST compares with the named column of the current row, so these two columns need no
    // QFETCH.
    QTEST(QString::fromLatin1(registerName(word.reg)), "name");
    QTEST(QString::fromStdString(registerValues(word)), "values");
    // A word names its own register back.
    QCOMPARE(static_cast<int>(registerOf(word.value, word.bits)), reg);
}

void TestRegisterWords::registerOfBitCountAndControlBits_data() {
    QTest::addColumn<uint>("value");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("reg");
    // The bit count is looked at before the control bits: value 3 would select R, yet with no bits
    // it is the prescaler.
    QTest::newRow("no bits") << 3u << 0 << static_cast<int>(Register::Prescaler);
    QTest::newRow("control 0") << 0x24u << 6 << static_cast<int>(Register::ShortStatus);
    QTest::newRow("control 1") << 0x1u << 16 << static_cast<int>(Register::LongStatus);
    // This row and the next carry the same value, so the bit count alone tells N from N and A.
    QTest::newRow("control 2, 16 bits") << 0x2u << 16 << static_cast<int>(Register::N);
    QTest::newRow("control 2, 23 bits") << 0x2u << 23 << static_cast<int>(Register::NA);
    // 0x7 has bit 2 set as well, which is data; the low two bits decide.
    QTest::newRow("control 3") << 0x7u << 18 << static_cast<int>(Register::R);
}

void TestRegisterWords::registerOfBitCountAndControlBits() {
    QFETCH(uint, value);
    QFETCH(int, bits);
    QTEST(static_cast<int>(registerOf(value, bits)), "reg");
}

// The word Device::Send takes is the bit string on the data line, most significant first.
void TestRegisterWords::wordReachesTheDataLine() {
    // The log is shared because the device takes ownership of the port, while the test still has
    // to read what was written.
    auto log = std::make_shared<RecordingPort::Log>();
    Device device(std::make_unique<RecordingPort>(log));
    device.port.portAddress = 0x378;
    device.port.lineRole[0] = Data;
    device.port.lineRole[1] = Clock;
    device.port.lineRole[2] = Enable;
    const RegisterWord w = rWord(1002);
    QVERIFY(device.Send(w.value, w.bits).ok);
    QCOMPARE(log->size(), 1);
    QString bits;
    // Bit k begins at sample kFrameSamples + 4 * k and D0 carries Data, so the low bit of that
    // byte is the k-th bit sent. The string expected below is 1002 in 16 bits, followed by the two
    // control bits 11.
    for (int k = 0; k < w.bits; ++k)
        bits += QLatin1Char(log->at(0).bytes.at(Waveform::kFrameSamples + 4 * k) & 1 ? '1' : '0');
    QCOMPARE(bits, QStringLiteral("0000001111101010"
                                  "11"));
}

void TestRegisterWords::vcdSmallDocument() {
    // Roles go into the names only. D6 is called High here although its bit is clear in every
    // sample, and the dump must show it low; 9 is no known role and gives "Unassigned".
    const uint16_t roles[8] = {Data, Clock, Enable, Low, Low, Low, High, 9};
    // With these roles the samples read as enable high, then enable and clock high, then enable
    // and data high.
    const uint16_t a[] = {0x04, 0x06, 0x05};
    const uint16_t b[] = {0x05, 0x01};
    const VcdTransfer transfers[] = {{a, 3}, {b, 2}};
    const std::string expected = "$comment QUORAX parallel-port data lines, one sample per "
                                 "microsecond $end\n"
                                 "$timescale 1 us $end\n"
                                 "$scope module port $end\n"
                                 "$var wire 1 ! D0_Data $end\n"
                                 "$var wire 1 \" D1_Clock $end\n"
                                 "$var wire 1 # D2_Enable $end\n"
                                 "$var wire 1 $ D3_Low $end\n"
                                 "$var wire 1 % D4_Low $end\n"
                                 "$var wire 1 & D5_Low $end\n"
                                 "$var wire 1 ' D6_High $end\n"
                                 "$var wire 1 ( D7_Unassigned $end\n"
                                 "$upscope $end\n"
                                 "$enddefinitions $end\n"
                                 "#0\n$dumpvars\n0!\n0\"\n1#\n0$\n0%\n0&\n0'\n0(\n$end\n"
                                 "#1\n1\"\n"
                                 "#2\n1!\n0\"\n"
                                 // 3 samples, 16 idle: the second transfer starts at
                                 // 19 with the level held, so the first change is at 20
                                 "#20\n0#\n"
                                 "#21\n";
    const std::string got = vcdDocument(transfers, 2, roles);
    QCOMPARE(QString::fromStdString(got), QString::fromStdString(expected));
    const ReadDump dump = readDump(got);
    QVERIFY(dump.ok);
    std::vector<uint16_t> levels = {0x04, 0x06, 0x05};
    // One more than the gap, because the second transfer's first sample is also 0x05. That makes 3
    // + 17 + 1 = 21 samples, which agrees with the closing #21.
    levels.insert(levels.end(), kVcdIdleGap + 1, 0x05);
    levels.push_back(0x01);
    QCOMPARE(dump.samples, levels);
}

// Writes random transfers, reads them back with readDump and compares sample by sample. The fixed
// seed makes a failure repeatable.
void TestRegisterWords::vcdRoundTrip() {
    QRandomGenerator rng(17);
    const uint16_t roles[8] = {ZRatio, Enable, 8, Data, High, Clock, Ratio, Low};
    std::vector<std::vector<uint16_t>> data(5);
    std::vector<VcdTransfer> transfers;
    std::vector<uint16_t> expected;
    for (size_t t = 0; t < data.size(); ++t) {
        // bounded excludes its upper limit, so a transfer has 1 to 119 samples and is never empty;
        // expected.back() below relies on that.
        data[t].resize(static_cast<size_t>(rng.bounded(1, 120)));
        for (uint16_t& s : data[t])
            s = static_cast<uint16_t>(rng.bounded(0, 0x10000)); // bits 8..15 are no lines
        // The gap holds the last level of the transfer before it, so the first transfer has none
        // in front.
        if (t > 0)
            expected.insert(expected.end(), kVcdIdleGap, expected.back());
        for (uint16_t s : data[t])
            expected.push_back(static_cast<uint16_t>(s & 0xFF));
        // The transfer points into data[t] without copying. data got its full size up front and
        // this row is not resized again, so the pointers hold until the dump is written.
        transfers.push_back({data[t].data(), static_cast<int>(data[t].size())});
    }
    const ReadDump dump = readDump(vcdDocument(transfers.data(), 5, roles));
    QVERIFY(dump.ok);
    QCOMPARE(dump.samples.size(), expected.size());
    QCOMPARE(dump.samples, expected);
}

void TestRegisterWords::vcdNamesByRole() {
    // Runs past the named roles on purpose, so the fallback for a null role name is exercised too.
    for (uint16_t role = 0; role < 10; ++role) {
        const std::string name = vcdLineName(3, role);
        const char* roleName = lineRoleName(role);
        QCOMPARE(QString::fromStdString(name),
                 QStringLiteral("D3_") + QLatin1String(roleName ? roleName : "Unassigned"));
    }
}

// Gives this class an entry point for a caller that runs several test classes. qExec returns the
// number of failed tests, 0 when all pass.
int runRegisterWordTests(int argc, char** argv) {
    TestRegisterWords test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_register_words.moc"
