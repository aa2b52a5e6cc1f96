// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Adapter dialog's parts for the simulated chip's board and for the lock-detect line.

#include "device/adapter_config.h"
#include "device/tport.h"

#include <QDialog>

class QComboBox;
class QLineEdit;

// The board the simulated chip sits on: its own wiring (it starts as the Interface's and may
// then differ from it, as a real board's would), prescaler, reference, VCO range, lock time.
class BoardDialog : public QDialog {
    Q_OBJECT
public:
    BoardDialog(QWidget* parent, SimulatorConfig* board, const Tport& port);
    void CmOk();

    QComboBox* lineList[5] = {}; // Data, Clock, Enable, Ratio, ZRatio: None, D0..D7
    QComboBox* lockList = nullptr;
    QComboBox* typeList = nullptr;
    QLineEdit* referenceEdit = nullptr;
    QLineEdit* vcoMinEdit = nullptr;
    QLineEdit* vcoMaxEdit = nullptr;
    QLineEdit* lockTimeEdit = nullptr;

private:
    void showBoard(const SimulatorConfig& b);
    SimulatorConfig* data;
    Tport interfacePort;
};

// Where the lock-detect line comes back: a status input of the parallel port (also the
// simulated chip's), a pin of the FTDI adapter without a role, a GPIO input line; its polarity.
class LockLineDialog : public QDialog {
    Q_OBJECT
public:
    LockLineDialog(QWidget* parent, LockLineConfig* lock);
    void CmOk();

    QComboBox* parallelList = nullptr; // None, Error, Select, PaperOut, Ack, Busy
    QComboBox* ftdiList = nullptr;     // None, D0..D7
    QLineEdit* gpioEdit = nullptr;
    QComboBox* activeList = nullptr; // Active high, Active low

private:
    LockLineConfig* data;
};
