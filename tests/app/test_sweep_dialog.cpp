// SPDX-License-Identifier: GPL-3.0-or-later
// Tools -> "Sweep ..." on the real panel, driven as a user would: a list made from start, stop
// and step, Run, Pause, Resume and Stop, unreachable steps offered for skipping, short dwells
// and CSV faults refused with a message box. The steps are read back from the port as the chip
// sees them and compared with the planner.

#include "app_fixture.h"

#include "../common/planned_words.h"
#include "../common/serial_frame.h"
#include "../common/test_files.h"

#include "app/app_ids.h"
#include "app/sweep_dialog.h"
#include "app/tiw.h"
#include "controls/panel_controls.h"
#include "plan/frequency_text.h"
#include "plan/planner.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace serial_frame;

namespace {

// Appends a [Plan] section to the default settings text and returns the file's path, or a null
// string if the write failed. The reference of 10 MHz and the spacing of 25 kHz fix R at 10 MHz /
// 25 kHz = 400, the value runsTheList looks for. The file lies in the caller's temporary
// directory, so that directory has to outlive the panel.
QString sweepFile(const QTemporaryDir& dir) {
    SettingsFile s; // dual mode, QD5501 at 64/65
    const QString path = dir.filePath(QStringLiteral("sweep.ini"));
    return writeFile(path, s.text() + "[Plan]\nReference=10 MHz\nSpacing=25 kHz\n") ? path
                                                                                    : QString();
}

// Real key events make the line edit report a user's edit, which setText() would not. The old text
// is selected and deleted first; an empty text then types nothing and leaves the field blank.
void type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Goes through the panel's command handler, then finds the dialog among the panel's children. The
// result is null if the command made none, and the panel keeps ownership.
SweepDialog* openSweep(Tiw* panel) {
    panel->Command(app::CM_SWEEP);
    return panel->findChild<SweepDialog*>();
}

// Both ends of the range belong to the list: 915 MHz to 915.1 MHz in steps of 25 kHz gives 100 /
// 25 + 1 = 5 steps.
void fillRange(SweepDialog* d, const char* start, const char* stop, const char* step,
               const char* dwell) {
    type(d->startEdit, QString::fromLatin1(start));
    type(d->stopEdit, QString::fromLatin1(stop));
    type(d->stepEdit, QString::fromLatin1(step));
    type(d->dwellEdit, QString::fromLatin1(dwell));
}

// One string per transfer, in the order written. Nothing is cleared here, so the result covers
// everything the port has recorded so far.
QStringList sentBits(const RecordingPort* port) {
    QStringList out;
    for (const RecordingPort::Transfer& t : *port->transfers)
        out << decodeBits(t.bytes);
    return out;
}

} // namespace

// Each test builds its own directory, panel and dialog, so no list or recorded transfer carries
// over. The directory is declared before the panel and is therefore removed after it.
class TestSweepDialog : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function and data row, so a value inherited from the
    // environment is gone before a panel is built.
    void init() { qunsetenv("QUORAX_PORT_CAPTURE"); }

    void opensOnceNonModal() {
        QTemporaryDir dir;
        PanelUnderTest t(sweepFile(dir));
        SweepDialog* d = openSweep(t.panel.get());
        QVERIFY(d);
        QVERIFY(d->isVisible());
        QVERIFY(!d->isModal());
        QCOMPARE(d->windowTitle(), QStringLiteral("Sweep"));
        QCOMPARE(openSweep(t.panel.get()), d);
        // findChild() returns just one match, so the equal pointer above would not reveal a second
        // dialog; the count does.
        QCOMPARE(t.panel->findChildren<SweepDialog*>().size(), 1);
    }

    // Run: every step in order, N each time and R with the first; the panel's fields show the
    // last step; the list shows each step's counters.
    void runsTheList() {
        QTemporaryDir dir;
        PanelUnderTest t(sweepFile(dir));
        SweepDialog* d = openSweep(t.panel.get());
        fillRange(d, "915 MHz", "915.1 MHz", "25 kHz", "2 ms");
        QTest::mouseClick(d->runButton, Qt::LeftButton);
        QCOMPARE(d->core().state(), sweep::State::Running);
        QVERIFY(!d->runButton->isEnabled());
        // The click returns while the run is still going, so the event loop has to turn until the
        // last step is out.
        QTRY_COMPARE(d->outcome->text(), QStringLiteral("Done: 5 step(s) sent."));
        QStringList want;
        for (const char* f : {"915MHz", "915.025MHz", "915.05MHz", "915.075MHz", "915.1MHz"})
            want << nBits(planned(f));
        // R follows the first N, since both are needed once at the start; the later steps share
        // that R. The expected order is N, R, N, N, N, N: six transfers for five steps.
        want.insert(1, rBits(planned("915MHz")));
        QCOMPARE(sentBits(t.port), want);
        const plan::Plan last = planned("915.1MHz");
        QCOMPARE(t.panel->controls().nEdit->text(), QString::number(*last.n));
        QCOMPARE(t.panel->controls().aEdit->text(), QString::number(*last.a));
        QCOMPARE(t.panel->controls().rEdit->text(), QString::number(*last.r));
        QCOMPARE(d->progress->value(), 5);
        QCOMPARE(d->progress->maximum(), 5);
        QVERIFY2(d->currentStep->text().startsWith("Step 5 of 5: 915.1 MHz, R 400, N "),
                 qPrintable(d->currentStep->text()));
        const QAbstractItemModel* m = d->table->model();
        QCOMPARE(m->rowCount(), 5);
        QCOMPARE(m->data(m->index(4, 1)).toString(), QStringLiteral("915.1 MHz"));
        QCOMPARE(m->data(m->index(4, 3)).toString(), QString::number(*last.r));
        QCOMPARE(m->data(m->index(4, 4)).toString(), QString::number(*last.n));
        QCOMPARE(m->data(m->index(4, 5)).toString(), QString::number(*last.a));
        // The error is exactly zero because 915.1 MHz is a whole multiple of the spacing: 36604
        // times 25 kHz.
        QCOMPARE(m->data(m->index(4, 6)).toString(), QStringLiteral("0 Hz (0.000 ppm)"));
        QVERIFY(d->runButton->isEnabled());
    }

    void pauseResumeStop() {
        QTemporaryDir dir;
        PanelUnderTest t(sweepFile(dir));
        SweepDialog* d = openSweep(t.panel.get());
        // 41 steps of 20 ms last about 0.8 s, which leaves room to pause and resume in the middle
        // of the run.
        fillRange(d, "915 MHz", "916 MHz", "25 kHz", "20 ms");
        QTest::mouseClick(d->runButton, Qt::LeftButton);
        QTRY_VERIFY(d->core().stepsSent() >= 2);
        QTest::mouseClick(d->pauseButton, Qt::LeftButton);
        QCOMPARE(d->core().state(), sweep::State::Paused);
        QCOMPARE(d->pauseButton->text(), QStringLiteral("Res&ume"));
        // Taken after the pause, so a higher count later can only come from the resumed run.
        const int sent = d->core().stepsSent();
        QTest::mouseClick(d->pauseButton, Qt::LeftButton);
        QCOMPARE(d->core().state(), sweep::State::Running);
        QTRY_VERIFY(d->core().stepsSent() > sent);
        QTest::mouseClick(d->stopButton, Qt::LeftButton);
        QCOMPARE(d->core().state(), sweep::State::Idle);
        // Only the start of the text is compared, because the number of steps sent depends on
        // timing.
        QVERIFY2(d->outcome->text().startsWith("Stopped after "), qPrintable(d->outcome->text()));
        // Closing the dialog stops a run too.
        QTest::mouseClick(d->runButton, Qt::LeftButton);
        QCOMPARE(d->core().state(), sweep::State::Running);
        d->close();
        QCOMPARE(d->core().state(), sweep::State::Idle);
    }

    // Unreachable steps: listed with their reason; Cancel sends nothing, "Skip them" runs the
    // rest.
    void unreachableOffersSkip() {
        QTemporaryDir dir;
        PanelUnderTest t(sweepFile(dir));
        SweepDialog* d = openSweep(t.panel.get());
        const QString csv = dir.filePath(QStringLiteral("hops.csv"));
        // The bad step sits between two good ones, so skipping it must also carry the run on past
        // the gap. The text after "#" is not part of the dwell.
        QVERIFY(writeFile(csv, "915MHz, 2ms\n1 kHz, 2ms  # far too low\n915.05MHz, 2ms\n"));
        QVERIFY(d->ImportList(csv));
        QCOMPARE(d->listSize(), 3);
        // A step without a plan stays in the list, with a dash in the R column.
        QCOMPARE(d->table->model()->data(d->table->model()->index(1, 3)).toString(),
                 QStringLiteral("-"));
        QString text;
        QVERIFY(withModal([d] { d->CmRun(); },
                          [&text](QWidget* w) {
                              // The text is copied before reject(), as the box may be gone once
                              // the call returns.
                              text = qobject_cast<QMessageBox*>(w)->text();
                              qobject_cast<QMessageBox*>(w)->reject();
                          }));
        QVERIFY2(text.contains("Step 2 (line 2): 1 kHz cannot be reached"), qPrintable(text));
        QVERIFY2(text.contains("Skip them and run the other 2 step(s)?"), qPrintable(text));
        QCOMPARE(d->core().state(), sweep::State::Idle);
        QVERIFY(t.port->transfers->isEmpty());

        QVERIFY(withModal([d] { d->CmRun(); },
                          [](QWidget* w) {
                              auto* box = qobject_cast<QMessageBox*>(w);
                              for (QAbstractButton* b : box->buttons())
                                  if (b->text() == QStringLiteral("&Skip them"))
                                      b->click();
                          }));
        QTRY_COMPARE(d->outcome->text(),
                     QStringLiteral("Done: 2 step(s) sent; 1 unreachable step(s) skipped each "
                                    "pass."));
        // The cancelled attempt wrote nothing, so all three transfers belong to this run: N and R
        // for 915 MHz, then N for 915.05 MHz.
        QCOMPARE(t.port->transfers->size(), 3); // N, R, N
    }

    // The message column holds only the beginning of the expected text, as refusals() compares
    // with startsWith().
    void refusals_data() {
        QTest::addColumn<QString>("csv"); // empty: the range fields
        QTest::addColumn<QString>("dwell");
        QTest::addColumn<QString>("message");
        QTest::newRow("short dwell")
            << ""
            << "0.1 ms"
            << "The shortest possible dwell is 0.392 ms (one step's transfers on the parallel "
               "port).";
        QTest::newRow("bad dwell") << ""
                                   << "soon"
                                   << "Dwell: \"soon\" is no duration (write it like 10ms, 0.5 s "
                                      "or 250us).";
        // One box reports all three lines, so reading goes on after a fault. The first line is a
        // fault only because no dwell is given anywhere for it.
        QTest::newRow("csv faults") << "915MHz\nabc\n916MHz, 1 min\n"
                                    << ""
                                    << "hops.csv, line 1: no dwell (give one after a comma, or a "
                                       "dwell for the whole list)\nhops.csv, line 2: \"abc\" is "
                                       "no frequency (write it like 915.2MHz, 12.5 kHz or "
                                       "915200000)\nhops.csv, line 3: the dwell: \"1 min\": "
                                       "unknown unit \"min\" (use s, ms or us)";
    }
    void refusals() {
        QFETCH(QString, csv);
        QFETCH(QString, dwell);
        QFETCH(QString, message);
        QTemporaryDir dir;
        PanelUnderTest t(sweepFile(dir));
        SweepDialog* d = openSweep(t.panel.get());
        fillRange(d, "915 MHz", "915.1 MHz", "25 kHz", dwell.toLatin1().constData());
        QString text;
        if (csv.isEmpty()) {
            text = messageBoxText([d] { d->CmRun(); });
        } else {
            // The file name matters: the expected messages begin with it.
            const QString path = dir.filePath(QStringLiteral("hops.csv"));
            QVERIFY(writeFile(path, csv.toLatin1()));
            text = messageBoxText([d, path] { d->ImportList(path); });
        }
        QVERIFY2(text.startsWith(message), qPrintable(text));
        QCOMPARE(d->core().state(), sweep::State::Idle);
        QVERIFY(t.port->transfers->isEmpty());
    }

    // A port failure ends the run with a message box, opened after the step's call returned.
    void portFailure() {
        QTemporaryDir dir;
        PanelUnderTest t(sweepFile(dir));
        // Set before the run starts, so the very first transfer fails and the message counts 0
        // steps.
        t.port->failWith = "the port is gone";
        SweepDialog* d = openSweep(t.panel.get());
        fillRange(d, "915 MHz", "915.1 MHz", "25 kHz", "2 ms");
        QString text;
        bool shown = false;
        QVERIFY(withModal(
            [d, &shown] {
                d->CmRun();
                // CmRun() returns before the box opens. Waiting here keeps the event loop turning
                // until the second callback has seen the box and set the flag.
                QTRY_VERIFY(shown);
            },
            [&text, &shown](QWidget* w) {
                text = qobject_cast<QMessageBox*>(w)->text();
                shown = true;
                w->close();
            }));
        QCOMPARE(text, QStringLiteral("The transfer stopped after 0 step(s): the port is gone."));
        QCOMPARE(d->core().state(), sweep::State::Idle);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TestSweepDialog)
#include "test_sweep_dialog.moc"
