// SPDX-License-Identifier: GPL-3.0-or-later
// The chip window and the lock indicator on the simulated chip, in the real frame: what the
// chip holds beside the panel with the differences marked, the indicator in the menu bar's
// corner, and the simulated chip chosen in the Adapter dialog.

#include "app_fixture.h"

#include "../common/test_files.h"

#include "app/adapter_dialog.h"
#include "app/app_ids.h"
#include "app/chip_window.h"
#include "app/tia.h"
#include "app/tiw.h"
#include "chip/chip_model.h"
#include "dde/dde.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray kBoard = "[Adapter]\nKind=Simulator\n"
                          "[Simulator]\nData=D0\nClock=D1\nEnable=D2\nRatio=D3\nZRatio=D4\n"
                          "LockDetect=Ack\nType=QD5501\nReference=10 MHz\nVcoMin=500 MHz\n"
                          "VcoMax=2.5 GHz\nLockTime=5\n"
                          "[Lock]\nParallel=Ack\nActive=High\n";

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
