#include "controls/resources.h"

#include "controls/baked_images.h"
#include "controls/controls_constants.h"

#include <QFile>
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

const QString kStringsPath = QStringLiteral(":/quorax/strings.txt");

// "id<TAB>text" per line; the text runs to the end of the line, blanks kept. Lines that
// start with '#' and empty lines are comments.
QHash<int, QString> readStrings() {
    initResources();
    QHash<int, QString> table;
    QFile file(kStringsPath);
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const QString all = QString::fromUtf8(file.readAll());
    for (QStringView line : QStringView(all).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype tab = line.indexOf(u'\t');
        bool ok = false;
        const int id = tab > 0 ? line.left(tab).toInt(&ok) : 0;
        if (ok && !table.contains(id))
            table.insert(id, line.mid(tab + 1).toString());
    }
    return table;
}

const QHash<int, QString>& strings() {
    static const QHash<int, QString> table = readStrings();
    return table;
}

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

QString loadResourceString(int id, bool* ok) {
    const auto it = strings().constFind(id);
    if (ok)
        *ok = it != strings().cend();
    return it == strings().cend() ? QString() : it->left(kMaxStringLength);
}

bool hasResourceString(int id) {
    return strings().contains(id);
}

StringLookup resourceStrings() {
    return [](int id) -> std::optional<QString> {
        bool ok = false;
        QString s = loadResourceString(id, &ok);
        return ok ? std::optional<QString>(std::move(s)) : std::nullopt;
    };
}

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

QIcon appIcon() {
    initResources();
    const QImage image = resourceImage(QStringLiteral(":/quorax/icons/%1.png").arg(kIconApp));
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

QString checkResourceTables() {
    const StringLookup lookup = resourceStrings();
    for (int i = 0; i < kFieldCount; ++i) {
        FieldTable table;
        if (QString error = parseFieldTable(kFieldTableBase + kFieldTableStep * i, lookup, table);
            !error.isEmpty())
            return error;
    }
    for (int base : {kRatioTableType1, kRatioTableOther}) {
        RatioTable table;
        if (QString error = parseRatioTable(base, lookup, table); !error.isEmpty())
            return error;
    }
    return {};
}
