// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The two-position switch "short" | "long" for the status transfer; each click toggles.

#include "controls/owner_button.h"

#include <QImage>

class TStatusSelect : public TOwnerButton {
    Q_OBJECT
public:
    TStatusSelect(QWidget* parent, int id, int x, int y);

    int Getsol() const { return sol; } // 1: long, 0: short
    // Any non-zero value means long. Tells nobody.
    void Setsol(int sol);

protected:
    bool enterPressed() override;
    void drawFace(QPainter& painter, bool pressed, bool focused) override;

private:
    QImage skin;
    int sol = 1;
};
