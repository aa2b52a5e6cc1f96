// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/ucheckbox.h"

#include "controls/controls_constants.h"
#include "controls/panel_colors.h"
#include "controls/resources.h"

#include <QPainter>

using namespace controls;

// The skin is loaded once here and kept, so painting only picks a frame from it.
TUcheckbox::TUcheckbox(QWidget* parent, int id, const QString& text, int x, int y)
    : TOwnerButton(parent, id, kCheckBoxSize, x, y), caption(text),
      skin(loadBitmap(kBitmapCheckBox)) {}

// Keeps ticked at exactly 0 or 1, the values GetCheck() hands out.
bool TUcheckbox::enterPressed() {
    ticked = ticked ? 0 : 1;
    return true;
}

// The pressed state is left unnamed because it has no look of its own; only ticked picks the
// frame.
void TUcheckbox::drawFace(QPainter& painter, bool, bool focused) {
    // Covers the whole control, so it must come before the box and the caption.
    painter.fillRect(rect(), QColor(kPanelGrey));
    drawSkin(painter, skin, ticked ? kCheckBoxFrameTicked : kCheckBoxFrameEmpty, kCheckBoxBox);
    // Reference point at the top left of the text; the caption is not clipped.
    const QRect textBox(kCheckBoxTextX, kCheckBoxTextY, width() - kCheckBoxTextX, kTextBoxHeight);
    drawPanelText(painter, textBox, Qt::AlignLeft | Qt::AlignTop, caption, kTextColor, QRect());
    if (focused)
        drawFocusRect(painter, kCheckBoxFocusBox);
}
