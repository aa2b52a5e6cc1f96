// SPDX-License-Identifier: GPL-3.0-or-later
// The adapter's record in the [Adapter] section: read with defaults, written in place, every
// other line untouched.
#include "../common/recording_port.h"

#include "device/adapter_descriptor.h"
#include "panel/adapter_choice.h"
#include "panel/panel.h"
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

// Offsets are listed for D0 to D7, with -1 for a data line that has no GPIO line. The values cover
// the awkward cases: 0 is a real offset and must not read as "none", and 65535 has to survive
// saving, while 70000 is dropped on reading. The GPIO rate keeps its default, so a saved copy has
// no GpioRate key.
AdapterConfig gpioChoice() {
    AdapterConfig a;
    a.kind = AdapterKind::Gpio;
    a.device = "pinctrl-bcm2711";
    const int offsets[] = {17, 27, 22, -1, -1, 0, -1, 65535};
    std::copy(std::begin(offsets), std::end(offsets), a.offsets);
    a.rate = 10000;
    return a;
}

// Differs from gpioChoice only in the GPIO rate, so the round trip also covers the key that is
// left out for unpaced writes. The 20000 is unlike the 10000 in rate, so a mix-up of the two
// fields would show.
AdapterConfig pacedGpioChoice() {
    AdapterConfig a = gpioChoice();
    a.gpioRate = 20000;
    return a;
}

// The rate of 250000 differs from the 10000 that a missing Rate key gives, so a lost key fails the
// comparison.
AdapterConfig ftdiChoice(bool sync) {
    AdapterConfig a;
    a.kind = AdapterKind::Ftdi;
    a.device = "0403:6014:FT7ABC12";
    a.rate = 250000;
    a.mode = sync ? FtdiMode::Sync : FtdiMode::Async;
    return a;
}

} // namespace

// Qt Test runs these slots in the order of declaration, and a slot ending in _data fills the rows
// for the slot named before the suffix. Tests whose result depends on QUORAX_PORT_CAPTURE clear it
// first and put it back at the end, since the environment is shared by the whole process.
class TestAdapterConfig : public QObject {
    Q_OBJECT
private slots:
    void descriptors();
    void gpioCheck_data();
    void gpioCheck();
    void gpioRateCheck_data();
    void gpioRateCheck();
    void ftdiCheck();
    void panelRefusesWhatItsDescriptorRefuses();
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
    void gpioFilesSavedBeforeTheRateStayUnpaced();
};

// A file with other sections and an empty file must both give exactly a default-constructed
// AdapterConfig, so the defaults of the reader and of the struct have to change together.
void TestAdapterConfig::fileWithoutSectionIsParallelPort() {
    QCOMPARE(readAdapterConfig(Profile::parse(kUserFile)), AdapterConfig{});
    QCOMPARE(readAdapterConfig(Profile::parse("")), AdapterConfig{});
}

// Applying the default choice where no section exists adds nothing, not even Kind=Parallel. Once a
// section is there the Kind line is rewritten, as backToParallelWritesKindOnly checks.
void TestAdapterConfig::parallelPortLeavesFileAsItWas() {
    Profile p = Profile::parse(kUserFile);
    applyAdapterConfig(p, AdapterConfig{});
    QCOMPARE(p.bytes(), kUserFile);
}

void TestAdapterConfig::newSectionLayout() {
    Profile p = Profile::parse(kUserFile);
    applyAdapterConfig(p, gpioChoice());
    // The new lines take the CRLF endings of the file. Each -1 becomes an empty field between
    // commas, so the eight positions stay readable: 17,27,22,-1,-1,0,-1,65535 is written as
    // 17,27,22,,,0,,65535. Mode is written for a GPIO choice too, but no GpioRate line, because
    // the choice is unpaced.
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
    QTest::newRow("gpio paced") << pacedGpioChoice();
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
    // The bytes are parsed afresh instead of reading from p, so the comparison rests on the text
    // that would reach the disk and not on anything p still holds.
    QCOMPARE(readAdapterConfig(Profile::parse(p.bytes())), choice);
}

// Keys are matched without regard to case, and a line that exists keeps its spelling, its spacing
// and its place: "kind = gpio" becomes "kind = GPIO". Comments and unknown keys such as Mine stay
// where they are.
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
    // Rate and Mode were missing, so they go in at the end of the section, ahead of [Other].
    // Appended to the end of the file they would belong to the wrong section. The line endings
    // stay plain LF, as in the input.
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
    // The default choice has an empty device and a different rate, yet none of that may reach the
    // file. Only the Kind value changes, so the FTDI settings survive a spell on the parallel
    // port.
    applyAdapterConfig(p, AdapterConfig{});
    QByteArray expected = ftdi;
    expected.replace("Kind=FTDI", "Kind=Parallel");
    QCOMPARE(p.bytes(), expected);
    AdapterConfig read = readAdapterConfig(Profile::parse(p.bytes()));
    QCOMPARE(read.kind, AdapterKind::ParallelPort);
    QCOMPARE(read.device, std::string("0403:6014:FT7ABC12")); // kept for a later switch back
}

// Bad values never fail the read; each falls back by itself to its default. Offsets are expected
// as text with seven commas, one field for each of D0 to D7, and an empty field for a line without
// an offset.
void TestAdapterConfig::readsTolerantly_data() {
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("offsets");
    QTest::addColumn<uint>("rate");
    QTest::addColumn<bool>("sync");
    QTest::newRow("empty section")
        << QByteArray() << int(AdapterKind::ParallelPort) << ",,,,,,," << 10000u << false;
    // The rate 5 gives the default 10000 and is not raised to the nearest allowed value: the next
    // row shows that 3000 is accepted, so the lower limit lies below 10000.
    QTest::newRow("unknown kind, rate too low")
        << QByteArray("Kind=SPI\nRate=5\n") << int(AdapterKind::ParallelPort) << ",,,,,,," << 10000u
        << false;
    QTest::newRow("rate in range") << QByteArray("Kind=FTDI\nRate=3000\n") << int(AdapterKind::Ftdi)
                                   << ",,,,,,," << 3000u << false;
    QTest::newRow("names in any case") << QByteArray("KIND=ftdi\nmode=SYNC\nrate=0x2710\n")
                                       << int(AdapterKind::Ftdi) << ",,,,,,," << 10000u << true;
    // Field by field: " 1 " and " 2" are trimmed to 1 and 2; x, the empty field, -3, 70000 and +5
    // each leave their line without an offset; 7 lands on D7; the ninth value, 9, is ignored. A
    // bad field keeps its position, so later offsets don't move to another data line.
    QTest::newRow("odd offsets")
        << QByteArray("Kind=Gpio\nOffsets= 1 , 2,x,,-3,70000,+5,7,9\nRate=fast\nMode=?\n")
        << int(AdapterKind::Gpio) << "1,2,,,,,,7" << 10000u << false;
    // A short list fills the lines from D0 upwards and leaves the rest without an offset.
    QTest::newRow("fewer offsets") << QByteArray("Kind=GPIO\nOffsets=4\n") << int(AdapterKind::Gpio)
                                   << "4,,,,,,," << 10000u << false;
}

void TestAdapterConfig::readsTolerantly() {
    QFETCH(QByteArray, section);
    QFETCH(int, kind);
    QFETCH(QString, offsets);
    QFETCH(uint, rate);
    QFETCH(bool, sync);
    // The header is in lower case here, while the writer produces [Adapter], so each row also
    // checks that the section name matches in any case.
    const AdapterConfig a = readAdapterConfig(Profile::parse("[adapter]\n" + section));
    QCOMPARE(int(a.kind), kind);
    // Comparing the text form checks all eight offsets at once and shows the whole list when a row
    // fails.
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
    // Closing flushes the buffered bytes, so the file is complete on disk before writeSettings
    // works on the same path.
    file.close();

    SettingsToSave s;
    s.portAddress = 0x378;
    QString error;
    const AdapterConfig choice = ftdiChoice(false);
    // The callback adds the adapter's keys to the same Profile that receives the settings, so both
    // end up in one file. Writing them separately could let one save undo the other.
    QVERIFY2(writeSettings(
                 path, s, [&](Profile& p) { applyAdapterConfig(p, choice); }, &error),
             qPrintable(error));
    // Everything below is checked on a fresh read from disk. The last two checks look for the
    // user's comment and own section with their CRLF endings intact.
    const Profile saved = Profile::read(path);
    QCOMPARE(readAdapterConfig(saved), choice);
    QCOMPARE(readSettings(saved).portAddress, uint16_t(0x378));
    QVERIFY(saved.bytes().contains("; bench set-up\r\n[QUORAX]\r\n"));
    QVERIFY(saved.bytes().contains("[Mine]\r\nColour=blue\r\n"));
}

// Every GPIO file saved so far holds the FTDI rate under Rate: it loads unpaced, and saves
// unpaced as it was, byte for byte; a rate chosen later goes under a key of its own.
void TestAdapterConfig::gpioFilesSavedBeforeTheRateStayUnpaced() {
    const QByteArray before = kUserFile + "[Adapter]\r\n"
                                          "Kind=GPIO\r\n"
                                          "Device=pinctrl-bcm2711\r\n"
                                          "Offsets=17,27,22,,,0,,65535\r\n"
                                          "Rate=250000\r\n"
                                          "Mode=Async\r\n";
    Profile p = Profile::parse(before);
    AdapterConfig read = readAdapterConfig(p);
    QCOMPARE(read.kind, AdapterKind::Gpio);
    QCOMPARE(read.gpioRate, kUnpacedGpio);
    QCOMPARE(read.rate, 250000u); // the FTDI rate, kept for a switch back
    // Nothing was changed since reading, so saving must give back the same bytes. A GpioRate line
    // for "unpaced" would break that for each old file that is merely opened and saved.
    applyAdapterConfig(p, read);
    QCOMPARE(p.bytes(), before);

    read.gpioRate = 5000;
    applyAdapterConfig(p, read);
    // The new key is appended after Mode, and Rate=250000 stays as it was, so the two rates never
    // overwrite each other.
    QCOMPARE(p.bytes(), before + "GpioRate=5000\r\n");
    QCOMPARE(readAdapterConfig(Profile::parse(p.bytes())), read);
}

// One descriptor per kind (parallel port, FTDI, GPIO, simulated chip); only the parallel port
// and its capture file go by the address.
void TestAdapterConfig::descriptors() {
    QCOMPARE(int(adapterDescriptors().size()), 4);
    for (const AdapterDescriptor* d : adapterDescriptors()) {
        // The addresses are compared, not the contents: a lookup by kind has to return the very
        // object in the list, which the activeAdapter checks below rely on as well.
        QCOMPARE(&adapterDescriptor(d->kind), d);
        QCOMPARE(d->usesAddress, d->kind == AdapterKind::ParallelPort);
        QVERIFY(d->dialogPage);
        QVERIFY(d->check && d->open && d->scan);
    }
    QVERIFY(captureDescriptor().usesAddress);
    // Each listed descriptor has a dialog page, so the capture descriptor stands outside that
    // list: it is switched on by the environment variable and not chosen by the user.
    QVERIFY(!captureDescriptor().dialogPage);
    QCOMPARE(int(adapterDescriptor(AdapterKind::Gpio).settingsKeys.size()), 3);
    const QByteArray saved = qgetenv("QUORAX_PORT_CAPTURE");
    qunsetenv("QUORAX_PORT_CAPTURE");
    QCOMPARE(&activeAdapter(gpioChoice()), &adapterDescriptor(AdapterKind::Gpio));
    QVERIFY(captureDescriptor().scan().empty());
    qputenv("QUORAX_PORT_CAPTURE", "/tmp/quorax-descriptor-capture.txt");
    // With the variable set, the same GPIO choice that gave the GPIO descriptor above now gives
    // the capture descriptor, so no GPIO line is driven during a capture.
    QCOMPARE(&activeAdapter(gpioChoice()), &captureDescriptor());
    QCOMPARE(int(captureDescriptor().scan().size()), 1);
    // The simulated chip writes no hardware: the capture file only takes a copy.
    AdapterConfig simulated;
    simulated.kind = AdapterKind::Simulator;
    QCOMPARE(&activeAdapter(simulated), &adapterDescriptor(AdapterKind::Simulator));
    if (saved.isEmpty())
        qunsetenv("QUORAX_PORT_CAPTURE");
    else
        qputenv("QUORAX_PORT_CAPTURE", saved);
}

// A GPIO choice must drive every line whose role carries a signal or a level.
void TestAdapterConfig::gpioCheck_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("offsets");
    QTest::addColumn<QString>("roles"); // role letters of D0..D7
    QTest::addColumn<QString>("says");  // "" the choice is usable
    QTest::newRow("usable") << "gpiochip0"
                            << "17,27,22,,,,,"
                            << "DCELLLLL"
                            << "";
    // Only D0 has a role other than Low, so its offset alone is enough.
    QTest::newRow("Low lines may stay off the chip") << "gpiochip0"
                                                     << "17,,,,,,,"
                                                     << "DLLLLLLL"
                                                     << "";
    // The text x27 is no number and reads as no offset, which leaves the Clock on D1 without a
    // line. The message has to name the data line, its role and the chip.
    QTest::newRow("clock without a line")
        << "gpiochip0"
        << "17,x27,22,,,,,"
        << "DCELLLLL"
        << "D1 (Clock) has no line offset on the GPIO chip gpiochip0";
    QTest::newRow("ratio level without a line") << "gpiochip0"
                                                << "17,27,22,,,,,"
                                                << "DCELRLLL"
                                                << "D4 (Ratio) has no line offset";
    QTest::newRow("high level without a line") << "gpiochip0"
                                               << "17,27,22,,,,,"
                                               << "DCELLLLH"
                                               << "D7 (High) has no line offset";
    QTest::newRow("no chip") << ""
                             << "17,27,22,,,,,"
                             << "DCELLLLL"
                             << "The GPIO chip: no chip is chosen.";
    // With Low on every line no single line needs an offset, yet a choice that drives nothing at
    // all is still refused.
    QTest::newRow("no offsets") << "gpiochip0"
                                << ",,,,,,,"
                                << "LLLLLLLL"
                                << "The GPIO chip gpiochip0: no data line has a line offset.";
    QTest::newRow("one line twice") << "gpiochip0"
                                    << "5,6,5,,,,,"
                                    << "DCELLLLL"
                                    << "D0 and D2 are both on line 5";
}

void TestAdapterConfig::gpioCheck() {
    QFETCH(QString, chip);
    QFETCH(QString, offsets);
    QFETCH(QString, roles);
    QFETCH(QString, says);
    AdapterConfig c;
    c.kind = AdapterKind::Gpio;
    c.device = chip.toStdString();
    readOffsets(offsets, c.offsets);
    Tport port;
    // The position of a letter in the string is the role's number: L is 0, H is 1, D is 2, C is 3,
    // E is 4 and R is 5. "DCELRLLL" thus gives 2,3,4,0,5,0,0,0. The order of the letters must
    // follow the role constants.
    for (int i = 0; i < kLineCount; ++i)
        port.lineRole[i] = uint16_t(QStringLiteral("LHDCERZ").indexOf(roles[i]));
    const QString problem =
        QString::fromStdString(adapterDescriptor(AdapterKind::Gpio).check(c, port));
    // A usable row needs its own exact comparison, because any text starts with and contains the
    // empty string, so the test below would pass whatever the problem said.
    if (says.isEmpty())
        QCOMPARE(problem, QString());
    else
        QVERIFY2(problem.startsWith(says) || problem.contains(says), qPrintable(problem));
}

// The write rate is blank (unpaced) or within its range; the panel refuses the rest at load,
// as the dialog and quorax-send do through the same check.
void TestAdapterConfig::gpioRateCheck_data() {
    QTest::addColumn<uint>("rate");
    QTest::addColumn<QString>("says"); // "" the choice is usable
    QTest::newRow("unpaced") << kUnpacedGpio << "";
    QTest::newRow("slowest") << kMinGpioRate << "";
    QTest::newRow("fastest") << kMaxGpioRate << "";
    // The limits are 100 and 1000000, both allowed, so these rows try 99 and 1000001. The limits
    // are also spelled out in the expected text, which must be updated along with the constants.
    QTest::newRow("too slow") << kMinGpioRate - 1
                              << "The GPIO chip gpiochip0: the write rate 99 is out of range. "
                                 "Give 100 to 1000000 writes per second, or none for unpaced "
                                 "writes, in Properties -> Adapter.";
    QTest::newRow("too fast") << kMaxGpioRate + 1 << "the write rate 1000001 is out of range.";
    // This value marks a GpioRate entry that could not be read as a number. It is kept apart from
    // "unpaced", so a typing error is reported and does not silently give unpaced writes.
    QTest::newRow("no number") << kUnreadableGpioRate
                               << "The GPIO chip gpiochip0: the write rate is no number. Give "
                                  "100 to 1000000";
}

void TestAdapterConfig::gpioRateCheck() {
    QFETCH(uint, rate);
    QFETCH(QString, says);
    AdapterConfig c;
    c.kind = AdapterKind::Gpio;
    c.device = "gpiochip0";
    // One offset satisfies the rule that some data line must be on the chip, so the rate is the
    // only thing left to refuse.
    c.offsets[0] = 17;
    c.gpioRate = rate;
    const QString problem =
        QString::fromStdString(adapterDescriptor(AdapterKind::Gpio).check(c, Tport{}));
    if (says.isEmpty())
        QCOMPARE(problem, QString());
    else
        QVERIFY2(problem.startsWith(says) || problem.contains(says), qPrintable(problem));

    const QByteArray saved = qgetenv("QUORAX_PORT_CAPTURE");
    // With the variable set, the capture file would take the place of the GPIO adapter and its
    // check would not decide the outcome.
    qunsetenv("QUORAX_PORT_CAPTURE");
    Panel p(std::make_unique<RecordingPort>(std::make_shared<RecordingPort::Log>()));
    // The same rate now takes the route through a settings file. The unreadable marker is a result
    // of reading, so the file gets the word "fast" in its place, and the panel must arrive at the
    // marker and at the same message as the direct check.
    p.apply(Profile::parse(
        "[Adapter]\nKind=GPIO\nDevice=gpiochip0\nOffsets=17\nGpioRate=" +
        (rate == kUnreadableGpioRate ? QByteArray("fast") : QByteArray::number(rate)) + "\n"));
    QCOMPARE(p.state().adapter.gpioRate, rate);
    QCOMPARE(QString::fromStdString(p.adapterProblem()), problem);
    if (!saved.isEmpty())
        qputenv("QUORAX_PORT_CAPTURE", saved);
}

void TestAdapterConfig::ftdiCheck() {
    const AdapterDescriptor& ftdi = adapterDescriptor(AdapterKind::Ftdi);
    AdapterConfig c;
    c.kind = AdapterKind::Ftdi;
    // The accepted forms are an empty device for the first adapter found, a vendor and product
    // pair, the pair with a serial number, and a serial number alone.
    for (const char* usable : {"", "0403:6014", "0403:6001:A10K3XYZ", "FT7ABC12"}) {
        c.device = usable;
        QCOMPARE(QString::fromStdString(ftdi.check(c, Tport{})), QString());
    }
    // The x makes the part before the colon no hexadecimal number, so this can't be read as a
    // vendor and product pair.
    c.device = "04x3:6001";
    QVERIFY(QString::fromStdString(ftdi.check(c, Tport{}))
                .startsWith(QStringLiteral("The FTDI adapter \"04x3:6001\" names no adapter")));
}

// The core gives a refused adapter a port that refuses every transfer with the reason, and
// takes the adapter up again once the line roles let it.
void TestAdapterConfig::panelRefusesWhatItsDescriptorRefuses() {
    const QByteArray saved = qgetenv("QUORAX_PORT_CAPTURE");
    qunsetenv("QUORAX_PORT_CAPTURE");
    Panel p(std::make_unique<RecordingPort>(std::make_shared<RecordingPort::Log>()));
    p.apply(Profile::parse("[Interface]\nD0=Data\nD1=Clock\nD2=Enable\n"
                           "[Adapter]\nKind=GPIO\nDevice=gpiochip0\nOffsets=17,,22\n"));
    // The second field of "17,,22" is empty, so D1 has no offset although its role is Clock.
    QVERIFY(QString::fromStdString(p.adapterProblem()).startsWith(QStringLiteral("D1 (Clock)")));
    const PortResult r = p.device().Send(0x5, 3);
    QVERIFY(!r.ok);
    // The transfer fails with the same text that adapterProblem gives, so a caller that only sees
    // the result still learns the reason.
    QCOMPARE(r.message, p.adapterProblem());
    Tport port = p.device().port;
    // A Low line may stay off the chip, so D1 no longer needs an offset and the choice becomes
    // usable without any change to the adapter's own settings. The roles are changed on a copy and
    // handed over through setInterface, which must lead to a new check of the adapter.
    port.lineRole[1] = Low;
    port.lineRole[2] = Low;
    p.setInterface(port);
    QCOMPARE(p.adapterProblem(), std::string());
    if (!saved.isEmpty())
        qputenv("QUORAX_PORT_CAPTURE", saved);
}

// The guiless main creates a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestAdapterConfig)
#include "test_adapter_config.moc"
