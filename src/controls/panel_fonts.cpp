#include "controls/panel_fonts.h"

#include "controls/controls_constants.h"

#include <QFontMetrics>
#include <QGuiApplication>

#include <optional>

using namespace controls;

namespace {

// The panel was laid out for an 8-point bitmap sans-serif of about 11 pixels to the em on
// a 96 dpi screen; DejaVu Sans (fonts-dejavu-core) is the nearest free face, but it runs
// wider. Matching rule: the largest pixel size at which every panel text fits its box.
// The check-box captions are the binding case ("N Counter" takes 51 of the 51 pixels from
// its origin to the focus frame at 10 px, 57 at 11 px), so 10 px; the line height must
// also fit the 14-pixel text boxes, and a substitute face with taller lines is shrunk.
constexpr int kNominalPixelSize = 10;
constexpr int kSmallestPixelSize = 7;
const QString kFaceName = QStringLiteral("DejaVu Sans");

constexpr QFont::Weight kLabelWeight = QFont::Medium;   // 500
constexpr QFont::Weight kTitleWeight = QFont::DemiBold; // 600

std::optional<QFont> labelFont;
std::optional<QFont> titleFont;

QFont makeFont(QFont::Weight weight) {
    QFont font(kFaceName);
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(weight);
    // Crisp two-level glyphs keep the texts in the panel's colours, as the bitmap face was.
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    int size = kNominalPixelSize;
    for (; size > kSmallestPixelSize; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).height() <= kTextBoxHeight)
            break;
    }
    font.setPixelSize(size);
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
    labelFont = makeFont(kLabelWeight);
    titleFont = makeFont(kTitleWeight);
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
