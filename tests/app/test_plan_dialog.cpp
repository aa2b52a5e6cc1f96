// SPDX-License-Identifier: GPL-3.0-or-later
// The "Frequency plan" dialog's own behaviour, driven through its real widgets as a user would:
// how it reads what is typed and what it shows.

#include "app_fixture.h"

#include "app/plan_dialog.h"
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

// A dialog on a panel without settings, given a reference and a spacing.
struct Dialog {
    PanelUnderTest p{QString()};
    PlanDialog d{p.panel.get()};

    Dialog(const QString& reference, const QString& spacing) {
        type(d.referenceEdit, reference);
        d.spacingChoice->click();
        type(d.spacingEdit, spacing);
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

QTEST_MAIN(TestPlanDialog)
#include "test_plan_dialog.moc"
