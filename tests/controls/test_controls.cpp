// SPDX-License-Identifier: GPL-3.0-or-later
// The panel controls driven as real widgets: stepping and toggling on press, popup picks,
// the commands the parent receives, and the faces as grabbed pixels.

#include "controls/controls_constants.h"
#include "controls/panel_colors.h"
#include "controls/panel_controls.h"
#include "controls/panel_fonts.h"
#include "controls/resources.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace controls;

namespace {

// Renders the widget into an image without needing its pixels on screen. QImage equality also
// compares the format, so both this and the expected images built by the helpers below are brought
// to RGB32 before a test compares them.
QImage face(QWidget* w) {
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Cuts one state out of a bitmap that holds its states side by side: sourceX is the left edge of
// the wanted state, the top row is 0. Expected faces start from the same bitmap resources, so a
// comparison tests which state is shown and where, not the artwork.
QImage frame(int bitmap, int sourceX, QSize size) {
    return loadBitmap(bitmap)
        .copy(QRect(QPoint(sourceX, 0), size))
        .convertToFormat(QImage::Format_RGB32);
}

// Text as the faces show it: label font, opaque panel grey behind the characters.
void paintText(QImage& image, const QRect& box, int flags, const QString& text, QRgb colour,
               bool clip = true) {
    QPainter p(&image);
    // TextDontClip below lets a long text run past its box, so this clip rectangle alone decides
    // whether it is cut. Check-box captions pass false and may spill over.
    if (clip)
        p.setClipRect(box);
    p.setFont(panelLabelFont());
    p.setPen(QColor(colour));
    p.setBackground(QColor(kPanelGrey));
    // Opaque mode paints panel grey behind the characters, covering the skin there. With a
    // transparent background the skin would show through between the letters and the expected face
    // would differ.
    p.setBackgroundMode(Qt::OpaqueMode);
    p.drawText(box, flags | Qt::TextSingleLine | Qt::TextDontClip, text);
}

// The colour is a parameter because a disabled chooser writes its label in the shadow colour
// instead of the text colour.
QImage chooserFace(int sourceX, const QString& label, QRgb colour = kTextColor) {
    QImage image = frame(kBitmapChooser, sourceX, kChooserSize);
    paintText(image, kChooserTextBox, Qt::AlignLeft | Qt::AlignTop, label, colour);
    return image;
}

QImage ratioFace(int sourceX, const QString& label) {
    QImage image = frame(kBitmapRatio, sourceX, kRatioSize);
    paintText(image, kRatioTextBox, Qt::AlignHCenter | Qt::AlignTop, label, kTextColor);
    return image;
}

// Builds the two halves separately, since they always show opposite states: the chosen half uses
// the picture at x = 50, the other the one at x = 0. With sol = 1 the long half is cut at 50 and
// the short half at 0. No focus frame is drawn, so it matches only an unfocused selector.
QImage statusFace(int sol) {
    QImage image(kStatusSelectSize, QImage::Format_RGB32);
    {
        // The inner scope ends this painter before paintText() opens its own, as an image takes
        // one active painter at a time. Nothing fills the new image first, so the two halves have
        // to cover it completely.
        QPainter p(&image);
        p.drawImage(kShortRect.topLeft(),
                    frame(kBitmapStatusSelect, sol ? 0 : 50, kStatusHalfSize));
        p.drawImage(kLongRect.topLeft(), frame(kBitmapStatusSelect, sol ? 50 : 0, kStatusHalfSize));
    }
    paintText(image, kShortTextBox, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("short"),
              kTextColor);
    paintText(image, kLongTextBox, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("long"),
              kTextColor);
    return image;
}

// The skin covers just the small square, so the rest is filled with panel grey first. The ticked
// square lies 11 pixels to the right of the empty one in the bitmap.
QImage checkBoxFace(bool ticked, const QString& caption) {
    QImage image(kCheckBoxSize, QImage::Format_RGB32);
    image.fill(kPanelGrey);
    {
        QPainter p(&image);
        p.drawImage(kCheckBoxBox.topLeft(),
                    frame(kBitmapCheckBox, ticked ? 11 : 0, kCheckBoxBox.size()));
    }
    // The text box begins at x = 13 and is 52 wide, which ends it at 65, the full width of the
    // control.
    paintText(image, QRect(13, 3, 52, 14), Qt::AlignLeft | Qt::AlignTop, caption, kTextColor,
              false);
    return image;
}

// Both flags remove the ampersand from the caption, but TextShowMnemonic also underlines the
// letter after it. Faces made with and without mnemonic therefore differ in the underline alone.
QImage buttonFace(int sourceX, const QString& caption, bool mnemonic = true) {
    QImage image = frame(kBitmapButton, sourceX, kButtonSize);
    paintText(image, kButtonTextBox,
              Qt::AlignHCenter | Qt::AlignTop |
                  (mnemonic ? Qt::TextShowMnemonic : Qt::TextHideMnemonic),
              caption, kTextColor);
    return image;
}

// Counts the pixels of one colour. The alpha byte is forced to 0xFF on both sides so that only
// red, green and blue decide. The area must lie within the image, because pixel() has no valid
// answer outside it.
int countColour(const QImage& image, const QRect& area, QRgb colour) {
    int n = 0;
    // bottom() and right() of a QRect name the last row and column inside it (top + height - 1),
    // hence <= in both loops.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += (image.pixel(x, y) | 0xFF000000u) == (colour | 0xFF000000u);
    return n;
}

// The dotted focus frame: every other pixel of the box's edge is black.
bool hasFocusFrame(const QImage& image, const QRect& box) {
    // Dots fall where the distances from the left and top edges add up to an even number, starting
    // with the top left corner. In a box 14 high the bottom edge is 13 rows down, so its dots sit
    // at odd distances from the left. Pixels between the dots are not looked at.
    for (int x = box.left(); x <= box.right(); ++x)
        for (int y : {box.top(), box.bottom()})
            if ((x - box.left() + y - box.top()) % 2 == 0 && (image.pixel(x, y) & 0xFFFFFF) != 0)
                return false;
    // The same rule down the two sides; the corners are simply tested a second time.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x : {box.left(), box.right()})
            if ((x - box.left() + y - box.top()) % 2 == 0 && (image.pixel(x, y) & 0xFFFFFF) != 0)
                return false;
    return true;
}

// Sends a move with the left button reported as held, which is what makes it a drag. The button
// argument is NoButton because no button changed with this event. sendEvent() delivers at once, so
// the caller can check the control right after.
void moveHeld(QWidget* w, QPoint pos) {
    QMouseEvent e(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// In a chooser's own coordinates: x = 300 is well past its width of 100, while y = 10 is still
// level with it.
const QPoint kOutside(300, 10);

// Pixels of the text colour that `shown` has and the bare skin `bare` has not, which lie on or
// outside the edge of `box` (inside `area`): a caption that runs into its focus frame.
QStringList inkOnOrOutside(const QImage& shown, const QImage& bare, const QRect& area,
                           const QRect& box) {
    QStringList stray;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            // Comparing with the bare skin keeps out pixels of the text colour that belong to the
            // artwork, such as dark edges; the masks drop the alpha byte.
            const bool ink = (shown.pixel(x, y) & 0xFFFFFF) == (kTextColor & 0xFFFFFF) &&
                             (bare.pixel(x, y) & 0xFFFFFF) != (kTextColor & 0xFFFFFF);
            // Strict comparisons make a pixel on the edge itself count as stray. For a box with
            // left 10 and width 5, right() is 14 and ink may lie in columns 11 to 13.
            if (ink && !(x > box.left() && x < box.right() && y > box.top() && y < box.bottom()))
                stray << QStringLiteral("(%1,%2)").arg(x).arg(y);
        }
    return stray;
}

} // namespace

// Qt Test runs each private slot as a test, calling init() before and cleanup() after it, also for
// each data row. Each run therefore has a fresh panel as parent. Controls on the stack are
// destroyed at the end of the test function, before cleanup() deletes the panel, so they are not
// deleted twice.
class TestControls : public QObject {
    Q_OBJECT
    QWidget* panel = nullptr;

private slots:
    void init() {
        panel = new QWidget;
        panel->resize(385, 305);
        panel->show();
        // Waiting until the window is exposed gives the tests a panel that is really on screen. A
        // failure here keeps the test function from running.
        QVERIFY(QTest::qWaitForWindowExposed(panel));
    }
    void cleanup() {
        // Deletes the controls that tests created with new as well, since the panel is their
        // parent.
        delete panel;
        panel = nullptr;
    }

    // Measures every label with the font in use and collects the ones that are too wide, so that a
    // single failure reports them all instead of stopping at the first.
    void fontsHaveTheirWeightsAndFitEveryTextBox() {
        createPanelFonts();
        // The address is kept, not a copy, so the check below notices a font object that was
        // replaced by an equal one.
        const QFont* before = &panelLabelFont();
        createPanelFonts(); // a second call changes nothing
        QCOMPARE(&panelLabelFont(), before);
        QCOMPARE(panelLabelFont().weight(), QFont::Medium);
        QCOMPARE(panelTitleFont().weight(), QFont::DemiBold);
        const QFontMetrics fm(panelLabelFont());
        QVERIFY(fm.height() <= kTextBoxHeight);
        QVERIFY2(fm.height() >= 10, "legible");
        QStringList tooWide;
        const auto fits = [&fm, &tooWide](const QString& text, int width) {
            if (fm.horizontalAdvance(text) > width)
                tooWide << text;
        };
        for (int i = 0; i < kFieldCount; ++i) {
            // Declared inside the loop, so each table is parsed into an empty one and no labels
            // carry over from the table before.
            FieldTable t;
            parseFieldTable(kFieldTableBase + kFieldTableStep * i, resourceStrings(), t);
            for (const QString& label : t.labels)
                fits(label, kChooserTextBox.width());
        }
        for (int base : {kRatioTableType1, kRatioTableOther}) {
            RatioTable t;
            parseRatioTable(base, resourceStrings(), t);
            for (const QString& label : t.labels)
                fits(label, kRatioTextBox.width());
        }
        fits(QStringLiteral("short"), kShortTextBox.width());
        fits(QStringLiteral("long"), kLongTextBox.width());
        fits(QStringLiteral("Send All"), kButtonTextBox.width());
        // Check-box captions are not clipped: their ink must stay inside the focus box.
        for (const char* caption : {"Status", "Prescaler", "N Counter", "R Counter"}) {
            const QString text = QString::fromLatin1(caption);
            // tightBoundingRect() measures the inked pixels from the text's origin, so adding the
            // text's x gives the last inked column. Using >= rejects ink that just touches the
            // focus frame.
            if (kCheckBoxTextX + fm.tightBoundingRect(text).right() >= kCheckBoxFocusBox.right())
                tooWide << text;
        }
        QCOMPARE(tooWide, QStringList());
    }

    // Every caption of every control kind stays strictly inside its focus frame, drawn with
    // the font the panel picks.
    void captionsStayInsideFocusFrames() {
        QStringList misfits;
        // Compares a drawn control with its bare skin and notes up to four stray pixels for each
        // caption. Misfits are gathered over all controls and reported together at the end.
        const auto check = [&](const QString& what, const QImage& shown, const QImage& bare,
                               const QRect& area, const QRect& box) {
            const QStringList stray = inkOnOrOutside(shown, bare, area, box);
            if (!stray.isEmpty())
                misfits << what + ": " + stray.mid(0, 4).join(' ');
        };
        for (int i = 0; i < kFieldCount; ++i) {
            TChooser c(panel, 800 + i, kFieldTableBase + kFieldTableStep * i, 0, 0);
            // MSelect() shows each entry in turn without a press, so the face stays raised and the
            // raised frame is the right bare skin to compare with.
            for (int k = 0; k < c.table().count; ++k) {
                c.MSelect(unsigned(k));
                check("chooser " + c.table().labels.at(k), face(&c),
                      frame(kBitmapChooser, kChooserFrameRaised, kChooserSize), c.rect(),
                      kChooserTextBox);
            }
        }
        for (int type : {1, 2}) {
            TRatio r(panel, 811, type, 0, 0);
            for (int k = 0; k < r.table().count; ++k) {
                r.MSelect(unsigned(k));
                check("ratio " + r.table().labels.at(k), face(&r),
                      frame(kBitmapRatio, kRatioFrameRaised, kRatioSize), r.rect(), kRatioTextBox);
            }
        }
        for (int sol : {0, 1}) {
            TStatusSelect s(panel, 812, 0, 0);
            s.Setsol(sol);
            // The same two halves that statusFace() puts together, but without the captions, so
            // that whatever text colour is left over comes from the captions.
            QImage bare(kStatusSelectSize, QImage::Format_RGB32);
            {
                QPainter p(&bare);
                p.drawImage(kShortRect.topLeft(),
                            frame(kBitmapStatusSelect, sol ? 0 : 50, kStatusHalfSize));
                p.drawImage(kLongRect.topLeft(),
                            frame(kBitmapStatusSelect, sol ? 50 : 0, kStatusHalfSize));
            }
            // Each caption is searched for in its own half only. Over the whole face, the other
            // half's caption would lie outside this box and be counted as stray.
            check("status short", face(&s), bare, kShortRect, kShortTextBox);
            check("status long", face(&s), bare, kLongRect, kLongTextBox);
        }
        for (const char* caption : {"&Send", "Send &All"}) {
            TUbutton b(panel, 813, caption, 0, 0);
            check(QString("button ") + caption, face(&b),
                  frame(kBitmapButton, kButtonFrameRaised, kButtonSize), b.rect(), kButtonTextBox);
        }
        for (const char* caption : {"Status", "Prescaler", "N Counter", "R Counter"}) {
            TUcheckbox b(panel, 814, caption, 0, 0);
            QImage bare(kCheckBoxSize, QImage::Format_RGB32);
            // The boxes here are never ticked, so the bare face is panel grey with the empty
            // square.
            bare.fill(kPanelGrey);
            {
                QPainter p(&bare);
                p.drawImage(kCheckBoxBox.topLeft(), frame(kBitmapCheckBox, 0, kCheckBoxBox.size()));
            }
            check(QString("check box ") + caption, face(&b), bare, b.rect(), kCheckBoxFocusBox);
        }
        QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join("; ")));
    }

    // A new chooser shows its first entry and has already got the bits that go with it. The mask
    // 0x2000 covers the single bit in which the two entries of table 700 differ: 0 for the first,
    // 0x2000 for the second. The leading space is part of the label.
    void chooserStartsOnFirstEntryRaised() {
        TChooser c(panel, 800, 700, 140, 40);
        QCOMPARE(c.geometry(), QRect(140, 40, 100, 20));
        QCOMPARE(c.GetBits(), 0ul);
        QCOMPARE(c.GetMask(), 0x2000ul);
        QCOMPARE(face(&c), chooserFace(kChooserFrameRaised, " asynchron"));
    }

    // The value changes on the press, the command goes out on the release. In between, the control
    // already shows the new entry although the parent has not been told.
    void chooserStepsOnPressNotOnRepaint() {
        TChooser c(panel, 800, 700, 140, 40);
        QSignalSpy commands(&c, &TOwnerButton::command);
        QTest::mousePress(&c, Qt::LeftButton);
        QCOMPARE(c.GetBits(), 0x2000ul);
        QCOMPARE(face(&c), chooserFace(kChooserFramePressed, " synchron"));
        // Exposes while the button is held must not step again.
        c.repaint();
        // A grab paints the control once more, this time into an image, so two kinds of repaint
        // are tried while the button is down.
        face(&c);
        QCOMPARE(c.GetBits(), 0x2000ul);
        QCOMPARE(commands.count(), 0);
        QTest::mouseRelease(&c, Qt::LeftButton);
        QCOMPARE(face(&c), chooserFace(kChooserFrameRaised, " synchron"));
        QCOMPARE(commands.count(), 1);
        QCOMPARE(commands.at(0).at(0).toInt(), c.id());
        // Table 700 has two entries, so a second click leads back to the first.
        QTest::mouseClick(&c, Qt::LeftButton);
        QCOMPARE(c.GetBits(), 0ul);
        QCOMPARE(face(&c), chooserFace(kChooserFrameRaised, " asynchron"));
    }

    // Follows a drag with the button held: the press steps from 0 to 1, leaving raises the face
    // but keeps 1, coming back steps to 2, and leaving again keeps 2. The command waits for the
    // release, however many steps were made.
    void chooserStepsAgainOnReentryWhileHeld() {
        TChooser c(panel, 807, 770, 140, 180);
        QSignalSpy commands(&c, &TOwnerButton::command);
        QTest::mousePress(&c, Qt::LeftButton);
        QCOMPARE(c.currentIndex(), 1);
        moveHeld(&c, kOutside);
        QCOMPARE(c.currentIndex(), 1);
        QCOMPARE(face(&c), chooserFace(kChooserFrameRaised, " 0.25 mA"));
        moveHeld(&c, QPoint(50, 10));
        QCOMPARE(c.currentIndex(), 2);
        moveHeld(&c, kOutside);
        QCOMPARE(commands.count(), 0);
        // Released outside: the value stays stepped, and the parent is told once, so that
        // what the panel does follows what the control shows.
        QTest::mouseRelease(&c, Qt::LeftButton, {}, kOutside);
        QCOMPARE(c.currentIndex(), 2);
        QCOMPARE(commands.count(), 1);
        QCOMPARE(commands.at(0).at(0).toInt(), c.id());
    }

    // One row for each table length in use: 2, 4 and 8 entries. The column names must be the ones
    // that QFETCH asks for in the test.
    void chooserWrapsAround_data() {
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("entries");
        QTest::newRow("700") << 700 << 2;
        QTest::newRow("730") << 730 << 4;
        QTest::newRow("770") << 770 << 8;
    }
    void chooserWrapsAround() {
        QFETCH(int, base);
        QFETCH(int, entries);
        TChooser c(panel, 800, base, 140, 40);
        const QImage first = face(&c);
        QSignalSpy commands(&c, &TOwnerButton::command);
        for (int k = 1; k <= entries; ++k) {
            QTest::mouseClick(&c, Qt::LeftButton);
            // With four entries the index runs 1, 2, 3 and then 4 % 4 = 0, so after the last click
            // the face must equal the one grabbed at the start.
            QCOMPARE(c.currentIndex(), k % entries);
        }
        QCOMPARE(face(&c), first);
        QCOMPARE(commands.count(), entries);
    }

    void chooserSpaceStepsOnceLikeAPress() {
        TChooser c(panel, 800, 700, 140, 40);
        QSignalSpy commands(&c, &TOwnerButton::command);
        QTest::keyPress(&c, Qt::Key_Space);
        QCOMPARE(c.GetBits(), 0x2000ul);
        // A key that is held down sends further presses marked as auto-repeat, the last argument
        // here. With only two entries, a wrong step would take the bits back to 0 and be seen at
        // once.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
                         true);
        QApplication::sendEvent(&c, &repeat);
        QCOMPARE(c.GetBits(), 0x2000ul);
        QTest::keyRelease(&c, Qt::Key_Space);
        QCOMPARE(commands.count(), 1);
        QCOMPARE(c.GetBits(), 0x2000ul);
    }

    void chooserMenuListsEntriesAndPickSendsCommand() {
        TChooser c(panel, 807, 770, 140, 180);
        QSignalSpy commands(&c, &TOwnerButton::command);
        // The menu opens on the press, with its corner at the pointer. It has to open without
        // blocking, as the test goes on to inspect it once mousePress() returns.
        QTest::mousePress(&c, Qt::RightButton, {}, QPoint(20, 5));
        QMenu* menu = c.popupMenu();
        QVERIFY(menu->isVisible());
        QCOMPARE(menu->geometry().topLeft(), c.mapToGlobal(QPoint(20, 5)));
        QCOMPARE(c.currentIndex(), 0); // the right button does not step
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << a->text();
        QCOMPARE(texts, c.table().labels);
        // Triggering the action stands for a click on the menu entry. The bits are the entry's
        // code and not its position: the entry at index 6 has code 3.
        menu->actions().at(6)->trigger(); // " 1.4 mA"
        QCOMPARE(c.GetBits(), 0x0003ul);
        QCOMPARE(commands.count(), 1);
        QCOMPARE(commands.at(0).at(0).toInt(), 807);
        QCOMPARE(face(&c), chooserFace(kChooserFrameRaised, " 1.4 mA"));
    }

    void dismissedMenuChangesNothing() {
        TChooser c(panel, 803, 730, 140, 100);
        // Starts from index 2 rather than 0, so that a dismissed menu which resets the choice
        // would be noticed.
        c.SetStatus(0x0200);
        QSignalSpy commands(&c, &TOwnerButton::command);
        QTest::mousePress(&c, Qt::RightButton, {}, QPoint(30, 5));
        QVERIFY(c.popupMenu()->isVisible());
        QTest::keyClick(c.popupMenu(), Qt::Key_Escape);
        QVERIFY(!c.popupMenu()->isVisible());
        QCOMPARE(c.currentIndex(), 2);
        QCOMPARE(commands.count(), 0);
        // Table 730 has four entries, 0 to 3, so 4 is the first index past the end.
        c.MSelect(4); // no such entry: ignored
        QCOMPARE(c.currentIndex(), 2);
        QCOMPARE(commands.count(), 0);
    }

    void setStatusSelectsByCodeSilently_data() {
        QTest::addColumn<int>("base");
        // The ul suffixes in the rows are needed, since Qt Test accepts a value only in the exact
        // type its column declares and a plain literal would be an int.
        QTest::addColumn<unsigned long>("status");
        QTest::addColumn<unsigned long>("bits");
        QTest::addColumn<QString>("label");
        // One status word serves two choosers, each reading its own bits. In 0x1234 the bits
        // 0x1000 are set and 0x0800 are not, which gives chooser 1 the code 0x1000; the lowest
        // three bits give chooser 7 the code 4.
        QTest::newRow("chooser 1, 0x1234") << 710 << 0x1234ul << 0x1000ul << " Ext. mode 1";
        QTest::newRow("chooser 7, 0x1234") << 770 << 0x1234ul << 0x0004ul << " 0.25 mA";
        QTest::newRow("second Standby") << 730 << 0x0100ul << 0x0100ul << " Standby";
        QTest::newRow("bits above the word ignored")
            << 750 << 0xFFFF0010ul << 0x0010ul << " Dual  LH Edge";
    }
    void setStatusSelectsByCodeSilently() {
        QFETCH(int, base);
        QFETCH(unsigned long, status);
        QFETCH(unsigned long, bits);
        QFETCH(QString, label);
        TChooser c(panel, 801, base, 140, 60);
        QSignalSpy commands(&c, &TOwnerButton::command);
        c.SetStatus(status);
        QCOMPARE(c.GetBits(), bits);
        QCOMPARE(c.table().label(c.currentIndex()), label);
        QCOMPARE(face(&c), chooserFace(kChooserFrameRaised, label));
        QCOMPARE(commands.count(), 0);
    }

    void disabledChooserIsEtchedGreyAndDeaf() {
        TChooser c(panel, 801, 710, 140, 60);
        c.SetStatus(0x0800);
        c.Enable(0);
        const QImage disabled = face(&c);
        QCOMPARE(disabled, chooserFace(kChooserFrameDisabled, " Ext. mode 2", kShadowEdge));
        // The label must be drawn wholly in the shadow colour, with no pixel of the normal text
        // colour left anywhere on the face.
        QCOMPARE(countColour(disabled, c.rect(), kTextColor), 0);
        // A left click, a right press and the space bar each change something on an enabled
        // chooser; here the index must stay at 2 and the menu closed.
        QTest::mouseClick(&c, Qt::LeftButton);
        QTest::mousePress(&c, Qt::RightButton, {}, QPoint(20, 5));
        QTest::keyClick(&c, Qt::Key_Space);
        QCOMPARE(c.currentIndex(), 2);
        QVERIFY(!c.popupMenu()->isVisible());
        c.SetStatus(0x1800); // still works while disabled
        QCOMPARE(c.GetBits(), 0x1800ul);
        c.Enable(1);
        QVERIFY(c.isEnabled());
        const QImage enabled = face(&c);
        QCOMPARE(enabled, chooserFace(kChooserFrameRaised, " Int. mode"));
        // Counting the ink as well makes sure that a caption is really there, which two equally
        // empty faces would not show.
        QVERIFY(countColour(enabled, kChooserTextBox, kTextColor) > 20);
        QTest::mouseClick(&c, Qt::LeftButton);
        QCOMPARE(c.GetBits(), 0ul);
    }

    // Three clicks go once round the type 1 table, from 32 to 64, 128 and back to 32. The codes do
    // not follow the size of the ratio: 64 has 0, 128 has 2 and 32 has 3.
    void ratioStepsThroughTypeOne() {
        TRatio r(panel, 860, 1, 280, 170);
        QCOMPARE(r.geometry(), QRect(280, 170, 80, 20));
        QCOMPARE(face(&r), ratioFace(kRatioFrameRaised, " 32 / 33"));
        QCOMPARE(r.GetRatio(), 32);
        QCOMPARE(r.GetBits(), 0x3ul);
        QSignalSpy commands(&r, &TOwnerButton::command);
        const struct {
            int ratio;
            unsigned long bits;
            const char* label;
        } steps[] = {{64, 0, " 64 / 65"}, {128, 2, " 128 / 129"}, {32, 3, " 32 / 33"}};
        for (const auto& s : steps) {
            QTest::mousePress(&r, Qt::LeftButton);
            // The new label is on the pressed face before the button is released, as with the
            // chooser.
            QCOMPARE(face(&r), ratioFace(kRatioFramePressed, QString::fromLatin1(s.label)));
            QTest::mouseRelease(&r, Qt::LeftButton);
            QCOMPARE(r.GetRatio(), s.ratio);
            QCOMPARE(r.GetBits(), s.bits);
        }
        QCOMPARE(commands.count(), 3); // the click itself still reaches the parent
        QVERIFY(commands.at(0).at(0).toInt() == 860);
    }

    // The same ratio has different bits in the two tables: 128 is 2 in type 1 and 3 in type 2, 64
    // is 0 in type 1 and 2 in type 2. The bits must therefore be read again after a change of
    // type. The popup menu is rebuilt too, with three entries for type 1 and two for type 2.
    void ratioAcrossTypes() {
        TRatio r(panel, 860, 1, 280, 170);
        r.SetType(2);
        QVERIFY(r.SetRatio(128));
        QCOMPARE(r.GetBits(), 0x3ul);
        QCOMPARE(r.GetRatio(), 128);
        QCOMPARE(r.popupMenu()->actions().size(), 2);
        QCOMPARE(face(&r), ratioFace(kRatioFrameRaised, " 128 / 129"));
        r.SetType(1);
        QVERIFY(r.SetRatio(64));
        QCOMPARE(r.GetBits(), 0ul);
        QCOMPARE(r.popupMenu()->actions().size(), 3);
        r.SetType(2);
        QVERIFY(r.SetRatio(64));
        QCOMPARE(r.GetBits(), 0x2ul);
    }

    void ratioKeepsInsideTheTable() {
        TRatio r(panel, 860, 1, 280, 170);
        QVERIFY(r.SetRatio(128));
        QCOMPARE(r.currentIndex(), 2);
        r.SetType(2); // two entries: index 2 would be past the end
        QCOMPARE(r.currentIndex(), 0);
        QCOMPARE(r.GetRatio(), 64);
        // Moves off the first entry, so that the fall back to 64 in the next step is a visible
        // change.
        QVERIFY(r.SetRatio(128));
        QVERIFY(!r.SetRatio(32)); // type 2 has no 32: the first entry is chosen
        QCOMPARE(r.currentIndex(), kNoMatchIndex);
        QCOMPARE(r.GetRatio(), 64);
        QCOMPARE(r.GetBits(), 0x2ul);
    }

    // Unlike a pick from a chooser's menu, a pick here sends no command. Code that needs the new
    // ratio has to ask for it with GetRatio() or GetBits().
    void ratioMenuPickTellsNobody() {
        TRatio r(panel, 860, 1, 280, 170);
        QSignalSpy commands(&r, &TOwnerButton::command);
        QTest::mousePress(&r, Qt::RightButton, {}, QPoint(10, 10));
        QVERIFY(r.popupMenu()->isVisible());
        QStringList texts;
        for (QAction* a : r.popupMenu()->actions())
            texts << a->text();
        QCOMPARE(texts, (QStringList{" 32 / 33", " 64 / 65", " 128 / 129"}));
        r.popupMenu()->actions().at(2)->trigger();
        QCOMPARE(r.GetRatio(), 128);
        QCOMPARE(r.GetBits(), 0x2ul);
        QCOMPARE(commands.count(), 0);
        r.MSelect(3); // outside the table: ignored
        QCOMPARE(r.GetRatio(), 128);
    }

    void statusSelectorLookAndFocus() {
        // A widget has the keyboard focus only while its window is active, so hasFocus() below
        // would fail without this wait.
        panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        TStatusSelect s(panel, 900, 151, 11);
        // A child created after its parent was shown stays hidden until it is shown itself, and a
        // hidden widget cannot take the focus.
        s.show();
        QCOMPARE(s.Getsol(), 1);
        QCOMPARE(face(&s), statusFace(1));
        s.setFocus();
        QVERIFY(s.hasFocus());
        const QImage focused = face(&s);
        // The focus frame lies on the half that is not chosen: around "short" while long is
        // selected, and around "long" after the press has switched over.
        QVERIFY(hasFocusFrame(focused, kShortTextBox));
        QVERIFY(!hasFocusFrame(focused, kLongTextBox));

        QSignalSpy commands(&s, &TOwnerButton::command);
        QTest::mousePress(&s, Qt::LeftButton);
        QCOMPARE(s.Getsol(), 0);
        QCOMPARE(commands.count(), 0);
        QTest::mouseRelease(&s, Qt::LeftButton);
        QCOMPARE(commands.count(), 1);
        QCOMPARE(commands.at(0).at(0).toInt(), 900);
        const QImage shortChosen = face(&s);
        QVERIFY(hasFocusFrame(shortChosen, kLongTextBox));
        // statusFace() draws no focus frame, so the focus has to go before the faces are compared.
        s.clearFocus();
        QCOMPARE(face(&s), statusFace(0));
    }

    void statusSelectorSetsolIsSilent() {
        TStatusSelect s(panel, 900, 151, 11);
        QSignalSpy commands(&s, &TOwnerButton::command);
        s.Setsol(0);
        QCOMPARE(s.Getsol(), 0);
        QCOMPARE(face(&s), statusFace(0));
        // Getsol() gives back 1, not the 7 that was passed in.
        s.Setsol(7); // any non-zero value is long
        QCOMPARE(s.Getsol(), 1);
        QCOMPARE(face(&s), statusFace(1));
        QCOMPARE(commands.count(), 0);
    }

    void checkBoxTogglesOnPress() {
        TUcheckbox box(panel, 901, QStringLiteral("Status"), 20, 240);
        QCOMPARE(box.geometry(), QRect(20, 240, 65, 20));
        QCOMPARE(box.GetCheck(), 0);
        QCOMPARE(face(&box), checkBoxFace(false, "Status"));
        QSignalSpy commands(&box, &TOwnerButton::command);
        QTest::mousePress(&box, Qt::LeftButton);
        QCOMPARE(box.GetCheck(), 1);
        QCOMPARE(face(&box), checkBoxFace(true, "Status")); // ticked while held
        QCOMPARE(commands.count(), 0);
        QTest::mouseRelease(&box, Qt::LeftButton);
        QCOMPARE(commands.count(), 1);
        QCOMPARE(commands.at(0).at(0).toInt(), 901);
        QTest::mouseClick(&box, Qt::LeftButton);
        QCOMPARE(box.GetCheck(), 0);
        QCOMPARE(face(&box), checkBoxFace(false, "Status"));
        QTest::keyClick(&box, Qt::Key_Space);
        QCOMPARE(box.GetCheck(), 1);
        box.click(); // a programmatic click presses too
        QCOMPARE(box.GetCheck(), 0);
        // One command each for the press and release, the mouse click, the space bar and click(),
        // which makes four. The three clicks below bring it to seven and take the tick from 0
        // through 1 and 0 to 1.
        QCOMPARE(commands.count(), 4);
        // Each of several clicks in a row, with no event between them, toggles once.
        box.click();
        box.click();
        box.click();
        QCOMPARE(box.GetCheck(), 1);
        QCOMPARE(commands.count(), 7);
    }

    void buttonDrawsCaptionWithMnemonic() {
        TUbutton b(panel, 906, QStringLiteral("Send &All"), 165, 265);
        QCOMPARE(b.geometry(), QRect(165, 265, 75, 20));
        const QImage up = face(&b);
        QCOMPARE(up, buttonFace(kButtonFrameRaised, "Send &All"));
        // The underline is the only difference to the plain caption, and it sits under the A.
        const QImage plain = buttonFace(kButtonFrameRaised, "Send &All", false);
        const QFontMetrics fm(panelLabelFont());
        // Repeats the centring of the caption to find where the A stands. The ampersand is left
        // out of the measured text because it is not drawn.
        const int left =
            kButtonTextBox.left() + (kButtonTextBox.width() - fm.horizontalAdvance("Send All")) / 2;
        const int aLeft = left + fm.horizontalAdvance("Send ");
        const int aRight = aLeft + fm.horizontalAdvance("A");
        int differing = 0;
        for (int y = 0; y < up.height(); ++y)
            for (int x = 0; x < up.width(); ++x)
                if (up.pixel(x, y) != plain.pixel(x, y)) {
                    ++differing;
                    // One pixel of play on either side allows for rounding in the centring and in
                    // the letter's width.
                    QVERIFY2(x >= aLeft - 1 && x <= aRight + 1, qPrintable(QString::number(x)));
                    // The top of the box plus the ascent is the first row below the baseline, so a
                    // difference any higher would mean that the letters themselves had moved.
                    QVERIFY(y > kButtonTextBox.top() + fm.ascent() - 1);
                }
        // Without a lower bound the loop would also pass if no underline were drawn and the two
        // images were equal.
        QVERIFY(differing >= fm.horizontalAdvance("A") - 2);

        QSignalSpy commands(&b, &TOwnerButton::command);
        QTest::mousePress(&b, Qt::LeftButton);
        QCOMPARE(face(&b), buttonFace(kButtonFramePressed, "Send &All"));
        QCOMPARE(commands.count(), 0);
        QTest::mouseRelease(&b, Qt::LeftButton);
        QCOMPARE(face(&b), up);
        QCOMPARE(commands.count(), 1);
        QCOMPARE(commands.at(0).at(0).toInt(), 906);
    }

    void buttonMnemonicClicksIt() {
        auto* b = new TUbutton(panel, 906, QStringLiteral("Send &All"), 165, 265);
        b->show();
        panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        QSignalSpy commands(b, &TOwnerButton::command);
        // The key goes to the panel, not to the button, so it can reach the button only as a
        // window shortcut. That needs the active window awaited above.
        QTest::keyClick(panel, Qt::Key_A, Qt::AltModifier);
        // The click may be completed after keyClick() has returned, so this keeps the event loop
        // running until the command arrives or the time is up.
        QTRY_COMPARE(commands.count(), 1);
        QCOMPARE(commands.at(0).at(0).toInt(), 906);
    }

    void infoFieldShowsLogoAndIsNoTabStop() {
        TInfoq info(panel, 270, 230);
        QCOMPARE(info.id(), kInfoFieldId);
        QCOMPARE(info.geometry(), QRect(270, 230, 100, 60));
        QCOMPARE(info.focusPolicy(), Qt::NoFocus);
        const QImage logo = loadBitmap(kBitmapLogoField).convertToFormat(QImage::Format_RGB32);
        const QImage up = face(&info);
        // Centred in the field: two columns of grey each side, the spare row below.
        QCOMPARE(up.copy(QRect(QPoint(2, 0), kLogoSize)), logo);
        QCOMPARE(countColour(up, QRect(0, 0, 2, 60), kPanelGrey), 2 * 60);
        QCOMPARE(countColour(up, QRect(98, 0, 2, 60), kPanelGrey), 2 * 60);
        QCOMPARE(countColour(up, QRect(0, 59, 100, 1), kPanelGrey), 100);
        // On a HiDPI screen the logo drawn at twice the size, in the same place.
        QImage sharp(info.size() * 2, QImage::Format_RGB32);
        // At a ratio of 2 the control still draws in its own 100 by 60 units while the image holds
        // 200 by 120 pixels. Setting the ratio back to 1 afterwards lets both images be handled in
        // plain pixels, where the left margin of 2 becomes 4.
        sharp.setDevicePixelRatio(2.0);
        info.render(&sharp);
        sharp.setDevicePixelRatio(1.0);
        QImage large = loadBitmap(kBitmapLogoField, 2.0).convertToFormat(QImage::Format_RGB32);
        large.setDevicePixelRatio(1.0);
        QCOMPARE(sharp.copy(QRect(QPoint(4, 0), kLogoSize * 2)), large);
        QSignalSpy commands(&info, &TOwnerButton::command);
        QTest::mousePress(&info, Qt::LeftButton);
        // While pressed, the logo moves one pixel right and one down, from (2, 0) to (3, 1).
        QCOMPARE(face(&info).copy(QRect(QPoint(3, 1), kLogoSize)), logo);
        QTest::mouseRelease(&info, Qt::LeftButton);
        QCOMPARE(commands.count(), 1);
        QCOMPARE(commands.at(0).at(0).toInt(), kInfoFieldId);
    }

    void tabSkipsTheInfoField() {
        auto* first = new TUbutton(panel, 905, QStringLiteral("&Send"), 165, 240);
        // Created between the other two because the tab order follows the order of creation. Tab
        // from the first button would stop here if the field took the focus; from the last control
        // it wraps round to the first.
        new TInfoq(panel, 270, 230);
        auto* second = new TUcheckbox(panel, 901, QStringLiteral("Status"), 20, 240);
        first->show();
        second->show();
        panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        first->setFocus();
        QTest::keyClick(first, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), second);
        QTest::keyClick(second, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), first);
    }

    void editShowsTextBlackOnGreyWithoutBorder() {
        TUedit edit(panel, 850, 310, 40, 50, 14);
        edit.show();
        QCOMPARE(edit.id(), 850);
        QCOMPARE(edit.geometry(), QRect(310, 40, 50, 14));
        edit.SetText(QStringLiteral("64"));
        QCOMPARE(edit.text(), QStringLiteral("64"));
        QCOMPARE(edit.font(), panelLabelFont());
        QVERIFY(!edit.hasFrame());
        const QImage image = face(&edit);
        QVERIFY(countColour(image, image.rect(), kTextColor) > 10);
        // The number of pixels on the border, with the four corners counted once: 2 * (50 + 14) -
        // 4 = 124. The sum below reaches the same count with two full rows of 50 and two columns
        // of 12 that leave the corners out.
        const int edge = 2 * (image.width() + image.height()) - 4;
        const QRect r = image.rect();
        const int greyEdge =
            countColour(image, QRect(r.left(), r.top(), r.width(), 1), kPanelGrey) +
            countColour(image, QRect(r.left(), r.bottom(), r.width(), 1), kPanelGrey) +
            countColour(image, QRect(r.left(), 1, 1, r.height() - 2), kPanelGrey) +
            countColour(image, QRect(r.right(), 1, 1, r.height() - 2), kPanelGrey);
        QCOMPARE(greyEdge, edge);
        // Disabled: greyed text, still on the panel grey.
        edit.setEnabled(false);
        const QImage disabled = face(&edit);
        QCOMPARE(countColour(disabled, disabled.rect(), kTextColor), 0);
        QVERIFY(countColour(disabled, disabled.rect(), kShadowEdge) > 10);
        edit.setEnabled(true);
        // Longer than the field: it scrolls, the text stays whole.
        const QString longText(40, QLatin1Char('9'));
        edit.SetText(longText);
        QCOMPARE(edit.text(), longText);
    }

    // A text set for later is what every reader sees at once; the widget takes it when it is
    // applied, or before it handles any event (so a typing user edits the latest text), and a
    // text set meanwhile by other means wins.
    void editTakesALaterTextBeforeAnyEvent() {
        TUedit edit(panel, 850, 310, 40, 50, 14);
        edit.show();
        edit.SetText(QStringLiteral("1"));
        // Through a QLineEdit reference, text() returns what the widget itself holds, while the
        // edit's own text() also takes a waiting text into account. The two together show whether
        // a text has been applied yet.
        const QLineEdit& base = edit;
        edit.SetTextLater(QStringLiteral("22"));
        QCOMPARE(edit.text(), QStringLiteral("22"));
        QCOMPARE(base.text(), QStringLiteral("1"));
        QVERIFY(edit.hasPendingText());
        edit.ApplyPendingText();
        QCOMPARE(base.text(), QStringLiteral("22"));
        QVERIFY(!edit.hasPendingText());

        edit.SetTextLater(QStringLiteral("33"));
        edit.setFocus();
        // This key press brings in the waiting "33" and then moves the cursor behind it, so the 4
        // typed next gives "334". If the text came in later, it would overwrite what was typed.
        QTest::keyClick(&edit, Qt::Key_End);
        QTest::keyClick(&edit, Qt::Key_4);
        QCOMPARE(base.text(), QStringLiteral("334"));
        QCOMPARE(edit.text(), QStringLiteral("334"));

        edit.SetTextLater(QStringLiteral("55"));
        // QLineEdit sends no textChanged when the text stays the same, so the waiting "55" has to
        // be dropped by SetText() itself. Otherwise ApplyPendingText() would bring it back.
        edit.SetText(QStringLiteral("334")); // the widget's own text: no change signalled
        edit.ApplyPendingText();
        QCOMPARE(edit.text(), QStringLiteral("334"));
        edit.SetTextLater(QStringLiteral("66"));
        // Calls the base class directly, going round SetText(). The waiting "66" must still be
        // given up, or it would later replace the newer "7".
        edit.QLineEdit::setText(QStringLiteral("7"));
        QVERIFY(!edit.hasPendingText());
        QCOMPARE(edit.text(), QStringLiteral("7"));
    }
};

// Provides a main() that creates the QApplication the widgets need and runs the slots of the
// class. The moc output is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(TestControls)
#include "test_controls.moc"
