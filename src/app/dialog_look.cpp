// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/dialog_look.h"

#include "controls/panel_colors.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>

namespace {
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kLetterCount = 52;
// Set on every window that has the look, so that its popups can follow it.
constexpr char kLookProperty[] = "quoraxPanelLook";

// Message boxes, file choosers and the popups of grey windows are made by the toolkit as
// windows of their own, which take no palette from their parent: each gets the look as it
// is polished, before it first shows.
class PanelLookFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow() && !w->property(kLookProperty).toBool() && wantsLook(w)) {
                applyPanelLook(w);
                // A list drawn as a menu resolves its colours against the menus' own palette
                // unless its view names them itself.
                for (QAbstractItemView* v : w->findChildren<QAbstractItemView*>())
                    applyPanelLook(v);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool wantsLook(const QWidget* w) {
        if (qobject_cast<const QMessageBox*>(w) || qobject_cast<const QFileDialog*>(w))
            return true;
        // Drop-down lists and completions; the menu bar's menus keep the frame's look.
        const QWidget* owner = w->parentWidget();
        return w->windowType() == Qt::Popup && !qobject_cast<const QMenu*>(w) && owner &&
               owner->window()->property(kLookProperty).toBool();
    }
};
} // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics fm(font);
    baseX = (fm.horizontalAdvance(QString::fromLatin1(kLetters)) + kLetterCount / 2) / kLetterCount;
    baseY = fm.height();
}

int DialogUnits::x(int du) const {
    return (du * baseX + 2) / 4;
}
int DialogUnits::y(int du) const {
    return (du * baseY + 4) / 8;
}
QRect DialogUnits::rect(int x0, int y0, int w, int h) const {
    return QRect(x(x0), y(y0), x(w), y(h));
}

QFont dialogFont() {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(8);
    return f;
}

void applyPanelLook(QWidget* w) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, kPanelGrey);
    pal.setColor(QPalette::Button, kPanelGrey);
    pal.setColor(QPalette::Base, kPanelGrey); // text background of edits and lists too
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        for (auto group : {QPalette::Active, QPalette::Inactive})
            pal.setColor(group, role, kTextColor);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    w->setProperty(kLookProperty, true);
}

void installPanelLook() {
    static QPointer<PanelLookFilter> filter;
    if (filter || !qApp)
        return;
    filter = new PanelLookFilter(qApp);
    qApp->installEventFilter(filter);
}

void setupDialogFrame(QDialog* dlg, const DialogUnits& du, const QString& caption, int w, int h) {
    dlg->setWindowTitle(caption);
    dlg->setFont(dialogFont());
    dlg->setModal(true);
    dlg->setFixedSize(du.x(w), du.y(h));
    applyPanelLook(dlg);
    installPanelLook();
}
