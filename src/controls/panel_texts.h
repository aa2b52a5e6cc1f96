#pragma once

// The panel's fixed texts (the group titles and the labels beside the controls), drawn in the
// panel fonts, and their ink as it comes out at a given pixel ratio. The program draws the
// ink worked out at build time (tools/bake_face) where it is still what drawing the texts
// would give; the texts themselves draw it otherwise.

#include <QByteArray>
#include <QRect>
#include <QString>

#include <span>

class QPainter;

struct PanelText {
    const char* text;
    int x, y; // the top left of the text's line, in panel pixels
    bool title;
};

std::span<const PanelText> panelTexts();

// Draws every text, in the text colour, on what is already there.
void drawPanelTexts(QPainter& dc);

// The pixels one text sets on a device of `ratio` device pixels to a panel pixel: `box` in
// device pixels, and a bit for each of its pixels, rows of `bytesPerLine` bytes, the leftmost
// pixel in a byte's high bit (QImage::Format_Mono).
struct PanelTextInk {
    QRect box;
    int bytesPerLine = 0;
    QByteArray bits;
    QString error; // why there is no ink: the text drew nothing, or blended edges
};

inline constexpr int kInkRowAlignment = 4; // bytes, as QImage needs its rows

// Draws `text` and reads back what it set. With an empty `within`, the whole panel is
// searched for its ink; otherwise only that box (device pixels) is drawn and read, a quick
// way to compare a text with ink read earlier.
PanelTextInk panelTextInk(const PanelText& text, qreal ratio, const QRect& within = {});
