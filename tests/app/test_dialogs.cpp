// SPDX-License-Identifier: GPL-3.0-or-later
// The Interface, Prescaler and Info dialogs as real widgets: what they store, what they keep,
// how they look and where their controls sit.

#include "app_fixture.h"

#include "../common/test_files.h"

#include "app/app_ids.h"
#include "app/dialog_look.h"
#include "app/tid.h"
#include "app/tin.h"
#include "app/tps.h"
#include "common/version.h"
#include "controls/controls_constants.h"
#include "controls/panel_colors.h"
#include "controls/panel_controls.h"
#include "controls/resources.h"
#include "device/line_role.h"
#include "settings/settings_file.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <memory>

namespace {

using Roles = std::array<uint16_t, kLineCount>;

// Indexed by role code, so the order must match both the codes and the selector's entries: Low is
// 0, Data 2, Clock 3 and ZRatio 6. The tests use one number as role, list index and name index.
const QStringList kRoleNames = {QStringLiteral("Low"),    QStringLiteral("High"),
                                QStringLiteral("Data"),   QStringLiteral("Clock"),
                                QStringLiteral("Enable"), QStringLiteral("Ratio"),
                                QStringLiteral("ZRatio")};

// Differs from the numbers the address tests type in, so a record that still holds it was really
// left alone and not rewritten with an equal value.
constexpr uint16_t kStartAddress = 0x278;
// Holds each of the seven roles, with Data on both D0 and D7, so a selector bound to the wrong
// line or a dropped duplicate shows up in a comparison.
constexpr Roles kMixedRoles = {Data, Clock, Enable, Low, High, Ratio, ZRatio, Data};

// Builds the input records and the expected ones alike, so a test can state a whole record in one
// expression and compare it with sameRecord().
Tport makeRecord(uint16_t address, const Roles& roles) {
    Tport p;
    p.portAddress = address;
    for (int i = 0; i < kLineCount; ++i)
        p.lineRole[i] = roles[i];
    return p;
}

// Compares the address and each line's code, including codes that name no role, since those have
// to survive an untouched dialog too.
bool sameRecord(const Tport& a, const Tport& b) {
    if (a.portAddress != b.portAddress)
        return false;
    for (int i = 0; i < kLineCount; ++i)
        if (a.lineRole[i] != b.lineRole[i])
            return false;
    return true;
}

// Text for a failed comparison, with everything in decimal: 0x378 with the mixed roles reads
// "address 888 roles 2 3 4 0 1 5 6 2".
QString describe(const Tport& p) {
    QStringList roles;
    for (uint16_t r : p.lineRole)
        roles << QString::number(r);
    return QStringLiteral("address %1 roles %2").arg(p.portAddress).arg(roles.join(u' '));
}

// A control found by its text, else by object name; nullptr when there is none.
QWidget* control(QWidget* dlg, const QString& key) {
    // Reading the text property through the meta-object covers labels, buttons and line edits
    // without a cast. The match is exact and case counts: "Address" finds the label by its text,
    // while "address" falls through to the object name. The first match wins, so a key should be
    // unique within its dialog.
    for (QWidget* w : dlg->findChildren<QWidget*>())
        if (w->property("text").toString() == key)
            return w;
    return dlg->findChild<QWidget*>(key);
}

// Gives nullptr both when nothing matches and when the match is not a button, for example a label
// with the same text.
QAbstractButton* button(QWidget* dlg, const QString& text) {
    return qobject_cast<QAbstractButton*>(control(dlg, text));
}

// The layout rule, written out independently: a horizontal unit is a quarter of the average
// width of the 52 letters, a vertical unit an eighth of the character height.
QRect expectedRect(const QFont& font, int x, int y, int w, int h) {
    const QFontMetrics fm(font);
    const int letters = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The letter width is rounded to whole pixels before it is scaled, and that order changes
    // results. With letters 312 wide and a height of 13, baseX is 6, so 50 units across give 75
    // pixels and 14 units down give 22.75, rounded to 23.
    const int baseX = qRound(letters / 52.0);
    const int baseY = fm.height();
    auto px = [&](int du) { return qRound(du * baseX / 4.0); };
    auto py = [&](int du) { return qRound(du * baseY / 8.0); };
    // Position and size are rounded separately, so the right edge is the sum of two rounded
    // numbers and can differ by a pixel from rounding x + w once.
    return QRect(px(x), py(y), px(w), py(h));
}

// Text pixels are shades between black and the panel grey, and some reach black.
bool drawsBlackTextOnGrey(const QImage& img, QString* why) {
    // Starts at white, so an image with no dark pixel at all, such as a label that drew nothing,
    // fails the last test.
    int darkest = 255;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Unequal channels mean a coloured pixel, and a value above the panel grey means a
            // lighter background. Either one ends the scan, with the place and colour in why.
            const QRgb c = img.pixel(x, y);
            if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c) || qRed(c) > qRed(kPanelGrey)) {
                *why = QStringLiteral("pixel (%1,%2) is #%3")
                           .arg(x)
                           .arg(y)
                           .arg(c & 0xFFFFFF, 6, 16, QLatin1Char('0'));
                return false;
            }
            darkest = std::min(darkest, qRed(c));
        }
    *why = QStringLiteral("darkest text pixel %1").arg(darkest);
    // Smoothed thin strokes need not reach pure black, so a darkest value of 32 still passes and
    // 33 does not.
    return darkest <= 32;
}

} // namespace

// Lets a Roles value travel in a QVariant, which QTest needs for a data column of this type. It
// stands outside the unnamed namespace because the macro specialises a template of Qt's at global
// scope.
Q_DECLARE_METATYPE(Roles)

class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void tidCancelOrCloseKeepsRecord_data();
    void tidCancelOrCloseKeepsRecord();
    void tidOkAtOnceWritesSameRecord_data();
    void tidOkAtOnceWritesSameRecord();
    void tidAddressText_data();
    void tidAddressText();
    void tidAddressOutOfRangeRefused_data();
    void tidAddressOutOfRangeRefused();
    void tidShowsAddress_data();
    void tidShowsAddress();
    void tidSelectorsListRolesAndOpenOnCurrent();
    void tidSelectorSetsClockOnD2_data();
    void tidSelectorSetsClockOnD2();
    void tidTwoDataLinesStored();
    void cmInterfaceEditsRecordOnly();

    void tpsOpensOnCurrentType_data();
    void tpsOpensOnCurrentType();
    void cmPrescalerOkMovesRatioTo128_data();
    void cmPrescalerOkMovesRatioTo128();
    void cmPrescalerCancelKeepsEverything_data();
    void cmPrescalerCancelKeepsEverything();
    void saveAsAfterSwitchHoldsQd5502And128();

    void tinShowsNameVersionGroupAndOk();
    void tinPaintsLogoAt10x60();
    void tinAboutLinesBesideLogo();
    void tinNamesVersionAndGuide();
    void infoCommandOpensTin();

    void dialogsUsePanelLook_data();
    void dialogsUsePanelLook();
    void refusalBoxAndRolePopupsUsePanelLook();
    void tidAddressFieldHoldsWhatIsRead();
    void tpsTabReachesTheChosenType_data();
    void tpsTabReachesTheChosenType();
    void controlsKeepDialogUnitLayout_data();
    void controlsKeepDialogUnitLayout();
    void roleSelectorsKeepTheirRows();
    void textsFitTheirControls_data();
    void textsFitTheirControls();

private:
    std::unique_ptr<QDialog> makeDialog(const QString& which);
    QString writeSettingsFile(const QString& name, const QString& text);

    // One directory serves the whole run, so a file written by one test is still there for the
    // next. Names meant to be absent, such as never-written.ini, start.ini and none.ini, must not
    // be reused for writing.
    QTemporaryDir tmp;
    // makeDialog() hands out a pointer to this member, so it outlives the dialog. It is not reset
    // between rows, which works because the tests that use it never press Ok.
    Tport tidRecord = makeRecord(0x378, kMixedRoles);
    // Plays the same part for the Prescaler dialog; 1 stands for QD5501 and 2 for QD5502.
    uint16_t tpsType = 1;
};

// Runs once before the other slots, so the fonts exist before a dialog measures its controls with
// them.
void TestDialogs::initTestCase() {
    createPanelFonts();
    QVERIFY(tmp.isValid());
    // The file dialog keeps its state in the user's configuration; give it a private one so
    // runs neither touch the user's files nor wait on each other's lock.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("config"))));
}

// Builds a dialog without showing it, for the look and layout tests. A name that is neither of the
// first two gives the Info dialog, so a mistyped row is caught by the title check in
// dialogsUsePanelLook() and not here.
std::unique_ptr<QDialog> TestDialogs::makeDialog(const QString& which) {
    if (which == QLatin1String("Interface"))
        return std::make_unique<Tid>(nullptr, &tidRecord);
    if (which == QLatin1String("Prescaler"))
        return std::make_unique<Tps>(nullptr, &tpsType);
    return std::make_unique<Tin>(nullptr);
}

// Gives the path, or an empty string when the write failed. Callers notice a failed write when the
// panel does not come up with the ratio they put in the file. A second call with the same name
// replaces the file, so each data row starts from its own contents.
QString TestDialogs::writeSettingsFile(const QString& name, const QString& text) {
    const QString path = tmp.filePath(name);
    return writeFile(path, text.toLatin1()) ? path : QString();
}

// ---- Interface dialog ----

void TestDialogs::tidCancelOrCloseKeepsRecord_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << QStringLiteral("cancel");
    QTest::newRow("window closed") << QStringLiteral("close");
    QTest::newRow("Escape key") << QStringLiteral("escape");
}

// Changes the address and all eight roles, then leaves in one of three ways. The dialog holds a
// pointer to the record, so anything written before Ok would show in it.
void TestDialogs::tidCancelOrCloseKeepsRecord() {
    QFETCH(QString, how);
    Tport record = makeRecord(0x378, kMixedRoles);
    const Tport before = record;
    Tid dlg(nullptr, &record);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));

    dlg.addressEdit->setText(QStringLiteral("0x2f8"));
    // A shift by 3 among seven roles never lands on the starting one, so all the lines really
    // change: ZRatio, 6, becomes (6 + 3) % 7 = 2, Data.
    for (QComboBox* c : dlg.roleList)
        c->setCurrentIndex((c->currentIndex() + 3) % kLineRoleCount);

    if (how == QLatin1String("cancel"))
        QTest::mouseClick(button(&dlg, QStringLiteral("Cancel")), Qt::LeftButton);
    else if (how == QLatin1String("close"))
        dlg.close();
    else
        QTest::keyClick(dlg.addressEdit, Qt::Key_Escape);

    // Rejected is 0, which is also a new dialog's result, so the result alone would pass on a
    // dialog that never closed. The visibility check rules that out.
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY2(sameRecord(record, before), qPrintable(describe(record)));
}

void TestDialogs::tidOkAtOnceWritesSameRecord_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<Roles>("roles");
    // Empty braces set all eight codes to 0, which is Low.
    QTest::newRow("all low, no output") << 0 << Roles{};
    QTest::newRow("mixed roles at 0x378") << 0x378 << kMixedRoles;
    QTest::newRow("top address, all ZRatio")
        << 0xFFFF << Roles{ZRatio, ZRatio, ZRatio, ZRatio, ZRatio, ZRatio, ZRatio, ZRatio};
    // Codes beyond ZRatio leave a line unassigned; an unchanged selector must keep them.
    QTest::newRow("unassigned codes")
        << 0x3BC << Roles{Data, 7, Clock, 0xFFFF, Enable, Low, 100, High};
}

// Ok is pressed with nothing touched, so the record must survive the trip into the widgets and
// back: 0x378 is shown as text, parsed again and stored as 888.
void TestDialogs::tidOkAtOnceWritesSameRecord() {
    QFETCH(int, address);
    QFETCH(Roles, roles);
    Tport record = makeRecord(static_cast<uint16_t>(address), roles);
    const Tport before = record;
    Tid dlg(nullptr, &record);
    dlg.show();
    QTest::mouseClick(button(&dlg, QStringLiteral("Ok")), Qt::LeftButton);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY2(sameRecord(record, before), qPrintable(describe(record)));
}

void TestDialogs::tidAddressText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    // The number is read as C does it: 0x means hex, a leading 0 means octal and anything else is
    // decimal. The same digits 378 thus give 888 or 378, depending on the prefix.
    QTest::newRow("hex 0x378") << QStringLiteral("0x378") << 888;
    QTest::newRow("decimal 378") << QStringLiteral("378") << 378;
    // The 8 is no octal digit, so reading stops after 37, which is 3 * 8 + 7 = 31.
    QTest::newRow("octal 0378 stops at 8") << QStringLiteral("0378") << 31;
    // With no digit to read the stored address stays, and Ok is still accepted. That differs from
    // a typed 0, which is a number and is stored.
    QTest::newRow("empty keeps") << QString() << int(kStartAddress);
    QTest::newRow("abc keeps") << QStringLiteral("abc") << int(kStartAddress);
    QTest::newRow("0 turns output off") << QStringLiteral("0") << 0;
    // Leading blanks are skipped and reading ends at the z, leaving 3bc.
    QTest::newRow("upper-case X, blanks, trailing junk") << QStringLiteral("  0X3bcz") << 0x3BC;
    QTest::newRow("top of range") << QStringLiteral("0xffff") << 0xFFFF;
    // Only the first 15 characters are read: the 16th digit is not part of the number.
    QTest::newRow("16th character ignored") << QStringLiteral("0000000000000012") << 1;
}

void TestDialogs::tidAddressText() {
    QFETCH(QString, text);
    QFETCH(int, expected);
    Tport record = makeRecord(kStartAddress, kMixedRoles);
    Tid dlg(nullptr, &record);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.addressEdit->clear();
    // Typed key by key into a cleared field, so the field's own limits apply as they do for a
    // user.
    QTest::keyClicks(dlg.addressEdit, text);
    // Enter in the edit presses the default button.
    QTest::keyClick(dlg.addressEdit, Qt::Key_Return);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(int(record.portAddress), expected);
    // The expected record takes the address just checked, so only the roles can fail here: editing
    // the address must leave them alone.
    QVERIFY(sameRecord(record, makeRecord(record.portAddress, kMixedRoles)));
}

void TestDialogs::tidAddressOutOfRangeRefused_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("0x10000") << QStringLiteral("0x10000");
    QTest::newRow("-1") << QStringLiteral("-1");
    QTest::newRow("65536") << QStringLiteral("65536");
    QTest::newRow("beyond 64 bits") << QStringLiteral("999999999999999");
}

// A refused address must leave the dialog open and the record whole, and the next try must work in
// the same dialog.
void TestDialogs::tidAddressOutOfRangeRefused() {
    QFETCH(QString, text);
    Tport record = makeRecord(kStartAddress, kMixedRoles);
    const Tport before = record;
    Tid dlg(nullptr, &record);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.addressEdit->setText(text);
    // D0 starts as Data. Changing it beside the bad address shows whether a refused Ok had already
    // stored the roles.
    dlg.roleList[0]->setCurrentIndex(Enable);

    QAbstractButton* ok = button(&dlg, QStringLiteral("Ok"));
    // The click does not return while the message box is open, so it is passed as a function to
    // the helper, which gives back the box's text.
    const QString message = messageBoxText([&] { ok->click(); });
    // The text has to name both the upper limit, in either letter case, and 0 as a number of its
    // own.
    QVERIFY2(message.contains(QLatin1String("0xffff"), Qt::CaseInsensitive) &&
                 message.contains(QLatin1String(" 0 ")),
             qPrintable(message));
    QVERIFY(dlg.isVisible());
    QVERIFY(dlg.result() != QDialog::Accepted);
    QVERIFY2(sameRecord(record, before), qPrintable(describe(record)));

    // The dialog stays usable: a good address then goes through with the changed role.
    dlg.addressEdit->setText(QStringLiteral("0x3bc"));
    // The role picked before the refusal was not put back, so this second Ok stores both the new
    // address and Enable on D0.
    ok->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(int(record.portAddress), 0x3BC);
    QCOMPARE(int(record.lineRole[0]), int(Enable));
}

void TestDialogs::tidShowsAddress_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("shown");
    // Zero is shown plainly as 0, other addresses as lower-case hex without padding: 888 is 3 *
    // 256 + 7 * 16 + 8, hence 0x378.
    QTest::newRow("zero") << 0 << QStringLiteral("0");
    QTest::newRow("888") << 888 << QStringLiteral("0x378");
    QTest::newRow("one") << 1 << QStringLiteral("0x1");
    QTest::newRow("top") << 0xFFFF << QStringLiteral("0xffff");
}

void TestDialogs::tidShowsAddress() {
    QFETCH(int, address);
    QFETCH(QString, shown);
    Tport record = makeRecord(static_cast<uint16_t>(address), kMixedRoles);
    Tid dlg(nullptr, &record);
    // The dialog is never shown, so the text must already be set by its constructor.
    QCOMPARE(dlg.addressEdit->text(), shown);
}

void TestDialogs::tidSelectorsListRolesAndOpenOnCurrent() {
    Tport record = makeRecord(0x378, kMixedRoles);
    Tid dlg(nullptr, &record);
    for (int i = 0; i < kLineCount; ++i) {
        QComboBox* c = dlg.roleList[i];
        QVERIFY(c);
        QStringList names;
        for (int k = 0; k < c->count(); ++k)
            names << c->itemText(k);
        QCOMPARE(names, kRoleNames);
        // The list index is the role code itself, which is why the record's value can be compared
        // with it directly.
        QCOMPARE(c->currentIndex(), int(kMixedRoles[i]));
        QCOMPARE(c->currentText(), kRoleNames[kMixedRoles[i]]);
        // The buddy ties each D label to its selector, so a label paired with the wrong row is
        // caught here.
        QCOMPARE(qobject_cast<QLabel*>(control(&dlg, QStringLiteral("D%1").arg(i)))->buddy(), c);
    }
}

void TestDialogs::tidSelectorSetsClockOnD2_data() {
    QTest::addColumn<int>("startRole");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("presses");
    // Clock is 3, so three steps down from Low at 0, one from Data at 2, or three up from ZRatio
    // at 6 all end on it.
    QTest::newRow("down from Low") << int(Low) << int(Qt::Key_Down) << 3;
    QTest::newRow("down from Data") << int(Data) << int(Qt::Key_Down) << 1;
    QTest::newRow("up from ZRatio") << int(ZRatio) << int(Qt::Key_Up) << 3;
    // End jumps to the last entry, ZRatio, so this row expects a role other than Clock.
    QTest::newRow("past the end stays on the last") << int(Low) << int(Qt::Key_End) << 1;
}

void TestDialogs::tidSelectorSetsClockOnD2() {
    QFETCH(int, startRole);
    QFETCH(int, key);
    QFETCH(int, presses);
    // All other lines start as Low, so a key press that reached a different selector would show in
    // the stored record.
    Roles roles{};
    roles[2] = static_cast<uint16_t>(startRole);
    Tport record = makeRecord(0x378, roles);
    Tid dlg(nullptr, &record);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // The keys go to the closed list, which changes its current entry without opening the popup.
    for (int k = 0; k < presses; ++k)
        QTest::keyClick(dlg.roleList[2], static_cast<Qt::Key>(key));
    const int expected = key == Qt::Key_End ? int(ZRatio) : int(Clock);
    QCOMPARE(dlg.roleList[2]->currentIndex(), expected);
    QTest::mouseClick(button(&dlg, QStringLiteral("Ok")), Qt::LeftButton);
    Roles after = roles;
    after[2] = static_cast<uint16_t>(expected);
    QVERIFY2(sameRecord(record, makeRecord(0x378, after)), qPrintable(describe(record)));
}

// A role may be on several lines at once: choosing Data on D6 must not clear it from D1. One line
// is set by index and the other by name, so both ways have to lead to the same code.
void TestDialogs::tidTwoDataLinesStored() {
    Tport record = makeRecord(0x378, Roles{});
    Tid dlg(nullptr, &record);
    dlg.show();
    dlg.roleList[1]->setCurrentIndex(Data);
    dlg.roleList[6]->setCurrentText(QStringLiteral("Data"));
    button(&dlg, QStringLiteral("Ok"))->click();
    QVERIFY2(sameRecord(record, makeRecord(0x378, Roles{Low, Data, Low, Low, Low, Low, Data, Low})),
             qPrintable(describe(record)));
}

// Through the menu command on the real window: the panel's record changes, and OK neither
// sends anything nor writes the settings file.
void TestDialogs::cmInterfaceEditsRecordOnly() {
    const QString path = tmp.filePath(QStringLiteral("never-written.ini"));
    PanelUnderTest pt(path);
    // A copy, not a reference: the panel's own record changes when the dialog is accepted.
    const Tport before = pt.panel->core().device().port;
    bool wasTid = false;
    // The command blocks while its dialog is open. The first function issues it and the second
    // works on the window that opens.
    QVERIFY(withModal([&] { pt.panel->Command(app::CM_INTERFACE); },
                      [&](QWidget* w) {
                          auto* dlg = qobject_cast<Tid*>(w);
                          // The result is kept in a flag and checked afterwards, because a failing
                          // QVERIFY inside the function would leave only that function and not the
                          // test.
                          wasTid = dlg && dlg->isModal() && dlg->windowTitle() == "Interface";
                          if (!dlg) {
                              // An unexpected window is closed too, since otherwise the command
                              // would never return and the test would hang.
                              w->close();
                              return;
                          }
                          dlg->addressEdit->setText(QStringLiteral("0x378"));
                          dlg->roleList[0]->setCurrentIndex(Clock);
                          dlg->roleList[1]->setCurrentIndex(Data);
                          dlg->roleList[2]->setCurrentIndex(Enable);
                          button(dlg, QStringLiteral("Ok"))->click();
                      }));
    QVERIFY(wasTid);
    // D3 to D7 are taken from the record as it was, so the check also covers the lines the dialog
    // was not asked to change.
    Roles expected{};
    for (int i = 0; i < kLineCount; ++i)
        expected[i] = before.lineRole[i];
    expected[0] = Clock;
    expected[1] = Data;
    expected[2] = Enable;
    QVERIFY2(sameRecord(pt.panel->core().device().port, makeRecord(0x378, expected)),
             qPrintable(describe(pt.panel->core().device().port)));
    // An empty transfer list shows that accepting the dialog sent nothing to the port.
    QVERIFY(pt.port->transfers->isEmpty());
    QVERIFY(!QFile::exists(path));
}

// ---- Prescaler dialog ----

void TestDialogs::tpsOpensOnCurrentType_data() {
    QTest::addColumn<int>("type");
    QTest::newRow("QD5501") << 1;
    QTest::newRow("QD5502") << 2;
}

void TestDialogs::tpsOpensOnCurrentType() {
    QFETCH(int, type);
    uint16_t t = static_cast<uint16_t>(type);
    Tps dlg(nullptr, &t);
    QCOMPARE(dlg.firstTypeButton->text(), QStringLiteral("QD5501"));
    QCOMPARE(dlg.secondTypeButton->text(), QStringLiteral("QD5502"));
    QCOMPARE(dlg.firstTypeButton->isChecked(), type == 1);
    QCOMPARE(dlg.secondTypeButton->isChecked(), type == 2);
    // Picking one clears the other.
    QTest::mouseClick(type == 1 ? dlg.secondTypeButton : dlg.firstTypeButton, Qt::LeftButton);
    QCOMPARE(dlg.firstTypeButton->isChecked(), type != 1);
    QCOMPARE(dlg.secondTypeButton->isChecked(), type != 2);
    // The other button was picked but OK was not pressed, so the caller's value must still be the
    // old one.
    QCOMPARE(int(t), type);
}

// Each row starts at a ratio other than 128, so arriving at 128 is always a real change. Two rows
// confirm the type already set, which moves the ratio as well.
void TestDialogs::cmPrescalerOkMovesRatioTo128_data() {
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<int>("startRatio");
    QTest::addColumn<int>("pick"); // 1 or 2: the radio button pressed before OK
    QTest::addColumn<QList<int>>("offered");
    // QD5501 offers three ratios and QD5502 only the upper two, so the offered list tells which
    // table the selector has loaded.
    const QList<int> one = {32, 64, 128};
    const QList<int> two = {64, 128};
    QTest::newRow("switch to QD5502") << QStringLiteral("QD5501") << 64 << 2 << two;
    QTest::newRow("QD5501 kept, from 32") << QStringLiteral("QD5501") << 32 << 1 << one;
    QTest::newRow("QD5502 kept, from 64") << QStringLiteral("QD5502") << 64 << 2 << two;
    QTest::newRow("switch to QD5501") << QStringLiteral("QD5502") << 64 << 1 << one;
}

void TestDialogs::cmPrescalerOkMovesRatioTo128() {
    QFETCH(QString, typeName);
    QFETCH(int, startRatio);
    QFETCH(int, pick);
    QFETCH(QList<int>, offered);
    const QString path = writeSettingsFile(
        QStringLiteral("prescaler.ini"),
        QStringLiteral("[Prescaler]\nType=%1\nRatio=%2\n").arg(typeName).arg(startRatio));
    PanelUnderTest pt(path);
    // Confirms that the file was read. Without this, a panel that ignored the file could start at
    // another ratio and still pass the later checks.
    QCOMPARE(pt.panel->controls().ratioSelect->GetRatio(), startRatio);

    QVERIFY(withModal([&] { pt.panel->Command(app::CM_PRESCALER); },
                      [&](QWidget* w) {
                          auto* dlg = qobject_cast<Tps*>(w);
                          if (!dlg) {
                              w->close();
                              return;
                          }
                          // The button is clicked even when its type is already chosen; clicking a
                          // checked radio button leaves it checked.
                          QTest::mouseClick(pick == 1 ? dlg->firstTypeButton
                                                      : dlg->secondTypeButton,
                                            Qt::LeftButton);
                          QTest::mouseClick(button(dlg, QStringLiteral("OK")), Qt::LeftButton);
                      }));
    // The type is held by the core and again by the ratio selector, and the two have to agree
    // after OK.
    QCOMPARE(int(pt.panel->core().state().prescalerType), pick);
    TRatio* r = pt.panel->controls().ratioSelect;
    QCOMPARE(r->type(), pick);
    QList<int> ratios;
    for (int i = 0; i < r->table().count; ++i)
        ratios << r->table().ratio(i);
    QCOMPARE(ratios, offered);
    QCOMPARE(r->GetRatio(), 128);
    // The label is trimmed first, so padding in the table's text does not matter.
    QCOMPARE(r->table().label(r->currentIndex()).trimmed(), QStringLiteral("128 / 129"));
    QVERIFY(pt.port->transfers->isEmpty());
}

void TestDialogs::cmPrescalerCancelKeepsEverything_data() {
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("QD5501, Cancel") << QStringLiteral("QD5501") << false;
    QTest::newRow("QD5501, closed") << QStringLiteral("QD5501") << true;
    QTest::newRow("QD5502, Cancel") << QStringLiteral("QD5502") << false;
}

void TestDialogs::cmPrescalerCancelKeepsEverything() {
    QFETCH(QString, typeName);
    QFETCH(bool, closeWindow);
    // QD5502 does not offer 32, so a cancelled switch away from QD5501 that still reached the
    // selector could not keep this ratio.
    const int startRatio = typeName == QLatin1String("QD5501") ? 32 : 64;
    const QString path = writeSettingsFile(
        QStringLiteral("cancel.ini"),
        QStringLiteral("[Prescaler]\nType=%1\nRatio=%2\n").arg(typeName).arg(startRatio));
    PanelUnderTest pt(path);
    const int type = pt.panel->core().state().prescalerType;
    // Three entries for QD5501 and two for QD5502, so the size alone shows a table that was
    // swapped.
    const int tableSize = pt.panel->controls().ratioSelect->table().count;
    QCOMPARE(pt.panel->controls().ratioSelect->GetRatio(), startRatio);

    bool opened = false;
    QVERIFY(
        withModal([&] { pt.panel->Command(app::CM_PRESCALER); },
                  [&](QWidget* w) {
                      auto* dlg = qobject_cast<Tps*>(w);
                      if (!dlg) {
                          w->close();
                          return;
                      }
                      // True only when the dialog opened on the current type, so this one flag
                      // covers both the opening and the choice it showed.
                      opened = (type == 2) == dlg->secondTypeButton->isChecked();
                      // Picks the other type first, so that leaving the dialog has a change to
                      // discard.
                      QTest::mouseClick(type == 1 ? dlg->secondTypeButton : dlg->firstTypeButton,
                                        Qt::LeftButton);
                      if (closeWindow)
                          dlg->close();
                      else
                          QTest::mouseClick(button(dlg, QStringLiteral("Cancel")), Qt::LeftButton);
                  }));
    QVERIFY(opened);
    QCOMPARE(int(pt.panel->core().state().prescalerType), type);
    QCOMPARE(pt.panel->controls().ratioSelect->type(), type);
    QCOMPARE(int(pt.panel->controls().ratioSelect->table().count), tableSize);
    QCOMPARE(pt.panel->controls().ratioSelect->GetRatio(), startRatio);
}

// Follows a switch from the dialog through the panel into a saved file, checked once as text and
// once through the reader. The text check pins the spelling in the file, which writer and reader
// could otherwise get wrong together.
void TestDialogs::saveAsAfterSwitchHoldsQd5502And128() {
    PanelUnderTest pt(tmp.filePath(QStringLiteral("start.ini")));
    // No start.ini was written, so this is the type the panel takes by default; the switch below
    // is a change only because it is 1.
    QCOMPARE(int(pt.panel->core().state().prescalerType), 1);
    QVERIFY(withModal([&] { pt.panel->Command(app::CM_PRESCALER); },
                      [&](QWidget* w) {
                          if (auto* dlg = qobject_cast<Tps*>(w)) {
                              dlg->secondTypeButton->click();
                              button(dlg, QStringLiteral("OK"))->click();
                          } else {
                              w->close();
                          }
                      }));
    QCOMPARE(int(pt.panel->core().state().prescalerType), 2);

    const QString saved = tmp.filePath(QStringLiteral("saved.ini"));
    bool wasFileDialog = false;
    QVERIFY(withModal([&] { pt.panel->Command(app::CM_FILESAVEAS); },
                      [&](QWidget* w) {
                          auto* fd = qobject_cast<QFileDialog*>(w);
                          wasFileDialog = fd != nullptr;
                          if (!fd) {
                              w->close();
                              return;
                          }
                          // Typed into the name field as a user would; the file system
                          // model fills in behind it on its own thread.
                          auto* name = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                          // fileNameEdit is the object name inside Qt's own file dialog. If the
                          // field is not found, no name is entered and the checks on the saved
                          // file fail.
                          if (name)
                              name->setText(saved);
                          // accept() is protected in QFileDialog and public in QDialog, so the
                          // cast makes the call possible. It is virtual and still runs the file
                          // dialog's own version.
                          static_cast<QDialog*>(fd)->accept(); // as the Save button does
                          // A dialog that is still open did not take the name. It is rejected so
                          // the command can return, and the cleared flag makes the test fail
                          // instead of hang.
                          if (fd->isVisible()) {
                              wasFileDialog = false;
                              fd->reject();
                          }
                      }));
    QVERIFY(wasFileDialog);

    QFile f(saved);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(f.readAll());
    const qsizetype section = text.indexOf(QLatin1String("[Prescaler]"));
    QVERIFY2(section >= 0, qPrintable(text));
    // The text from the section on starts with a bracket, so splitting at brackets gives an empty
    // part 0, and part 1 runs from "Prescaler]" up to the next section. A Type or Ratio key of
    // another section is therefore not seen.
    const QString prescaler = text.mid(section).section(QLatin1Char('['), 1, 1);
    // The newline in front ties the match to the start of a line, so a longer key that merely ends
    // in Type does not count.
    QVERIFY2(prescaler.contains(QLatin1String("\nType=QD5502")), qPrintable(text));
    QVERIFY2(prescaler.contains(QLatin1String("\nRatio=128")), qPrintable(text));
    const SettingsValues back = readSettings(saved);
    QCOMPARE(int(back.prescalerType), 2);
    QCOMPARE(int(back.prescalerRatio), 128);
}

// ---- Info dialog ----

void TestDialogs::tinShowsNameVersionGroupAndOk() {
    Tin dlg(nullptr);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Info"));
    // The cast fails for a widget that is not a label, so the text has to stand in a label and
    // not, say, on a button.
    QVERIFY(qobject_cast<QLabel*>(control(&dlg, QStringLiteral("QUORAX Control Program"))));
    QVERIFY(qobject_cast<QLabel*>(control(&dlg, QStringLiteral("Version 0.0"))));
    auto* ok = qobject_cast<QPushButton*>(control(&dlg, QStringLiteral("OK")));
    QVERIFY(ok);
    QVERIFY(ok->isDefault());
    const QList<QGroupBox*> groups = dlg.findChildren<QGroupBox*>();
    QCOMPARE(groups.size(), 1);
    // The box is a plain frame: it has no title, which is also why the layout test finds it by
    // object name.
    QVERIFY(groups.first()->title().isEmpty());
    // The box frames the name and version line.
    const QRect box = groups.first()->geometry();
    // The rectangles compare directly because box and labels are placed in the same parent's
    // coordinates. If the labels became children of the box, these two checks would need mapping.
    QVERIFY(box.contains(control(&dlg, QStringLiteral("QUORAX Control Program"))->geometry()));
    QVERIFY(box.contains(control(&dlg, QStringLiteral("Version 0.0"))->geometry()));

    dlg.show();
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(!dlg.isVisible());
    // OK accepts the dialog rather than just hiding it.
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
}

void TestDialogs::tinPaintsLogoAt10x60() {
    Tin dlg(nullptr);
    // Bitmap and screenshot are both brought to RGB32, so their pixel values compare directly with
    // no difference in alpha.
    const QImage logo =
        loadBitmap(controls::kBitmapLogoDialog).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(logo.size(), controls::kLogoSize);
    // A bitmap of one flat colour would make the pixel comparison below nearly meaningless, so the
    // corner and the centre must differ.
    QVERIFY(logo.pixel(0, 0) != logo.pixel(logo.width() / 2, logo.height() / 2));
    const QImage shot = dlg.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The bitmap has to appear unscaled with its top left corner at (10, 60), in pixels and not
    // dialog units. The first difference ends the test.
    for (int y = 0; y < logo.height(); ++y)
        for (int x = 0; x < logo.width(); ++x)
            if (shot.pixel(10 + x, 60 + y) != logo.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("logo pixel (%1,%2) differs").arg(x).arg(y)));
    // Right of and below the bitmap, inside the 100 x 60 area, the grey shows.
    QCOMPARE(shot.pixel(10 + 98, 60 + 30), kPanelGrey);
    // At (50, 119), the last row of the 60 pixel high area, the bitmap has already ended.
    QCOMPARE(shot.pixel(10 + 40, 60 + 59), kPanelGrey);
    // One pixel left of the bitmap's first column, so a logo shifted left by a pixel would show
    // here.
    QCOMPARE(shot.pixel(9, 60 + 30), kPanelGrey);
}

void TestDialogs::tinAboutLinesBesideLogo() {
    Tin dlg(nullptr);
    const DialogUnits du(dlg.font());
    // Built from two corner points, so the second pair is the far corner and not a size: from 14,
    // 38 to 219, 133 in dialog units.
    const QRect contactArea = QRect(QPoint(du.x(14), du.y(38)), QPoint(du.x(219), du.y(133)));
    const QRect logoArea(10, 60, 100, 60);
    int lines = 0;
    for (QLabel* l : dlg.findChildren<QLabel*>()) {
        // The name and version labels sit in the box above and are left out, as are empty labels,
        // so the count covers only the contact lines.
        const QString t = l->text();
        if (t == QLatin1String("QUORAX Control Program") || t == QLatin1String("Version 0.0"))
            continue;
        if (t.isEmpty())
            continue;
        ++lines;
        QVERIFY2(contactArea.contains(l->geometry()), qPrintable(t));
        QVERIFY2(!l->geometry().intersects(logoArea), qPrintable(t));
    }
    // Without a minimum count, a dialog with no contact lines would pass the loop unchecked.
    QVERIFY(lines >= 3);
}

// The contact lines carry the real version and the installed guide, each line whole.
void TestDialogs::tinNamesVersionAndGuide() {
    Tin dlg(nullptr);
    QStringList lines;
    for (QLabel* l : dlg.findChildren<QLabel*>()) {
        lines << l->text();
        // A text wider than its label would be cut or wrapped, so each is measured as a single
        // line in the label's own font.
        QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->width(),
                 qPrintable(l->text()));
    }
    // The labels are joined before the search, so it does not matter which of them carries the
    // version or the guide.
    const QString text = lines.join(QLatin1Char(' '));
    QVERIFY2(text.contains(QLatin1String("quorax " QUORAX_VERSION)), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String(QUORAX_GUIDE_DIR)), qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("README")), qPrintable(text));
}

void TestDialogs::infoCommandOpensTin() {
    PanelUnderTest pt(tmp.filePath(QStringLiteral("none.ini")));
    bool wasTin = false;
    QVERIFY(withModal([&] { pt.panel->Command(app::CM_INFO); },
                      [&](QWidget* w) {
                          // The cast and the modal check are taken before the click, since OK
                          // closes the dialog.
                          wasTin = qobject_cast<Tin*>(w) && w->isModal();
                          if (auto* ok = button(w, QStringLiteral("OK")))
                              ok->click();
                          else
                              w->close();
                      }));
    QVERIFY(wasTin);
}

// ---- Look and layout of all three ----

void TestDialogs::dialogsUsePanelLook_data() {
    QTest::addColumn<QString>("which");
    QTest::newRow("Interface") << QStringLiteral("Interface");
    QTest::newRow("Prescaler") << QStringLiteral("Prescaler");
    QTest::newRow("Info") << QStringLiteral("Info");
}

void TestDialogs::dialogsUsePanelLook() {
    QFETCH(QString, which);
    std::unique_ptr<QDialog> dlg = makeDialog(which);
    // The title equals the row's name, so a wrong dialog from makeDialog() stops the test here.
    QCOMPARE(dlg->windowTitle(), which);
    QVERIFY(dlg->isModal());
    QCOMPARE(dlg->font().family(), dialogFont().family());
    QCOMPARE(dlg->font().pointSize(), 8);
    QVERIFY(dlg->font().styleHint() == QFont::SansSerif);

    // grab() draws the dialog without putting it on the screen, so this test does not have to wait
    // for a window.
    const QImage shot = dlg->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // With the variable set, each dialog is saved as a picture named after its row, for looking at
    // by eye. Unset or empty, nothing is written.
    if (const QByteArray dir = qgetenv("QUORAX_DIALOG_SHOTS"); !dir.isEmpty())
        shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(which + QStringLiteral(".png")));
    // Two opposite corners, each one pixel in from the edge, show that the grey covers the whole
    // dialog.
    QCOMPARE(shot.pixel(1, 1), kPanelGrey);
    QCOMPARE(shot.pixel(shot.width() - 2, shot.height() - 2), kPanelGrey);

    // Every text is black on the grey: labels as pixels, every control by its palette.
    for (QLabel* l : dlg->findChildren<QLabel*>()) {
        if (l->text().isEmpty())
            continue;
        // The label's rectangle is used as it stands in the dialog's picture, which holds for
        // labels placed directly on the dialog.
        const QImage text = shot.copy(l->geometry());
        QString why;
        QVERIFY2(drawsBlackTextOnGrey(text, &why),
                 qPrintable(l->text() + QStringLiteral(": ") + why));
    }
    for (QWidget* w : dlg->findChildren<QWidget*>()) {
        const QPalette& p = w->palette();
        const QString name = w->metaObject()->className() + (QLatin1Char(' ') + w->objectName());
        // Palettes are checked besides the pixels because a control's style may shade what it
        // draws; these entries are what the control is given to draw with.
        for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            QVERIFY2(p.color(QPalette::Active, role) == QColor(kTextColor), qPrintable(name));
        for (auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
            QVERIFY2(p.color(QPalette::Active, role) == QColor(kPanelGrey), qPrintable(name));
    }
}

// The grey look on what opens from the dialogs: the refusal box and the role lists' popups.
void TestDialogs::refusalBoxAndRolePopupsUsePanelLook() {
    Tport record = makeRecord(kStartAddress, kMixedRoles);
    Tid dlg(nullptr, &record);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.addressEdit->setText(QStringLiteral("0x10000"));
    // Starts as a failure text, so a refusal that opens no window is reported and not taken for a
    // clean look.
    QString why = QStringLiteral("no box");
    QVERIFY(withModal([&] { button(&dlg, QStringLiteral("Ok"))->click(); },
                      [&](QWidget* box) {
                          why = panelLookProblem(box);
                          box->close();
                      }));
    QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("box: ") + why));

    for (QComboBox* list : dlg.roleList) {
        list->showPopup();
        QWidget* popup = list->view()->window();
        // The list must open in a window of its own; otherwise the picture examined below would be
        // the dialog's.
        QVERIFY(popup != &dlg && popup->isVisible());
        // Inside an entry that is not the current one (that one shows highlighted).
        const int row = list->currentIndex() == 0 ? 1 : 0;
        // visualRect() is relative to the list's viewport, while the probe point is taken in the
        // popup window, so the height is mapped from one to the other.
        const QRect entry = list->view()->visualRect(list->model()->index(row, 0));
        const int y = list->view()->viewport()->mapTo(popup, entry.center()).y();
        why = panelLookProblem(popup, QPoint(popup->width() - 6, y)); // right of its text
        // The popup is hidden before the verdict, because a failing check leaves the test at once
        // and would otherwise leave it open.
        list->hidePopup();
        QVERIFY2(why.isEmpty(), qPrintable(list->objectName() + QStringLiteral(" popup: ") + why));
    }
}

// The field holds only the characters that are read, so what it shows is what is stored.
void TestDialogs::tidAddressFieldHoldsWhatIsRead() {
    Tport record = makeRecord(kStartAddress, kMixedRoles);
    Tid dlg(nullptr, &record);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.addressEdit->clear();
    // Sixteen characters are typed and the field keeps fifteen, so the final 8 is lost. The value
    // read is 0x37, which is 55, and that is also what the field shows.
    QTest::keyClicks(dlg.addressEdit, QStringLiteral("0x00000000000378"));
    QCOMPARE(dlg.addressEdit->text(), QStringLiteral("0x0000000000037"));
    QTest::keyClick(dlg.addressEdit, Qt::Key_Return);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(int(record.portAddress), 0x37);
}

// Tab enters the pair of type buttons at the chosen one and never stops at the other; the
// arrow keys move between them and choose as they go.
void TestDialogs::tpsTabReachesTheChosenType_data() {
    QTest::addColumn<int>("type");
    QTest::newRow("QD5501 chosen") << 1;
    QTest::newRow("QD5502 chosen") << 2;
}

void TestDialogs::tpsTabReachesTheChosenType() {
    QFETCH(int, type);
    uint16_t t = static_cast<uint16_t>(type);
    Tps dlg(nullptr, &t);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Focus is only reported for the active window, and the Tab walk depends on
    // QApplication::focusWidget().
    dlg.activateWindow();
    QRadioButton* chosen = type == 1 ? dlg.firstTypeButton : dlg.secondTypeButton;
    QRadioButton* other = type == 1 ? dlg.secondTypeButton : dlg.firstTypeButton;
    // Walks the dialog by Tab from the OK button and collects the radio buttons it stops at. Eight
    // presses are more than the dialog has stops, so the walk comes round completely.
    auto radiosReachedByTab = [&] {
        QSet<QWidget*> reached;
        button(&dlg, QStringLiteral("OK"))->setFocus();
        for (int i = 0; i < 8; ++i) {
            // Each key goes to whatever holds the focus at that moment, as real typing would.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (qobject_cast<QRadioButton*>(QApplication::focusWidget()))
                reached.insert(QApplication::focusWidget());
        }
        return reached;
    };
    QCOMPARE(radiosReachedByTab(), QSet<QWidget*>{chosen});

    chosen->setFocus();
    // Down from the upper button and Up from the lower one, so each row moves to its neighbour and
    // does not rely on wrapping round.
    QTest::keyClick(chosen, type == 1 ? Qt::Key_Down : Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), other);
    QVERIFY(other->isChecked());
    // The Tab stop has to move with the choice, so the second walk finds only the newly chosen
    // button.
    QCOMPARE(radiosReachedByTab(), QSet<QWidget*>{other});
}

void TestDialogs::controlsKeepDialogUnitLayout_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("key"); // object name or text; empty: the dialog itself
    // Position and size in dialog units, turned into pixels with the dialog's own font when the
    // test runs. The numbers therefore hold for whatever font is in use.
    QTest::addColumn<QRect>("units");
    QTest::newRow("Interface frame") << "Interface" << QString() << QRect(0, 0, 186, 155);
    QTest::newRow("Interface Ok") << "Interface"
                                  << "Ok" << QRect(117, 12, 50, 14);
    QTest::newRow("Interface Cancel") << "Interface"
                                      << "Cancel" << QRect(117, 33, 50, 14);
    QTest::newRow("Interface address") << "Interface"
                                       << "address" << QRect(35, 11, 60, 11);
    QTest::newRow("Interface Address label") << "Interface"
                                             << "Address" << QRect(4, 13, 28, 9);
    QTest::newRow("Interface D0 label") << "Interface"
                                        << "D0" << QRect(10, 30, 19, 8);
    // The labels step down by 15 units: D0 is at 30 and D7 at 30 + 7 * 15 = 135. Checking the
    // first and the last pins both the start and the step.
    QTest::newRow("Interface D7 label") << "Interface"
                                        << "D7" << QRect(10, 135, 19, 8);
    QTest::newRow("Prescaler frame") << "Prescaler" << QString() << QRect(0, 0, 138, 80);
    QTest::newRow("Prescaler OK") << "Prescaler"
                                  << "OK" << QRect(10, 57, 50, 14);
    QTest::newRow("Prescaler Cancel") << "Prescaler"
                                      << "Cancel" << QRect(76, 57, 50, 14);
    QTest::newRow("Prescaler QD5501") << "Prescaler"
                                      << "QD5501" << QRect(35, 10, 50, 12);
    QTest::newRow("Prescaler QD5502") << "Prescaler"
                                      << "QD5502" << QRect(35, 30, 50, 12);
    QTest::newRow("Info frame") << "Info" << QString() << QRect(0, 0, 236, 174);
    QTest::newRow("Info OK") << "Info"
                             << "OK" << QRect(88, 152, 50, 14);
    QTest::newRow("Info group") << "Info"
                                << "group941" << QRect(9, 1, 217, 28);
    QTest::newRow("Info name") << "Info"
                               << "QUORAX Control Program" << QRect(47, 13, 94, 9);
    QTest::newRow("Info version") << "Info"
                                  << "Version 0.0" << QRect(155, 13, 62, 8);
}

void TestDialogs::controlsKeepDialogUnitLayout() {
    QFETCH(QString, which);
    QFETCH(QString, key);
    QFETCH(QRect, units);
    std::unique_ptr<QDialog> dlg = makeDialog(which);
    // The expected pixels come from this file's own formula and not from DialogUnits, so a mistake
    // in that class cannot confirm itself.
    const QRect expected =
        expectedRect(dlg->font(), units.x(), units.y(), units.width(), units.height());
    if (key.isEmpty()) {
        QCOMPARE(dlg->size(), expected.size());
        // Equal minimum and maximum sizes mean the dialog cannot be resized, which matters because
        // the controls sit at fixed places.
        QCOMPARE(dlg->minimumSize(), dlg->maximumSize());
        return;
    }
    QWidget* w = control(dlg.get(), key);
    QVERIFY2(w, qPrintable(key));
    QCOMPARE(w->geometry(), expected);
    // The class's own conversion follows the same rule.
    const DialogUnits du(dlg->font());
    QCOMPARE(du.rect(units.x(), units.y(), units.width(), units.height()), expected);
}

// The one-row selectors keep their column and row centres and never overlap each other or
// the address edit.
void TestDialogs::roleSelectorsKeepTheirRows() {
    Tid dlg(nullptr, &tidRecord);
    const QFontMetrics fm(dlg.font());
    // The chain starts with the address edit, so the first selector is checked against it and each
    // later one against the selector above.
    QRect previous = dlg.addressEdit->geometry();
    for (int i = 0; i < kLineCount; ++i) {
        // Row i starts at 30 + 15 * i units and is 9 high, so D3 is at 75. Only column, width and
        // centre are taken from it, since the real selector may be taller.
        const QRect units = expectedRect(dlg.font(), 35, 30 + 15 * i, 60, 9);
        const QRect g = dlg.roleList[i]->geometry();
        QCOMPARE(g.x(), units.x());
        QCOMPARE(g.width(), units.width());
        // Heights that differ by an odd number of pixels cannot share an exact centre, so one
        // pixel either way is allowed.
        QVERIFY2(qAbs(g.center().y() - units.center().y()) <= 1, qPrintable(QString::number(i)));
        // The text needs the full font height plus some room for the frame, which 9 units, little
        // more than one character height, may not give.
        QVERIFY(g.height() >= fm.height() + 2);
        QVERIFY2(!g.intersects(previous), qPrintable(QString::number(i)));
        QVERIFY(dlg.rect().contains(g));
        previous = g;
    }
}

void TestDialogs::textsFitTheirControls_data() {
    // The same three rows serve here, so a dialog added to that list is also checked for its
    // texts.
    dialogsUsePanelLook_data();
}

void TestDialogs::textsFitTheirControls() {
    QFETCH(QString, which);
    std::unique_ptr<QDialog> dlg = makeDialog(which);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    for (QWidget* w : dlg->findChildren<QWidget*>()) {
        // Needs the dialog to be shown first, since until then no child counts as visible. It also
        // leaves out hidden helpers, such as the closed popups of the role lists.
        if (!w->isVisible())
            continue;
        QVERIFY2(dlg->rect().contains(w->geometry()), qPrintable(w->objectName()));
        const QFontMetrics fm(w->font());
        if (auto* l = qobject_cast<QLabel*>(w)) {
            // The contents rectangle leaves out the label's frame and margin, so it is the room
            // the text really has.
            const QRect c = l->contentsRect();
            QVERIFY2(fm.horizontalAdvance(l->text()) <= c.width() && fm.height() <= c.height(),
                     qPrintable(l->text()));
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // The width hint includes the button's frame or its radio mark, so it asks for more
            // than the bare text width.
            QVERIFY2(b->sizeHint().width() <= b->width() && fm.height() <= b->height(),
                     qPrintable(b->text()));
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            // Each entry is made current in turn, so the longest name is tried as well. Ok is
            // never pressed, so none of these choices reaches the record.
            for (int k = 0; k < c->count(); ++k) {
                c->setCurrentIndex(k);
                QVERIFY2(c->sizeHint().width() <= c->width(), qPrintable(c->currentText()));
            }
        }
    }
}

// Supplies main() with a QApplication, which widgets need. The moc output is included afterwards
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
