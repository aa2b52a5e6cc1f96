// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/ubutton.h"

#include "controls/controls_constants.h"
#include "controls/panel_colors.h"
#include "controls/resources.h"

#include <QPainter>

using namespace controls;

TUbutton::TUbutton(QWidget* parent, int id, const QString& text, int x, int y)
    : TOwnerButton(parent, id, kButtonSize, x, y), caption(text), skin(loadBitmap(kBitmapButton)) {
    // As window text the caption also gives the button its Alt+letter shortcut.
    setText(text);
}

void TUbutton::drawFace(QPainter& painter, bool pressed, bool focused) {
    drawSkin(painter, skin, pressed ? kButtonFramePressed : kButtonFrameRaised, rect());
    // The caption stays in place when the button is pressed.
    drawPanelText(painter, kButtonTextBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextShowMnemonic,
                  caption, kTextColor, kButtonTextBox);
    if (focused)
        drawFocusRect(painter, kButtonTextBox);
}
