// SPDX-License-Identifier: GPL-3.0-or-later
// The skins, logos and icon as the program loads them: sizes, colour depth and every
// pixel line the control faces rely on.

#include "controls/controls_constants.h"
#include "controls/panel_colors.h"
#include "controls/resources.h"

#include <QFile>
#include <QTest>
#include <QtEndian>

#include <optional>
#include <vector>

using namespace controls;

namespace {

// Compares the images from loadBitmap and appIcon with expected sizes, formats and pixels. A skin
// is a strip of equally sized frames side by side; a frame test paints its expectation into an
// Expect, and check compares that with the strip at the frame's x offset. Painting order matters,
// because a later line overwrites the corner pixels of an earlier one. The logo and icon tests
// read pixels directly, and the baked images are held against the PNG files. rawResource and
// pngFormat look at the undecoded file, since four-bit depth no longer shows after decoding.
constexpr QRgb L = kPanelGrey;
constexpr QRgb W = kLightEdge;
constexpr QRgb D = kShadowEdge;
constexpr QRgb K = kTextColor;

// Expected colours of one frame, unset where the face's rules leave the pixel open.
class Expect {
public:
    // Every pixel starts unset. A test that does not call all() therefore leaves the inside of the
    // frame open, apart from the lines it paints.
    Expect(int w, int h) : w(w), h(h), px(static_cast<size_t>(w * h)) {}
    void all(QRgb c) { rect(0, 0, w - 1, h - 1, c); }
    void row(int y, int x0, int x1, QRgb c) { rect(x0, y, x1, y, c); }
    void col(int x, int y0, int y1, QRgb c) { rect(x, y0, x, y1, c); }
    // Both ends are included, so a full row of a 100-pixel frame runs from 0 to 99. Nothing is
    // clipped: coordinates must lie inside the frame. A later call replaces what an earlier one
    // set.
    void rect(int x0, int y0, int x1, int y1, QRgb c) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                px[static_cast<size_t>(y * w + x)] = c;
    }
    void set(int x, int y, QRgb c) { rect(x, y, x, y, c); }
    // "" when the frame at sourceX of image matches, else the first mismatch.
    QString check(const QImage& image, int sourceX) const {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Alpha is forced to opaque so that the comparison is about colour alone; expected
                // colours must be opaque too.
                const QRgb got = image.pixel(sourceX + x, y) | 0xFF000000u;
                const std::optional<QRgb> want = px[static_cast<size_t>(y * w + x)];
                // An open pixel is not a free one: it must still be one of the four face colours,
                // so a stray colour is caught there as well.
                const bool ok =
                    want ? got == *want : (got == L || got == W || got == D || got == K);
                if (!ok)
                    return QStringLiteral("pixel (%1, %2) of the frame is #%3")
                        .arg(x)
                        .arg(y)
                        .arg(got & 0xFFFFFF, 6, 16, QLatin1Char('0'));
            }
        return {};
    }

private:
    int w, h;
    // Stored row by row: in a frame 100 wide, pixel (2, 1) is element 102.
    std::vector<std::optional<QRgb>> px;
};

QByteArray rawResource(int id) {
    loadBitmap(id); // makes sure the resources are registered
    QFile f(QStringLiteral(":/quorax/bitmaps/%1.png").arg(id));
    // A file that cannot be opened gives an empty array, which pngFormat turns into {0, 0}, so the
    // depth comparison fails.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Bit depth and colour type from the PNG header.
std::pair<int, int> pngFormat(const QByteArray& png) {
    // In a PNG the signature takes 8 bytes, the header chunk's length and type 8, and width and
    // height 8 more. Depth is thus byte 24 and colour type byte 25, and at least 26 bytes are
    // needed.
    if (png.size() < 26)
        return {0, 0};
    return {static_cast<uint8_t>(png[24]), static_cast<uint8_t>(png[25])};
}

} // namespace

class TestSkins : public QObject {
    Q_OBJECT
private slots:
    void sizesAndDepth_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("fourBit");
        // The strip widths are whole numbers of frames: 2 x 50 here, 2 x 11 for the check box, 2 x
        // 75 for the button, 3 x 100 for the chooser and 3 x 80 for the ratio.
        QTest::newRow("906 status selector") << kBitmapStatusSelect << QSize(100, 20) << true;
        QTest::newRow("907 check box") << kBitmapCheckBox << QSize(22, 11) << true;
        QTest::newRow("908 button") << kBitmapButton << QSize(150, 20) << true;
        QTest::newRow("910 chooser") << kBitmapChooser << QSize(300, 20) << true;
        QTest::newRow("911 ratio") << kBitmapRatio << QSize(240, 20) << true;
        QTest::newRow("3 logo field") << kBitmapLogoField << QSize(96, 59) << false;
        QTest::newRow("1940 info logo") << kBitmapLogoDialog << QSize(96, 59) << false;
    }
    void sizesAndDepth() {
        QFETCH(int, id);
        QFETCH(QSize, size);
        QFETCH(bool, fourBit);
        const QImage image = loadBitmap(id);
        QCOMPARE(image.size(), size);
        QVERIFY(!image.hasAlphaChannel());
        const auto [depth, colourType] = pngFormat(rawResource(id));
        if (fourBit) {
            QCOMPARE(depth, 4);      // 4 bits per pixel
            QCOMPARE(colourType, 3); // palette
            // QImage has no four-bit format, so such a picture is held with one byte per pixel.
            // The limit of 16 colours is what remains of the depth in memory.
            QCOMPARE(image.format(), QImage::Format_Indexed8);
            QVERIFY(image.colorCount() <= 16);
        } else {
            QCOMPARE(depth, 8);      // 8 bits per channel,
            QCOMPARE(colourType, 2); // three channels: 24 bits per pixel
        }
    }

    void unknownBitmapIsNull() { QVERIFY(loadBitmap(909).isNull()); }

    void chooserFrames() {
        const QImage skin = loadBitmap(kBitmapChooser);
        Expect etched(100, 20);
        etched.all(L);
        etched.row(0, 0, 99, D);
        etched.col(0, 0, 19, D);
        etched.col(99, 0, 19, D);
        // Stops short of columns 0 and 99, so the bottom corners keep the dark colour of the side
        // lines.
        etched.row(19, 1, 98, W);
        etched.row(1, 1, 98, W);
        etched.col(1, 1, 18, W);
        etched.col(98, 1, 18, W);
        etched.row(18, 2, 97, D);
        // A checkered triangle in the lower right corner. Row 8 has a single dot at x = 97, where
        // the sum is 105; row 17 has five, at x = 88, 90, 92, 94 and 96. The loops end at 97 and
        // 17 to leave the inner edge lines alone.
        for (int y = 8; y <= 17; ++y)
            for (int x = 0; x <= 97; ++x)
                if (x + y >= 105 && (x + y) % 2 == 1)
                    etched.set(x, y, D);
        QCOMPARE(etched.check(skin, kChooserFrameDisabled), QString());

        Expect sunken(100, 20);
        sunken.all(L);
        sunken.row(0, 0, 99, D);
        sunken.col(0, 0, 19, D);
        // Starts at row 1, so the top right corner stays dark; the bottom left one does too,
        // because the bottom line starts at x = 1.
        sunken.col(99, 1, 19, W);
        sunken.row(19, 1, 99, W);
        QCOMPARE(sunken.check(skin, kChooserFramePressed), QString());

        Expect raised(100, 20);
        raised.all(L);
        raised.row(0, 0, 98, W);
        raised.col(0, 0, 18, W);
        raised.col(99, 0, 19, D);
        // Painted last and over the full width, so both bottom corners are dark; the light left
        // column ends at row 18 to match.
        raised.row(19, 0, 99, D);
        QCOMPARE(raised.check(skin, kChooserFrameRaised), QString());
    }

    void ratioFrames() {
        const QImage skin = loadBitmap(kBitmapRatio);
        // No all() here or in the other ratio frames: the edge lines are fixed, while the inside
        // may hold any of the four face colours.
        Expect etched(80, 20);
        etched.row(0, 0, 79, D);
        etched.col(0, 0, 19, D);
        etched.col(79, 1, 19, W);
        etched.row(19, 1, 79, W);
        etched.row(1, 1, 77, W);
        etched.col(1, 1, 17, W);
        etched.col(78, 1, 18, D);
        etched.row(18, 0, 78, D);
        QCOMPARE(etched.check(skin, 0), QString());

        Expect sunken(80, 20);
        sunken.row(0, 0, 78, D);
        sunken.col(0, 0, 19, D);
        // Here the light column starts at row 0 and takes the top right corner, unlike the
        // chooser's pressed frame, where that corner is dark.
        sunken.col(79, 0, 19, W);
        sunken.row(19, 1, 79, W);
        QCOMPARE(sunken.check(skin, kRatioFramePressed), QString());

        Expect raised(80, 20);
        raised.row(0, 0, 78, W);
        raised.col(0, 0, 18, W);
        raised.col(79, 0, 19, D);
        raised.row(19, 0, 79, D);
        QCOMPARE(raised.check(skin, kRatioFrameRaised), QString());
    }

    void statusSelectFrames() {
        const QImage skin = loadBitmap(kBitmapStatusSelect);
        Expect raised(50, 20);
        raised.row(0, 0, 48, W);
        raised.col(0, 0, 18, W);
        raised.col(49, 0, 19, D);
        raised.row(19, 0, 49, D);
        QCOMPARE(raised.check(skin, kStatusFrameRaised), QString());

        Expect sunken(50, 20);
        sunken.row(0, 0, 49, D);
        sunken.col(0, 0, 19, D);
        sunken.col(49, 1, 19, W);
        // The panel colour has to be painted explicitly: if left unset, these pixels would also
        // pass with a light or dark line in them.
        sunken.row(19, 1, 48, L); // no line along the bottom
        QCOMPARE(sunken.check(skin, kStatusFrameSunken), QString());
    }

    void buttonFrames() {
        const QImage skin = loadBitmap(kBitmapButton);
        Expect raised(75, 20);
        raised.all(L);
        raised.row(0, 0, 74, W);
        // Runs down to row 19 and the bottom line starts at x = 1, so the bottom left corner is
        // light; on the raised chooser it is dark.
        raised.col(0, 0, 19, W);
        raised.col(74, 1, 19, D);
        raised.row(19, 1, 74, D);
        QCOMPARE(raised.check(skin, kButtonFrameRaised), QString());

        Expect sunken(75, 20);
        sunken.all(L);
        sunken.row(0, 0, 74, D);
        sunken.col(0, 0, 19, D);
        sunken.col(74, 1, 19, W);
        sunken.row(19, 1, 74, W);
        QCOMPARE(sunken.check(skin, kButtonFramePressed), QString());
    }

    void checkBoxFrames() {
        const QImage skin = loadBitmap(kBitmapCheckBox);
        Expect empty(11, 11);
        empty.all(L);
        empty.row(0, 0, 10, W);
        empty.col(0, 0, 10, W);
        empty.col(10, 1, 10, D);
        empty.row(10, 1, 10, D);
        QCOMPARE(empty.check(skin, kCheckBoxFrameEmpty), QString());

        // One letter per pixel, using the names of the colour constants above. Each of the 11
        // strings must be 11 characters long, as the loops read that many.
        static const char* const kTicked[11] = {
            "WWWWWWWWWWW", "WLLLLLLLLLD", "WLLLLLLWKLD", "WWLLLLWKKLD",
            "WKDLLWKKDLD", "WKKDWKKDLLD", "WKKWKKDLLLD", "WKKKKDLLLLD",
            "WKKKDLLLLLD", "WLKDLLLLLLD", "WDDDDDDDDDD",
        };
        Expect ticked(11, 11);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 11; ++x) {
                const char c = kTicked[y][x];
                // A letter other than W, L or D counts as K, so a typing slip in the picture shows
                // up as an expected text-coloured pixel.
                ticked.set(x, y, c == 'W' ? W : c == 'L' ? L : c == 'D' ? D : K);
            }
        QCOMPARE(ticked.check(skin, kCheckBoxFrameTicked), QString());
    }

    void logosAreOpaqueColourPictures() {
        for (int id : {kBitmapLogoField, kBitmapLogoDialog}) {
            const QImage logo = loadBitmap(id);
            QSet<QRgb> colours;
            for (int y = 0; y < logo.height(); ++y)
                for (int x = 0; x < logo.width(); ++x)
                    colours.insert(logo.pixel(x, y));
            // A blank picture has one colour and the frame test alone would need two; more than
            // four shows that something is drawn inside.
            QVERIFY2(colours.size() > 4, "a picture, not a blank");
        }
    }

    // A solid one-pixel frame on the outermost pixels (two at twice the size), nothing of it
    // bleeding inwards, and a sharp picture at twice the size for HiDPI screens.
    void logosHaveCrispFramesAtBothSizes() {
        const QRgb frameColour = qRgb(128, 128, 128);
        for (int id : {kBitmapLogoField, kBitmapLogoDialog})
            for (int scale : {1, 2}) {
                // Converting first lets the pixels be compared the same way whatever format the
                // logo is stored in.
                const QImage logo = (scale == 1 ? loadBitmap(id) : loadBitmap(id, 2.0))
                                        .convertToFormat(QImage::Format_RGB32);
                QCOMPARE(logo.size(), kLogoSize * scale);
                QCOMPARE(logo.devicePixelRatio(), qreal(scale));
                QStringList wrong;
                for (int y = 0; y < logo.height(); ++y)
                    for (int x = 0; x < logo.width(); ++x) {
                        // Distance to the nearest edge: 0 on the outermost pixels, 1 on the next
                        // ring inwards.
                        const int ring =
                            std::min({x, y, logo.width() - 1 - x, logo.height() - 1 - y});
                        const QRgb want = ring < scale ? frameColour : qRgb(255, 255, 255);
                        // Looks at the frame and the first ring inside it. At scale 2, rings 0 and
                        // 1 must be grey and ring 2 white; anything further in belongs to the
                        // picture and is skipped.
                        if (ring <= scale && (logo.pixel(x, y) | 0xFF000000u) != want)
                            wrong << QStringLiteral("(%1,%2)").arg(x).arg(y);
                    }
                // Wrong pixels are collected over the whole logo, but the message names at most
                // six to stay readable.
                QVERIFY2(wrong.isEmpty(),
                         qPrintable(QStringLiteral("%1 at %2x: %3")
                                        .arg(QString::number(id), QString::number(scale),
                                             wrong.mid(0, 6).join(' '))));
            }
        // Drawn at its own size, not the small one enlarged.
        const QImage small = loadBitmap(kBitmapLogoField).convertToFormat(QImage::Format_RGB32);
        const QImage large =
            loadBitmap(kBitmapLogoField, 2.0).convertToFormat(QImage::Format_RGB32);
        // Without a transformation mode scaled() repeats pixels, which is what a merely enlarged
        // logo would look like. Setting the ratio as well leaves the pixels as the difference that
        // is looked for.
        QImage enlarged = small.scaled(small.size() * 2);
        enlarged.setDevicePixelRatio(2.0);
        QVERIFY(large != enlarged);
        // Where the screen is not HiDPI, the small one.
        QCOMPARE(loadBitmap(kBitmapLogoField, 1.0).size(), kLogoSize);
        QCOMPARE(loadBitmap(kBitmapChooser, 2.0).size(), QSize(300, 20)); // skins stay as they are
    }

    // The images the program shows come decoded at build time; they are the PNG files' pixels.
    void bakedImagesMatchTheirFiles() {
        for (int id : {kBitmapLogoField, kBitmapStatusSelect, kBitmapCheckBox, kBitmapButton,
                       kBitmapChooser, kBitmapRatio, kBitmapLogoDialog}) {
            const QImage decoded(QStringLiteral(":/quorax/bitmaps/%1.png").arg(id));
            // Needed before the comparison: if neither side could be loaded, two null images would
            // count as equal.
            QVERIFY(!decoded.isNull());
            // Both sides go to one format, because the same pixels in different formats would not
            // compare equal.
            QCOMPARE(loadBitmap(id).convertToFormat(QImage::Format_ARGB32),
                     decoded.convertToFormat(QImage::Format_ARGB32));
        }
        QImage large(QStringLiteral(":/quorax/bitmaps/3@2x.png"));
        large.setDevicePixelRatio(2.0);
        QCOMPARE(loadBitmap(kBitmapLogoField, 2.0).convertToFormat(QImage::Format_ARGB32),
                 large.convertToFormat(QImage::Format_ARGB32));
        const QImage icon(QStringLiteral(":/quorax/icons/1.png"));
        // The icon passes through a pixmap, and premultiplied storage drops the colour of fully
        // transparent pixels. Comparing in that form ignores colour nobody can see.
        QCOMPARE(appIcon()
                     .pixmap(icon.size())
                     .toImage()
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 icon.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    void iconIsA32PixelPictureWithTransparentGround() {
        const QIcon icon = appIcon();
        QVERIFY(!icon.isNull());
        QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
        const QImage image = icon.pixmap(QSize(32, 32)).toImage();
        QCOMPARE(image.size(), QSize(32, 32));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(15, 15)), 255);
    }

    // Every size a desktop asks for is in the icon itself, drawn for that size: none is the
    // 32-pixel picture scaled, and each keeps sharp edges (few half-transparent pixels).
    void iconHasEverySizeDrawnForIt() {
        const QIcon icon = appIcon();
        const QImage base = icon.pixmap(QSize(32, 32)).toImage();
        for (int size : {16, 32, 48, 64, 128, 256}) {
            const QByteArray what = "size " + QByteArray::number(size);
            // The size of the returned pixmap is not proof enough: QIcon shrinks a larger picture
            // when the requested size is absent, and the result would still measure correctly.
            QVERIFY2(icon.availableSizes().contains(QSize(size, size)), what);
            const QImage image =
                icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(image.size(), QSize(size, size));
            QVERIFY2(qAlpha(image.pixel(0, 0)) == 0, what);
            QVERIFY2(qAlpha(image.pixel(size / 2, size / 2)) == 255, what);
            int soft = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    soft += qAlpha(image.pixel(x, y)) % 255 != 0;
            // Fewer than one pixel in twenty may be soft: at size 16 that allows 12 of 256, as 12
            // x 20 = 240 passes and 13 x 20 = 260 does not.
            QVERIFY2(soft * 20 < size * size, what + " has blurred edges");
            // Size 32 is the base itself, and scaling it to its own size would give an equal
            // picture.
            if (size != 32) {
                const QImage scaled =
                    base.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32);
                QVERIFY2(scaled != image, what + " is the 32-pixel icon scaled");
            }
        }
    }
};

// Pixmaps need a GUI application object, which this macro creates, so the core-only variant would
// not do here.
QTEST_MAIN(TestSkins)
#include "test_skins.moc"
