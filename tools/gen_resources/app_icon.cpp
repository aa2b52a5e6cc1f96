// SPDX-License-Identifier: GPL-3.0-or-later
#include "app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

// The same chip as the 32-pixel icon: a 16-pin dual-in-line package from above, black
// body, light pins, the notch, the pin-1 dot and a "Q" ring on the lid. Small sizes are set
// pixel by pixel so every edge falls on the grid; large ones are painted with more detail.

namespace {

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kShade = qRgb(64, 64, 64);
const QRgb kDark = qRgb(128, 128, 128);
const QRgb kLight = qRgb(192, 192, 192);
const QRgb kWhite = qRgb(255, 255, 255);

QImage blank(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

// A picture set pixel by pixel from rows of letters: K black, S shade, D dark grey, L light
// grey, W white, anything else transparent.
QImage fromRows(const char* const* rows, int size) {
    QImage img = blank(size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            switch (rows[y][x]) {
            case 'K':
                img.setPixel(x, y, kBlack);
                break;
            case 'S':
                img.setPixel(x, y, kShade);
                break;
            case 'D':
                img.setPixel(x, y, kDark);
                break;
            case 'L':
                img.setPixel(x, y, kLight);
                break;
            case 'W':
                img.setPixel(x, y, kWhite);
                break;
            default:
                break;
            }
        }
    return img;
}

// 16 pixels: four pins a side (eight would merge into a comb). Each pin is a light row over a
// dark one and the body has a dark grey rim, so the chip stands out on a white panel as on a
// dark one.
QImage icon16() {
    static const char* const kRows[16] = {
        "................", "....DDDLLDDD....", ".LLLDKKKKKKDLLL.", ".DDDDKWKKKKDDDD.",
        "....DKKKKKKD....", ".LLLDKKKKKKDLLL.", ".DDDDKKKKKKDDDD.", "....DKKLLKKD....",
        ".LLLDKLKKLKDLLL.", ".DDDDKLKKLKDDDD.", "....DKKLLLKD....", ".LLLDKKKKKLDLLL.",
        ".DDDDKKKKKKDDDD.", "....DKKKKKKD....", "....DDDDDDDD....", "................",
    };
    return fromRows(kRows, 16);
}

// 24 pixels: six pins a side, two rows each as at 16, and a round "Q" on the lid.
QImage icon24() {
    static const char* const kRows[24] = {
        "........................", "......DDDDLLLLDDDD......", "......DKKKKLLKKKKD......",
        ".LLLLLDKWWKKKKKKKDLLLLL.", ".DDDDDDKWWKKKKKKKDDDDDD.", "......DKKKKKKKKKKD......",
        ".LLLLLDKKKKKKKKKKDLLLLL.", ".DDDDDDKKKKKKKKKKDDDDDD.", "......DKKKKLLKKKKD......",
        ".LLLLLDKKLLLLLLKKDLLLLL.", ".DDDDDDKKLLKKLLKKDDDDDD.", "......DKLLKKKKLLKD......",
        ".LLLLLDKLLKKKKLLKDLLLLL.", ".DDDDDDKKLLKKLLKKDDDDDD.", "......DKKLLLLLLKKD......",
        ".LLLLLDKKKKLLKKLKDLLLLL.", ".DDDDDDKKKKKKKKKKDDDDDD.", "......DKKKKKKKKKKD......",
        ".LLLLLDKKKKKKKKKKDLLLLL.", ".DDDDDDKKKKKKKKKKDDDDDD.", "......DKKKKKKKKKKD......",
        "......DKKKKKKKKKKD......", "......DDDDDDDDDDDD......", "........................",
    };
    return fromRows(kRows, 24);
}

// 48 and 64 pixels: eight pins a side on whole rows, each with a lit top and a shaded
// bottom edge; the marks on the lid are set where a pixel's centre falls inside them.
struct GridLayout {
    int pinTop, pinHeight, pinGap, pinLeft, bodyLeft, bodyTop;
    double notchRadius, dotX, dotY, dotRadius, ringOuter, ringInner;
};

QImage gridIcon(int size, const GridLayout& g) {
    QImage img = blank(size);
    const auto fill = [&img](int x0, int y0, int x1, int y1, QRgb c) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                img.setPixel(x, y, c);
    };
    const int bodyRight = size - 1 - g.bodyLeft, bodyBottom = size - 1 - g.bodyTop;
    const int pinRight = size - 1 - g.pinLeft;
    for (int k = 0; k < 8; ++k) {
        const int y0 = g.pinTop + k * (g.pinHeight + g.pinGap), y1 = y0 + g.pinHeight - 1;
        for (auto [x0, x1] : {std::pair{g.pinLeft, g.bodyLeft - 1}, {bodyRight + 1, pinRight}}) {
            fill(x0, y0, x1, y1, kLight);
            fill(x0, y0, x1, y0, kWhite);
            fill(x0, y1, x1, y1, kDark);
        }
    }
    fill(g.bodyLeft, g.bodyTop, bodyRight, bodyBottom, kBlack);
    fill(g.bodyLeft, g.bodyTop, bodyRight, g.bodyTop, kDark);
    fill(g.bodyLeft, g.bodyTop, g.bodyLeft, bodyBottom, kDark);
    fill(bodyRight, g.bodyTop + 1, bodyRight, bodyBottom, kShade);
    fill(g.bodyLeft + 1, bodyBottom, bodyRight, bodyBottom, kShade);

    const double centre = size / 2.0;
    for (int y = g.bodyTop; y <= bodyBottom; ++y)
        for (int x = g.bodyLeft + 1; x < bodyRight; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double notch = std::hypot(px - centre, py - g.bodyTop);
            const double dot = std::hypot(px - g.dotX, py - g.dotY);
            const double dx = px - centre, dy = py - centre, ring = std::hypot(dx, dy);
            const bool inRing = ring <= g.ringOuter && ring >= g.ringInner;
            const bool inTail = dx > 0 && dy > 0 && std::abs(dx - dy) <= 1.1 &&
                                ring >= g.ringInner * 0.6 && ring <= g.ringOuter * 1.55;
            if (notch <= g.notchRadius || inRing || inTail)
                img.setPixel(x, y, kLight);
            else if (dot <= g.dotRadius)
                img.setPixel(x, y, kWhite);
        }
    return img;
}

// 128 and 256 pixels: soft shading, rounded corners; at 256 also the leads' shoulders, the
// body's shadow and the logo's sine wave inside the ring.
QImage paintedIcon(int size) {
    const bool detailed = size >= 256;
    const double k = size / 128.0; // pixels per unit of the 128-unit layout
    QImage img = blank(size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    const QRectF body(30 * k, 2 * k, 68 * k, 124 * k);
    constexpr double pinHeight = 8, pinGap = 6, pinTop = 11;
    if (detailed) {
        // The body's shadow on the board, down and to the right.
        p.setBrush(QColor(0, 0, 0, 60));
        p.drawRoundedRect(body.translated(3 * k, 2 * k), 3 * k, 3 * k);
    }
    for (int n = 0; n < 8; ++n) {
        const double y = (pinTop + n * (pinHeight + pinGap)) * k, h = pinHeight * k;
        QLinearGradient metal(0, y, 0, y + h);
        metal.setColorAt(0, QColor(kWhite));
        metal.setColorAt(0.45, QColor(kLight));
        metal.setColorAt(1, QColor(110, 110, 110));
        p.setBrush(metal);
        for (const bool left : {true, false}) {
            const double outer = left ? 6 * k : 122 * k, inner = left ? body.left() : body.right();
            const double x0 = std::min(outer, inner), x1 = std::max(outer, inner);
            if (!detailed) {
                p.drawRoundedRect(QRectF(x0, y, x1 - x0, h), 1.5 * k, 1.5 * k);
                continue;
            }
            // A full-height shoulder at the body, then the narrower lead bent down.
            const double shoulder = 9 * k, lead = h * 0.6;
            const QRectF s =
                left ? QRectF(inner - shoulder, y, shoulder, h) : QRectF(inner, y, shoulder, h);
            const QRectF l = left ? QRectF(x0, y + (h - lead) / 2, x1 - x0 - shoulder + k, lead)
                                  : QRectF(inner + shoulder - k, y + (h - lead) / 2,
                                           x1 - x0 - shoulder + k, lead);
            p.drawRoundedRect(s, 1.5 * k, 1.5 * k);
            p.drawRoundedRect(l, 1.5 * k, 1.5 * k);
            p.setBrush(QColor(90, 90, 90));
            const double bend = left ? l.left() + 3 * k : l.right() - 4 * k;
            p.drawRect(QRectF(bend, l.top(), k, l.height()));
            p.setBrush(metal);
        }
    }

    QLinearGradient plastic(0, body.top(), 0, body.bottom());
    plastic.setColorAt(0, QColor(52, 52, 52));
    plastic.setColorAt(1, QColor(6, 6, 6));
    p.setBrush(plastic);
    p.drawRoundedRect(body, 3 * k, 3 * k);
    // Lit top and left edges, as on the smaller sizes.
    p.setBrush(QColor(kDark));
    p.drawRect(QRectF(body.left() + 2 * k, body.top(), body.width() - 4 * k, 1.5 * k));
    p.drawRect(QRectF(body.left(), body.top() + 2 * k, 1.5 * k, body.height() - 4 * k));

    const QPointF centre(64 * k, 64 * k);
    p.setBrush(QColor(kLight));
    p.drawPie(QRectF(centre.x() - 10 * k, body.top() - 10 * k, 20 * k, 20 * k), 180 * 16, 180 * 16);
    QRadialGradient dimple(QPointF(41 * k, 15 * k), 5 * k, QPointF(40 * k, 14 * k));
    dimple.setColorAt(0, QColor(kWhite));
    dimple.setColorAt(1, QColor(kLight));
    p.setBrush(dimple);
    p.drawEllipse(QPointF(41 * k, 15 * k), 5 * k, 5 * k);
    if (detailed) {
        // Ejector marks of the mould, barely lighter than the lid.
        p.setBrush(QColor(30, 30, 30));
        for (const double x : {41.0, 87.0})
            p.drawEllipse(QPointF(x * k, 114 * k), 4 * k, 4 * k);
    }

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(kLight), 6 * k, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(centre, 20 * k, 20 * k);
    p.drawLine(QPointF(72 * k, 72 * k), QPointF(87 * k, 87 * k));
    if (detailed) {
        QPainterPath wave;
        constexpr double x0 = 52, x1 = 76, amplitude = 6;
        wave.moveTo(x0 * k, centre.y());
        for (double x = x0; x <= x1; x += 0.25)
            wave.lineTo(x * k,
                        centre.y() - amplitude * k * std::sin((x - x0) / (x1 - x0) * 3 * M_PI));
        p.setPen(QPen(QColor(192, 0, 0), 3 * k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(wave);
    }
    return img;
}

} // namespace

QImage drawAppIcon(int size) {
    switch (size) {
    case 16:
        return icon16();
    case 24:
        return icon24();
    case 48:
        return gridIcon(48, {5, 3, 2, 3, 11, 1, 4.0, 16.5, 8.5, 1.7, 7.5, 5.0});
    case 64:
        return gridIcon(64, {5, 4, 3, 4, 15, 1, 5.3, 22.0, 11.0, 2.3, 10.0, 7.0});
    case 128:
    case 256:
        return paintedIcon(size);
    default:
        return {};
    }
}
