// The adapter's record in the [Adapter] section: read with defaults, written in place, every
// other line untouched.
#include "panel/adapter_choice.h"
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

AdapterConfig gpioChoice() {
    AdapterConfig a;
    a.kind = AdapterKind::Gpio;
    a.device = "pinctrl-bcm2711";
    const int offsets[] = {17, 27, 22, -1, -1, 0, -1, 65535};
    std::copy(std::begin(offsets), std::end(offsets), a.offsets);
    a.rate = 10000;
    return a;
}

AdapterConfig ftdiChoice(bool sync) {
    AdapterConfig a;
    a.kind = AdapterKind::Ftdi;
    a.device = "0403:6014:FT7ABC12";
    a.rate = 250000;
    a.mode = sync ? FtdiMode::Sync : FtdiMode::Async;
    return a;
}

} // namespace

class TestAdapterConfig : public QObject {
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

void TestAdapterConfig::fileWithoutSectionIsParallelPort() {
    QCOMPARE(readAdapterConfig(Profile::parse(kUserFile)), AdapterConfig{});
    QCOMPARE(readAdapterConfig(Profile::parse("")), AdapterConfig{});
}

void TestAdapterConfig::parallelPortLeavesFileAsItWas() {
    Profile p = Profile::parse(kUserFile);
    applyAdapterConfig(p, AdapterConfig{});
    QCOMPARE(p.bytes(), kUserFile);
}

void TestAdapterConfig::newSectionLayout() {
    Profile p = Profile::parse(kUserFile);
    applyAdapterConfig(p, gpioChoice());
    QCOMPARE(p.bytes(), kUserFile + "[Adapter]\r\n"
                                    "Kind=GPIO\r\n"
                                    "Device=pinctrl-bcm2711\r\n"
                                    "Offsets=17,27,22,,,0,,65535\r\n"
                                    "Rate=10000\r\n"
                                    "Mode=Async\r\n");
}

void TestAdapterConfig::roundTrip_data() {
    QTest::addColumn<AdapterConfig>("choice");
    QTest::newRow("gpio") << gpioChoice();
    QTest::newRow("ftdi async") << ftdiChoice(false);
    QTest::newRow("ftdi sync") << ftdiChoice(true);
    AdapterConfig first;
    first.kind = AdapterKind::Ftdi; // the first adapter found: no device
    first.rate = 10000;
    QTest::newRow("ftdi first found") << first;
}

void TestAdapterConfig::roundTrip() {
    QFETCH(AdapterConfig, choice);
    Profile p = Profile::parse(kUserFile);
    applyAdapterConfig(p, choice);
    QVERIFY(p.bytes().startsWith(kUserFile)); // the new section goes after everything else
    QCOMPARE(readAdapterConfig(Profile::parse(p.bytes())), choice);
}

void TestAdapterConfig::existingSectionUpdatedInPlace() {
    const QByteArray before = "[Adapter]\n"
                              "; my Pi\n"
                              "kind = gpio\n"
                              "Device=gpiochip0\n"
                              "Mine=1\n"
                              "Offsets=1,2,3\n"
                              "[Other]\n"
                              "x=y\n";
    Profile p = Profile::parse(before);
    applyAdapterConfig(p, gpioChoice());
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

void TestAdapterConfig::backToParallelWritesKindOnly() {
    Profile p = Profile::parse(kUserFile);
    applyAdapterConfig(p, ftdiChoice(true));
    const QByteArray ftdi = p.bytes();
    applyAdapterConfig(p, AdapterConfig{});
    QByteArray expected = ftdi;
    expected.replace("Kind=FTDI", "Kind=Parallel");
    QCOMPARE(p.bytes(), expected);
    AdapterConfig read = readAdapterConfig(Profile::parse(p.bytes()));
    QCOMPARE(read.kind, AdapterKind::ParallelPort);
    QCOMPARE(read.device, std::string("0403:6014:FT7ABC12")); // kept for a later switch back
}

void TestAdapterConfig::readsTolerantly_data() {
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("offsets");
    QTest::addColumn<uint>("rate");
    QTest::addColumn<bool>("sync");
    QTest::newRow("empty section")
        << QByteArray() << int(AdapterKind::ParallelPort) << ",,,,,,," << 10000u << false;
    QTest::newRow("unknown kind, rate too low")
        << QByteArray("Kind=SPI\nRate=5\n") << int(AdapterKind::ParallelPort) << ",,,,,,," << 10000u
        << false;
    QTest::newRow("rate in range") << QByteArray("Kind=FTDI\nRate=3000\n") << int(AdapterKind::Ftdi)
                                   << ",,,,,,," << 3000u << false;
    QTest::newRow("names in any case") << QByteArray("KIND=ftdi\nmode=SYNC\nrate=0x2710\n")
                                       << int(AdapterKind::Ftdi) << ",,,,,,," << 10000u << true;
    QTest::newRow("odd offsets")
        << QByteArray("Kind=Gpio\nOffsets= 1 , 2,x,,-3,70000,+5,7,9\nRate=fast\nMode=?\n")
        << int(AdapterKind::Gpio) << "1,2,,,,,,7" << 10000u << false;
    QTest::newRow("fewer offsets") << QByteArray("Kind=GPIO\nOffsets=4\n") << int(AdapterKind::Gpio)
                                   << "4,,,,,,," << 10000u << false;
}

void TestAdapterConfig::readsTolerantly() {
    QFETCH(QByteArray, section);
    QFETCH(int, kind);
    QFETCH(QString, offsets);
    QFETCH(uint, rate);
    QFETCH(bool, sync);
    const AdapterConfig a = readAdapterConfig(Profile::parse("[adapter]\n" + section));
    QCOMPARE(int(a.kind), kind);
    QCOMPARE(offsetsText(a.offsets), offsets);
    QCOMPARE(a.rate, rate);
    QCOMPARE(a.mode == FtdiMode::Sync, sync);
}

void TestAdapterConfig::saveAsWritesBothInOneFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.ini");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kUserFile);
    file.close();

    SettingsToSave s;
    s.portAddress = 0x378;
    QString error;
    const AdapterConfig choice = ftdiChoice(false);
    QVERIFY2(writeSettings(
                 path, s, [&](Profile& p) { applyAdapterConfig(p, choice); }, &error),
             qPrintable(error));
    const Profile saved = Profile::read(path);
    QCOMPARE(readAdapterConfig(saved), choice);
    QCOMPARE(readSettings(saved).portAddress, uint16_t(0x378));
    QVERIFY(saved.bytes().contains("; bench set-up\r\n[QUORAX]\r\n"));
    QVERIFY(saved.bytes().contains("[Mine]\r\nColour=blue\r\n"));
}

QTEST_GUILESS_MAIN(TestAdapterConfig)
#include "test_adapter_config.moc"
