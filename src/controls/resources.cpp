#include "controls/resources.h"

#include "controls/controls_constants.h"

#include <QHash>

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

} // namespace

QImage loadBitmap(int id) {
    initResources();
    // Skins are read once per control; a cache keeps the twenty controls from decoding
    // the same files over and over.
    static QHash<int, QImage> cache;
    if (auto it = cache.constFind(id); it != cache.cend())
        return *it;
    QImage image(bitmapPath(id));
    if (!image.isNull())
        cache.insert(id, image);
    return image;
}

QIcon appIcon() {
    initResources();
    return QIcon(QStringLiteral(":/quorax/icons/%1.png").arg(kIconApp));
}
