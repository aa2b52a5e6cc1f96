// SPDX-License-Identifier: GPL-3.0-or-later
// The "Frequency plan" dialog's own behaviour, driven through its real widgets as a user would:
// how it reads what is typed and what it shows.

#include "app_fixture.h"

#include "app/plan_dialog.h"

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

QTEST_MAIN(TestPlanDialog)
#include "test_plan_dialog.moc"
