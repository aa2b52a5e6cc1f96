// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's static face: border, group frames, counter underlines, titles and labels.
// Nothing here depends on the panel's values.

#include "app/app_ids.h"
#include "app/tiw.h"
#include "controls/panel_colors.h"
#include "controls/panel_fonts.h"

#include <QFontMetrics>
#include <QPainter>

#include <cstdlib>

namespace {

enum class Pen { None, Light, Shadow };

struct Stroke {
    bool line; // false: move the current position
    Pen pen;
    int x, y;
};

constexpr int W = app::kPanelWidth;
constexpr int H = app::kPanelHeight;

// Each line runs from the current position to its point, the point itself not drawn.
constexpr Stroke kStrokes[] = {
    // outer border, raised
    {false, Pen::None, 1, H - 2},
    {true, Pen::Light, 1, 1},
    {true, Pen::Light, W - 2, 1},
    {true, Pen::Shadow, W - 2, H - 2},
    {true, Pen::Shadow, 1, H - 2},
    // "Status" frame; its top edge stops where the status selector covers it
    {false, Pen::None, 10, 30},
    {true, Pen::Shadow, 151, 30},
    {false, Pen::None, 250, 30},
    {true, Pen::Light, 250, 210},
    {true, Pen::Light, 10, 210},
    {true, Pen::Shadow, 10, 30},
    // send group frame
    {false, Pen::None, 10, 290},
    {true, Pen::Shadow, 10, 230},
    {true, Pen::Shadow, 250, 230},
    {true, Pen::Light, 250, 290},
    {true, Pen::Light, 10, 290},
    // "Counter" frame
    {false, Pen::None, 370, 30},
    {true, Pen::Light, 370, 115},
    {true, Pen::Light, 270, 115},
    {true, Pen::Shadow, 270, 30},
    {true, Pen::Shadow, 370, 30},
    // "Prescaler" frame
    {false, Pen::None, 270, 210},
    {true, Pen::Shadow, 270, 150},
    {true, Pen::Shadow, 370, 150},
    {true, Pen::Light, 370, 210},
    {true, Pen::Light, 270, 210},
};

// Engraved lines under the R, N and A fields (their bottom edges).
constexpr int kUnderlineY[] = {54, 79, 104};
constexpr int kUnderlineX0 = 310;
constexpr int kUnderlineX1 = 350;

struct Text {
    const char* text;
    int x, y; // the top left of the text's line
    bool title;
};

constexpr Text kTexts[] = {
    {"Status", 12, 15, true},
    {"Counter", 272, 15, true},
    {"Prescaler", 272, 135, true},
    {"R :", 290, 40, false},
    {"N :", 290, 65, false},
    {"A :", 290, 90, false},
    {"Aquisition mode", 20, 45, false},
    {"Charge pump mode", 20, 65, false},
    {"PD polarity", 20, 85, false},
    {"Standby", 20, 105, false},
    {"Anti-backlash pulse", 20, 125, false},
    {"Single/Dual Pre-amps", 20, 145, false},
    {"Port 1", 20, 165, false},
    {"PD-current", 20, 185, false},
};

// Axis-aligned line from (x0, y0) towards (x1, y1), excluding the end point.
void drawLine(QPainter& dc, const QColor& colour, int x0, int y0, int x1, int y1) {
    if (x0 == x1 && y0 == y1)
        return;
    const int width = std::abs(x1 - x0), height = std::abs(y1 - y0);
    // The rectangle covers the start and stops one pixel short of the end.
    if (y0 == y1)
        dc.fillRect(x1 > x0 ? x0 : x1 + 1, y0, width, 1, colour);
    else
        dc.fillRect(x0, y1 > y0 ? y0 : y1 + 1, 1, height, colour);
}

} // namespace

void Tiw::EvEraseBkgnd(QPainter& dc) const {
    dc.save();
    dc.fillRect(rect(), kPanelGrey);

    int cx = 0, cy = 0;
    for (const Stroke& s : kStrokes) {
        if (s.line)
            drawLine(dc, s.pen == Pen::Light ? kLightEdge : kShadowEdge, cx, cy, s.x, s.y);
        cx = s.x;
        cy = s.y;
    }
    for (int y0 : kUnderlineY) {
        drawLine(dc, kLightEdge, kUnderlineX0, y0, kUnderlineX1, y0);
        drawLine(dc, kShadowEdge, kUnderlineX0, y0 + 1, kUnderlineX1, y0 + 1);
    }

    // The texts were drawn opaque, on cells of panel grey; no text box meets a stroke, so the
    // grey ground laid first is those cells already.
    dc.setPen(QColor(kTextColor));
    for (const Text& t : kTexts) {
        const QFont& font = t.title ? panelTitleFont() : panelLabelFont();
        dc.setFont(font);
        // At the baseline: the same place as a top-aligned box.
        dc.drawText(QPoint(t.x, t.y + QFontMetrics(font).ascent()), QString::fromLatin1(t.text));
    }
    dc.restore();
}
