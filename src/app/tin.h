// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Info box.

#include <QDialog>
#include <QImage>

class Tin : public QDialog {
    Q_OBJECT
public:
    explicit Tin(QWidget* parent);

    QImage logo;

protected:
    void paintEvent(QPaintEvent* event) override;
};
