// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The logo field; a click opens the Info box (its id is the Info command's).

#include "controls/owner_button.h"

#include <QImage>

class TInfoq : public TOwnerButton {
    Q_OBJECT
public:
    TInfoq(QWidget* parent, int x, int y);

protected:
    void drawFace(QPainter& painter, bool pressed, bool focused) override;

private:
    QImage logo;
    QImage sharpLogo; // twice the size, read at the first paint on a HiDPI screen
};
