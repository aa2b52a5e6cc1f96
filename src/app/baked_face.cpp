#include "app/baked_face.h"

#include "controls/panel_colors.h"
#include "controls/panel_fonts.h"
#include "controls/panel_texts.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRawFont>

#include <cstring>

namespace {

// The label compared with the build's ink before that ink is trusted: a label, since the
// label face is looked up anyway, with letters of several shapes.
constexpr char kProbe[] = "Standby";

int probeIndex() {
    const auto texts = panelTexts();
    for (size_t i = 0; i < texts.size(); ++i)
        if (std::strcmp(texts[i].text, kProbe) == 0)
            return int(i);
    return -1;
}

const BakedFace* faceFor(const BakedFaces& faces, qreal ratio) {
    for (int i = 0; i < faces.faceCount; ++i)
        if (qreal(faces.faces[i].ratio) == ratio)
            return &faces.faces[i];
    return nullptr;
}

} // namespace

QString bakedFaceMismatch(const BakedFaces& faces, qreal ratio) {
    if (faces.faceCount == 0)
        return QStringLiteral("the build drew no panel texts");
    const BakedFace* face = faceFor(faces, ratio);
    if (!face)
        return QStringLiteral("no ink was drawn at a pixel ratio of %1").arg(ratio);
    if (face->count != int(panelTexts().size()))
        return QStringLiteral("the ink is for %1 texts, not %2")
            .arg(face->count)
            .arg(panelTexts().size());
    if (std::strcmp(faces.qtVersion, qVersion()) != 0)
        return QStringLiteral("drawn with Qt %1, running with Qt %2")
            .arg(QString::fromLatin1(faces.qtVersion), QString::fromLatin1(qVersion()));
    const QByteArray head = QRawFont::fromFont(panelLabelFont()).fontTable("head");
    if (head.size() != faces.labelHeadSize ||
        std::memcmp(head.constData(), faces.labelHead, size_t(head.size())) != 0)
        return QStringLiteral("drawn with another label face");
    const int index = probeIndex();
    if (index < 0)
        return QStringLiteral("no \"%1\" to compare").arg(QLatin1String(kProbe));
    const BakedText& probe = face->texts[index];
    const PanelTextInk here = panelTextInk(panelTexts()[size_t(index)], ratio,
                                           QRect(probe.x, probe.y, probe.width, probe.height));
    if (!here.error.isEmpty())
        return here.error;
    for (int y = 0; y < probe.height; ++y)
        if (std::memcmp(here.bits.constData() + y * here.bytesPerLine,
                        probe.bits + y * probe.bytesPerLine, size_t(here.bytesPerLine)) != 0)
            return QStringLiteral("\"%1\" comes out otherwise").arg(QLatin1String(kProbe));
    return {};
}

bool drawBakedPanelTexts(QPainter& dc) {
    // The device painted on: a widget's painter paints on its window's backing store.
    const QPaintDevice* device = dc.paintEngine() ? dc.paintEngine()->paintDevice() : nullptr;
    if (!device)
        return false;
    const qreal ratio = device->devicePixelRatio();
    // Checked once for each ratio the panel is shown at (one and two, as baked).
    static int checked[2] = {0, 0}; // 0 not yet, 1 matches, -1 does not
    const int slot = ratio == 1 ? 0 : ratio == 2 ? 1 : -1;
    // Ink is pixels: under a painter that scales or turns, the texts draw themselves.
    if (slot < 0 || dc.worldTransform().type() > QTransform::TxTranslate)
        return false;
    if (checked[slot] == 0)
        checked[slot] = bakedFaceMismatch(kBakedFaces, ratio).isEmpty() ? 1 : -1;
    if (checked[slot] < 0)
        return false;
    const BakedFace& face = *faceFor(kBakedFaces, ratio);
    const QList<QRgb> colours{0u, kTextColor | 0xff000000u}; // no ink: nothing drawn
    for (int i = 0; i < face.count; ++i) {
        const BakedText& t = face.texts[i];
        QImage ink(t.bits, t.width, t.height, t.bytesPerLine, QImage::Format_Mono);
        ink.setColorTable(colours);
        ink.setDevicePixelRatio(ratio);
        dc.drawImage(QPointF(t.x / ratio, t.y / ratio), ink);
    }
    return true;
}
