// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/app_style.h"

#include <QApplication>
#include <QIconEngine>
#include <QPointer>
#include <QWidget>

namespace {

// The menu bar's overflow arrows. Every menu bar makes its overflow button, and the button
// its icon, as it is built; for the common styles that icon is read from picture files, and
// the first picture a program reads makes Qt look through every image plug-in installed.
// The panel's menus always fit, so the arrow is hardly ever drawn: made when first drawn, a
// start reads no picture file and never looks through the plug-ins.
bool madeOnFirstUse(QStyle::StandardPixmap which) {
    return which == QStyle::SP_ToolBarHorizontalExtensionButton ||
           which == QStyle::SP_ToolBarVerticalExtensionButton;
}

// Answers everything with the style's own icon, asked for at the first question that needs
// its pictures (painting, a pixmap, a size), so that it behaves as if made at once.
class StyleIconEngine final : public QIconEngine {
public:
    StyleIconEngine(QStyle* style, QStyle::StandardPixmap which, const QWidget* widget)
        // QPointer holds no const objects; the widget is only handed back to the style.
        : style(style), which(which), widget(const_cast<QWidget*>(widget)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    // QIcon asks for a device pixel ratio's pixmap in device pixels, and sets the ratio itself.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    // Asked while the button is laid out: the arrows are there in every style, so the
    // pictures are not read for the answer.
    bool isNull() override { return built && icon().isNull(); }
    QIconEngine* clone() const override { return new StyleIconEngine(*this); }

private:
    StyleIconEngine(const StyleIconEngine& other) = default;

    const QIcon& icon() {
        if (!built) {
            built = true;
            if (style)
                made = style->standardIcon(which, nullptr, widget);
        }
        return made;
    }

    QPointer<QStyle> style;
    QStyle::StandardPixmap which;
    QPointer<QWidget> widget;
    QIcon made;
    bool built = false;
};

} // namespace

AppStyle::AppStyle(QStyle* base) : QProxyStyle(base) {}

QIcon AppStyle::standardIcon(StandardPixmap which, const QStyleOption* option,
                             const QWidget* widget) const {
    // The option is gone by the time the icon is drawn; without one, the base style takes
    // the direction from the application, as it does for the menu bar's own request.
    if (madeOnFirstUse(which) && !option)
        return QIcon(new StyleIconEngine(baseStyle(), which, widget));
    return QProxyStyle::standardIcon(which, option, widget);
}

void installAppStyle() {
    if (!qApp || qobject_cast<AppStyle*>(QApplication::style()))
        return;
    // The proxy takes the style over, so the application does not delete it on the switch.
    QApplication::setStyle(new AppStyle(QApplication::style()));
}
