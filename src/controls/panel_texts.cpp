#include "controls/panel_texts.h"

#include "controls/panel_colors.h"
#include "controls/panel_fonts.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace {

constexpr int kSearchMargin = 8; // panel pixels around a text's line

constexpr PanelText kTexts[] = {
    {"Status", 12, 15, true},
    {"Counter", 272, 15, true},
    {"Prescaler", 272, 135, true},
    {"R :", 290, 40, false},
    {"N :", 290, 65, false},
    {"A :", 290, 90, false},
    {"Aquisition mode", 20, 45, false},
    {"Charge pump mode", 20, 65, false},
    {"PD polarity", 20, 85, false},
    {"Standby", 20, 105, false},
    {"Anti-backlash pulse", 20, 125, false},
    {"Single/Dual Pre-amps", 20, 145, false},
    {"Port 1", 20, 165, false},
    {"PD-current", 20, 185, false},
};

void drawOne(QPainter& dc, const PanelText& t) {
    const QFont& font = t.title ? panelTitleFont() : panelLabelFont();
    dc.setFont(font);
    // At the baseline: the same place as a top-aligned box, without laying out a line.
    dc.drawText(QPoint(t.x, t.y + QFontMetrics(font).ascent()), QString::fromLatin1(t.text));
}

} // namespace

std::span<const PanelText> panelTexts() {
    return kTexts;
}

void drawPanelTexts(QPainter& dc) {
    dc.save();
    dc.setPen(QColor(kTextColor));
    // The texts were drawn opaque, on cells of panel grey; no text box meets a stroke, so the
    // grey ground laid first is those cells already, and no text is measured to fill them.
    for (const PanelText& t : kTexts)
        drawOne(dc, t);
    dc.restore();
}

PanelTextInk panelTextInk(const PanelText& text, qreal ratio, const QRect& within) {
    PanelTextInk ink;
    QRect area = within;
    if (area.isEmpty()) {
        // The text's line with a wide margin: ink that reaches the margin's edge is refused,
        // as it could go on beyond it.
        const QFontMetrics fm(text.title ? panelTitleFont() : panelLabelFont());
        const QRect line(text.x, text.y, fm.horizontalAdvance(QString::fromLatin1(text.text)),
                         fm.height());
        const QRectF device =
            QRectF(line.adjusted(-kSearchMargin, -kSearchMargin, kSearchMargin, kSearchMargin));
        area = QRect(QPointF(device.topLeft() * ratio).toPoint(), device.size().toSize() * ratio);
    }
    QImage img(area.size(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(ratio);
    img.fill(Qt::transparent);
    {
        QPainter dc(&img);
        dc.translate(-area.x() / ratio, -area.y() / ratio);
        dc.setPen(QColor(kTextColor));
        drawOne(dc, text);
    }
    QRect box;
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int alpha = qAlpha(row[x]);
            if (alpha == 0)
                continue;
            if (alpha != 255) {
                ink.error =
                    QStringLiteral("\"%1\" has blended edges").arg(QLatin1String(text.text));
                return ink;
            }
            box |= QRect(x, y, 1, 1);
        }
    }
    if (box.isEmpty()) {
        ink.error = QStringLiteral("\"%1\" draws nothing").arg(QLatin1String(text.text));
        return ink;
    }
    if (within.isEmpty() && !img.rect().adjusted(1, 1, -1, -1).contains(box)) {
        ink.error =
            QStringLiteral("\"%1\" reaches far outside its line").arg(QLatin1String(text.text));
        return ink;
    }
    // A box given is kept whole, so the bits compare with the ones read inside it before.
    if (!within.isEmpty())
        box = QRect(QPoint(0, 0), area.size());
    ink.box = box.translated(area.topLeft());
    const int rowBytes = (box.width() + 7) / 8;
    ink.bytesPerLine = (rowBytes + kInkRowAlignment - 1) / kInkRowAlignment * kInkRowAlignment;
    ink.bits = QByteArray(ink.bytesPerLine * box.height(), '\0');
    for (int y = 0; y < box.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(box.top() + y));
        char* out = ink.bits.data() + y * ink.bytesPerLine;
        for (int x = 0; x < box.width(); ++x)
            if (qAlpha(row[box.left() + x]))
                out[x / 8] = char(out[x / 8] | (0x80 >> (x % 8)));
    }
    return ink;
}
