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
    return QStringList{w.rEdit->text(), w.nEdit->text(), w.aEdit->text()}.join(QLatin1Char(' '));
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

QTEST_MAIN(TestPlanDialog)
#include "test_plan_dialog.moc"
