// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A check box with a skinned box and a caption; it toggles when pressed.

#include "controls/owner_button.h"

#include <QImage>

class TUcheckbox : public TOwnerButton {
    Q_OBJECT
public:
    TUcheckbox(QWidget* parent, int id, const QString& text, int x, int y);

    int GetCheck() const { return ticked; } // 1 when ticked, else 0

protected:
    bool enterPressed() override;
    void drawFace(QPainter& painter, bool pressed, bool focused) override;

private:
    QString caption;
    QImage skin;
    int ticked = 0;
};
