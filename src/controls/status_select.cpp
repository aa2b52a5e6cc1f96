// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/status_select.h"

#include "controls/controls_constants.h"
#include "controls/panel_colors.h"
#include "controls/resources.h"

#include <QPainter>

using namespace controls;

namespace {
const QString kShortText = QStringLiteral("short");
const QString kLongText = QStringLiteral("long");
} // namespace

TStatusSelect::TStatusSelect(QWidget* parent, int id, int x, int y)
    : TOwnerButton(parent, id, kStatusSelectSize, x, y), skin(loadBitmap(kBitmapStatusSelect)) {}

void TStatusSelect::Setsol(int value) {
    // Stored as 0 or 1 so that a click always flips between the two.
    sol = value ? 1 : 0;
    update();
}

bool TStatusSelect::enterPressed() {
    sol = sol ? 0 : 1;
    return true;
}

void TStatusSelect::drawFace(QPainter& painter, bool, bool focused) {
    // The chosen half is sunken, the other raised; the press itself shows only as the toggle.
    drawSkin(painter, skin, sol ? kStatusFrameRaised : kStatusFrameSunken, kShortRect);
    drawSkin(painter, skin, sol ? kStatusFrameSunken : kStatusFrameRaised, kLongRect);
    const int flags = Qt::AlignHCenter | Qt::AlignTop;
    drawPanelText(painter, kShortTextBox, flags, kShortText, kTextColor, kShortTextBox);
    drawPanelText(painter, kLongTextBox, flags, kLongText, kTextColor, kLongTextBox);
    // The focus marks the half the next press will choose.
    if (focused)
        drawFocusRect(painter, sol ? kShortTextBox : kLongTextBox);
}
