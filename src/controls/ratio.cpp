// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/ratio.h"

#include "controls/controls_constants.h"
#include "controls/panel_colors.h"
#include "controls/resources.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

using namespace controls;

TRatio::TRatio(QWidget* parent, int id, int type, int x, int y)
    : TOwnerButton(parent, id, kRatioSize, x, y), skin(loadBitmap(kBitmapRatio)) {
    setContextMenuPolicy(Qt::PreventContextMenu);
    SetType(type);
}

void TRatio::SetType(int type) {
    prescalerType = type;
    parseError = parseRatioTable(ratioTableBase(type), resourceStrings(), ratios);
    delete menu; // made afresh from the new table when next opened
    menu = nullptr;
    // A shorter table (three ratios to two) must not leave the index past its end.
    if (current >= ratios.count)
        current = 0;
    update();
}

QMenu* TRatio::popupMenu() const {
    if (!menu) {
        auto* self = const_cast<TRatio*>(this);
        menu = self->makeEntryMenu(ratios.labels, [self](unsigned int k) { self->MSelect(k); });
    }
    return menu;
}

bool TRatio::SetRatio(int ratio) {
    bool found = false;
    current = ratios.indexOfRatio(ratio, &found);
    update();
    return found;
}

int TRatio::GetRatio() const {
    return ratios.ratio(current);
}

unsigned long TRatio::GetBits() const {
    return ratios.code(current);
}

void TRatio::MSelect(unsigned int index) {
    if (index >= static_cast<unsigned int>(ratios.count))
        return;
    current = static_cast<int>(index);
    update();
}

bool TRatio::enterPressed() {
    current = ratios.nextIndex(current);
    return true;
}

void TRatio::drawFace(QPainter& painter, bool pressed, bool focused) {
    // The etched frame 0 is never shown: the ratio selector has no disabled look.
    drawSkin(painter, skin, pressed ? kRatioFramePressed : kRatioFrameRaised, rect());
    drawPanelText(painter, kRatioTextBox, Qt::AlignHCenter | Qt::AlignTop, ratios.label(current),
                  kTextColor, kRatioTextBox);
    if (focused)
        drawFocusRect(painter, kRatioTextBox);
}
