// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/uedit.h"

#include "controls/panel_colors.h"
#include "controls/panel_fonts.h"

#include <utility>

TUedit::TUedit(QWidget* parent, int id, int x, int y, int w, int h)
    : QLineEdit(parent), controlId(id) {
    setGeometry(x, y, w, h);
    setFrame(false);
    setFont(panelLabelFont());
    // Black on the panel grey. Disabled, the text is greyed as the platform greys it, in the
    // panel's dark grey: the style's own disabled grey would vanish on the panel grey.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QColor(kPanelGrey));
    pal.setColor(QPalette::Window, QColor(kPanelGrey));
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        pal.setColor(group, QPalette::Text, QColor(kTextColor));
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(kShadowEdge));
    setPalette(pal);
    // A text set by anyone else replaces the one still waiting.
    connect(this, &QLineEdit::textChanged, this, [this] { pending.reset(); });
}

void TUedit::SetText(const QString& text) {
    pending.reset();
    setText(text);
}

void TUedit::SetTextLater(const QString& text) {
    if (!pending && text == QLineEdit::text())
        return;
    pending = text;
}

void TUedit::ApplyPendingText() {
    if (!pending)
        return;
    const QString text = std::move(*pending);
    pending.reset();
    setText(text);
}

bool TUedit::event(QEvent* e) {
    ApplyPendingText();
    return QLineEdit::event(e);
}
