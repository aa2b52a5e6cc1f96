// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/panel_fonts.h"

#include "controls/controls_constants.h"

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

QFont baseFont(QFont::Weight weight) {
    QFont font(kFaceName);
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(weight);
    // Crisp two-level glyphs keep the texts in the panel's colours, as the bitmap face was.
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// The fitting rule, measured. `captions`: the font also draws the check-box captions.
QFont makeFont(QFont::Weight weight, bool captions) {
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

const QFont& panelTitleFont() {
    if (!titleFont)
        createPanelFonts();
    return titleFont ? *titleFont : fallback();
}
