// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's painted face, checked pixel by pixel: border, group frames, underlines, titles
// and labels, and that nothing of it depends on the panel's values. Also that the panel
// fonts fit every text into its box.

#include "app/app_ids.h"
#include "app/tiw.h"
#include "controls/controls_constants.h"
#include "controls/panel_colors.h"
#include "controls/panel_controls.h"
#include "controls/panel_fonts.h"

#include "app_fixture.h"

#include "../common/test_files.h"

#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

namespace {

// RGB_MASK clears the alpha byte. at() masks each pixel it reads in the same way, so these
// constants and the image pixels compare as plain red, green and blue.
constexpr QRgb kGrey = kPanelGrey & RGB_MASK;
constexpr QRgb kLight = kLightEdge & RGB_MASK;
constexpr QRgb kShadow = kShadowEdge & RGB_MASK;
constexpr QRgb kBlack = kTextColor & RGB_MASK;

// One straight stroke of the face. Its rectangle is a single pixel wide or high, and its name
// serves both as the test row's name and as the label in failure messages.
struct Segment {
    const char* name;
    QRect pixels; // every pixel of the stroke, end points as they are drawn
    QRgb colour;
};

// The drawn strokes as inclusive pixel runs: a line covers its start and stops one pixel
// short of its end, so the corners belong to the stroke that starts there.
const Segment kSegments[] = {
    {"border left", QRect(QPoint(1, 1), QPoint(1, 303)), kLight},
    {"border top", QRect(QPoint(1, 1), QPoint(382, 1)), kLight},
    {"border right", QRect(QPoint(383, 1), QPoint(383, 302)), kShadow},
    {"border bottom", QRect(QPoint(2, 303), QPoint(383, 303)), kShadow},
    {"status top, left part", QRect(QPoint(10, 30), QPoint(150, 30)), kShadow},
    {"status right", QRect(QPoint(250, 30), QPoint(250, 210)), kLight},
    {"status bottom", QRect(QPoint(11, 210), QPoint(249, 210)), kLight},
    {"status left", QRect(QPoint(10, 31), QPoint(10, 210)), kShadow},
    {"send left", QRect(QPoint(10, 230), QPoint(10, 290)), kShadow},
    {"send top", QRect(QPoint(11, 230), QPoint(249, 230)), kShadow},
    {"send right", QRect(QPoint(250, 230), QPoint(250, 290)), kLight},
    {"send bottom", QRect(QPoint(11, 290), QPoint(249, 290)), kLight},
    {"counter right", QRect(QPoint(370, 30), QPoint(370, 115)), kLight},
    {"counter bottom", QRect(QPoint(271, 115), QPoint(369, 115)), kLight},
    {"counter left", QRect(QPoint(270, 30), QPoint(270, 115)), kShadow},
    {"counter top", QRect(QPoint(271, 30), QPoint(369, 30)), kShadow},
    {"prescaler left", QRect(QPoint(270, 150), QPoint(270, 210)), kShadow},
    {"prescaler top", QRect(QPoint(271, 150), QPoint(369, 150)), kShadow},
    {"prescaler right", QRect(QPoint(370, 150), QPoint(370, 210)), kLight},
    {"prescaler bottom", QRect(QPoint(271, 210), QPoint(369, 210)), kLight},
    {"R underline, upper", QRect(QPoint(310, 54), QPoint(349, 54)), kLight},
    {"R underline, lower", QRect(QPoint(310, 55), QPoint(349, 55)), kShadow},
    {"N underline, upper", QRect(QPoint(310, 79), QPoint(349, 79)), kLight},
    {"N underline, lower", QRect(QPoint(310, 80), QPoint(349, 80)), kShadow},
    {"A underline, upper", QRect(QPoint(310, 104), QPoint(349, 104)), kLight},
    {"A underline, lower", QRect(QPoint(310, 105), QPoint(349, 105)), kShadow},
};

// One text painted on the face. The title flag decides through fontOf() which of the two panel
// fonts measures it and which one it must be drawn in.
struct ExpectedText {
    const char* text;
    // Top-left corner of the text's cell, not its baseline; texts() adds the font's ascent to get
    // from here to the baseline.
    QPoint at;
    bool title;
};

// The order matters: labelsFitBesideTheirControls_data() pairs its limits with these entries by
// position, so a text added or moved here needs the same change there.
const ExpectedText kTexts[] = {
    {"Status", {12, 15}, true},
    {"Counter", {272, 15}, true},
    {"Prescaler", {272, 135}, true},
    {"R :", {290, 40}, false},
    {"N :", {290, 65}, false},
    {"A :", {290, 90}, false},
    {"Aquisition mode", {20, 45}, false},
    {"Charge pump mode", {20, 65}, false},
    {"PD polarity", {20, 85}, false},
    {"Standby", {20, 105}, false},
    {"Anti-backlash pulse", {20, 125}, false},
    {"Single/Dual Pre-amps", {20, 145}, false},
    {"Port 1", {20, 165}, false},
    {"PD-current", {20, 185}, false},
};

// Hands out the panel's own font objects, so createPanelFonts() has to run first; initTestCase()
// does that before the tests.
const QFont& fontOf(const ExpectedText& t) {
    return t.title ? panelTitleFont() : panelLabelFont();
}

// The cell is the text's advance width by the full font height, so it also holds blank pixels
// around the glyphs. right() and bottom() of the result are the last pixels inside it.
QRect textBox(const ExpectedText& t) {
    const QFontMetrics fm(fontOf(t));
    return QRect(t.at, QSize(fm.horizontalAdvance(QString::fromLatin1(t.text)), fm.height()));
}

// The face alone, painted into an image of the panel's size (no controls on top).
QImage face(const Tiw& panel) {
    QImage img(app::kPanelWidth, app::kPanelHeight, QImage::Format_RGB32);
    img.fill(Qt::magenta); // anything left unpainted shows
    QPainter dc(&img);
    // The erase handler is called directly with the image's painter, so no child widget gets a
    // chance to paint over the face.
    panel.EvEraseBkgnd(dc);
    return img;
}

// The panel as it shows, controls and all.
QImage grabbed(Tiw& panel) {
    // Converting to the format that face() uses lets the grabbed picture be compared with others
    // as a whole and pixel by pixel.
    return panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Reads one pixel without its alpha byte. The coordinates must lie inside the image, as
// QImage::pixel() gives no usable result outside it.
QRgb at(const QImage& img, int x, int y) {
    return img.pixel(x, y) & RGB_MASK;
}

// Builds the failure text for one pixel. The colour is printed in hexadecimal, padded with blanks
// to six places, so 0xff appears as "ff" after four blanks.
QString where(const char* what, int x, int y, QRgb c) {
    return QStringLiteral("%1 at (%2, %3): %4")
        .arg(QLatin1String(what))
        .arg(x)
        .arg(y)
        .arg(c, 6, 16);
}

// Looks at direct child widgets only. Their geometry is in the panel's coordinates, which are also
// those of the face image. Visibility is not asked, so the area of a hidden child counts as
// covered too.
bool insideControl(const Tiw& panel, const QPoint& p) {
    for (QObject* o : panel.children())
        if (auto* w = qobject_cast<QWidget*>(o); w && w->geometry().contains(p))
            return true;
    return false;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot named with
// _data first to get the rows for its test. Most tests paint a new image from one shared panel and
// compare it with the tables above.
class TestPanelFace : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void segments_data();
    void segments();
    void endPointsAndCorners_data();
    void endPointsAndCorners();
    void statusGapInRow30();
    void nothingElseIsDrawn();
    void texts_data();
    void texts();
    void faceShowsBetweenControls();
    void keptFaceIsTheFace();
    void faceIndependentOfValues_data();
    void faceIndependentOfValues();

    void labelsFitBesideTheirControls_data();
    void labelsFitBesideTheirControls();
    void controlTextsFitTheirBoxes();

private:
    // Shared by the tests and never rebuilt between them. A test that changes a control has to put
    // it back, because faceIndependentOfValues() takes this panel as its reference.
    std::unique_ptr<PanelUnderTest> p;
};

void TestPanelFace::initTestCase() {
    // Comes first because the font getters are used by the tests to measure and draw the expected
    // texts.
    createPanelFonts();
    p = std::make_unique<PanelUnderTest>(QString());
}

void TestPanelFace::segments_data() {
    QTest::addColumn<int>("index");
    // Only the index travels through the data table; the test looks the stroke up again in
    // kSegments.
    for (int i = 0; i < int(std::size(kSegments)); ++i)
        QTest::newRow(kSegments[i].name) << i;
}

void TestPanelFace::segments() {
    QFETCH(int, index);
    const Segment& s = kSegments[index];
    const QImage img = face(*p->panel);
    // QRect's bottom() and right() name the last pixel inside, hence the <= in both loops. The
    // left part of the status top runs from x = 10 to 150, which makes 141 pixels to check.
    for (int y = s.pixels.top(); y <= s.pixels.bottom(); ++y)
        for (int x = s.pixels.left(); x <= s.pixels.right(); ++x)
            QVERIFY2(at(img, x, y) == s.colour, qPrintable(where(s.name, x, y, at(img, x, y))));
}

// Picks the pixels where an off-by-one in a line's start or end would show: corners shared by two
// strokes, and the first pixel beyond a stroke.
void TestPanelFace::endPointsAndCorners_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QRgb>("colour");
    // The border: light top and left, dark bottom and right, each line's end left out.
    QTest::newRow("border top-left") << QPoint(1, 1) << kLight;
    QTest::newRow("border top-right: the right edge's start") << QPoint(383, 1) << kShadow;
    // The right edge stops at y = 302, so this pixel comes from the bottom edge, which runs from x
    // = 2 to 383 in row 303.
    QTest::newRow("border bottom-right") << QPoint(383, 303) << kShadow;
    QTest::newRow("border bottom-left: the left edge's start") << QPoint(1, 303) << kLight;
    QTest::newRow("outside the border, top-left") << QPoint(0, 0) << kGrey;
    QTest::newRow("outside the border, right") << QPoint(384, 150) << kGrey;
    QTest::newRow("outside the border, bottom") << QPoint(200, 304) << kGrey;
    QTest::newRow("inside the border") << QPoint(2, 2) << kGrey;
    // The bottom stroke begins at x = 11, so the corner keeps the dark colour of the left stroke.
    QTest::newRow("status bottom-left") << QPoint(10, 210) << kShadow;
    // The top stroke ends at x = 249, so the light right stroke owns this corner.
    QTest::newRow("send top-right") << QPoint(250, 230) << kLight;
    QTest::newRow("send bottom-left") << QPoint(10, 290) << kShadow;
    QTest::newRow("counter top-right") << QPoint(370, 30) << kLight;
    QTest::newRow("counter bottom-left") << QPoint(270, 115) << kShadow;
    QTest::newRow("prescaler bottom-left") << QPoint(270, 210) << kShadow;
    QTest::newRow("prescaler top-right") << QPoint(370, 150) << kLight;
    // The underlines cover x = 310 to 349, 40 pixels; 350 is the end point that the line leaves
    // out, and 309 below is the pixel before its start.
    QTest::newRow("underline end, upper") << QPoint(350, 54) << kGrey;
    QTest::newRow("underline end, lower") << QPoint(350, 105) << kGrey;
    QTest::newRow("before an underline") << QPoint(309, 79) << kGrey;
}

void TestPanelFace::endPointsAndCorners() {
    QFETCH(QPoint, point);
    QFETCH(QRgb, colour);
    QCOMPARE(at(face(*p->panel), point.x(), point.y()), colour);
}

// The top stroke of the status frame ends at x = 150 and the right stroke starts at 250, so the 99
// pixels from 151 to 249 must stay grey.
void TestPanelFace::statusGapInRow30() {
    const QImage img = face(*p->panel);
    QCOMPARE(at(img, 150, 30), kShadow);
    for (int x = 151; x <= 249; ++x)
        QVERIFY2(at(img, x, 30) == kGrey, qPrintable(where("gap", x, 30, at(img, x, 30))));
    QCOMPARE(at(img, 250, 30), kLight); // the right edge starts here
    // On the panel, the status selector covers that part of the row.
    QVERIFY(p->panel->controls().statusSelect->geometry().contains(151, 30));
    // A widget's geometry is a rectangle, so holding both end points of the row means that it
    // holds the whole gap between them.
    QVERIFY(p->panel->controls().statusSelect->geometry().contains(250, 30));
}

// Complements segments() and texts(), which look only where something is expected. The magenta
// fill from face() makes an unpainted pixel fail here as well.
void TestPanelFace::nothingElseIsDrawn() {
    // Outside the strokes and the text boxes, every pixel is panel grey; in the text boxes
    // only grey and black occur.
    const QImage img = face(*p->panel);
    // Measured once before the loops, since the boxes are the same for every pixel.
    QList<QRect> boxes;
    for (const ExpectedText& t : kTexts)
        boxes << textBox(t);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QPoint pt(x, y);
            const QRgb c = at(img, x, y);
            bool stroke = false, text = false;
            for (const Segment& s : kSegments)
                stroke = stroke || s.pixels.contains(pt);
            for (const QRect& b : boxes)
                text = text || b.contains(pt);
            // Stroke pixels have their colour checked in segments(), so they are left out here,
            // even where a text box should overlap them.
            if (stroke)
                continue;
            // Allowing just these two colours also means that the glyphs must be drawn without
            // smoothed, half-tone edges.
            if (text)
                QVERIFY2(c == kGrey || c == kBlack, qPrintable(where("text box", x, y, c)));
            else
                QVERIFY2(c == kGrey, qPrintable(where("surface", x, y, c)));
        }
}

void TestPanelFace::texts_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(kTexts)); ++i)
        QTest::newRow(kTexts[i].text) << i;
}

void TestPanelFace::texts() {
    QFETCH(int, index);
    const ExpectedText& t = kTexts[index];
    const QImage img = face(*p->panel);
    const QRect box = textBox(t);
    // Counts the ink in the box. The low threshold of 10 rejects a blank box early; the comparison
    // with a rendered reference further down is the exact check.
    int black = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            black += at(img, x, y) == kBlack;
    QVERIFY2(black >= 10, qPrintable(QString::number(black)));
    // Grey just left of and above the box: the text starts at its point.
    for (int y = box.top() - 1; y <= box.bottom(); ++y)
        QCOMPARE(at(img, box.left() - 1, y), kGrey);
    for (int x = box.left(); x <= box.right(); ++x)
        QCOMPARE(at(img, x, box.top() - 1), kGrey);

    // The box holds exactly this text in its own font, drawn from the top-left point.
    const QString text = QString::fromLatin1(t.text);
    // Draws the text alone on panel grey, in an image of the box's size. drawText() takes the
    // baseline, so the ascent is added to place the top of the cell at row 0.
    const auto render = [&](const QFont& font) {
        QImage ref(box.size(), QImage::Format_RGB32);
        ref.fill(QColor(kPanelGrey));
        QPainter dc(&ref);
        dc.setFont(font);
        dc.setPen(QColor(kTextColor));
        dc.drawText(QPoint(0, QFontMetrics(font).ascent()), text);
        return ref;
    };
    const QImage here = img.copy(box);
    QCOMPARE(here, render(fontOf(t)));
    // Titles and labels differ in weight, so the other font does not give the same pixels.
    QVERIFY(here != render(t.title ? panelLabelFont() : panelTitleFont()));
}

void TestPanelFace::faceShowsBetweenControls() {
    // The grabbed panel shows the face wherever no control stands.
    const QImage shown = grabbed(*p->panel);
    const QImage img = face(*p->panel);
    // Checked before the loops, because they use the face's width and height to read pixels from
    // both images.
    QCOMPARE(shown.size(), img.size());
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (!insideControl(*p->panel, QPoint(x, y)))
                QVERIFY2(at(shown, x, y) == at(img, x, y),
                         qPrintable(where("panel", x, y, at(shown, x, y))));
}

// The face is drawn straight at the first frame and copied from then on, whole or in part; a
// fresh panel shows the same pixels each time.
void TestPanelFace::keptFaceIsTheFace() {
    // The shared panel may have been painted by an earlier test, so only a new one can show its
    // first frame here.
    PanelUnderTest fresh{QString()};
    const QImage first = grabbed(*fresh.panel);
    const QImage second = grabbed(*fresh.panel);
    QCOMPARE(second, first);
    // Covers x = 101 to 157 and y = 203 to 243, so it crosses the bottom stroke of the status
    // frame at y = 210 and the top stroke of the send frame at y = 230. A partial copy taken from
    // the wrong offset would shift those lines.
    const QRect part(101, 203, 57, 41);
    QCOMPARE(fresh.panel->grab(part).toImage().convertToFormat(first.format()), first.copy(part));
    const QImage img = face(*fresh.panel);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (!insideControl(*fresh.panel, QPoint(x, y)))
                QVERIFY2(at(second, x, y) == at(img, x, y),
                         qPrintable(where("kept face", x, y, at(second, x, y))));
}

// The rows differ from the shared panel in status, counters, prescaler and enabled fields. Status
// 65535 sets all 16 bits, and 48 is 0x30, both bits of the 0x0030 field.
void TestPanelFace::faceIndependentOfValues_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("shortStatus");
    QTest::newRow("short status") << QByteArray() << true;
    QTest::newRow("dual pre-amps, other counters")
        << QByteArray("[QUORAX]\nStatus=65535\nNCounter=16383\nACounter=127\nRCounter=65535\n")
        << false;
    QTest::newRow("prescaler type 2, short status")
        << QByteArray("[QUORAX]\nStatus=48\n[Prescaler]\nType=QD5502\nRatio=128\n") << true;
}

void TestPanelFace::faceIndependentOfValues() {
    QFETCH(QByteArray, settings);
    QFETCH(bool, shortStatus);
    const QImage baseFace = face(*p->panel);
    const QImage baseShown = grabbed(*p->panel);

    // Declared before the second panel, so the directory and its file are removed only after that
    // panel is gone.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("values.ini"));
    QVERIFY(writeFile(path, settings));
    PanelUnderTest other(path);
    if (shortStatus) {
        // Setsol() and Statussel() go together to bring the panel into short status. The check on
        // the first chooser proves that its fields really are disabled, so the row cannot pass
        // without the state it is about.
        other.panel->controls().statusSelect->Setsol(0);
        other.panel->Statussel();
        QVERIFY(!other.panel->controls().chooser[0]->isEnabled());
    }
    // Compares the whole face, including the parts that lie under controls and that the loop below
    // leaves out.
    QCOMPARE(face(*other.panel), baseFace);
    const QImage shown = grabbed(*other.panel);
    // Between the controls the panel looks the same, the labels of the disabled fields too.
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (!insideControl(*other.panel, QPoint(x, y)))
                QVERIFY2(at(shown, x, y) == at(baseShown, x, y),
                         qPrintable(where("panel", x, y, at(shown, x, y))));
}

// ---- fonts: every text fits its place ----

void TestPanelFace::labelsFitBesideTheirControls_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("limitX"); // the first column the text must not reach
    const int chooserX = app::kChooserX;
    // One limit per entry of kTexts, in the same order: 151 is where the gap for the status
    // selector begins, 383 the right border, 310 the start of the counter underlines, and the rest
    // the left side of the choosers.
    const int limits[] = {151,      383,      383,      310,      310,      310,      chooserX,
                          chooserX, chooserX, chooserX, chooserX, chooserX, chooserX, chooserX};
    // Catches a missing or extra limit at compile time, but not two limits in the wrong order.
    static_assert(std::size(limits) == std::size(kTexts));
    for (int i = 0; i < int(std::size(kTexts)); ++i)
        QTest::newRow(kTexts[i].text) << i << limits[i];
}

void TestPanelFace::labelsFitBesideTheirControls() {
    QFETCH(int, index);
    QFETCH(int, limitX);
    const ExpectedText& t = kTexts[index];
    const QRect box = textBox(t);
    // right() is the last column of the text cell, so it has to stay below the limit. "Status"
    // starts at x = 12 and may be at most 139 pixels wide, ending at 150.
    QVERIFY2(box.right() < limitX, qPrintable(QStringLiteral("\"%1\" ends at x = %2, limit %3")
                                                  .arg(QLatin1String(t.text))
                                                  .arg(box.right())
                                                  .arg(limitX)));
    // The cell fits between the rows of neighbouring texts and controls.
    QVERIFY(box.height() <= controls::kTextBoxHeight);
}

// Measures the captions against the text boxes of the controls, without painting anything. Misfits
// are gathered and reported together, so one run names all texts that are too wide.
void TestPanelFace::controlTextsFitTheirBoxes() {
    const QFontMetrics fm(panelLabelFont());
    QVERIFY(fm.height() <= controls::kTextBoxHeight);
    QStringList misfits;
    // A text exactly as wide as its box still fits; only a wider one is noted. Nothing returns
    // early from here, so the later texts are measured too.
    const auto fits = [&](const QString& text, int width, const char* where) {
        const int w = fm.horizontalAdvance(text);
        if (w > width)
            misfits << QStringLiteral("%1 \"%2\": %3 px for %4")
                           .arg(QLatin1String(where), text)
                           .arg(w)
                           .arg(width);
    };
    // Check box captions start at x = 13 inside the 65 pixels of the control.
    const int captionRoom = controls::kCheckBoxSize.width() - controls::kCheckBoxTextX;
    for (const char* caption : {"Status", "Prescaler", "N Counter", "R Counter"})
        fits(QString::fromLatin1(caption), captionRoom, "check box");
    for (const char* caption : {"Send", "Send All"})
        fits(QString::fromLatin1(caption), controls::kButtonTextBox.width(), "button");
    for (const char* caption : {"short", "long"})
        fits(QString::fromLatin1(caption), controls::kShortTextBox.width(), "status selector");
    // The labels come from the controls' own tables, so a label added there is measured without a
    // change here.
    for (TChooser* c : p->panel->controls().chooser)
        for (const QString& label : c->table().labels)
            fits(label, controls::kChooserTextBox.width(), "chooser");
    // The ratio selector's table depends on its type, so each type is selected in turn to reach
    // its labels.
    for (int type : {1, 2}) {
        p->panel->controls().ratioSelect->SetType(type);
        for (const QString& label : p->panel->controls().ratioSelect->table().labels)
            fits(label, controls::kRatioTextBox.width(), "ratio");
    }
    // Puts the shared panel back to type 1. This stands before the final check because a failing
    // QVERIFY2 returns from the function at once.
    p->panel->controls().ratioSelect->SetType(1);
    QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QStringLiteral("; "))));
}

// Supplies main() with the application object that widgets and fonts need. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestPanelFace)
#include "test_panel_face.moc"
