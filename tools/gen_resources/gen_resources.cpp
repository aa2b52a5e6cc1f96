// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the control skins, the logo and the program icon and writes them as PNG files into
// the resources folder given on the command line.

#include "app_icon.h"
#include "png_writer.h"

#include <QBuffer>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cmath>
#include <cstdio>

namespace {

// The 16 colours of the classic 4-bit palette; the skins use four of them.
const QList<QRgb> kVgaPalette = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};
constexpr uint8_t K = 0;  // black
constexpr uint8_t N = 4;  // navy
constexpr uint8_t L = 7;  // light grey, the face
constexpr uint8_t D = 8;  // dark grey
constexpr uint8_t T = 13; // the icon's transparent entry
constexpr uint8_t W = 15; // white

// A palette image with drawing helpers in the coordinates of one frame.
class Canvas {
public:
    Canvas(int width, int height) {
        image.width = width;
        image.height = height;
        image.palette = kVgaPalette;
        image.pixels.assign(static_cast<size_t>(width * height), L);
    }
    void frame(int originX) { ox = originX; }
    void set(int x, int y, uint8_t c) {
        image.pixels[static_cast<size_t>(y * image.width + ox + x)] = c;
    }
    void row(int y, int x0, int x1, uint8_t c) {
        for (int x = x0; x <= x1; ++x)
            set(x, y, c);
    }
    void column(int x, int y0, int y1, uint8_t c) {
        for (int y = y0; y <= y1; ++y)
            set(x, y, c);
    }
    void fill(int x0, int y0, int x1, int y1, uint8_t c) {
        for (int y = y0; y <= y1; ++y)
            row(y, x0, x1, c);
    }
    PaletteImage image;

private:
    int ox = 0;
};

// Raised: light top and left, dark right and bottom. w, h are the frame's size.
void raised(Canvas& c, int w, int h) {
    c.row(0, 0, w - 2, W);
    c.column(0, 0, h - 2, W);
    c.column(w - 1, 0, h - 1, D);
    c.row(h - 1, 0, w - 1, D);
}

PaletteImage chooserSkin() {
    constexpr int w = 100, h = 20;
    Canvas c(3 * w, h);
    // Frame 0, disabled: etched, with a hatched corner.
    c.frame(0);
    c.row(0, 0, w - 1, D);
    c.column(0, 0, h - 1, D);
    c.column(w - 1, 0, h - 1, D);
    c.row(h - 1, 1, w - 2, W);
    c.row(1, 1, w - 2, W);
    c.column(1, 1, h - 2, W);
    c.column(w - 2, 1, h - 2, W);
    c.row(h - 2, 2, w - 3, D);
    for (int y = 8; y <= 17; ++y)
        for (int x = 0; x <= 97; ++x)
            if (x + y >= 105 && (x + y) % 2 == 1)
                c.set(x, y, D);
    // Frame 1, pressed: sunken.
    c.frame(w);
    c.row(0, 0, w - 1, D);
    c.column(0, 0, h - 1, D);
    c.column(w - 1, 1, h - 1, W);
    c.row(h - 1, 1, w - 1, W);
    // Frame 2: raised.
    c.frame(2 * w);
    raised(c, w, h);
    return c.image;
}

PaletteImage ratioSkin() {
    constexpr int w = 80, h = 20;
    Canvas c(3 * w, h);
    // Frame 0: etched (kept for completeness; the selector has no disabled look).
    c.frame(0);
    c.row(0, 0, w - 1, D);
    c.column(0, 0, h - 1, D);
    c.column(w - 1, 1, h - 1, W);
    c.row(h - 1, 1, w - 1, W);
    c.row(1, 1, w - 3, W);
    c.column(1, 1, h - 3, W);
    c.column(w - 2, 1, h - 2, D);
    c.row(h - 2, 0, w - 2, D);
    // Frame 1: sunken.
    c.frame(w);
    c.row(0, 0, w - 2, D);
    c.column(0, 0, h - 1, D);
    c.column(w - 1, 0, h - 1, W);
    c.row(h - 1, 1, w - 1, W);
    // Frame 2: raised.
    c.frame(2 * w);
    raised(c, w, h);
    return c.image;
}

PaletteImage statusSelectSkin() {
    constexpr int w = 50, h = 20;
    Canvas c(2 * w, h);
    c.frame(0);
    raised(c, w, h);
    // Frame 1: sunken, open at the bottom.
    c.frame(w);
    c.row(0, 0, w - 1, D);
    c.column(0, 0, h - 1, D);
    c.column(w - 1, 1, h - 1, W);
    return c.image;
}

PaletteImage buttonSkin() {
    constexpr int w = 75, h = 20;
    Canvas c(2 * w, h);
    c.frame(0);
    c.row(0, 0, w - 1, W);
    c.column(0, 0, h - 1, W);
    c.column(w - 1, 1, h - 1, D);
    c.row(h - 1, 1, w - 1, D);
    c.frame(w);
    c.row(0, 0, w - 1, D);
    c.column(0, 0, h - 1, D);
    c.column(w - 1, 1, h - 1, W);
    c.row(h - 1, 1, w - 1, W);
    return c.image;
}

PaletteImage checkBoxSkin() {
    constexpr int s = 11;
    Canvas c(2 * s, s);
    const auto box = [&c] {
        c.row(0, 0, s - 1, W);
        c.column(0, 0, s - 1, W);
        c.column(s - 1, 1, s - 1, D);
        c.row(s - 1, 1, s - 1, D);
    };
    c.frame(0);
    box();
    c.frame(s);
    static const char* const kTicked[s] = {
        "WWWWWWWWWWW", "WLLLLLLLLLD", "WLLLLLLWKLD", "WWLLLLWKKLD", "WKDLLWKKDLD", "WKKDWKKDLLD",
        "WKKWKKDLLLD", "WKKKKDLLLLD", "WKKKDLLLLLD", "WLKDLLLLLLD", "WDDDDDDDDDD",
    };
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
            const char p = kTicked[y][x];
            c.set(x, y, p == 'W' ? W : p == 'D' ? D : p == 'K' ? K : L);
        }
    return c.image;
}

// The program icon: a 16-pin dual-in-line package seen from above, on a transparent ground.
PaletteImage appIcon() {
    constexpr int s = 32;
    Canvas c(s, s);
    c.image.transparentIndex = T;
    c.fill(0, 0, s - 1, s - 1, T);
    // Pins: eight a side, light with a white top edge.
    for (int k = 0; k < 8; ++k) {
        const int y = 3 + 3 * k;
        for (int x0 : {2, 25}) {
            c.row(y, x0, x0 + 4, W);
            c.row(y + 1, x0, x0 + 4, L);
        }
    }
    // Body: black with a dark grey rim, a notch at the top and the pin-1 dot.
    c.fill(6, 1, 25, 29, K);
    c.row(1, 6, 25, D);
    c.column(6, 1, 29, D);
    for (int x = 13; x <= 18; ++x)
        for (int y = 1; y <= 3; ++y) {
            const double dx = x - 15.5, dy = y - 1.0;
            if (dx * dx + dy * dy <= 7.5)
                c.set(x, y, L);
        }
    c.fill(9, 4, 10, 5, W);
    // A little "Q" mark on the lid.
    c.row(12, 13, 18, L);
    c.row(19, 13, 18, L);
    c.column(12, 13, 18, L);
    c.column(19, 13, 18, L);
    c.set(18, 20, L);
    c.set(19, 21, L);
    c.set(20, 22, L);
    return c.image;
}

// 5 x 7 letters of the word mark, '#' set.
const char* const kGlyphs[][7] = {
    {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}, // Q
    {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}, // U
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}, // O
    {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}, // R
    {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}, // A
    {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}, // X
};

// The maker's logo: a loop with a sine wave (the oscillator the chip locks) above the
// word QUORAX, on white inside a thin dark frame. Drawn at `scale` times its 96 x 59 pixels
// (2 for HiDPI screens), every part at that resolution.
RgbImage logo(int scale) {
    constexpr int w = 96, h = 59;
    QImage img(w * scale, h * scale, QImage::Format_RGB888);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        // The frame: whole pixels on the outermost rows and columns, no half-tone inside.
        const QColor frameColour(128, 128, 128);
        p.fillRect(0, 0, img.width(), scale, frameColour);
        p.fillRect(0, img.height() - scale, img.width(), scale, frameColour);
        p.fillRect(0, 0, scale, img.height(), frameColour);
        p.fillRect(img.width() - scale, 0, scale, img.height(), frameColour);
        p.scale(scale, scale);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 0, 128), 2.0));
        p.drawEllipse(QPointF(48, 19), 14.5, 14.5);
        QPainterPath wave;
        constexpr double x0 = 36, x1 = 60, amplitude = 6.5, y = 19;
        wave.moveTo(x0, y);
        for (double x = x0; x <= x1; x += 0.5)
            wave.lineTo(x, y - amplitude * std::sin((x - x0) / (x1 - x0) * 3 * M_PI));
        p.setPen(QPen(QColor(192, 0, 0), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(wave);
        // The word mark, each glyph pixel as a 2 x 2 block; at twice the size the letters get
        // rounded corners instead of bigger blocks.
        p.setRenderHint(QPainter::Antialiasing, false);
        constexpr int block = 2, advance = 5 * block + 3, left = (w - (6 * advance - 3)) / 2;
        constexpr int top = 39;
        const QColor ink(0, 0, 128);
        const auto set = [](int g, int r, int col) {
            return r >= 0 && r < 7 && col >= 0 && col < 5 && kGlyphs[g][r][col] == '#';
        };
        for (int g = 0; g < 6; ++g)
            for (int r = 0; r < 7; ++r)
                for (int col = 0; col < 5; ++col) {
                    if (!set(g, r, col))
                        continue;
                    const int x = left + g * advance + col * block, y = top + r * block;
                    p.fillRect(x, y, block, block, ink);
                    if (scale < 2)
                        continue;
                    // Fill the inner corner between diagonal neighbours by half a pixel, so
                    // the strokes of A, R and X run smooth rather than in steps.
                    const qreal half = 1.0 / scale;
                    for (int dc : {-1, 1})
                        if (set(g, r + 1, col + dc) && !set(g, r + 1, col) && !set(g, r, col + dc))
                            p.fillRect(QRectF(dc < 0 ? x - half : x + block, y + block - half, half,
                                              2 * half),
                                       ink);
                }
        p.fillRect(left, top + 7 * block + 2, 6 * advance - 3, 1, QColor(192, 0, 0));
    }
    RgbImage out;
    out.width = img.width();
    out.height = img.height();
    for (int y = 0; y < img.height(); ++y)
        out.rgb.insert(out.rgb.end(), img.constScanLine(y), img.constScanLine(y) + 3 * img.width());
    return out;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("bitmaps")) || !dir.mkpath(QStringLiteral("icons"))) {
        std::fprintf(stderr, "cannot create the folders under %s\n", argv[1]);
        return 1;
    }
    const struct {
        const char* name;
        QByteArray data;
    } files[] = {
        {"bitmaps/chooser_skin.png", encodePng4(chooserSkin())},
        {"bitmaps/ratio_skin.png", encodePng4(ratioSkin())},
        {"bitmaps/status_select_skin.png", encodePng4(statusSelectSkin())},
        {"bitmaps/button_skin.png", encodePng4(buttonSkin())},
        {"bitmaps/check_box_skin.png", encodePng4(checkBoxSkin())},
        {"bitmaps/logo_field.png", encodePng24(logo(1))},
        {"bitmaps/logo_dialog.png", encodePng24(logo(1))},
        {"bitmaps/logo_field@2x.png", encodePng24(logo(2))},
        {"bitmaps/logo_dialog@2x.png", encodePng24(logo(2))},
        {"icons/app_icon.png", encodePng4(appIcon())},
    };
    for (const auto& f : files) {
        const QString path = dir.filePath(QString::fromLatin1(f.name));
        if (!writeFile(path, f.data)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("wrote %s\n", qPrintable(path));
    }
    // The full-colour sizes of the icon for the desktop and the window.
    for (int size : kAppIconSizes) {
        const QString path = dir.filePath(QStringLiteral("icons/app_icon_%1.png").arg(size));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!drawAppIcon(size).save(&buffer, "PNG") || !writeFile(path, png)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("wrote %s\n", qPrintable(path));
    }
    return 0;
}
