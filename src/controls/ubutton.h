// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A push button with a skinned face and a caption; an ampersand marks the mnemonic.

#include "controls/owner_button.h"

#include <QImage>

class TUbutton : public TOwnerButton {
    Q_OBJECT
public:
    TUbutton(QWidget* parent, int id, const QString& text, int x, int y);

protected:
    void drawFace(QPainter& painter, bool pressed, bool focused) override;

private:
    QString caption;
    QImage skin;
};
