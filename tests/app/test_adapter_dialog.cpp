// SPDX-License-Identifier: GPL-3.0-or-later
// Properties -> Adapter on the offscreen platform: the dialog's lists and checks, and the
// panel that loads, uses and saves the choice.
#include "../common/test_files.h"
#include "app/adapter_dialog.h"
#include "app/app_ids.h"
#include "app_fixture.h"
#include "device/capture_port.h"
#include "panel/adapter_choice.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What the FTDI and GPIO descriptors would see.
const std::vector<AdapterDevice> kFtdi = {
    {"0403:6001:A10K3XYZ", "FT232R USB UART", 0, 0},
    {"0403:6014:FT7ABC12", "C232HM-DDHSL-0", 0, 0},
    {"0403:6010", "", 0, 0}, // strings unreadable: no permission
};
// The tests lean on these numbers: 58 lines make 57 the highest offset on gpiochip0, and gpiochip1
// is the one found by its label. The last entry carries an error code, which the list has to show
// as text.
const std::vector<AdapterDevice> kChips = {
    {"gpiochip0", "pinctrl-bcm2711", 58, 0},
    {"gpiochip1", "ftdi-cbus", 4, 0},
    {"gpiochip2", "", 0, EACCES},
};

// The Interface dialog's record: an address, D0 Data, D1 Clock, D2 Enable, the rest Low.
Tport wired(uint16_t address) {
    Tport p;
    p.portAddress = address;
    // These three lines carry signals, so the GPIO checks demand an offset for each; the other
    // lines may stay blank.
    p.lineRole[0] = Data;
    p.lineRole[1] = Clock;
    p.lineRole[2] = Enable;
    return p;
}

QStringList items(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Clicks OK and returns the text of the box it raised (closed at once), or empty.
QString okRefusal(AdapterDialog& dlg) {
    // An accepted click raises no box, so the text stays empty. Callers also check result(),
    // because an empty text alone would not show that the dialog closed with OK.
    return messageBoxText([&] { QTest::mouseClick(dlg.okButton, Qt::LeftButton); });
}

// Sets offsets for D0 and D1 only; the other lines keep the default, which the dialog shows as
// blank.
AdapterConfig gpioConfig(const std::string& chip) {
    AdapterConfig c;
    c.kind = AdapterKind::Gpio;
    c.device = chip;
    c.offsets[0] = 17;
    c.offsets[1] = 27;
    return c;
}

} // namespace

// Qt Test runs the private slots in the order declared here and feeds a test the rows of the slot
// with the same name plus _data. Apart from the panel test, the dialogs get the fixed lists above,
// so results do not depend on what is plugged in. The dialog works on the config behind the
// pointer it is given: the tests check that OK changes it and that a refusal or Cancel leaves it
// as it was.
class TestAdapterDialog : public QObject {
    Q_OBJECT
private slots:
    void listsWhatIsPluggedIn();
    void opensOnTheCurrentChoice();
    void picksFtdiAdapter();
    void picksGpioChipByLabel();
    void picksGpioRate_data();
    void picksGpioRate();
    void parallelPortKeepsTheOthers();
    void refusals_data();
    void refusals();
    void cancelKeepsChoice();
    void panelLoadsUsesAndSavesChoice();
    void choiceBetweenSettingsAndDevice();
};

void TestAdapterDialog::listsWhatIsPluggedIn() {
    AdapterConfig c;
    // A default config stands for the parallel port, which is why that button is expected to be
    // checked.
    AdapterDialog dlg(nullptr, &c, Tport{0x378}, kFtdi, kChips);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Adapter"));
    QVERIFY(dlg.parallelButton->isChecked());
    QVERIFY(dlg.addressLabel->text().contains("0x378"));
    QCOMPARE(items(dlg.ftdiList),
             (QStringList{"The first FT232R, FT232H or FT2232H found",
                          "FT232R USB UART, serial A10K3XYZ (0403:6001)",
                          "C232HM-DDHSL-0, serial FT7ABC12 (0403:6014)",
                          "0403:6010 (name unreadable: see the README on the udev rule)"}));
    // The list starts with the "first found" entry, so device i of kFtdi sits in row i + 1: row 2
    // is kFtdi[1]. The row's data keeps the whole id that the shown text splits up.
    QCOMPARE(dlg.ftdiList->itemData(2).toString(), QStringLiteral("0403:6014:FT7ABC12"));
    // There is no extra first entry here, so rows and kChips indexes are the same.
    QCOMPARE(items(dlg.chipList),
             (QStringList{"gpiochip0 [pinctrl-bcm2711], 58 lines", "gpiochip1 [ftdi-cbus], 4 lines",
                          "gpiochip2 (cannot open: Permission denied)"}));
    // Only the chosen kind's controls take input.
    QVERIFY(!dlg.ftdiList->isEnabled());
    QVERIFY(!dlg.offsetEdit[0]->isEnabled());
    dlg.gpioButton->click();
    QVERIFY(dlg.chipList->isEnabled());
    QVERIFY(dlg.offsetEdit[7]->isEnabled());
    QVERIFY(dlg.gpioRateEdit->isEnabled());
    QVERIFY(!dlg.rateEdit->isEnabled());
    // Going from one kind to another must also switch off the controls of the kind just left.
    dlg.ftdiButton->click();
    QVERIFY(!dlg.gpioRateEdit->isEnabled());
}

void TestAdapterDialog::opensOnTheCurrentChoice() {
    AdapterConfig ftdi;
    ftdi.kind = AdapterKind::Ftdi;
    ftdi.device = "0403:6014:FT7ABC12";
    ftdi.rate = 50000;
    ftdi.mode = FtdiMode::Sync;
    AdapterDialog a(nullptr, &ftdi, Tport{0}, kFtdi, kChips);
    QVERIFY(a.ftdiButton->isChecked());
    // Row 2 is the second device, after the "first found" entry.
    QCOMPARE(a.ftdiList->currentIndex(), 2);
    QCOMPARE(a.rateEdit->text(), QStringLiteral("50000"));
    QCOMPARE(a.modeList->currentText(), QStringLiteral("Synchronous"));
    // Address 0 stands for no port output, and the label has to say so instead of showing a
    // number.
    QVERIFY(a.addressLabel->text().contains("port output off"));

    // Devices that are not there stay offered under their own text.
    ftdi.device = "0403:6001:GONE";
    AdapterDialog b(nullptr, &ftdi, Tport{0}, kFtdi, kChips);
    QCOMPARE(b.ftdiList->currentText(), QStringLiteral("0403:6001:GONE (not plugged in)"));
    // A serial alone or ids alone, as the settings file may hold them, name a device that is
    // there: it is kept as written, and not called absent.
    for (const char* text : {"A10K3XYZ", "0403:6014"}) {
        ftdi.device = text;
        AdapterDialog d(nullptr, &ftdi, Tport{0}, kFtdi, kChips);
        // A10K3XYZ is the last field of the first device's id, and 0403:6014 the first two fields
        // of the second's. The row's data must stay the short text, since that is what names the
        // choice.
        QCOMPARE(d.ftdiList->currentText(), QStringLiteral("%1 (plugged in)").arg(text));
        QCOMPARE(d.ftdiList->currentData().toString(), QString::fromLatin1(text));
    }
    AdapterConfig gpio = gpioConfig("gpiochip7");
    AdapterDialog c(nullptr, &gpio, Tport{0}, kFtdi, kChips);
    QCOMPARE(c.chipList->currentText(), QStringLiteral("gpiochip7 (not found)"));
    QCOMPARE(c.offsetEdit[1]->text(), QStringLiteral("27"));
    // A line without an offset shows as blank, not as the number that marks it in the config.
    QCOMPARE(c.offsetEdit[2]->text(), QString());
    QCOMPARE(c.gpioRateEdit->text(), QString()); // unpaced
    gpio.gpioRate = 20000;
    AdapterDialog paced(nullptr, &gpio, Tport{0}, kFtdi, kChips);
    QCOMPARE(paced.gpioRateEdit->text(), QStringLiteral("20000"));
    // A rate the file held as no number shows blank, to be given again.
    gpio.gpioRate = kUnreadableGpioRate;
    AdapterDialog unreadable(nullptr, &gpio, Tport{0}, kFtdi, kChips);
    QCOMPARE(unreadable.gpioRateEdit->text(), QString());
}

void TestAdapterDialog::picksFtdiAdapter() {
    AdapterConfig c;
    AdapterDialog dlg(nullptr, &c, Tport{0x378}, kFtdi, kChips);
    dlg.ftdiButton->click();
    // Row 1 is kFtdi[0], as row 0 is the "first found" entry.
    dlg.ftdiList->setCurrentIndex(1);
    dlg.rateEdit->setText(QStringLiteral("0x3d090")); // 250000, typed as the panel reads numbers
    dlg.modeList->setCurrentIndex(1);
    // No box and an Accepted result together prove that OK took the values; only then is the
    // config compared.
    QCOMPARE(okRefusal(dlg), QString());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(c.kind, AdapterKind::Ftdi);
    QCOMPARE(c.device, std::string("0403:6001:A10K3XYZ"));
    QCOMPARE(c.rate, 250000u);
    QCOMPARE(c.mode, FtdiMode::Sync);
}

void TestAdapterDialog::picksGpioChipByLabel() {
    AdapterConfig c = gpioConfig("ftdi-cbus"); // chosen by label earlier
    AdapterDialog dlg(nullptr, &c, Tport{0}, kFtdi, kChips);
    // The config holds a label, not a chip name, and the dialog must still find the row: ftdi-cbus
    // belongs to gpiochip1, row 1.
    QCOMPARE(dlg.chipList->currentIndex(), 1);
    // D0 to D3 get 3, 2, 1, 0 and the rest are cleared. Offset 0 is a real line and must stay
    // distinct from a blank, which is stored as -1.
    for (int i = 0; i < kLineCount; ++i)
        dlg.offsetEdit[i]->setText(i < 4 ? QString::number(3 - i) : QString());
    QCOMPARE(okRefusal(dlg), QString());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(c.device, std::string("ftdi-cbus")); // the label stays: it survives renumbering
    const int expected[kLineCount] = {3, 2, 1, 0, -1, -1, -1, -1};
    QVERIFY(std::equal(std::begin(expected), std::end(expected), c.offsets));

    AdapterDialog again(nullptr, &c, Tport{0}, kFtdi, kChips);
    // Picking another row stores that chip's name; the label is kept only while the row it led to
    // stays chosen.
    again.chipList->setCurrentIndex(0);
    QCOMPARE(okRefusal(again), QString());
    QCOMPARE(c.device, std::string("gpiochip0"));
}

void TestAdapterDialog::picksGpioRate_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("rate");
    QTest::newRow("blank: unpaced") << "" << kUnpacedGpio;
    // 0 lies below the minimum of 100 but is accepted, as it means the same as a blank field.
    QTest::newRow("0: unpaced") << "0" << kUnpacedGpio;
    // This row and the next sit exactly on the limits (0xf4240 is 1000000); refusals_data has the
    // values just outside, 99 and 1000001.
    QTest::newRow("slowest") << "100" << kMinGpioRate;
    QTest::newRow("fastest, in hexadecimal") << "0xf4240" << kMaxGpioRate;
    QTest::newRow("spaces around") << " 25000 " << 25000u;
}

void TestAdapterDialog::picksGpioRate() {
    QFETCH(QString, text);
    QFETCH(uint, rate);
    AdapterConfig c = gpioConfig("gpiochip0");
    // No row expects 777, so a dialog that left the old rate in place would fail in all of them,
    // the blank one included.
    c.gpioRate = 777;
    const uint32_t ftdiRate = c.rate;
    AdapterDialog dlg(nullptr, &c, Tport{0}, kFtdi, kChips);
    dlg.gpioRateEdit->setText(text);
    QCOMPARE(okRefusal(dlg), QString());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(c.gpioRate, rate);
    QCOMPARE(c.rate, ftdiRate); // the FTDI rate is another key, untouched
}

void TestAdapterDialog::parallelPortKeepsTheOthers() {
    AdapterConfig c = gpioConfig("gpiochip0");
    AdapterDialog dlg(nullptr, &c, Tport{0x378}, kFtdi, kChips);
    dlg.parallelButton->click();
    dlg.offsetEdit[0]->setText(QStringLiteral("junk")); // not checked: GPIO is not chosen
    QCOMPARE(okRefusal(dlg), QString());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(c.kind, AdapterKind::ParallelPort);
    // The offset from before must survive: neither the junk text nor a cleared value may reach the
    // config when GPIO is not chosen.
    QCOMPARE(c.offsets[0], 17);
}

void TestAdapterDialog::refusals_data() {
    QTest::addColumn<bool>("gpio");
    QTest::addColumn<QString>("rate"); // the chosen kind's rate

    // Eight texts, D0 first; the test indexes them by line, so a row with fewer would read past
    // the end of the list.
    QTest::addColumn<QStringList>("offsets");
    QTest::addColumn<QString>("says");
    // Offsets that pass the GPIO checks, so that a rate row can be refused for its rate alone.
    const QStringList fine{"17", "27", "22", "", "", "", "", ""};
    // 100 would do as a GPIO rate; here it is refused because each kind has its own range.
    QTest::newRow("rate too low") << false << "100" << fine
                                  << "The rate must lie between 3000 and 3000000";
    QTest::newRow("rate too high") << false << "3000001" << fine << "The rate must lie";
    QTest::newRow("rate no number") << false << "fast" << fine << "The rate must lie";
    QTest::newRow("GPIO rate too low")
        << true << "99" << fine
        << "The GPIO rate must be blank (unpaced writes) or lie between 100 and 1000000 writes "
           "per second.";
    QTest::newRow("GPIO rate too high") << true << "1000001" << fine << "The GPIO rate must be";
    QTest::newRow("GPIO rate no number") << true << "fast" << fine << "The GPIO rate must be";
    // The sign must not get lost: read as 100, this text would be accepted.
    QTest::newRow("GPIO rate negative") << true << "-100" << fine << "The GPIO rate must be";
    // From here on the rate is a valid 10000, so the offsets alone cause the refusal.
    QTest::newRow("offset no number")
        << true << "10000" << QStringList{"17", "x", "", "", "", "", "", ""}
        << "The line offset of D1 must be blank or a number from 0 to 65535.";
    // -1 is also how the config marks a line without an offset, so a typed -1 has to be refused,
    // not taken for a blank.
    QTest::newRow("offset negative")
        << true << "10000" << QStringList{"", "", "", "-1", "", "", "", ""}
        << "The line offset of D3";
    // D1 and D2 have no offset here either, yet the message expected is the one on the shared
    // line: that check has to come before the one for signal lines without an offset.
    QTest::newRow("offset twice") << true << "10000"
                                  << QStringList{"5", "", "", "", "", "", "", "5"}
                                  << "D0 and D7 are both on line 5";
    // All three signal lines lack an offset, but the general message is expected, not one that
    // names D0.
    QTest::newRow("no offsets") << true << "10000" << QStringList(8, QString())
                                << "Give at least one data line a line offset.";
    // D1 carries the clock: without a line the chip would never see it.
    QTest::newRow("clock line without offset")
        << true << "10000" << QStringList{"17", "", "22", "", "", "", "", ""}
        << "D1 (Clock) has no line offset on the GPIO chip gpiochip0";
    // 70 passes the general range of 0 to 65535 and fails only against the 58 lines of the chosen
    // chip.
    QTest::newRow("offset the chip does not have")
        << true << "10000" << QStringList{"17", "27", "70", "", "", "", "", ""}
        << "gpiochip0 has 58 lines (offsets 0 to 57): it has no line 70 for D2.";
    // 58 is the number of lines, one above the highest offset.
    QTest::newRow("last line of the chip, then one more")
        << true << "10000" << QStringList{"17", "27", "22", "", "", "", "", "58"}
        << "it has no line 58 for D7.";
}

void TestAdapterDialog::refusals() {
    QFETCH(bool, gpio);
    QFETCH(QString, rate);
    QFETCH(QStringList, offsets);
    QFETCH(QString, says);
    AdapterConfig c;
    // A copy of the whole config, so the comparison at the end also catches a refusal that had
    // already stored some of the fields.
    const AdapterConfig before = c;
    AdapterDialog dlg(nullptr, &c, wired(0), kFtdi, kChips);
    // Shown first because the test later takes a visible dialog as proof that OK did not close it;
    // one never shown would prove nothing.
    dlg.show();
    (gpio ? dlg.gpioButton : dlg.ftdiButton)->click();
    // The expected texts name gpiochip0 and its 58 lines, so they hold only if the dialog starts
    // on that row.
    QCOMPARE(dlg.chipList->currentData().toString(), QStringLiteral("gpiochip0"));
    (gpio ? dlg.gpioRateEdit : dlg.rateEdit)->setText(rate);
    // Filled in for the FTDI rows too, where the GPIO fields are not the chosen kind's.
    for (int i = 0; i < kLineCount; ++i)
        dlg.offsetEdit[i]->setText(offsets[i]);
    const QString text = okRefusal(dlg);
    QVERIFY2(text.contains(says), qPrintable(text));
    QVERIFY(dlg.isVisible()); // stays open for a correction
    QVERIFY(c == before);
}

void TestAdapterDialog::cancelKeepsChoice() {
    AdapterConfig c = gpioConfig("gpiochip0");
    const AdapterConfig before = c;
    AdapterDialog dlg(nullptr, &c, Tport{0}, kFtdi, kChips);
    dlg.ftdiButton->click();
    dlg.rateEdit->setText(QStringLiteral("20000"));
    // Takes the last push button found as Cancel. A button created after it would be clicked
    // instead; the Rejected result below guards against that.
    QTest::mouseClick(qobject_cast<QPushButton*>(dlg.findChildren<QPushButton*>().last()),
                      Qt::LeftButton);
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(c == before);
}

void TestAdapterDialog::panelLoadsUsesAndSavesChoice() {
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.ini");
    // The serial is made up so that no adapter matches it: the test needs the transfer to fail
    // with a message that names the device. There is no rate in the section, so the default is
    // expected.
    const QByteArray file = "[Interface]\nPort=0\nD0=Data\nD1=Clock\nD2=Enable\n"
                            "[Adapter]\nKind=FTDI\nDevice=0403:6001:QUORAX-NOT-THERE\n";
    QVERIFY(writeFile(path, file));
    PanelUnderTest pt(path); // its recording port gives way to the adapter of the file
    QCOMPARE(pt.panel->core().state().adapter.kind, AdapterKind::Ftdi);
    QCOMPARE(pt.panel->core().state().adapter.device, std::string("0403:6001:QUORAX-NOT-THERE"));
    QCOMPARE(pt.panel->core().state().adapter.rate, kDefaultFtdiRate);
    // The transfer goes to the adapter (even at address 0), which is not plugged in.
    const PortResult sent = pt.panel->core().device().Send(0x5, 3);
    QVERIFY(!sent.ok);
    QVERIFY2(sent.message.find("Cannot write to the FTDI adapter (0403:6001:QUORAX-NOT-THERE)") !=
                 std::string::npos,
             sent.message.c_str());

    // The dialog's choice replaces the adapter; Save as writes it into the file in place.
    QVERIFY(withModal([&] { pt.panel->Command(app::CM_ADAPTER); },
                      [&](QWidget* w) {
                          // Command does not return while its dialog is open, so this handler has
                          // to close whatever modal widget turns up, even one of another type;
                          // otherwise the test would hang.
                          auto* dlg = qobject_cast<AdapterDialog*>(w);
                          if (!dlg) {
                              w->close();
                              return;
                          }
                          // Comes before the edits, since the GPIO controls take input only once
                          // their kind is chosen.
                          dlg->gpioButton->click();
                          // The panel's own dialog does not get the fixed lists, so the test adds
                          // a row. Its position depends on the machine, hence the last index; the
                          // second argument is the name that gets stored.
                          dlg->chipList->addItem("test chip", "gpiochip9");
                          dlg->chipList->setCurrentIndex(dlg->chipList->count() - 1);
                          // D0 to D2 carry Data, Clock and Enable in the file loaded above, so
                          // each needs an offset or OK would be refused.
                          dlg->offsetEdit[0]->setText("4");
                          dlg->offsetEdit[1]->setText("5");
                          dlg->offsetEdit[2]->setText("6");
                          QTest::mouseClick(dlg->okButton, Qt::LeftButton);
                      }));
    QCOMPARE(pt.panel->core().state().adapter.kind, AdapterKind::Gpio);
    QCOMPARE(pt.panel->core().state().adapter.device, std::string("gpiochip9"));
    // The failure text shows that the new choice replaced the output in use, not just the stored
    // config; it counts on there being no usable gpiochip9.
    const PortResult gpio = pt.panel->core().device().Send(0x5, 3);
    QVERIFY2(gpio.message.find("Cannot write to the GPIO chip gpiochip9") != std::string::npos,
             gpio.message.c_str());

    QVERIFY(withModal([&] { pt.panel->Command(app::CM_FILESAVEAS); },
                      [&](QWidget* w) {
                          auto* dlg = qobject_cast<QFileDialog*>(w);
                          // The name field is found by the object name it has in Qt's own file
                          // dialog. Without it the dialog is closed and the check of the saved
                          // file fails, instead of the test waiting for ever.
                          auto* edit = dlg ? dlg->findChild<QLineEdit*>("fileNameEdit") : nullptr;
                          if (!edit) {
                              w->close();
                              return;
                          }
                          edit->setText(path);
                          // Accepting is left to the event loop, so that this handler has returned
                          // before the dialog closes. The cast is needed because accept() is
                          // protected in QFileDialog but public in QDialog; being virtual, the
                          // file dialog's version still runs.
                          QTimer::singleShot(0, dlg,
                                             [dlg] { static_cast<QDialog*>(dlg)->accept(); });
                      }));
    const QByteArray saved = readFile(path);
    // Offsets has eight fields, one for each line, with blanks for D3 to D7. Rate and Mode are
    // written even though GPIO is chosen.
    QVERIFY2(saved.contains("[Adapter]\nKind=GPIO\nDevice=gpiochip9\nOffsets=4,5,6,,,,,\n"
                            "Rate=10000\nMode=Async\n"),
             saved.constData());

    // Loading a file without the section brings the parallel port back.
    const QString plain = dir.filePath("plain.ini");
    QVERIFY(writeFile(plain, "[Interface]\nPort=0x378\n"));
    pt.panel->setSettingsFile(plain);
    // A second load into the same panel: the GPIO choice still in its state has to give way to the
    // default, not carry over.
    pt.panel->Load();
    QCOMPARE(pt.panel->core().state().adapter.kind, AdapterKind::ParallelPort);
    const PortResult parallel = pt.panel->core().device().Send(0x5, 3);
    // This machine may or may not have a port at 0x378; either way it is the parallel port.
    QVERIFY2(parallel.ok || parallel.message.find("parallel port at 0x0378") != std::string::npos,
             parallel.message.c_str());
}

void TestAdapterDialog::choiceBetweenSettingsAndDevice() {
    const Profile file = Profile::parse("[Adapter]\nKind=GPIO\nDevice=ftdi-cbus\nOffsets=,,,2\n");
    const AdapterConfig c = readAdapterConfig(file);
    QCOMPARE(c.kind, AdapterKind::Gpio);
    QCOMPARE(c.device, std::string("ftdi-cbus"));
    QCOMPARE(c.offsets[3], 2);
    QCOMPARE(c.offsets[0], kNoGpioLine);
    QCOMPARE(c.rate, kDefaultFtdiRate); // not in the file
    QCOMPARE(c.mode, FtdiMode::Async);

    // These values differ from the defaults, so a key dropped on the way out or in makes the
    // comparison of the whole config fail.
    AdapterConfig ftdi;
    ftdi.kind = AdapterKind::Ftdi;
    ftdi.device = "0403:6014";
    ftdi.rate = 123456;
    ftdi.mode = FtdiMode::Sync;
    Profile saved;
    applyAdapterConfig(saved, ftdi);
    QCOMPARE(readAdapterConfig(Profile::parse(saved.bytes())), ftdi);

    // What a command-line tool calls: the capture file still comes first.
    const QByteArray saved_ = qgetenv("QUORAX_PORT_CAPTURE");
    qputenv("QUORAX_PORT_CAPTURE", "/tmp/quorax-choice-capture.txt");
    // The config passed in asks for GPIO, so getting a capture port shows that the variable wins.
    // It has to be set before this call, and it also decides the answer of needsPortAddress.
    const std::unique_ptr<PortOutput> out = makePortOutput(c);
    QVERIFY(needsPortAddress(c));
    qputenv("QUORAX_PORT_CAPTURE", saved_);
    // dynamic_cast gives null for another kind of output, so this checks the type without sending
    // anything.
    QVERIFY(dynamic_cast<CapturePort*>(out.get()));
    // With the variable gone, the answer rests on the config alone.
    qunsetenv("QUORAX_PORT_CAPTURE");
    QVERIFY(!needsPortAddress(c)); // the GPIO chip
    qputenv("QUORAX_PORT_CAPTURE", saved_);
}

// Makes a main() with a QApplication, which the dialogs need. The moc output is included below
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestAdapterDialog)
#include "test_adapter_dialog.moc"
