#include "controls/panel_fonts.h"

#include "controls/controls_constants.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>

#include <optional>

using namespace controls;

namespace {

// The panel was laid out for an 8-point bitmap sans-serif of about 11 pixels to the em on
// a 96 dpi screen; DejaVu Sans (fonts-dejavu-core) is the nearest free face, but it runs
// wider. Matching rule: the largest pixel size at which every panel text fits its box, ink
// strictly inside the focus frame. The check-box captions are the binding case (the ink of
// "N Counter" needs 51 pixels from its origin at 10 px, one more than the 50 before the
// frame's column), so they are measured. A size down would put the ink of tall letters on the
// frame's top row, so one pixel less between words is tried first (50 pixels then). The line
// height must also fit the 14-pixel text boxes, and a substitute face with taller lines is
// shrunk.
constexpr int kNominalPixelSize = 10;
constexpr int kSmallestPixelSize = 7;
constexpr int kTighterWordSpacing = -1;
const QString kFaceName = QStringLiteral("DejaVu Sans");

constexpr QFont::Weight kLabelWeight = QFont::Medium;   // 500
constexpr QFont::Weight kTitleWeight = QFont::DemiBold; // 600

std::optional<QFont> labelFont;
std::optional<QFont> titleFont;

// What the rule below finds for the panel's own face, worked out once so that a start with
// that face measures nothing (test_controls checks it against the rule).
constexpr int kKnownFitPixelSize = 10;
constexpr int kKnownFitLabelSpacing = kTighterWordSpacing;
constexpr int kKnownFitTitleSpacing = 0;

QFont baseFont(QFont::Weight weight) {
    QFont font(kFaceName);
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(weight);
    // Crisp two-level glyphs keep the texts in the panel's colours, as the bitmap face was.
    // The panel's texts are plain ASCII, which the face has: no fallback faces are looked up
    // (fontconfig's sorting of every face for fallbacks is a good part of a start).
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoFontMerging));
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// The fitting rule, measured. `captions`: the font also draws the check-box captions.
QFont measureFont(QFont::Weight weight, bool captions) {
    QFont font = baseFont(weight);
    // The last column before the frame's column, counted from the caption's origin.
    const int room = kCheckBoxFocusBox.right() - 1 - kCheckBoxTextX;
    const auto fits = [room, captions](const QFont& f) {
        const QFontMetrics fm(f);
        if (fm.height() > kTextBoxHeight)
            return false;
        if (!captions)
            return true;
        for (const char* caption : kCheckBoxCaptions)
            if (fm.tightBoundingRect(QString::fromLatin1(caption)).right() > room)
                return false;
        return true;
    };
    for (int size = kNominalPixelSize; size > kSmallestPixelSize; --size) {
        font.setPixelSize(size);
        for (const int spacing : {0, kTighterWordSpacing}) {
            font.setWordSpacing(spacing);
            if (fits(font))
                return font;
        }
    }
    font.setPixelSize(kSmallestPixelSize);
    font.setWordSpacing(kTighterWordSpacing);
    return font;
}

QFont makeFont(QFont::Weight weight, bool captions) {
    QFont font = baseFont(weight);
    // The titles come out of the panel's own face pixel for pixel the same without the text
    // shaper (test_panel_face compares them), so the shaper is never set up for the title
    // face: that set-up was about half the titles' first paint. Set before the face is looked
    // up, as the strategy picks the font engine; a substitute face is measured, and shaped,
    // as usual.
    if (!captions)
        font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    font.setPixelSize(kKnownFitPixelSize);
    font.setWordSpacing(captions ? kKnownFitLabelSpacing : kKnownFitTitleSpacing);
    const QFontInfo found(font);
    if (found.family() == kFaceName && found.pixelSize() == kKnownFitPixelSize)
        return font;
    return measureFont(weight, captions); // a substitute face: measure it
}

const QFont& fallback() {
    static const QFont font;
    return font;
}

} // namespace

void createPanelFonts() {
    // Font metrics need the application object.
    if (!qGuiApp || labelFont)
        return;
    labelFont = makeFont(kLabelWeight, true);
    titleFont = makeFont(kTitleWeight, false);
}

void releasePanelFonts() {
    titleFont.reset();
    labelFont.reset();
}

const QFont& panelLabelFont() {
    if (!labelFont)
        createPanelFonts();
    return labelFont ? *labelFont : fallback();
}

QFont measurePanelFont(bool label) {
    return label ? measureFont(kLabelWeight, true) : measureFont(kTitleWeight, false);
}

const QFont& panelTitleFont() {
    if (!titleFont)
        createPanelFonts();
    return titleFont ? *titleFont : fallback();
}
