// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/resources.h"

#include "controls/baked_images.h"
#include "controls/controls_constants.h"

#include <QHash>
#include <QPainter>

using namespace controls;

// Outside any namespace: the resource initialiser is a global symbol.
static void initResources() {
    // The library is static: nothing would pull the compiled-in resources into the program
    // unless they are referenced.
    static const bool done = [] {
        Q_INIT_RESOURCE(quorax);
        return true;
    }();
    (void)done;
}

namespace {

QString bitmapPath(int id) {
    return QStringLiteral(":/quorax/bitmaps/%1.png").arg(id);
}

// The image at this resource path: from the table decoded at build time where it has it
// (no image reader, whose first use scans every image plug-in), else read from the file.
QImage resourceImage(const QString& path) {
    const BakedImage* b = bakedImage(path.toLatin1().constData());
    if (!b)
        return QImage(path);
    // Shares the compiled-in pixels; a change would copy them first.
    QImage image(b->pixels, b->width, b->height, b->bytesPerLine,
                 static_cast<QImage::Format>(b->format));
    if (b->colourCount > 0) {
        QList<QRgb> colours(b->colours, b->colours + b->colourCount);
        image.setColorTable(colours);
    }
    return image;
}

} // namespace

QImage loadBitmap(int id) {
    initResources();
    // Skins are read once per control; a cache keeps the twenty controls from decoding
    // the same files over and over.
    static QHash<int, QImage> cache;
    if (auto it = cache.constFind(id); it != cache.cend())
        return *it;
    QImage image = resourceImage(bitmapPath(id));
    if (!image.isNull())
        cache.insert(id, image);
    return image;
}

QImage loadBitmap(int id, qreal devicePixelRatio) {
    if (devicePixelRatio <= 1.0 || (id != kBitmapLogoField && id != kBitmapLogoDialog))
        return loadBitmap(id);
    initResources();
    static QHash<int, QImage> cache;
    if (auto it = cache.constFind(id); it != cache.cend())
        return *it;
    QImage image = resourceImage(QStringLiteral(":/quorax/bitmaps/%1@2x.png").arg(id));
    if (image.isNull())
        return loadBitmap(id);
    image.setDevicePixelRatio(2.0);
    cache.insert(id, image);
    return image;
}

// The 16-colour 32-pixel icon, and beside it each other size drawn for itself, so a task bar
// or a HiDPI screen never gets the 32 pixels scaled.
QIcon appIcon() {
    initResources();
    QIcon icon;
    icon.addPixmap(
        QPixmap::fromImage(resourceImage(QStringLiteral(":/quorax/icons/%1.png").arg(kIconApp))));
    for (int size : kIconAppSizes)
        icon.addPixmap(QPixmap::fromImage(
            resourceImage(QStringLiteral(":/quorax/icons/%1-%2.png").arg(kIconApp).arg(size))));
    return icon;
}
