#include "app/app_style.h"

#include "controls/deferred_icon.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace {

// The menu bar's overflow arrows. Every menu bar makes its overflow button, and the button
// its icon, as it is built; for the common styles that icon is read from picture files, and
// the first picture a program reads makes Qt look through every image plug-in installed (some
// 2 ms of a 20 ms start). The panel's menus always fit, so the arrow is hardly ever drawn.
bool madeOnFirstUse(QStyle::StandardPixmap which) {
    return which == QStyle::SP_ToolBarHorizontalExtensionButton ||
           which == QStyle::SP_ToolBarVerticalExtensionButton;
}

class StyleIconEngine final : public DeferredIconEngine {
public:
    StyleIconEngine(QStyle* style, QStyle::StandardPixmap which, const QWidget* widget)
        // QPointer holds no const objects; the widget is only handed back to the style.
        : DeferredIconEngine([style = QPointer<QStyle>(style), which,
                              widget = QPointer<QWidget>(const_cast<QWidget*>(widget))] {
              return style ? style->standardIcon(which, nullptr, widget) : QIcon();
          }) {}

    // Asked while the button is laid out: the arrows are there in every style, so the
    // pictures are not read for the answer.
    bool isNull() override { return isBuilt() && icon().isNull(); }
    QIconEngine* clone() const override { return new StyleIconEngine(*this); }

private:
    StyleIconEngine(const StyleIconEngine& other) = default;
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
