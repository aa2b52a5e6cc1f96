// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Interface dialog: the port address and the role of each data line.

#include "device/tport.h"

#include <QDialog>

class QComboBox;
class QLineEdit;

class Tid : public QDialog {
    Q_OBJECT
public:
    Tid(QWidget* parent, Tport* data);

    void SetupWindow();
    void CmOk();

    QLineEdit* addressEdit = nullptr;
    QComboBox* roleList[kLineCount] = {};

private:
    Tport* portData;
};

// The address as the dialog shows it and the settings file stores it: "%#x".
QString formatPortAddress(uint16_t address);
