// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Adapter dialog: the parallel port, an FTDI adapter in bit-bang mode or a GPIO chip.
// The roles of D0..D7 stay in the Interface dialog whatever adapter carries them.

#include "device/adapter_config.h"
#include "device/adapter_descriptor.h"
#include "device/tport.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class AdapterDialog : public QDialog {
    Q_OBJECT
public:
    // `ftdi` and `chips`: what the FTDI and GPIO descriptors see, listed for the choice.
    // `port`: the Interface dialog's address and line roles, which the choice is checked
    // against. OK stores into *data.
    AdapterDialog(QWidget* parent, AdapterConfig* data, const Tport& port,
                  const std::vector<AdapterDevice>& ftdi, const std::vector<AdapterDevice>& chips);

    void CmOk();

    QRadioButton* parallelButton = nullptr;
    QRadioButton* ftdiButton = nullptr;
    QRadioButton* gpioButton = nullptr;
    QRadioButton* simulatorButton = nullptr;
    QPushButton* boardButton = nullptr; // the simulated chip's board
    QPushButton* lockButton = nullptr;  // the lock-detect line of every kind
    QLabel* addressLabel = nullptr;
    QComboBox* ftdiList = nullptr; // item data: the FTDI device text
    QLineEdit* rateEdit = nullptr;
    QComboBox* modeList = nullptr; // Asynchronous, Synchronous
    QComboBox* chipList = nullptr; // item data: the chip's name or label
    QLineEdit* offsetEdit[kLineCount] = {};
    QLineEdit* gpioRateEdit = nullptr; // blank: unpaced
    QPushButton* okButton = nullptr;

private:
    void fillFtdiList(const std::vector<AdapterDevice>& ftdi);
    void fillChipList(const std::vector<AdapterDevice>& chips);
    void showKind();
    bool refuse(const QString& text, QWidget* focus);

    AdapterConfig* adapterData;
    Tport wiring;
    std::vector<AdapterDevice> chipsSeen;
    SimulatorConfig board;   // as the board dialog left it
    LockLineConfig lockLine; // as the lock line dialog left it
};
