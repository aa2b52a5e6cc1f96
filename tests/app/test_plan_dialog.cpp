// SPDX-License-Identifier: GPL-3.0-or-later
// The "Frequency plan" dialog's own behaviour, driven through its real widgets as a user would:
// how it reads what is typed and what it shows.

#include "app_fixture.h"

#include "app/plan_dialog.h"
#include "app/tiw.h"
#include "controls/panel_controls.h"
#include "plan/frequency_text.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

void type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// A dialog on a panel without settings, given a reference and a spacing, planning for dual mode.
struct Dialog {
    PanelUnderTest p{QString()};
    PlanDialog d{p.panel.get()};

    Dialog(const QString& reference, const QString& spacing) {
        type(d.referenceEdit, reference);
        d.spacingChoice->click();
        type(d.spacingEdit, spacing);
        d.modeList->setCurrentIndex(d.modeList->findText(QStringLiteral("Dual")));
    }
};

} // namespace

class TestPlanDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void milliIsNeverMega_data();
    void milliIsNeverMega();
    void wordsComeFromThePlanner_data();
    void wordsComeFromThePlanner();
    void enterAppliesAValidPlan();
    void enterDoesNothingWithoutAPlan_data();
    void enterDoesNothingWithoutAPlan();
    void valuesToThePrecisionOfAPlan();
    void everyValueFitsItsLabel_data();
    void everyValueFitsItsLabel();
};

void TestPlanDialog::initTestCase() {
    createPanelFonts();
}

void TestPlanDialog::milliIsNeverMega_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("warning");
    QTest::newRow("target") << "target"
                            << "915.2mHz"
                            << "Target: \"915.2mHz\": \"mHz\" is milli (mHz is millihertz), too "
                               "fine for a frequency here; write M or MHz for mega.";
    QTest::newRow("reference") << "reference"
                               << "10m"
                               << "Reference: \"10m\": \"m\" is milli (mHz is millihertz), too "
                                  "fine for a frequency here; write M or MHz for mega.";
}

void TestPlanDialog::milliIsNeverMega() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, warning);
    Dialog t(QStringLiteral("10M"), QStringLiteral("25k"));
    type(t.d.targetEdit, QStringLiteral("915.2MHz"));
    QVERIFY(t.d.currentPlan() && t.d.currentPlan()->reachable);
    type(t.d.findChild<QLineEdit*>(field), typed);
    QCOMPARE(t.d.warnings->text(), warning);
    QVERIFY(!t.d.currentPlan());
    QVERIFY(!t.d.applyButton->isEnabled());
}

void TestPlanDialog::wordsComeFromThePlanner_data() {
    QTest::addColumn<QString>("typed");
    for (const char* typed : {"0", "1e9", "915.2.3M", "99999999999999 GHz", "abc", "-5M"})
        QTest::newRow(typed) << QString::fromLatin1(typed);
}

// What the dialog says of a target is the planner's own text, as the tool and the poke say it.
void TestPlanDialog::wordsComeFromThePlanner() {
    QFETCH(QString, typed);
    Dialog t(QStringLiteral("10M"), QStringLiteral("25k"));
    type(t.d.targetEdit, typed);
    std::string why;
    QVERIFY(!plan::parseFrequency(typed.toStdString(), &why));
    QCOMPARE(t.d.warnings->text(), QStringLiteral("Target: %1.").arg(QString::fromStdString(why)));

    // The R counter in the planner's words too.
    type(t.d.targetEdit, QStringLiteral("915.2M"));
    t.d.rChoice->click();
    type(t.d.rCounterEdit, QStringLiteral("70000"));
    QCOMPARE(t.d.warnings->text(),
             QStringLiteral("R: %1.").arg(QString::fromStdString(plan::noRCounterText("70000"))));
}

// The counters on the panel, R N A.
QString panelCounters(const Tiw& w) {
    return QStringList{w.controls().rEdit->text(), w.controls().nEdit->text(),
                       w.controls().aEdit->text()}
        .join(QLatin1Char(' '));
}

void TestPlanDialog::enterAppliesAValidPlan() {
    Dialog t(QStringLiteral("10M"), QStringLiteral("25k"));
    t.d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.d));
    type(t.d.targetEdit, QStringLiteral("915.225MHz"));
    QTest::keyClick(t.d.targetEdit, Qt::Key_Return);
    QCOMPARE(panelCounters(*t.p.panel), QStringLiteral("400 1144 1"));
    QVERIFY2(t.d.applied->text().startsWith(QLatin1String("Applied: R 400, N 1144, A 1")),
             qPrintable(t.d.applied->text()));
    QVERIFY(t.d.isVisible());
    QCOMPARE(t.d.result(), 0);
    // From another field and with the keypad's Enter alike.
    type(t.d.targetEdit, QStringLiteral("915.25MHz"));
    QTest::keyClick(t.d.referenceEdit, Qt::Key_Enter);
    QCOMPARE(panelCounters(*t.p.panel), QStringLiteral("400 1144 2"));
    QVERIFY(t.d.isVisible());
}

void TestPlanDialog::enterDoesNothingWithoutAPlan_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("unreachable") << "785k"; // below the lowest M, 32 x 25 kHz
    QTest::newRow("no frequency") << "915.2 MHx";
    QTest::newRow("empty") << "";
}

void TestPlanDialog::enterDoesNothingWithoutAPlan() {
    QFETCH(QString, target);
    Dialog t(QStringLiteral("10M"), QStringLiteral("25k"));
    t.d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.d));
    const QString before = panelCounters(*t.p.panel);
    type(t.d.targetEdit, target);
    QVERIFY(!t.d.applyButton->isEnabled());
    QTest::keyClick(t.d.targetEdit, Qt::Key_Return);
    QVERIFY(t.d.isVisible());
    QCOMPARE(t.d.result(), 0);
    QCOMPARE(panelCounters(*t.p.panel), before);
    QCOMPARE(t.d.applied->text(), QString());
}

// f_pfd = 10000012.012345 Hz / 400 = 25000.0300308625 Hz; M = 36608 reaches
// 915201099.3698144 Hz, 1099.3698144 Hz (1.2012345 ppm) above 915.2 MHz. The plan states its
// error to a thousandth of a ppm, so its frequencies carry ten significant digits.
void TestPlanDialog::valuesToThePrecisionOfAPlan() {
    PanelUnderTest p{QString()};
    PlanDialog d(p.panel.get());
    d.modeList->setCurrentIndex(d.modeList->findText(QStringLiteral("Dual")));
    type(d.referenceEdit, QStringLiteral("10.000012012345 MHz"));
    d.rChoice->click();
    type(d.rCounterEdit, QStringLiteral("400"));
    type(d.targetEdit, QStringLiteral("915.2M"));
    QCOMPARE(planShown(d),
             QStringLiteral("400 | 1144 | 0 | 32/33 | 25.00003003 kHz | 915.2010994 MHz "
                            "| 1099.4 Hz (1.201 ppm)"));
    QVERIFY2(d.warnings->text().contains(QLatin1String("misses it by 1099.4 Hz (1.201 ppm)")),
             qPrintable(d.warnings->text()));
    // R 3: f_pfd 3333337.337448333... Hz, M 1000.
    type(d.rCounterEdit, QStringLiteral("3"));
    type(d.targetEdit, QStringLiteral("3333337337.448333"));
    QCOMPARE(planShown(d),
             QStringLiteral("3 | 31 | 8 | 32/33 | 3.333337337 MHz | 3.333337337 GHz | 0 "
                            "Hz (0.000 ppm)"));
}

void TestPlanDialog::everyValueFitsItsLabel_data() {
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("r");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("target");
    QTest::newRow("a fraction of a hertz off") << "10.000012012345 MHz"
                                               << "400"
                                               << "Dual"
                                               << "915.2M";
    // Single mode, half a step above the lowest M at 1 GHz steps: a large error in Hz and ppm.
    QTest::newRow("a large error") << "1000.000012345M"
                                   << "1"
                                   << "Single"
                                   << "16000000500.123456";
    QTest::newRow("near the planner's limit") << "9223372036.854775 k"
                                              << "65535"
                                              << "Dual"
                                              << "9223372036854.775807";
}

// Each value is shown whole: the text's width in the label's font fits inside the label.
void TestPlanDialog::everyValueFitsItsLabel() {
    QFETCH(QString, reference);
    QFETCH(QString, r);
    QFETCH(QString, mode);
    QFETCH(QString, target);
    PanelUnderTest p{QString()};
    PlanDialog d(p.panel.get());
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.modeList->setCurrentIndex(d.modeList->findText(mode));
    type(d.referenceEdit, reference);
    d.rChoice->click();
    type(d.rCounterEdit, r);
    type(d.targetEdit, target);
    QVERIFY2(d.currentPlan() && d.currentPlan()->reachable, qPrintable(d.warnings->text()));
    for (QLabel* l :
         {d.rValue, d.nValue, d.aValue, d.pValue, d.pfdValue, d.reachedValue, d.errorValue}) {
        QTRY_VERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->contentsRect().width(),
                     qPrintable(QStringLiteral("%1: \"%2\" needs %3 pixels, has %4")
                                    .arg(l->objectName(), l->text())
                                    .arg(l->fontMetrics().horizontalAdvance(l->text()))
                                    .arg(l->contentsRect().width())));
    }
}

QTEST_MAIN(TestPlanDialog)
#include "test_plan_dialog.moc"
