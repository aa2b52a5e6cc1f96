// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the three dialogs share: the panel's grey look, their font, and the conversion of
// dialog-template units into pixels.

#include <QFont>
#include <QRect>

class QDialog;
class QWidget;

// Dialog layouts are given in dialog units. As on the platform they come from, one
// horizontal unit is a quarter of the dialog font's average character width and one
// vertical unit an eighth of its character height; the average width is that of the 52
// letters A-Z and a-z, rounded. Controls keep their relative places and sizes whatever
// font is chosen.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    int x(int du) const;
    int y(int du) const;
    QRect rect(int x, int y, int w, int h) const;

private:
    int baseX = 0;
    int baseY = 0;
};

// The dialogs' font: the panel's sans-serif at 8 points.
QFont dialogFont();

// Grey background and black text for the dialog and every control in it.
void applyPanelLook(QWidget* w);

// Gives the look, from now on, to every message box and file chooser the program opens and
// to the popups of windows that have it (the role lists' drop-downs). Once is enough.
void installPanelLook();

// Sizes the dialog to its template rectangle and gives it its font and look.
void setupDialogFrame(QDialog* dlg, const DialogUnits& du, const QString& caption, int w, int h);
