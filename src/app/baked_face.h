#pragma once

// The panel texts' ink as the build drew it (tools/bake_face writes kBakedFaces), and drawing
// it where it is still what the texts draw here.

#include <QString>

class QPainter;

struct BakedText {
    int x, y, width, height; // device pixels
    int bytesPerLine;
    const unsigned char* bits; // QImage::Format_Mono rows, a set bit for each pixel of ink
};

struct BakedFace {
    int ratio;              // device pixels to a panel pixel
    const BakedText* texts; // in the order of panelTexts()
    int count;
};

struct BakedFaces {
    const char* qtVersion;          // the Qt the build drew with
    const unsigned char* labelHead; // the label face's 'head' table: which file, which version
    int labelHeadSize;
    const BakedFace* faces;
    int faceCount; // 0 when the build could not draw the texts
};

extern const BakedFaces kBakedFaces;

// Why `faces` is not what the panel texts draw here at `ratio`, or empty when it is: another
// Qt, another label face, no ink for this ratio, or a label that comes out otherwise (another
// FreeType, or other settings of the font system). The title face is not looked up for this,
// since that is what the baked ink saves; it comes in the same package as the label face.
QString bakedFaceMismatch(const BakedFaces& faces, qreal ratio);

// Draws the texts from kBakedFaces and returns true where they still match at the pixel ratio
// of what `dc` paints on (checked once for each ratio); returns false, drawing nothing, where
// they do not.
bool drawBakedPanelTexts(QPainter& dc);
