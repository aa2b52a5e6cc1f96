// SPDX-License-Identifier: GPL-3.0-or-later
// The chip window and the lock indicator on the simulated chip, in the real frame: what the
// chip holds beside the panel with the differences marked, the lock line's level at the pin
// beside the state it means, the indicator in the menu bar's corner, and the simulated chip
// chosen in the Adapter dialog. Also the lock line of an FTDI adapter through its fake.

#include "app_fixture.h"

#include "../common/test_files.h"
#include "../device/fake_adapter_io.h"

#include "app/adapter_dialog.h"
#include "app/app_ids.h"
#include "app/chip_window.h"
#include "app/tia.h"
#include "app/tiw.h"
#include "chip/chip_model.h"
#include "dde/dde.h"
#include "device/ftdi_port.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray kBoardOnly = "[Adapter]\nKind=Simulator\n"
                              "[Simulator]\nData=D0\nClock=D1\nEnable=D2\nRatio=D3\nZRatio=D4\n"
                              "LockDetect=Ack\nType=QD5501\nReference=10 MHz\nVcoMin=500 MHz\n"
                              "VcoMax=2.5 GHz\nLockTime=5\n";
const QByteArray kBoard = kBoardOnly + "[Lock]\nParallel=Ack\nActive=High\n";

QByteArray panelFile(const QByteArray& d0to2 = "D0=Data\nD1=Clock\nD2=Enable\n") {
    return "[QUORAX]\nStatus=0x379d\nNCounter=1000\nACounter=45\nRCounter=400\n"
           "[Prescaler]\nType=QD5501\nRatio=64\n[Interface]\nPort=0x378\n" +
           d0to2 + "D3=Ratio\nD4=ZRatio\nD5=Low\nD6=Low\nD7=Low\n";
}

// The program's frame on a settings file, set up as at start-up with a DDE service.
struct Frame {
    QTemporaryDir runtime, files;
    DdeInstance dde;
    std::unique_ptr<Tia> tia;
    explicit Frame(const QByteArray& settings) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        qunsetenv("QUORAX_PORT_CAPTURE");
        const QString path = files.filePath(QStringLiteral("chip.ini"));
        writeFile(path, settings);
        dde.Initialize(&Tia::CallBack);
        tia = std::make_unique<Tia>(path);
        tia->InitMainWindow();
        tia->panel()->SetupWindow(&dde);
    }
    ~Frame() {
        tia.reset();
        dde.Uninitialize();
    }
    Tiw* panel() const { return tia->panel(); }
    LockIndicator* indicator() const {
        return qobject_cast<LockIndicator*>(tia->frame()->menuBar()->cornerWidget());
    }
    ChipWindow* chipWindow() const { return panel()->findChild<ChipWindow*>(); }
    // Opens Tools -> Chip ... and gives its lock text.
    QLabel* openChipWindow() const {
        panel()->Command(app::CM_CHIP);
        ChipWindow* w = chipWindow();
        return w ? w->findChild<QLabel*>(QStringLiteral("chipLock")) : nullptr;
    }
    void readLockLine() const {
        QTest::mouseClick(chipWindow()->findChild<QPushButton*>(QStringLiteral("chipReadLock")),
                          Qt::LeftButton);
    }
};

// An FTDI adapter's pins through the fake seam; D5 brings the lock line back.
struct PinsFtdi : FakeFtdiIo {
    int readPins(uint8_t* p) override {
        if (unplugged)
            return -ENODEV;
        *p = pins;
        return 0;
    }
    uint8_t pins = 0;
};

class FakeFtdiOutput : public PortOutput {
public:
    FakeFtdiOutput(PinsFtdi& io, bool activeLow)
        : port(io, "", kDefaultFtdiRate, FtdiMode::Async, 5, activeLow) {}
    PortResult write(uint16_t address, const uint16_t* samples, int count) override {
        return port.write(address, samples, count);
    }
    LockReading readLock(uint16_t address) override { return port.readLock(address); }

private:
    FtdiPort port;
};

} // namespace

class TestChipWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { createPanelFonts(); }

    // Send All on a matching board: the indicator turns to Locked once the chip has locked,
    // and the window shows the chip holding what the panel shows, then the difference.
    void windowBesideThePanel() {
        Frame f(panelFile() + kBoard);
        QVERIFY(f.indicator());
        QVERIFY(f.indicator()->text().contains(QStringLiteral("Lock ?")));
        f.panel()->Command(app::ID_SENDALL);
        QTRY_VERIFY(f.indicator()->text().contains(QStringLiteral("Locked")));
        f.panel()->Command(app::CM_CHIP);
        ChipWindow* w = f.chipWindow();
        QVERIFY(w);
        QTRY_VERIFY(w->isVisible());
        QVERIFY(!w->isModal());
        auto* differences = w->findChild<QLabel*>(QStringLiteral("chipDifferences"));
        QCOMPARE(differences->text(), QStringLiteral("The chip holds what the panel shows."));
        QVERIFY(w->findChild<QLabel*>(QStringLiteral("chipLock"))
                    ->text()
                    .startsWith(QStringLiteral("Chip: locked")));
        f.panel()->core().setCounterText(Register::N, QStringLiteral("1001"));
        QTRY_COMPARE(differences->text(), QStringLiteral("panel N=1001, chip N=1000\n"
                                                         "panel f_vco=1.602725 GHz, chip "
                                                         "f_vco=1.601125 GHz"));
        // Sent, the chip takes it: lock drops at once and comes back.
        f.panel()->Command(app::ID_SENDALL);
        QTRY_COMPARE(differences->text(), QStringLiteral("The chip holds what the panel shows."));
        QTRY_VERIFY(f.indicator()->text().contains(QStringLiteral("Locked")));
        // A second pick brings the same window forward.
        f.panel()->Command(app::CM_CHIP);
        QCOMPARE(f.panel()->findChildren<ChipWindow*>().size(), 1);
    }

    // The simulated board drives Ack high while the chip is locked. Read as active high that
    // is locked; read as active low the level is the same and the state is not, which is how a
    // wrong polarity shows.
    void simulatedLineLevelBothPolarities_data() {
        QTest::addColumn<QByteArray>("active");
        QTest::addColumn<QString>("empty");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("indicator");
        const QString line = QStringLiteral("Lock line: Ack (status input, pin 10, %1) on the "
                                            "simulated board: %2");
        QTest::newRow("active high")
            << QByteArray("High") << line.arg(QStringLiteral("active high"), "low -> unlocked")
            << line.arg(QStringLiteral("active high"), "high -> locked") << "Locked";
        QTest::newRow("active low")
            << QByteArray("Low") << line.arg(QStringLiteral("active low"), "low -> locked")
            << line.arg(QStringLiteral("active low"), "high -> unlocked") << "Unlocked";
    }
    void simulatedLineLevelBothPolarities() {
        QFETCH(QByteArray, active);
        QFETCH(QString, empty);
        QFETCH(QString, loaded);
        QFETCH(QString, indicator);
        Frame f(panelFile() + kBoardOnly + "[Lock]\nParallel=Ack\nActive=" + active + "\n");
        // Opening the window reads the line: nothing is loaded yet, so the board holds it low.
        QLabel* lock = f.openChipWindow();
        QVERIFY(lock);
        QTRY_VERIFY(f.chipWindow()->isVisible());
        QVERIFY2(lock->text().endsWith(empty), qPrintable(lock->text()));
        QVERIFY(lock->text().startsWith(QStringLiteral("Chip: unlocked")));
        f.panel()->Command(app::ID_SENDALL);
        QTRY_VERIFY(lock->text().startsWith(QStringLiteral("Chip: locked")));
        f.readLockLine();
        QVERIFY2(lock->text().endsWith(loaded), qPrintable(lock->text()));
        QTRY_VERIFY(f.indicator()->text().contains(indicator));
        QCOMPARE(f.indicator()->toolTip(), loaded.mid(int(qstrlen("Lock line: "))));
    }

    // An FTDI adapter with its lock line on D5, active low, through the fake seam: named and
    // not read before a transfer opens it, then each level as read, then unplugged.
    void ftdiLineLevel() {
        PinsFtdi io; // outlives the frame, whose port reads through it
        io.plug(0x0403, 0x6014, "H1");
        Frame f(panelFile() + "[Adapter]\nKind=FTDI\nDevice=\nOffsets=,,,,,,,\nRate=10000\n"
                              "Mode=Async\n[Lock]\nFTDI=D5\nActive=Low\n");
        QVERIFY(f.panel()->core().hasLockLine());
        f.panel()->core().device().setOutput(std::make_unique<FakeFtdiOutput>(io, true), false);
        QLabel* lock = f.openChipWindow();
        QVERIFY(lock);
        const QString line = QStringLiteral("Lock line: D5 (FTDI data line ADBUS5, active low): ");
        QCOMPARE(lock->text(), QStringLiteral("Chip: only the simulated chip's registers can be "
                                              "shown\n") +
                                   line +
                                   QStringLiteral("not read: the FTDI adapter is not open yet: "
                                                  "send once first"));
        QVERIFY(f.indicator()->text().contains(QStringLiteral("Lock ?")));
        // Send All opens the adapter and reads the line after N and R.
        io.pins = 0xDF;
        f.panel()->Command(app::ID_SENDALL);
        QTRY_VERIFY(lock->text().endsWith(line + QStringLiteral("low -> locked")));
        QVERIFY(f.indicator()->text().contains(QStringLiteral("Locked")));
        io.pins = 0x20;
        f.readLockLine();
        QVERIFY2(lock->text().endsWith(line + QStringLiteral("high -> unlocked")),
                 qPrintable(lock->text()));
        QVERIFY(f.indicator()->text().contains(QStringLiteral("Unlocked")));
        io.unplugged = true;
        f.readLockLine();
        QVERIFY2(lock->text().contains(line + QStringLiteral("not read: ")) &&
                     lock->text().contains(QStringLiteral("unplugged")),
                 qPrintable(lock->text()));
        QVERIFY(f.indicator()->text().contains(QStringLiteral("Lock ?")));
    }

    // No lock line: the window says so and the read button is off.
    void noLockLine() {
        Frame f(panelFile() + kBoardOnly);
        QLabel* lock = f.openChipWindow();
        QVERIFY(lock);
        QVERIFY2(lock->text().endsWith(QStringLiteral("Lock line: no lock line is configured "
                                                      "(Properties -> Adapter, lock line)")),
                 qPrintable(lock->text()));
        QVERIFY(
            !f.chipWindow()->findChild<QPushButton*>(QStringLiteral("chipReadLock"))->isEnabled());
    }

    // The Interface swaps Data and Clock, the board does not: nothing loads, no lock.
    void wrongInterfaceShowsAsGarbage() {
        Frame f(panelFile("D0=Clock\nD1=Data\nD2=Enable\n") + kBoard);
        f.panel()->Command(app::ID_SENDALL);
        f.panel()->Command(app::CM_CHIP);
        ChipWindow* w = f.chipWindow();
        QVERIFY(w);
        const ChipComparison c = compareChip(f.panel()->core());
        for (const ChipComparison::Row& r : c.rows)
            if (r.name != QLatin1String("P"))
                QCOMPARE(r.chip, QString());
        QVERIFY2(c.lock.startsWith(QStringLiteral("unlocked: the long status word has not")),
                 qPrintable(c.lock));
        QTRY_VERIFY(f.indicator()->text().contains(QStringLiteral("Unlocked")));
    }

    // The simulated chip chosen in the Adapter dialog starts wired as the Interface, its lock
    // line on the board's input.
    void chosenInTheAdapterDialog() {
        Frame f(panelFile("D0=Enable\nD1=Clock\nD2=Data\n"));
        QCOMPARE(f.panel()->core().state().adapter.kind, AdapterKind::ParallelPort);
        QVERIFY(withModal([&] { f.panel()->Command(app::CM_ADAPTER); },
                          [&](QWidget* w) {
                              auto* dlg = qobject_cast<AdapterDialog*>(w);
                              if (!dlg) {
                                  w->close();
                                  return;
                              }
                              dlg->simulatorButton->click();
                              QVERIFY(dlg->boardButton->isEnabled());
                              QTest::mouseClick(dlg->okButton, Qt::LeftButton);
                          }));
        const AdapterConfig& a = f.panel()->core().state().adapter;
        QCOMPARE(a.kind, AdapterKind::Simulator);
        QCOMPARE(a.simulator.wiring, (chip::BoardWiring{2, 1, 0, 3, 4}));
        QCOMPARE(a.lock.parallelInput, 6);
        f.panel()->Command(app::ID_SENDALL);
        QVERIFY(f.panel()->core().simulatedChip());
        QCOMPARE(f.panel()->core().simulatedChip()->registers().n, 1000u);
        QCOMPARE(f.panel()->core().waitForLock(5000).state, LockState::Locked);
    }
};

QTEST_MAIN(TestChipWindow)
#include "test_chip_window.moc"
