// SPDX-License-Identifier: GPL-3.0-or-later
// Build step: reads every PNG that resources/quorax.qrc lists and writes them, decoded, as a
// C++ table (baked_images.cpp), so that the program shows its skins, logos and icon without
// Qt's image readers: their first use looks through every image plug-in installed, and the
// PNG files would be decoded at each start.
//
//   bake_images <quorax.qrc> <output.cpp>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <quorax.qrc> <output.cpp>\n", argv[0]);
        return 2;
    }
    QFile qrc(QString::fromLocal8Bit(argv[1]));
    if (!qrc.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QString text = QString::fromUtf8(qrc.readAll());
    const QString base = QFileInfo(qrc).absolutePath();
    const QRegularExpression prefixRe(QStringLiteral("<qresource prefix=\"([^\"]*)\""));
    const QRegularExpressionMatch prefixMatch = prefixRe.match(text);
    const QString prefix = prefixMatch.hasMatch() ? prefixMatch.captured(1) : QString();
    const QRegularExpression fileRe(
        QStringLiteral("<file(?:\\s+alias=\"([^\"]*)\")?\\s*>([^<]+\\.png)</file>"));

    QString out;
    QTextStream s(&out);
    s << "// Written by bake_images from quorax.qrc at build time; do not edit.\n"
         "#include \"controls/baked_images.h\"\n\n"
         "namespace {\n\n";
    QStringList entries;
    int n = 0;
    for (auto it = fileRe.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString file = m.captured(2).trimmed();
        const QString alias = m.captured(1).isEmpty() ? file : m.captured(1);
        QImage image(base + QLatin1Char('/') + file);
        if (image.isNull()) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file));
            return 1;
        }
        // Formats the painter draws without converting each time.
        if (image.format() != QImage::Format_Indexed8)
            image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                  : QImage::Format_RGB32);
        s << "const unsigned char kPixels" << n << "[] = {";
        for (int y = 0; y < image.height(); ++y) {
            const uchar* line = image.constScanLine(y);
            for (qsizetype b = 0; b < image.bytesPerLine(); ++b)
                s << ((y * image.bytesPerLine() + b) % 24 == 0 ? "\n    " : "") << int(line[b])
                  << ',';
        }
        s << "\n};\n";
        s << "const unsigned kColours" << n << "[] = {";
        for (QRgb c : image.colorTable())
            s << "0x" << Qt::hex << c << Qt::dec << "u,";
        s << "0u};\n\n";
        entries << QStringLiteral("    {\"%1\", %2, %3, %4, %5, kPixels%6, kColours%6, %7},")
                       .arg(QStringLiteral(":") + prefix + QLatin1Char('/') + alias,
                            QString::number(image.width()), QString::number(image.height()),
                            QString::number(image.bytesPerLine()),
                            QString::number(int(image.format())), QString::number(n),
                            QString::number(image.colorTable().size()));
        ++n;
    }
    s << "const BakedImage kImages[] = {\n"
      << entries.join(QLatin1Char('\n')) << "\n};\n\n"
      << "} // namespace\n\n"
         "const BakedImage* bakedImage(const char* path) {\n"
         "    for (const BakedImage& b : kImages)\n"
         "        if (__builtin_strcmp(b.path, path) == 0)\n"
         "            return &b;\n"
         "    return nullptr;\n"
         "}\n";
    s.flush();
    QFile output(QString::fromLocal8Bit(argv[2]));
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        output.write(out.toUtf8()) != out.toUtf8().size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
