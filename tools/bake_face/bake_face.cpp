// Build step: draws the panel's titles and labels in the panel fonts, at one and two device
// pixels to a panel pixel, and writes the pixels they set as a C++ table (baked_face_ink.cpp),
// with what they were drawn with: the Qt version and the label face's 'head' table. The
// program draws this ink where it still matches (src/app/baked_face.cpp), so that most starts
// neither lay out these texts nor look the title face up.
//
//   bake_face <output.cpp>
//
// Where the texts cannot be baked (no face, or blended edges), the table is written empty and
// the program draws the texts itself: the build goes on.

#include "controls/panel_fonts.h"
#include "controls/panel_texts.h"

#include <QFile>
#include <QGuiApplication>
#include <QRawFont>
#include <QTextStream>

#include <cstdio>
#include <vector>

namespace {

constexpr int kRatios[] = {1, 2};

void writeBytes(QTextStream& s, const char* data, qsizetype size) {
    for (qsizetype i = 0; i < size; ++i)
        s << (i % 24 == 0 ? "\n    " : "") << int(static_cast<unsigned char>(data[i])) << ',';
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.cpp>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char* var : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI"})
        qunsetenv(var);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    createPanelFonts();

    QString out;
    QTextStream s(&out);
    s << "// Written by bake_face at build time; do not edit.\n"
         "#include \"app/baked_face.h\"\n\n";
    QString why;
    std::vector<std::vector<PanelTextInk>> faces;
    for (const int ratio : kRatios) {
        std::vector<PanelTextInk>& inks = faces.emplace_back();
        for (const PanelText& t : panelTexts()) {
            inks.push_back(panelTextInk(t, ratio));
            if (!inks.back().error.isEmpty() && why.isEmpty())
                why = inks.back().error;
        }
    }
    const QByteArray head = QRawFont::fromFont(panelLabelFont()).fontTable("head");
    if (why.isEmpty() && head.isEmpty())
        why = QStringLiteral("the label face has no 'head' table");

    if (!why.isEmpty()) {
        std::fprintf(stderr, "bake_face: the panel texts are drawn at run time: %s\n",
                     qPrintable(why));
        s << "const BakedFaces kBakedFaces = {\"\", nullptr, 0, nullptr, 0};\n";
    } else {
        s << "namespace {\n\n";
        QStringList faceEntries;
        for (size_t f = 0; f < faces.size(); ++f) {
            QStringList textEntries;
            for (size_t i = 0; i < faces[f].size(); ++i) {
                const PanelTextInk& ink = faces[f][i];
                s << "alignas(4) const unsigned char kInk" << f << '_' << i << "[] = {";
                writeBytes(s, ink.bits.constData(), ink.bits.size());
                s << "\n};\n";
                textEntries << QStringLiteral("    {%1, %2, %3, %4, %5, kInk%6_%7},")
                                   .arg(ink.box.x())
                                   .arg(ink.box.y())
                                   .arg(ink.box.width())
                                   .arg(ink.box.height())
                                   .arg(ink.bytesPerLine)
                                   .arg(f)
                                   .arg(i);
            }
            s << "const BakedText kTexts" << f << "[] = {\n"
              << textEntries.join(QLatin1Char('\n')) << "\n};\n\n";
            faceEntries << QStringLiteral("    {%1, kTexts%2, %3},")
                               .arg(kRatios[f])
                               .arg(f)
                               .arg(faces[f].size());
        }
        s << "const BakedFace kFaces[] = {\n" << faceEntries.join(QLatin1Char('\n')) << "\n};\n\n";
        s << "const unsigned char kLabelHead[] = {";
        writeBytes(s, head.constData(), head.size());
        s << "\n};\n\n} // namespace\n\n";
        s << "const BakedFaces kBakedFaces = {\"" << qVersion() << "\", kLabelHead, " << head.size()
          << ", kFaces, " << faces.size() << "};\n";
    }
    s.flush();
    QFile output(QString::fromLocal8Bit(argv[1]));
    const QByteArray bytes = out.toUtf8();
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        output.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
