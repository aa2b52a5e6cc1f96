// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/infoq.h"

#include "controls/controls_constants.h"
#include "controls/panel_colors.h"
#include "controls/resources.h"

#include <QPainter>

using namespace controls;

namespace {
// Pressed, the logo moves one pixel right and down, as a pushed face does.
constexpr QPoint kPressedShift{1, 1};
} // namespace

TInfoq::TInfoq(QWidget* parent, int x, int y)
    : TOwnerButton(parent, kInfoFieldId, kInfoFieldSize, x, y), logo(loadBitmap(kBitmapLogoField)) {
    setFocusPolicy(Qt::NoFocus); // no tab stop
}

void TInfoq::drawFace(QPainter& painter, bool pressed, bool) {
    // The field is larger than the logo, which sits in its middle; the rest stays panel grey.
    painter.fillRect(rect(), QColor(kPanelGrey));
    // Device pixels per logical one: the screen's ratio, or that of an image rendered into.
    const qreal ratio = painter.deviceTransform().m11();
    if (ratio > 1.0 && sharpLogo.isNull())
        sharpLogo = loadBitmap(kBitmapLogoField, ratio);
    const QImage& shown = ratio > 1.0 ? sharpLogo : logo;
    const QPoint centred((width() - kLogoSize.width()) / 2, (height() - kLogoSize.height()) / 2);
    painter.drawImage(centred + (pressed ? kPressedShift : QPoint(0, 0)), shown);
}
