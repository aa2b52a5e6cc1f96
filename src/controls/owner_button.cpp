// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/owner_button.h"

#include <QMouseEvent>

#include "controls/panel_colors.h"
#include "controls/panel_fonts.h"

#include <QAction>
#include <QFontMetricsF>
#include <QHash>
#include <QMenu>
#include <QPainter>

TOwnerButton::TOwnerButton(QWidget* parent, int id, QSize size, int x, int y)
    : QAbstractButton(parent), controlId(id) {
    setGeometry(QRect(QPoint(x, y), size));
    setFixedSize(size);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent); // every face covers all of its pixels
    connect(this, &QAbstractButton::clicked, this, [this] {
        stepUntold = false;
        emit command(controlId);
    });
    // click() presses and releases inside one call, with no event or paint in between; the
    // release must be seen too, or the next click() would find the face still down.
    connect(this, &QAbstractButton::pressed, this, &TOwnerButton::syncDownState);
    connect(this, &QAbstractButton::released, this, &TOwnerButton::syncDownState);
}

void TOwnerButton::syncDownState() {
    if (isDown() == drawnDown)
        return;
    drawnDown = isDown();
    if (drawnDown && enterPressed())
        stepUntold = true;
}

void TOwnerButton::tellUnclickedStep() {
    if (!stepUntold || isDown())
        return;
    stepUntold = false;
    emit command(controlId);
}

void TOwnerButton::mouseReleaseEvent(QMouseEvent* e) {
    QAbstractButton::mouseReleaseEvent(e);
    tellUnclickedStep();
}

void TOwnerButton::focusOutEvent(QFocusEvent* e) {
    QAbstractButton::focusOutEvent(e);
    tellUnclickedStep();
}

bool TOwnerButton::event(QEvent* e) {
    // The down state changes inside the base's handlers (press, move, Space, shortcuts)
    // and sometimes from outside (setDown); catching it around every event finds each
    // transition exactly once, painted or not.
    syncDownState();
    const bool handled = QAbstractButton::event(e);
    syncDownState();
    return handled;
}

void TOwnerButton::paintEvent(QPaintEvent*) {
    // The base repaints at once on a press, before its own handler returns; the step must
    // come first so the face shows the new value while held.
    syncDownState();
    QPainter painter(this);
    drawFace(painter, isDown(), hasFocus());
}

void TOwnerButton::drawSkin(QPainter& painter, const QImage& skin, int sourceX, const QRect& dest) {
    // The painter would convert a 16-colour skin to its own format at every draw, and the
    // twenty controls draw five skins: each is converted once, to that format (same pixels).
    static QHash<qint64, QImage> drawable;
    const QImage* source = &skin;
    if (skin.format() == QImage::Format_Indexed8) {
        auto it = drawable.find(skin.cacheKey());
        if (it == drawable.end())
            it = drawable.insert(skin.cacheKey(),
                                 skin.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        source = &*it;
    }
    painter.drawImage(dest, *source, QRect(QPoint(sourceX, 0), dest.size()));
}

void TOwnerButton::drawPanelText(QPainter& painter, const QRect& box, int flags,
                                 const QString& text, QRgb colour, const QRect& clip) {
    painter.save();
    if (!clip.isNull())
        painter.setClipRect(clip);
    painter.setFont(panelLabelFont());
    painter.setPen(QColor(colour));
    painter.setBackground(QColor(kPanelGrey));
    painter.setBackgroundMode(Qt::OpaqueMode);
    if ((flags & ~(Qt::AlignLeft | Qt::AlignHCenter | Qt::AlignTop)) == 0) {
        // Left or centred at the top: placed at its baseline directly, without laying out a
        // line, where the result is the same.
        const QFontMetricsF fm(painter.font());
        const qreal x = flags & Qt::AlignHCenter
                            ? box.left() + (box.width() - fm.horizontalAdvance(text)) / 2
                            : box.left();
        painter.drawText(QPointF(x, box.top() + fm.ascent()), text);
    } else {
        painter.drawText(box, flags | Qt::TextSingleLine | Qt::TextDontClip, text);
    }
    painter.restore();
}

void TOwnerButton::drawFocusRect(QPainter& painter, const QRect& box) {
    // Every other pixel along the edge, as the platform's dotted focus frame.
    painter.save();
    painter.setPen(QColor(kTextColor));
    const auto dot = [&](int x, int y) {
        if (((x - box.left()) + (y - box.top())) % 2 == 0)
            painter.drawPoint(x, y);
    };
    for (int x = box.left(); x <= box.right(); ++x) {
        dot(x, box.top());
        dot(x, box.bottom());
    }
    for (int y = box.top() + 1; y < box.bottom(); ++y) {
        dot(box.left(), y);
        dot(box.right(), y);
    }
    painter.restore();
}

QMenu* TOwnerButton::makeEntryMenu(const QStringList& labels,
                                   const std::function<void(unsigned int)>& pick) {
    auto* menu = new QMenu(this);
    for (qsizetype k = 0; k < labels.size(); ++k) {
        // Labels are shown as they are; an ampersand in one is no mnemonic.
        QString text = labels[k];
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* action = menu->addAction(text);
        const auto index = static_cast<unsigned int>(k);
        connect(action, &QAction::triggered, this, [pick, index] { pick(index); });
    }
    return menu;
}

void TOwnerButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        if (QMenu* menu = entryMenu()) {
            openMenuAt(menu, e->position().toPoint());
            e->accept();
            return;
        }
    }
    QAbstractButton::mousePressEvent(e);
}

void TOwnerButton::openMenuAt(QMenu* menu, const QPoint& localPos) {
    if (menu)
        menu->popup(mapToGlobal(localPos));
}
