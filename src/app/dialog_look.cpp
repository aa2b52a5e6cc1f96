#include "app/dialog_look.h"

#include "controls/panel_colors.h"

#include <QDialog>
#include <QFontMetrics>
#include <QPalette>

namespace {
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kLetterCount = 52;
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
}

void setupDialogFrame(QDialog* dlg, const DialogUnits& du, const QString& caption, int w, int h) {
    dlg->setWindowTitle(caption);
    dlg->setFont(dialogFont());
    dlg->setModal(true);
    dlg->setFixedSize(du.x(w), du.y(h));
    applyPanelLook(dlg);
}
