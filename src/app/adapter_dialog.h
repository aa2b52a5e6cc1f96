#pragma once
// The Adapter dialog: the parallel port, an FTDI adapter in bit-bang mode or a GPIO chip.
// The roles of D0..D7 stay in the Interface dialog whatever adapter carries them.

#include "device/adapter_config.h"
#include "device/ftdi_io.h"
#include "device/gpio_io.h"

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
    // `ftdi` and `chips`: what is plugged in, listed for the choice. OK stores into *data.
    AdapterDialog(QWidget* parent, AdapterConfig* data, uint16_t portAddress,
                  const std::vector<FtdiDeviceInfo>& ftdi, const std::vector<GpioChipInfo>& chips);

    void CmOk();

    QRadioButton* parallelButton = nullptr;
    QRadioButton* ftdiButton = nullptr;
    QRadioButton* gpioButton = nullptr;
    QLabel* addressLabel = nullptr;
    QComboBox* ftdiList = nullptr; // item data: the FTDI device text
    QLineEdit* rateEdit = nullptr;
    QComboBox* modeList = nullptr; // Asynchronous, Synchronous
    QComboBox* chipList = nullptr; // item data: the chip's name or label
    QLineEdit* offsetEdit[kLineCount] = {};
    QPushButton* okButton = nullptr;

private:
    void fillFtdiList(const std::vector<FtdiDeviceInfo>& ftdi);
    void fillChipList(const std::vector<GpioChipInfo>& chips);
    void showKind();
    bool refuse(const QString& text, QWidget* focus);

    AdapterConfig* adapterData;
};
