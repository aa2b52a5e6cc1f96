// The [Adapter] section: read with defaults, written in place, every other line untouched.
#include "settings/adapter_settings.h"
#include "settings/settings_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A file as a user keeps it: comments, blank lines, a section and keys of their own.
const QByteArray kUserFile = "; bench set-up\r\n"
                             "[QUORAX]\r\n"
                             "Status=0x1234\r\n"
                             "\r\n"
                             "[Mine]\r\n"
                             "Colour=blue\r\n";

// Covers the edges of an offset list in one choice: -1 marks a role with no line and is written as
// an empty field, 0 is a real offset and must not be taken for empty, and 65535 is a large value
// that must survive. The sync flag keeps its default, which is written as Mode=Async.
AdapterSettings gpioChoice() {
    AdapterSettings a;
    a.kind = AdapterSettings::Kind::Gpio;
    a.device = "pinctrl-bcm2711";
    const int offsets[] = {17, 27, 22, -1, -1, 0, -1, 65535};
    // An array member cannot be assigned as a whole, so the values are copied one by one;
    // a.offsets must have room for all eight.
    std::copy(std::begin(offsets), std::end(offsets), a.offsets);
    a.rate = 10000;
    return a;
}

// The device text holds colons, so a round trip also shows that they pass through a value
// unchanged. The offsets keep their defaults.
AdapterSettings ftdiChoice(bool sync) {
    AdapterSettings a;
    a.kind = AdapterSettings::Kind::Ftdi;
    a.device = "0403:6014:FT7ABC12";
    a.rate = 250000;
    a.syncMode = sync;
    return a;
}

} // namespace

// Every test but the last works on a Profile parsed from bytes in memory, so exact file contents
// can be compared without a disk. A slot ending in _data supplies the rows for the test of the
// same name, which fetches the columns by name.
class TestAdapterSettings : public QObject {
    Q_OBJECT
private slots:
    void fileWithoutSectionIsParallelPort();
    void parallelPortLeavesFileAsItWas();
    void newSectionLayout();
    void roundTrip_data();
    void roundTrip();
    void existingSectionUpdatedInPlace();
    void backToParallelWritesKindOnly();
    void readsTolerantly_data();
    void readsTolerantly();
    void saveAsWritesBothInOneFile();
};

void TestAdapterSettings::fileWithoutSectionIsParallelPort() {
    QCOMPARE(readAdapterSettings(Profile::parse(kUserFile)), AdapterSettings{});
    // An empty file must give the same defaults as one that has other sections only.
    QCOMPARE(readAdapterSettings(Profile::parse("")), AdapterSettings{});
}

// With no [Adapter] section present, the default choice must not create one. The comparison is
// byte for byte, so a changed line end would fail too.
void TestAdapterSettings::parallelPortLeavesFileAsItWas() {
    Profile p = Profile::parse(kUserFile);
    applyAdapterSettings(p, AdapterSettings{});
    QCOMPARE(p.bytes(), kUserFile);
}

void TestAdapterSettings::newSectionLayout() {
    Profile p = Profile::parse(kUserFile);
    applyAdapterSettings(p, gpioChoice());
    // The new lines take the CRLF ends of the file around them. Each -1 leaves its place empty
    // between commas, so the position of a field still tells its role: 0 stays the sixth field and
    // 65535 the eighth.
    QCOMPARE(p.bytes(), kUserFile + "[Adapter]\r\n"
                                    "Kind=GPIO\r\n"
                                    "Device=pinctrl-bcm2711\r\n"
                                    "Offsets=17,27,22,,,0,,65535\r\n"
                                    "Rate=10000\r\n"
                                    "Mode=Async\r\n");
}

void TestAdapterSettings::roundTrip_data() {
    QTest::addColumn<AdapterSettings>("choice");
    QTest::newRow("gpio") << gpioChoice();
    QTest::newRow("ftdi async") << ftdiChoice(false);
    QTest::newRow("ftdi sync") << ftdiChoice(true);
    AdapterSettings first;
    first.kind = AdapterSettings::Kind::Ftdi; // the first adapter found: no device
    first.rate = 10000;
    QTest::newRow("ftdi first found") << first;
}

void TestAdapterSettings::roundTrip() {
    QFETCH(AdapterSettings, choice);
    Profile p = Profile::parse(kUserFile);
    applyAdapterSettings(p, choice);
    QVERIFY(p.bytes().startsWith(kUserFile)); // the new section goes after everything else
    // Reading from a fresh parse of the bytes, not from p itself, proves that the choice survives
    // as text.
    QCOMPARE(readAdapterSettings(Profile::parse(p.bytes())), choice);
}

void TestAdapterSettings::existingSectionUpdatedInPlace() {
    // The key "kind" is in lower case with blanks around its equals sign, and Rate and Mode are
    // absent. Only the value after "kind = " may change, while the absent keys must land at the
    // end of this section, before [Other], with the file's plain LF ends.
    const QByteArray before = "[Adapter]\n"
                              "; my Pi\n"
                              "kind = gpio\n"
                              "Device=gpiochip0\n"
                              "Mine=1\n"
                              "Offsets=1,2,3\n"
                              "[Other]\n"
                              "x=y\n";
    Profile p = Profile::parse(before);
    applyAdapterSettings(p, gpioChoice());
    QCOMPARE(p.bytes(), QByteArray("[Adapter]\n"
                                   "; my Pi\n"
                                   "kind = GPIO\n"
                                   "Device=pinctrl-bcm2711\n"
                                   "Mine=1\n"
                                   "Offsets=17,27,22,,,0,,65535\n"
                                   "Rate=10000\n"
                                   "Mode=Async\n"
                                   "[Other]\n"
                                   "x=y\n"));
}

void TestAdapterSettings::backToParallelWritesKindOnly() {
    Profile p = Profile::parse(kUserFile);
    applyAdapterSettings(p, ftdiChoice(true));
    const QByteArray ftdi = p.bytes();
    // The default choice carries no device and other values for rate and mode, yet none of them
    // may overwrite what the FTDI choice stored: Kind is the one line that differs.
    applyAdapterSettings(p, AdapterSettings{});
    QByteArray expected = ftdi;
    expected.replace("Kind=FTDI", "Kind=Parallel");
    QCOMPARE(p.bytes(), expected);
    AdapterSettings read = readAdapterSettings(Profile::parse(p.bytes()));
    QCOMPARE(read.kind, AdapterSettings::Kind::ParallelPort);
    QCOMPARE(read.device, QStringLiteral("0403:6014:FT7ABC12")); // kept for a later switch back
}

void TestAdapterSettings::readsTolerantly_data() {
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("offsets");
    QTest::addColumn<uint>("rate");
    QTest::addColumn<bool>("sync");
    QTest::newRow("empty section")
        << QByteArray() << int(AdapterSettings::Kind::ParallelPort) << ",,,,,,," << 0u << false;
    // An unknown kind falls back to the parallel port without discarding the rest of the section,
    // so the rate is still 5.
    QTest::newRow("unknown kind") << QByteArray("Kind=SPI\nRate=5\n")
                                  << int(AdapterSettings::Kind::ParallelPort) << ",,,,,,," << 5u
                                  << false;
    // Keys and values match in any case, and the rate may be hexadecimal: 0x2710 is 2 * 4096 + 7 *
    // 256 + 16 = 10000.
    QTest::newRow("names in any case")
        << QByteArray("KIND=ftdi\nmode=SYNC\nrate=0x2710\n") << int(AdapterSettings::Kind::Ftdi)
        << ",,,,,,," << 10000u << true;
    // A bad field empties its own place and does not shift the others. Here x, the blank, -3,
    // 70000 and +5 fill places three to seven with nothing, 7 stays eighth, and the ninth field,
    // 9, is dropped. An unreadable rate gives 0 and an unknown mode gives async.
    QTest::newRow("odd offsets")
        << QByteArray("Kind=Gpio\nOffsets= 1 , 2,x,,-3,70000,+5,7,9\nRate=fast\nMode=?\n")
        << int(AdapterSettings::Kind::Gpio) << "1,2,,,,,,7" << 0u << false;
    QTest::newRow("fewer offsets") << QByteArray("Kind=GPIO\nOffsets=4\n")
                                   << int(AdapterSettings::Kind::Gpio) << "4,,,,,,," << 0u << false;
}

void TestAdapterSettings::readsTolerantly() {
    QFETCH(QByteArray, section);
    QFETCH(int, kind);
    QFETCH(QString, offsets);
    QFETCH(uint, rate);
    QFETCH(bool, sync);
    // The header is in lower case, so every row also checks that the section name matches in any
    // case.
    const AdapterSettings a = readAdapterSettings(Profile::parse("[adapter]\n" + section));
    QCOMPARE(int(a.kind), kind);
    QCOMPARE(offsetsText(a.offsets), offsets);
    QCOMPARE(a.rate, rate);
    QCOMPARE(a.syncMode, sync);
}

void TestAdapterSettings::saveAsWritesBothInOneFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.ini");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kUserFile);
    // Closing flushes the buffered bytes to disk before writeSettings works on the same path.
    file.close();

    SettingsToSave s;
    s.portAddress = 0x378;
    QString error;
    const AdapterSettings choice = ftdiChoice(false);
    // The callback puts the adapter choice into the same Profile that receives the settings, so
    // one save carries both.
    QVERIFY2(writeSettings(
                 path, s, [&](Profile& p) { applyAdapterSettings(p, choice); }, &error),
             qPrintable(error));
    const Profile saved = Profile::read(path);
    QCOMPARE(readAdapterSettings(saved), choice);
    QCOMPARE(readSettings(saved).portAddress, uint16_t(0x378));
    QVERIFY(saved.bytes().contains("; bench set-up\r\n[QUORAX]\r\n"));
    QVERIFY(saved.bytes().contains("[Mine]\r\nColour=blue\r\n"));
}

QTEST_GUILESS_MAIN(TestAdapterSettings)
#include "test_adapter_settings.moc"
