// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/chooser.h"

#include "controls/controls_constants.h"
#include "controls/panel_colors.h"
#include "controls/resources.h"

#include <QMouseEvent>
#include <QPainter>

using namespace controls;

TChooser::TChooser(QWidget* parent, int id, int stringBase, int x, int y)
    : TOwnerButton(parent, id, kChooserSize, x, y), skin(loadBitmap(kBitmapChooser)) {
    parseError = parseFieldTable(stringBase, resourceStrings(), fields);
    // The right button opens the entries menu instead of a context menu.
    setContextMenuPolicy(Qt::PreventContextMenu);
}

// Const callers such as entryMenu() may trigger the build, hence the mutable pointer and the cast.
// The menu is a child of this chooser, which deletes it.
QMenu* TChooser::popupMenu() const {
    if (!menu) {
        auto* self = const_cast<TChooser*>(this);
        menu = self->makeEntryMenu(fields.labels, [self](unsigned int k) { self->MSelect(k); });
    }
    return menu;
}

// Emits no command, unlike MSelect(), so a status set by the parent is not reported back to it.
void TChooser::SetStatus(unsigned long status) {
    current = fields.indexOfStatus(static_cast<uint32_t>(status));
    update();
}

unsigned long TChooser::GetMask() const {
    return fields.mask;
}

unsigned long TChooser::GetBits() const {
    return fields.code(current);
}

void TChooser::Enable(int enable) {
    enabled = enable ? 1 : 0;
    setEnabled(enabled != 0);
    update();
}

void TChooser::MSelect(unsigned int index) {
    if (index >= static_cast<unsigned int>(fields.count))
        return;
    current = static_cast<int>(index);
    update();
    emit command(id());
}

// Runs from syncDownState() as the button goes down, so the face already shows the next entry
// while held. Returning true makes the base send command(id) even when the release comes outside
// and no click follows.
bool TChooser::enterPressed() {
    if (!enabled)
        return false;
    current = fields.nextIndex(current);
    return true;
}

void TChooser::drawFace(QPainter& painter, bool pressed, bool focused) {
    // Disabled wins over pressed. The value is the frame's left edge in the skin: a raised face
    // copies columns 200 to 299.
    const int sourceX = !enabled  ? kChooserFrameDisabled
                        : pressed ? kChooserFramePressed
                                  : kChooserFrameRaised;
    drawSkin(painter, skin, sourceX, rect());
    drawPanelText(painter, kChooserTextBox, Qt::AlignLeft | Qt::AlignTop, fields.label(current),
                  enabled ? kTextColor : kShadowEdge, kChooserTextBox);
    if (focused)
        drawFocusRect(painter, kChooserTextBox);
}
