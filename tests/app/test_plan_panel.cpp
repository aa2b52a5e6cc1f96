// SPDX-License-Identifier: GPL-3.0-or-later
// The frequency planner on the real panel: the dialog driven as a user would, Apply, the
// [Plan] section through Load and Save as, and the remote item Frequency.

#include "app_fixture.h"

#include "../common/serial_frame.h"
#include "../common/test_files.h"

#include "app/app_ids.h"
#include "app/plan_dialog.h"
#include "app/tia.h"
#include "app/tiw.h"
#include "controls/panel_controls.h"
#include "dde/dde.h"
#include "plan/planner.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using namespace serial_frame;

namespace {

// A settings file of the tests with a [Plan] section after it (none when reference is null).
QString planFile(const QTemporaryDir& dir, SettingsFile s, const char* reference,
                 const char* spacing) {
    // The section is appended after the settings text, so the rest of the file is the same with
    // and without a plan and a test sees only the difference the plan makes.
    QByteArray text = s.text();
    // A null reference leaves out the whole section, and a spacing passed with it is dropped. A
    // null spacing leaves out only its key. Both texts go in as given, so a test can try any
    // spelling, such as "25k" or "25 kHz".
    if (reference) {
        text += QByteArray("[Plan]\nReference=") + reference + "\n";
        if (spacing)
            text += QByteArray("Spacing=") + spacing + "\n";
    }
    // The count lives on between calls, so each call gets a new name (plan1.ini, plan2.ini). A
    // data function writes the files of its rows before the first row is tested, and a shared name
    // would leave only the last one.
    static int serial = 0;
    const QString path = dir.filePath(QStringLiteral("plan%1.ini").arg(++serial));
    // QVERIFY cannot stand in a function that returns a value, so a failed write is passed on as a
    // null path.
    return writeFile(path, text) ? path : QString();
}

// Only the status word and the ratio vary between tests. The counters stay at the defaults of
// SettingsFile, R 2500, N 1000 and A 45, and several expected values below are worked out from
// them.
SettingsFile withRatio(unsigned status, int ratio) {
    SettingsFile s;
    s.status = status;
    s.ratio = ratio;
    return s;
}

// Replaces the text by key events rather than setText, so the dialog reacts to every key as it
// does for a user. Delete clears the selection first, which also leaves the field empty when text
// is empty and no key follows.
void type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// What the served panel sent, each transfer as the chip reads it.
QStringList sentBits(const ServedPanel& s) {
    // The strings stand in sending order, so comparing the whole list checks the order of the
    // words and that no further word went out.
    QStringList bits;
    for (const RecordingPort::Transfer& t : *s.transfers)
        bits << decodeBits(t.bytes);
    return bits;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test of its own but fills the table for the slot of the same name without that ending.
class TestPlanPanel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void plannerOffersThePanelsRatios();
    void dialogPlansAsTheUserTypes();
    void dialogStartsFromThePanel();
    void applyFillsThePanel();
    void applySaysWhenThePreampModeDiffers();
    void singlePlanOnDualPanel();
    void loadReadsThePlanSection();
    void saveAsWritesThePlanInPlace();
    void saveAsWithoutAPlanAddsNoSection();

    void frequencyPokeSendsNThenR_data();
    void frequencyPokeSendsNThenR();
    void frequencyPokeRefused_data();
    void frequencyPokeRefused();
    void frequencyPokePortErrorFailed();
    void frequencyRequest_data();
    void frequencyRequest();

private:
    // Shared by all tests of the class and removed with the test object, so the files that data
    // functions write are still there when their rows run.
    QTemporaryDir dir;
};

// Runs once before the tests. If a check fails here, Qt Test skips them all, which is right since
// nearly every one needs a file in dir.
void TestPlanPanel::initTestCase() {
    createPanelFonts();
    QVERIFY(dir.isValid());
}

// The lists are compared with their order. A ratio added to the table of the control or to the
// planner alone makes this fail, so the two must be changed together.
void TestPlanPanel::plannerOffersThePanelsRatios() {
    PanelUnderTest p{QString()};
    for (int type : {plan::kTypeQd5501, plan::kTypeQd5502}) {
        // The type is set before the table is fetched, and the table is fetched anew on each pass,
        // so the ratios read belong to the type under test.
        p.panel->controls().ratioSelect->SetType(type);
        const RatioTable& t = p.panel->controls().ratioSelect->table();
        QList<int> panelRatios, planRatios;
        for (int i = 0; i < t.count; ++i)
            panelRatios << t.ratio(i);
        for (int r : plan::ratiosOf(type))
            planRatios << r;
        QCOMPARE(planRatios, panelRatios);
    }
}

void TestPlanPanel::dialogPlansAsTheUserTypes() {
    // The file has ratio 64, yet the plans below come out with 32/33: the dialog starts on its
    // automatic ratio and does not take over the one of the panel.
    PanelUnderTest p{planFile(dir, withRatio(kDualStatus, 64), nullptr, nullptr)};
    PlanDialog d(p.panel.get());
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    type(d.referenceEdit, QStringLiteral("10 MHz"));
    d.spacingChoice->click();
    type(d.spacingEdit, QStringLiteral("25k"));
    type(d.targetEdit, QStringLiteral("915.225MHz"));
    // 10 MHz / 25 kHz gives R 400, and 915.225 MHz / 25 kHz gives M 36609 = 32 x 1144 + 1, so N is
    // 1144 and A is 1. planShown joins the values in the order R, N, A, ratio, f_pfd, reached
    // frequency, error.
    QCOMPARE(planShown(d),
             QStringLiteral("400 | 1144 | 1 | 32/33 | 25 kHz | 915.225 MHz | 0 Hz (0.000 ppm)"));
    QCOMPARE(d.warnings->text(), QString());
    QVERIFY(d.applyButton->isEnabled());

    // Each key is a new plan: one more digit makes a target between two channels.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(d.targetEdit, Qt::Key_Backspace);
    // The four Backspaces took "5MHz" away and left "915.22".
    QTest::keyClicks(d.targetEdit, QStringLiteral("01MHz"));
    QCOMPARE(d.targetEdit->text(), QStringLiteral("915.2201MHz"));
    // 915.2201 MHz lies 20.1 kHz above M 36608 and 4.9 kHz below M 36609. The nearer one wins, and
    // the error is reached minus target, hence positive.
    QCOMPARE(planShown(d),
             QStringLiteral("400 | 1144 | 1 | 32/33 | 25 kHz | 915.225 MHz | 4900 Hz (5.354 ppm)"));
    QVERIFY2(d.warnings->text().contains(QLatin1String("no whole multiple of f_pfd")),
             qPrintable(d.warnings->text()));

    // On a channel in the gap: the nearest M the counters can make, and why.
    type(d.targetEdit, QStringLiteral("2.5M"));
    // 2.5 MHz is M 100 = 32 x 3 + 4, but A may not exceed N. The nearest M that can be made is 99
    // = 32 x 3 + 3, one step of 25 kHz too low; the next one above is 128. The ratio is fixed at
    // 32 so that the limits in the warning are known.
    d.ratioList->setCurrentIndex(d.ratioList->findData(32));
    QCOMPARE(
        planShown(d),
        QStringLiteral("400 | 3 | 3 | 32/33 | 25 kHz | 2.475 MHz | -25000 Hz (-10000.000 ppm)"));
    QVERIFY2(d.warnings->text().contains(QLatin1String("gap below P x (P - 1) = 992")),
             qPrintable(d.warnings->text()));
    // Below the lowest M: no counters, the nearest frequency named, Apply off.
    type(d.targetEdit, QStringLiteral("785k"));
    // 785 kHz is 31.4 steps and the lowest M is 32. R and f_pfd are still shown because they
    // follow from the reference and the spacing alone.
    QCOMPARE(planShown(d), QStringLiteral("400 | - | - | 32/33 | 25 kHz | - | -"));
    QVERIFY2(d.warnings->text().contains(QLatin1String("Nearest: 800 kHz above")),
             qPrintable(d.warnings->text()));
    QVERIFY(!d.applyButton->isEnabled());

    // A text that is no frequency says so; R instead of a spacing that does not divide.
    type(d.targetEdit, QStringLiteral("915.2 MHx"));
    QVERIFY2(d.warnings->text().contains(QLatin1String("Target: ")),
             qPrintable(d.warnings->text()));
    QVERIFY(!d.applyButton->isEnabled());
    type(d.targetEdit, QStringLiteral("915.2 MHz"));
    // 10 MHz / 3 MHz is no whole number, so no R can give this spacing.
    type(d.spacingEdit, QStringLiteral("3M"));
    QVERIFY2(d.warnings->text().contains(QLatin1String("no whole multiple of the spacing")),
             qPrintable(d.warnings->text()));
    d.rChoice->click();
    type(d.rCounterEdit, QStringLiteral("0x190")); // 400, written as the panel's fields allow
    // Choosing R switches the spacing field off. The "3M" still standing in it no longer counts,
    // and the plan below is valid again.
    QVERIFY(!d.spacingEdit->isEnabled());
    QCOMPARE(planShown(d),
             QStringLiteral("400 | 1144 | 0 | 32/33 | 25 kHz | 915.2 MHz | 0 Hz (0.000 ppm)"));
    // What the user typed is shown as typed, "%1" included.
    type(d.rCounterEdit, QStringLiteral("%1"));
    QVERIFY2(d.warnings->text().contains(
                 QLatin1String("R: \"%1\" is no R counter (a whole number from 1 to 65535).")),
             qPrintable(d.warnings->text()));
}

void TestPlanPanel::dialogStartsFromThePanel() {
    PanelUnderTest p{planFile(dir, withRatio(kSingleStatus, 64), "12.8 MHz", "")};
    // As the Prescaler dialog leaves the panel.
    p.panel->core().setPrescalerType(plan::kTypeQd5502, 128);
    QCOMPARE(p.panel->controls().ratioSelect->type(), plan::kTypeQd5502);
    PlanDialog d(p.panel.get());
    QCOMPARE(d.referenceEdit->text(), QStringLiteral("12.8 MHz"));
    QVERIFY(d.rChoice->isChecked()); // no spacing kept: R comes from the panel's R field
    // 2500 is the R of the settings file, not one worked out from the 12.8 MHz reference.
    QCOMPARE(d.rCounterEdit->text(), QStringLiteral("2500"));
    QCOMPARE(d.modeList->currentText(), QStringLiteral("Single"));
    QStringList ratios;
    for (int i = 0; i < d.ratioList->count(); ++i)
        ratios << d.ratioList->itemText(i);
    // The inner parentheses keep the commas of the braces from being taken as further arguments of
    // the macro.
    QCOMPARE(ratios, (QStringList{QStringLiteral("auto"), QStringLiteral("64/65"),
                                  QStringLiteral("128/129")}));
}

void TestPlanPanel::applyFillsThePanel() {
    // The panel starts at ratio 32 and the plan asks for 64, so the checks on the ratio prove that
    // Apply changed it.
    PanelUnderTest p{planFile(dir, withRatio(kDualStatus, 32), nullptr, nullptr)};
    PlanDialog d(p.panel.get());
    type(d.referenceEdit, QStringLiteral("10 MHz"));
    d.spacingChoice->click();
    type(d.spacingEdit, QStringLiteral("25k"));
    type(d.targetEdit, QStringLiteral("915.225MHz"));
    d.ratioList->setCurrentIndex(d.ratioList->findData(64));
    QTest::mouseClick(d.applyButton, Qt::LeftButton);
    Tiw& w = *p.panel;
    // With P 64 the same M 36609 splits into 64 x 572 + 1.
    QCOMPARE(QStringList({w.controls().rEdit->text(), w.controls().nEdit->text(),
                          w.controls().aEdit->text()}),
             (QStringList{QStringLiteral("400"), QStringLiteral("572"), QStringLiteral("1")}));
    // The ratio is checked in the control and in the core state, since the two are separate and
    // Apply has to bring both along.
    QCOMPARE(w.controls().ratioSelect->GetRatio(), 64);
    QCOMPARE(w.core().state().prescalerRatio, int16_t(64));
    // The plan keeps the texts as typed, not as numbers, so a later save writes "25k" and not
    // 25000.
    QCOMPARE(w.core().state().planReference, QStringLiteral("10 MHz"));
    QCOMPARE(w.core().state().planSpacing, QStringLiteral("25k"));
    QVERIFY2(d.applied->text().startsWith(QLatin1String("Applied: R 400, N 572, A 1, ratio 64/65")),
             qPrintable(d.applied->text()));
    // Panel and plan are both in dual mode here, so there is no difference in mode to report.
    QVERIFY(!d.applied->text().contains(QLatin1String("mode")));
    // Apply only fills the fields; Send sends them.
    QCOMPARE(p.port->transfers->size(), 0);
    w.CmSendAll(); // prescaler, status, N, R
    // The words go out in the order prescaler, status, N, R, so index 2 is the N word and index 3
    // the R word.
    QCOMPARE(p.port->transfers->size(), 4);
    // The dual N word is A in 7 bits, N in 14 bits and the ending 10. The R word is R in 16 bits
    // and the ending 11.
    QCOMPARE(decodeBits(p.port->transfers->at(2).bytes),
             bin(1, 7) + bin(572, 14) + QStringLiteral("10"));
    QCOMPARE(decodeBits(p.port->transfers->at(3).bytes), bin(400, 16) + QStringLiteral("11"));
}

void TestPlanPanel::applySaysWhenThePreampModeDiffers() {
    PanelUnderTest p{planFile(dir, withRatio(kSingleStatus, 32), "10M", "25k")};
    PlanDialog d(p.panel.get());
    type(d.targetEdit, QStringLiteral("915.225MHz"));
    // The panel's single mode cannot make 36609 x 25 kHz; in dual mode the plan can.
    QVERIFY2(d.warnings->text().contains(QLatin1String("no multiple of 32")),
             qPrintable(d.warnings->text()));
    // Single mode has no A counter, so M must be a multiple of P, and 36609 leaves 1 over. Dual
    // mode puts that 1 into A. The target is now reached, and the warning turns to the mode of the
    // panel instead.
    d.modeList->setCurrentIndex(d.modeList->findText(QStringLiteral("Dual")));
    QVERIFY2(d.warnings->text().contains(QLatin1String("The panel's pre-amp mode is single")),
             qPrintable(d.warnings->text()));
    QTest::mouseClick(d.applyButton, Qt::LeftButton);
    QCOMPARE(p.panel->controls().aEdit->text(), QStringLiteral("1"));
    // Said once, not again by Apply.
    const QString all = d.warnings->text() + QLatin1Char('\n') + d.applied->text();
    // Both labels are searched together, so the count fails if the remark is missing as well as if
    // it is repeated.
    QCOMPARE(all.count(QLatin1String("pre-amp mode")), 1);
}

// A single-mode plan on a panel in dual mode: Apply leaves no old A behind, so the panel
// programs the plan and the Frequency request answers it; the mode warning stands once.
void TestPlanPanel::singlePlanOnDualPanel() {
    ServedPanel s(planFile(dir, withRatio(kDualStatus, 64), "10M", "25k"));
    Tiw& w = *s.panel();
    // This A comes from the file and is the leftover the test is about. If it stayed after Apply,
    // the dual panel would make M 36672 + 45, which is 917.925 MHz instead of 916.8 MHz.
    QCOMPARE(w.controls().aEdit->text(), QStringLiteral("45"));
    PlanDialog d(&w);
    type(d.targetEdit, QStringLiteral("916.8MHz")); // 573 x 64 x 25 kHz
    d.modeList->setCurrentIndex(d.modeList->findText(QStringLiteral("Single")));
    QVERIFY(d.currentPlan() && d.currentPlan()->reachable);
    // A single-mode plan carries no A at all, which is not the same as A 0. Apply has to turn the
    // missing value into the 0 checked below.
    QCOMPARE(d.currentPlan()->a, std::optional<int>());
    QTest::mouseClick(d.applyButton, Qt::LeftButton);
    // N is taken from the plan and not written out, as 36672 is both 32 x 1146 and 64 x 573 and
    // the ratio is left to the planner.
    QCOMPARE(w.controls().nEdit->text(), QString::number(*d.currentPlan()->n));
    QCOMPARE(w.controls().aEdit->text(), QStringLiteral("0"));
    // The answer is computed from the counters on the panel, so it equals the target only if the
    // old A is gone.
    const DdeReply r = s.transact(XType::Request, "Frequency");
    QCOMPARE(int(r.kind), int(DdeReply::True));
    QCOMPARE(r.data, QByteArray("916800000"));
    const QString all = d.warnings->text() + QLatin1Char('\n') + d.applied->text();
    QCOMPARE(all.count(QLatin1String("pre-amp mode")), 1);
    // What Send programs is the plan: N with A 0 in the dual word.
    w.CmSendAll();
    QCOMPARE(sentBits(s).at(2),
             bin(0, 7) + bin(unsigned(*d.currentPlan()->n), 14) + QStringLiteral("10"));
}

void TestPlanPanel::loadReadsThePlanSection() {
    PanelUnderTest with{planFile(dir, SettingsFile(), "10 MHz", "12.5 kHz")};
    QCOMPARE(with.panel->core().state().planReference, QStringLiteral("10 MHz"));
    QCOMPARE(with.panel->core().state().planSpacing, QStringLiteral("12.5 kHz"));
    // Loading another file without the section clears what the first one set.
    with.panel->setSettingsFile(planFile(dir, SettingsFile(), nullptr, nullptr));
    with.panel->Load();
    QCOMPARE(with.panel->core().state().planReference, QString());
    QCOMPARE(with.panel->core().state().planSpacing, QString());
    QCOMPARE(with.panel->controls().nEdit->text(),
             QStringLiteral("1000")); // the rest loads as before
}

namespace {
// Save as into path through the real chooser.
void saveAs(Tiw& w, const QString& path) {
    // withModal gets the action that opens the chooser and a second function that works on the
    // open window. A failed QVERIFY here leaves only this helper: the calling test is marked as
    // failed but runs on.
    QVERIFY(withModal(
        [&] { w.CmFileSaveAs(); },
        [&](QWidget* m) {
            auto* dlg = qobject_cast<QFileDialog*>(m);
            auto* edit = dlg ? dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            // Any other window, or a chooser without this field, is closed so that the test does
            // not wait on it for ever.
            if (!edit) {
                m->close();
                return;
            }
            edit->setText(path);
            // The accept is queued so that it runs after this function has returned, and dlg as
            // context drops it if the chooser is gone by then. QFileDialog declares accept
            // protected while QDialog has it public; the cast makes the call possible, and being
            // virtual it still runs the version of QFileDialog.
            QTimer::singleShot(0, dlg, [dlg] { static_cast<QDialog*>(dlg)->accept(); });
        }));
}
} // namespace

void TestPlanPanel::saveAsWritesThePlanInPlace() {
    const QString path = dir.filePath(QStringLiteral("inplace.ini"));
    // The comment line, the blanks around one equals sign and the section after [Plan] are there
    // to show that saving replaces only the two values and leaves the rest of the text in place.
    QVERIFY(writeFile(path, SettingsFile().text() +
                                "[Plan]\n; the lab's reference\nReference = 1 MHz\nSpacing=1k\n"
                                "[Later]\nKey=kept\n"));
    PanelUnderTest p{path};
    PlanDialog d(p.panel.get());
    type(d.referenceEdit, QStringLiteral("10 MHz"));
    // The spacing choice needs no click here, as the file already brings a spacing.
    type(d.spacingEdit, QStringLiteral("25k"));
    type(d.targetEdit, QStringLiteral("915.2M"));
    QTest::mouseClick(d.applyButton, Qt::LeftButton);
    saveAs(*p.panel, path);
    const QByteArray saved = readFile(path);
    QVERIFY2(saved.endsWith("[Plan]\n; the lab's reference\nReference = 10 MHz\nSpacing=25k\n"
                            "[Later]\nKey=kept\n"),
             saved.constData());
    // And back: the saved file loads the same plan.
    PanelUnderTest again{path};
    QCOMPARE(again.panel->core().state().planReference, QStringLiteral("10 MHz"));
    QCOMPARE(again.panel->core().state().planSpacing, QStringLiteral("25k"));
    QCOMPARE(again.panel->controls().nEdit->text(), QStringLiteral("1144"));
}

void TestPlanPanel::saveAsWithoutAPlanAddsNoSection() {
    const QString from = planFile(dir, SettingsFile(), nullptr, nullptr);
    PanelUnderTest p{from};
    const QString to = dir.filePath(QStringLiteral("noplan.ini"));
    saveAs(*p.panel, to);
    const QByteArray saved = readFile(to);
    // Proves that a save took place. Without it, a missing or empty file would pass the next check
    // too.
    QVERIFY(saved.contains("[Interface]"));
    QVERIFY2(!saved.contains("[Plan]"), saved.constData());
}

void TestPlanPanel::frequencyPokeSendsNThenR_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("fields"); // R, N, A afterwards
    // One string per transfer, N before R. In dual mode the N word starts with the 7 bits of A; in
    // single mode these are left out. Prescaler and status do not appear, so a poke must send two
    // words and no more.
    QTest::addColumn<QStringList>("bits");
    // 10 MHz / 25 kHz: R 400. 915.225 MHz: M 36609 = 32 x 1144 + 1.
    QTest::newRow("dual, ratio 32")
        << planFile(dir, withRatio(kDualStatus, 32), "10 MHz", "25k") << QByteArray("915.225MHz")
        << QStringList{"400", "1144", "1"}
        << QStringList{bin(1, 7) + bin(1144, 14) + "10", bin(400, 16) + "11"};
    // Single, 64: 915.2 MHz = 36608 x 25 kHz = 64 x 572; A is neither sent nor touched.
    QTest::newRow("single, ratio 64")
        << planFile(dir, withRatio(kSingleStatus, 64), "10M", "25 kHz") << QByteArray("915.2 MHz")
        << QStringList{"400", "572", "45"} << QStringList{bin(572, 14) + "10", bin(400, 16) + "11"};
    // No spacing: R 2500 from the R field, f_pfd 4 kHz, M 228800 = 32 x 7150.
    QTest::newRow("R from the R field")
        << planFile(dir, withRatio(kDualStatus, 32), "10 MHz", nullptr) << QByteArray("915200000")
        << QStringList{"2500", "7150", "0"}
        << QStringList{bin(0, 7) + bin(7150, 14) + "10", bin(2500, 16) + "11"};
}

void TestPlanPanel::frequencyPokeSendsNThenR() {
    QFETCH(QString, settings);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, bits);
    ServedPanel s(settings);
    const DdeReply r = s.transact(XType::Poke, "frequency", text); // names match without case
    QCOMPARE(int(r.kind), int(DdeReply::Ack));
    Tiw& w = *s.panel();
    QCOMPARE(QStringList({w.controls().rEdit->text(), w.controls().nEdit->text(),
                          w.controls().aEdit->text()}),
             fields);
    QCOMPARE(sentBits(s), bits);
}

// The words are pieces the message must contain, so the text around them may change without
// breaking the test.
void TestPlanPanel::frequencyPokeRefused_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("words");
    const QString dual32 = planFile(dir, withRatio(kDualStatus, 32), "10 MHz", "25k");
    QTest::newRow("below the lowest M")
        << dual32 << QByteArray("785k")
        << QStringList{"Frequency: 785 kHz cannot be reached",
                       "below 800000 Hz, the lowest frequency P = 32 reaches",
                       "Nearest: 800 kHz above."};
    // The top is the largest N, 14 bits or 16383, with the largest A for P 32, which is 31: M 32 x
    // 16383 + 31 = 524287, times 25 kHz is 13.107175 GHz.
    QTest::newRow("above the top")
        << dual32 << QByteArray("15 GHz")
        << QStringList{"above the highest frequency", "Nearest: 13.107175 GHz below."};
    // 399 kHz is nearer to zero than to 800 kHz, but N is at least 1, so the only neighbour is M
    // 32 above.
    QTest::newRow("single, below the lowest M")
        << planFile(dir, withRatio(kSingleStatus, 32), "10 MHz", "25k") << QByteArray("399k")
        << QStringList{"below 800000 Hz", "Nearest: 800 kHz above."};
    QTest::newRow("no reference") << planFile(dir, withRatio(kDualStatus, 32), nullptr, nullptr)
                                  << QByteArray("915.2M")
                                  << QStringList{"no reference frequency is set"};
    QTest::newRow("R not whole") << planFile(dir, withRatio(kDualStatus, 32), "10 MHz", "3M")
                                 << QByteArray("915.2M")
                                 << QStringList{"no whole multiple of the spacing"};
    QTest::newRow("no frequency") << dual32 << QByteArray("lots")
                                  << QStringList{"Frequency: \"lots\" is no frequency"};
}

void TestPlanPanel::frequencyPokeRefused() {
    QFETCH(QString, settings);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, words);
    ServedPanel s(settings);
    Tiw& w = *s.panel();
    // Read after loading, so the comparison below shows what the poke alone did. A refused poke
    // must change no field and send nothing, not even the first of its two words.
    const QStringList before{w.controls().rEdit->text(), w.controls().nEdit->text(),
                             w.controls().aEdit->text()};
    const DdeReply r = s.transact(XType::Poke, "Frequency", text);
    QCOMPARE(int(r.kind), int(DdeReply::NotProcessed));
    for (const QString& word : words)
        QVERIFY2(r.message.contains(word), qPrintable(r.message));
    QCOMPARE(QStringList({w.controls().rEdit->text(), w.controls().nEdit->text(),
                          w.controls().aEdit->text()}),
             before);
    QCOMPARE(sentBits(s), QStringList());
}

void TestPlanPanel::frequencyPokePortErrorFailed() {
    ServedPanel s(planFile(dir, withRatio(kDualStatus, 32), "10 MHz", "25k"));
    // The plan itself is valid, so only the port can fail. That is reported as Failed with the
    // port's own text, whereas a frequency that cannot be planned gives NotProcessed.
    s.p->port->failWith = "the port is gone";
    const DdeReply r = s.transact(XType::Poke, "Frequency", "915.2M");
    QCOMPARE(int(r.kind), int(DdeReply::Failed));
    QCOMPARE(r.message, QStringLiteral("the port is gone"));
}

// The answers follow the counters on the panel, not the Spacing key: the first two files say 25k,
// but R 2500 makes the step 4 kHz.
void TestPlanPanel::frequencyRequest_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QByteArray>("poked"); // first, when not empty
    QTest::addColumn<QString>("answer");   // empty: no data
    // The file's counters: R 2500, N 1000, A 45. 10 MHz / 2500 = 4 kHz.
    QTest::newRow("dual, 64") << planFile(dir, withRatio(kDualStatus, 64), "10 MHz", "25k")
                              << QByteArray() << "256180000"; // (64 x 1000 + 45) x 4 kHz
    // The A of 45 stands in the field but plays no part in single mode.
    QTest::newRow("single, 32") << planFile(dir, withRatio(kSingleStatus, 32), "10 MHz", "25k")
                                << QByteArray() << "128000000"; // 32 x 1000 x 4 kHz
    QTest::newRow("fraction of a hertz")
        << planFile(dir, withRatio(kDualStatus, 64), "10.000001 MHz", nullptr) << QByteArray()
        << "256180025.618"; // 64045 x 10000001 / 2500
    // The poke replaces R 2500 by 400, so the answer is 36609 x 25 kHz.
    QTest::newRow("after a Frequency poke")
        << planFile(dir, withRatio(kDualStatus, 32), "10 MHz", "25k") << QByteArray("915.225 MHz")
        << "915225000";
    QTest::newRow("no reference") << planFile(dir, withRatio(kDualStatus, 64), nullptr, nullptr)
                                  << QByteArray() << "";
}

void TestPlanPanel::frequencyRequest() {
    QFETCH(QString, settings);
    QFETCH(QByteArray, poked);
    QFETCH(QString, answer);
    ServedPanel s(settings);
    if (!poked.isEmpty())
        QCOMPARE(int(s.transact(XType::Poke, "Frequency", poked).kind), int(DdeReply::Ack));
    const DdeReply r = s.transact(XType::Request, "Frequency");
    // A reply of any other kind becomes a null string, which equals the empty answer of the row
    // without a reference.
    QCOMPARE(r.kind == DdeReply::True ? QString::fromLatin1(r.data) : QString(), answer);
    // Other items still serve no requests.
    QCOMPARE(int(s.transact(XType::Request, "NCounter").kind), int(DdeReply::False));
}

// Creates the application object the widgets need. The moc file has to be included below because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestPlanPanel)
#include "test_plan_panel.moc"
