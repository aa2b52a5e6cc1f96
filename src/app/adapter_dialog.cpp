// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/adapter_dialog.h"
#include "app/simulator_dialog.h"

#include "app/dialog_look.h"
#include "app/tid.h"
#include "device/ftdi_io.h"
#include "device/ftdi_port.h"
#include "settings/number_text.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>

#include <cstring>

namespace {

// Passed to scanInteger as its limit for both rate fields, the FTDI sample rate and the GPIO write
// rate.
constexpr int kRateTextMax = 15;
// Bound for the offset fields before any chip is considered. CmOk compares with the chosen chip's
// own line count later, and only where that count is known.
constexpr int kMaxOffset = 65535;
constexpr char kCaption[] = "Adapter";
const QColor kDisabledText(128, 128, 128);

// A one-row selector whose height follows the font, as in the Interface dialog.
void placeSelector(QComboBox* box, const QRect& r) {
    // The box starts 2 pixels above the row and is 4 taller, but never under 16. A row 20 high
    // gives a box of 24; a row 10 high gives 16 rather than 14, so it reaches 2 above and 4 below.
    box->setGeometry(r.x(), r.y() - 2, r.width(), std::max(r.height() + 4, 16));
}

// A GPIO chip as the GPIO descriptor sees it: its name as id, its label as description.
QString chipEntry(const AdapterDevice& chip) {
    const QString name = QString::fromStdString(chip.id);
    // The error is an errno value, as strerror is given it. A chip that failed to open stays in
    // the list with its reason, so the user sees why it can't be used instead of finding it gone.
    if (chip.error)
        return QStringLiteral("%1 (cannot open: %2)")
            .arg(name, QString::fromLocal8Bit(std::strerror(chip.error)));
    return QStringLiteral("%1 [%2], %3 lines")
        .arg(name, QString::fromStdString(chip.description))
        .arg(chip.lines);
}

// A chip can be written three ways: gpiochip0, /dev/gpiochip0 or its label. The label counts only
// when there is one, or a blank text would match every unlabelled chip. fillChipList uses this to
// find the saved choice and CmOk to find the chip whose line count applies.
bool namesChip(const std::string& text, const AdapterDevice& chip) {
    return text == chip.id || text == "/dev/" + chip.id ||
           (!chip.description.empty() && text == chip.description);
}

} // namespace

// Builds the controls, loads them from *data, and only then connects the signals, so that loading
// doesn't set off the handlers. The pointer is kept and must outlive the dialog, and the fill
// methods read through it. The port is copied, so the line roles checked on OK are those at
// opening. Controls are children of the dialog and are deleted with it.
AdapterDialog::AdapterDialog(QWidget* parent, AdapterConfig* data, const Tport& port,
                             const std::vector<AdapterDevice>& ftdi,
                             const std::vector<AdapterDevice>& chips)
    : QDialog(parent), adapterData(data), wiring(port), chipsSeen(chips) {
    const uint16_t portAddress = port.portAddress;
    const DialogUnits du(dialogFont());
    setupDialogFrame(this, du, QString::fromLatin1(kCaption), 240, 222);
    // The controls of the kinds not chosen are greyed out, and must stay readable on the grey.
    QPalette pal = palette();
    // Only the Disabled colours change, so the controls of the chosen kind keep their usual look.
    // The child controls inherit the palette from the dialog.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, kDisabledText);
    setPalette(pal);

    parallelButton = new QRadioButton(QStringLiteral("&Parallel port"), this);
    parallelButton->setGeometry(du.rect(8, 6, 120, 10));
    addressLabel = new QLabel(this);
    addressLabel->setGeometry(du.rect(20, 18, 212, 9));
    addressLabel->setText(
        portAddress
            ? QStringLiteral("Address %1, set in Properties -> Interface.")
                  .arg(formatPortAddress(portAddress))
            : QStringLiteral("Address 0 (port output off), set in Properties -> Interface."));

    ftdiButton = new QRadioButton(QStringLiteral("&FTDI USB adapter, bit-bang on ADBUS0..7"), this);
    ftdiButton->setGeometry(du.rect(8, 32, 200, 10));
    auto* ftdiLabel = new QLabel(QStringLiteral("Adapter"), this);
    ftdiLabel->setGeometry(du.rect(20, 46, 36, 9));
    ftdiList = new QComboBox(this);
    ftdiList->setObjectName(QStringLiteral("ftdi"));
    placeSelector(ftdiList, du.rect(60, 45, 172, 10));
    ftdiLabel->setBuddy(ftdiList);
    auto* rateLabel = new QLabel(QStringLiteral("Rate"), this);
    rateLabel->setGeometry(du.rect(20, 62, 36, 9));
    rateEdit = new QLineEdit(this);
    rateEdit->setObjectName(QStringLiteral("rate"));
    rateEdit->setGeometry(du.rect(60, 61, 44, 11));
    rateLabel->setBuddy(rateEdit);
    auto* rateUnit = new QLabel(QStringLiteral("samples/s"), this);
    rateUnit->setGeometry(du.rect(107, 62, 40, 9));
    modeList = new QComboBox(this);
    modeList->setObjectName(QStringLiteral("mode"));
    // The order matters: the constructor and CmOk both take index 1 as synchronous and anything
    // else as asynchronous.
    modeList->addItems({QStringLiteral("Asynchronous"), QStringLiteral("Synchronous")});
    placeSelector(modeList, du.rect(152, 61, 80, 10));

    gpioButton = new QRadioButton(QStringLiteral("&GPIO chip"), this);
    gpioButton->setGeometry(du.rect(8, 80, 120, 10));
    auto* chipLabel = new QLabel(QStringLiteral("Chip"), this);
    chipLabel->setGeometry(du.rect(20, 94, 36, 9));
    chipList = new QComboBox(this);
    chipList->setObjectName(QStringLiteral("chip"));
    placeSelector(chipList, du.rect(60, 93, 172, 10));
    chipLabel->setBuddy(chipList);
    // Two rows of four fields, 54 units apart across and 15 down. D5 has column 1 and row 1, so it
    // lands at x = 74, y = 125.
    for (int i = 0; i < kLineCount; ++i) {
        const int x = 20 + 54 * (i % 4);
        const int y = 110 + 15 * (i / 4);
        auto* label = new QLabel(QStringLiteral("D%1").arg(i), this);
        label->setGeometry(du.rect(x, y + 1, 14, 9));
        offsetEdit[i] = new QLineEdit(this);
        offsetEdit[i]->setObjectName(QStringLiteral("offset%1").arg(i));
        offsetEdit[i]->setGeometry(du.rect(x + 14, y, 30, 11));
        label->setBuddy(offsetEdit[i]);
    }
    auto* note =
        new QLabel(QStringLiteral("Line offsets; blank: the data line is not driven."), this);
    note->setGeometry(du.rect(20, 140, 212, 9));
    auto* gpioRateLabel = new QLabel(QStringLiteral("Rate"), this);
    gpioRateLabel->setGeometry(du.rect(20, 154, 36, 9));
    gpioRateEdit = new QLineEdit(this);
    gpioRateEdit->setObjectName(QStringLiteral("gpioRate"));
    gpioRateEdit->setGeometry(du.rect(60, 153, 44, 11));
    gpioRateLabel->setBuddy(gpioRateEdit);
    auto* gpioRateUnit = new QLabel(QStringLiteral("writes/s at most; blank: unpaced"), this);
    gpioRateUnit->setGeometry(du.rect(107, 154, 125, 9));

    simulatorButton = new QRadioButton(QStringLiteral("&Simulated chip"), this);
    simulatorButton->setGeometry(du.rect(8, 168, 100, 10));
    boardButton = new QPushButton(QStringLiteral("&Board ..."), this);
    boardButton->setObjectName(QStringLiteral("board"));
    boardButton->setGeometry(du.rect(110, 166, 56, 14));
    lockButton = new QPushButton(QStringLiteral("&Lock line ..."), this);
    lockButton->setObjectName(QStringLiteral("lockLine"));
    lockButton->setGeometry(du.rect(176, 166, 56, 14));
    // The two sub-dialogs edit these copies, not *data. CmOk takes them into the stored
    // configuration, and Cancel drops them with the dialog, whatever was changed in them.
    board = data->simulator;
    lockLine = data->lock;

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setGeometry(du.rect(60, 202, 50, 14));
    okButton->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setGeometry(du.rect(130, 202, 50, 14));

    // The group is exclusive, so choosing one kind unchecks another and toggled fires twice, once
    // off and once on. The handlers connected below have to cope with both.
    auto* kinds = new QButtonGroup(this);
    kinds->addButton(parallelButton);
    kinds->addButton(ftdiButton);
    kinds->addButton(gpioButton);
    kinds->addButton(simulatorButton);

    fillFtdiList(ftdi);
    fillChipList(chips);
    rateEdit->setText(QString::number(data->rate));
    // Unpaced shows as blank, and so does a rate the settings file held as no number.
    if (data->gpioRate != kUnpacedGpio && data->gpioRate != kUnreadableGpioRate)
        gpioRateEdit->setText(QString::number(data->gpioRate));
    modeList->setCurrentIndex(data->mode == FtdiMode::Sync ? 1 : 0);
    // A negative offset means the data line is not driven and shows as blank; CmOk turns a blank
    // back into kNoGpioLine.
    for (int i = 0; i < kLineCount; ++i)
        offsetEdit[i]->setText(data->offsets[i] >= 0 ? QString::number(data->offsets[i])
                                                     : QString());
    // Each kind's part of the dialog carries the name its descriptor gives.
    parallelButton->setObjectName(
        QLatin1String(adapterDescriptor(AdapterKind::ParallelPort).dialogPage));
    ftdiButton->setObjectName(QLatin1String(adapterDescriptor(AdapterKind::Ftdi).dialogPage));
    gpioButton->setObjectName(QLatin1String(adapterDescriptor(AdapterKind::Gpio).dialogPage));
    simulatorButton->setObjectName(
        QLatin1String(adapterDescriptor(AdapterKind::Simulator).dialogPage));
    // The lookup goes by the object names set just above, so the naming has to come first. A kind
    // whose page name belongs to none of the four buttons falls back to the parallel port.
    if (auto* page =
            findChild<QRadioButton*>(QLatin1String(adapterDescriptor(data->kind).dialogPage)))
        page->setChecked(true);
    else
        parallelButton->setChecked(true);
    // Called by hand because toggled isn't connected yet; without it the controls of all kinds
    // would start enabled.
    showKind();

    for (QRadioButton* b : {parallelButton, ftdiButton, gpioButton, simulatorButton})
        connect(b, &QRadioButton::toggled, this, &AdapterDialog::showKind);
    // Chosen anew, the simulated chip's board starts wired as the Interface says; from then on
    // its wiring is the board's own.
    connect(simulatorButton, &QRadioButton::toggled, this, [this](bool on) {
        // The stored kind doesn't change before OK, so a configuration that was already the
        // simulated chip keeps its board wiring even when the user switches to another kind and
        // back.
        if (on && adapterData->kind != AdapterKind::Simulator)
            board.wiring = wiringOf(wiring);
    });
    connect(boardButton, &QPushButton::clicked, this, [this] {
        BoardDialog d(this, &board, wiring);
        d.exec();
    });
    connect(lockButton, &QPushButton::clicked, this, [this] {
        LockLineDialog d(this, &lockLine);
        d.exec();
    });
    // Goes to CmOk and not straight to accept, so a refused choice leaves the dialog open with the
    // entries as typed.
    connect(okButton, &QPushButton::clicked, this, &AdapterDialog::CmOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Lists the adapters seen after a first entry that names none in particular, then selects the
// saved one. Each entry's data is the device text CmOk stores, while the label is only for show. A
// saved text that matches no entry exactly is added at the end, so pressing OK doesn't silently
// replace it.
void AdapterDialog::fillFtdiList(const std::vector<AdapterDevice>& seen) {
    // The FTDI descriptor names each adapter by its device text, ids and serial.
    std::vector<FtdiDeviceInfo> ftdi;
    // An id that parseFtdiDevice can't read is left out of the list.
    for (const AdapterDevice& a : seen)
        if (const std::optional<FtdiTarget> t = parseFtdiDevice(a.id))
            ftdi.push_back({t->vendor, t->product, a.description, t->serial});
    ftdiList->addItem(QStringLiteral("The first FT232R, FT232H or FT2232H found"), QString());
    for (const FtdiDeviceInfo& d : ftdi)
        ftdiList->addItem(QString::fromStdString(ftdiAdapterLabel(d)),
                          QString::fromStdString(ftdiDeviceText(d.vendor, d.product, d.serial)));
    // FTDI and GPIO share the device field. Read without the kind test, a GPIO chip name would
    // turn up here as an adapter that is not plugged in.
    const QString current = adapterData->kind == AdapterKind::Ftdi
                                ? QString::fromStdString(adapterData->device)
                                : QString();
    int index = ftdiList->findData(current);
    if (index < 0) {
        // Kept as written; a serial alone or ids alone may still name one that is there.
        bool there = false;
        // Vendor 0 stands for ids not given and an empty serial for any serial, so only the parts
        // written are compared. A text with just a serial matches the adapter with that serial,
        // whatever its ids. A text that can't be parsed counts as not plugged in.
        if (const std::optional<FtdiTarget> t = parseFtdiDevice(current.toStdString()))
            for (const FtdiDeviceInfo& d : ftdi)
                there = there ||
                        ((t->vendor == 0 || (d.vendor == t->vendor && d.product == t->product)) &&
                         (t->serial.empty() || d.serial == t->serial));
        // Both places are filled in one call, so a percent sign in the saved text isn't taken for
        // a place marker.
        ftdiList->addItem(
            QStringLiteral("%1 (%2)").arg(current, there ? QStringLiteral("plugged in")
                                                         : QStringLiteral("not plugged in")),
            current);
        index = ftdiList->count() - 1;
    }
    ftdiList->setCurrentIndex(index);
}

// Lists the chips and selects the saved one, or the first when no chip was saved. A saved chip
// that isn't seen is added as not found, so OK can keep it. With no entries the index stays -1,
// which CmOk refuses.
void AdapterDialog::fillChipList(const std::vector<AdapterDevice>& chips) {
    const std::string current = adapterData->kind == AdapterKind::Gpio ? adapterData->device : "";
    int index = -1;
    for (const AdapterDevice& chip : chips) {
        // A chip chosen by its label keeps the label, which survives renumbering.
        const bool chosen = !current.empty() && namesChip(current, chip);
        chipList->addItem(chipEntry(chip), QString::fromStdString(chosen ? current : chip.id));
        // If several chips answer to the saved name, as two with the same label would, the first
        // is selected.
        if (chosen && index < 0)
            index = chipList->count() - 1;
    }
    if (index < 0 && !current.empty()) {
        chipList->addItem(QStringLiteral("%1 (not found)").arg(QString::fromStdString(current)),
                          QString::fromStdString(current));
        index = chipList->count() - 1;
    }
    chipList->setCurrentIndex(index < 0 && chipList->count() > 0 ? 0 : index);
}

// Reads the buttons rather than the signal's argument, so it gives the same result when called
// directly or twice for one change. Greyed fields keep their text, and the lock line button is
// left alone because it applies to every kind.
void AdapterDialog::showKind() {
    const bool ftdi = ftdiButton->isChecked();
    const bool gpio = gpioButton->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{ftdiList, rateEdit, modeList})
        w->setEnabled(ftdi);
    chipList->setEnabled(gpio);
    gpioRateEdit->setEnabled(gpio);
    boardButton->setEnabled(simulatorButton->isChecked());
    for (QLineEdit* e : offsetEdit)
        e->setEnabled(gpio);
}

// The warning blocks until it is closed, and only then does the field get the focus. The result is
// always false; CmOk ignores it and returns by itself.
bool AdapterDialog::refuse(const QString& text, QWidget* focus) {
    QMessageBox::warning(this, QString::fromLatin1(kCaption), text);
    focus->setFocus();
    return false;
}

// Works on a copy and stores it only after every test has passed, so a refusal leaves *adapterData
// untouched. Only the chosen kind's fields are read and tested: what was typed for another kind is
// dropped, and that kind's saved values stay. The lock line and the board are taken over for all
// kinds.
void AdapterDialog::CmOk() {
    AdapterConfig next = *adapterData;
    next.lock = lockLine;
    next.simulator = board;
    if (simulatorButton->isChecked()) {
        next.kind = AdapterKind::Simulator;
        // The simulated board sits on a parallel port: without a lock line its lock detect
        // output is read on the board's status input.
        if (next.lock.parallelInput == kNoLockLine)
            next.lock.parallelInput = board.lockInput;
    } else if (ftdiButton->isChecked()) {
        // Unreadable text gives no value, so that is tested before the value is used. The range is
        // compared as long long, before the cast to uint32_t could wrap a large number into it.
        const std::optional<long long> rate = scanInteger(rateEdit->text(), kRateTextMax);
        if (!rate || *rate < kMinFtdiRate || *rate > kMaxFtdiRate) {
            refuse(QStringLiteral("The rate must lie between %1 and %2 samples per second "
                                  "(%3 is slow enough for any wiring).")
                       .arg(kMinFtdiRate)
                       .arg(kMaxFtdiRate)
                       .arg(kDefaultFtdiRate),
                   rateEdit);
            return;
        }
        next.kind = AdapterKind::Ftdi;
        next.device = ftdiList->currentData().toString().toStdString();
        next.rate = static_cast<uint32_t>(*rate);
        next.mode = modeList->currentIndex() == 1 ? FtdiMode::Sync : FtdiMode::Async;
    } else if (gpioButton->isChecked()) {
        // Happens only when the list is empty, as fillChipList otherwise always selects an entry.
        if (chipList->currentIndex() < 0) {
            refuse(QStringLiteral("No GPIO chip was found to choose; see the README on "
                                  "permissions for /dev/gpiochipN."),
                   chipList);
            return;
        }
        int offsets[kLineCount];
        bool any = false;
        for (int i = 0; i < kLineCount; ++i) {
            const QString text = offsetEdit[i]->text().trimmed();
            offsets[i] = kNoGpioLine;
            if (text.isEmpty())
                continue;
            bool ok = false;
            const int value = text.toInt(&ok, 10);
            // Base 10 reads 010 as ten and refuses 0x10, and a number too big for int clears ok.
            // toInt would take a leading plus, so that is refused separately.
            if (!ok || value < 0 || value > kMaxOffset || text.startsWith(u'+')) {
                refuse(QStringLiteral("The line offset of D%1 must be blank or a number from 0 "
                                      "to %2.")
                           .arg(i)
                           .arg(kMaxOffset),
                       offsetEdit[i]);
                return;
            }
            // Compares with the earlier lines only, which is enough to find every pair. With D0 on
            // 17, D1 blank and D2 on 17, the clash shows at i = 2, j = 0, and the focus goes to
            // D2.
            for (int j = 0; j < i; ++j)
                if (offsets[j] == value) {
                    refuse(QStringLiteral("D%1 and D%2 are both on line %3; give each data line "
                                          "its own line.")
                               .arg(j)
                               .arg(i)
                               .arg(value),
                           offsetEdit[i]);
                    return;
                }
            offsets[i] = value;
            any = true;
        }
        if (!any) {
            refuse(QStringLiteral("Give at least one data line a line offset."), offsetEdit[0]);
            return;
        }
        // Blank or 0 writes unpaced, as a file without the rate does.
        const QString rateText = gpioRateEdit->text().trimmed();
        // A blank becomes a present 0, while unreadable text becomes no value at all. That lets
        // the next test accept the first and refuse the second.
        const std::optional<long long> rate =
            rateText.isEmpty() ? 0 : scanInteger(rateText, kRateTextMax);
        if (!rate || (*rate != kUnpacedGpio && (*rate < kMinGpioRate || *rate > kMaxGpioRate))) {
            refuse(QStringLiteral("The GPIO rate must be blank (unpaced writes) or lie between "
                                  "%1 and %2 writes per second.")
                       .arg(kMinGpioRate)
                       .arg(kMaxGpioRate),
                   gpioRateEdit);
            return;
        }
        next.kind = AdapterKind::Gpio;
        next.device = chipList->currentData().toString().toStdString();
        next.gpioRate = static_cast<uint32_t>(*rate);
        std::copy(std::begin(offsets), std::end(offsets), next.offsets);
        // An offset the chip does not have would only fail at the first transfer.
        for (const AdapterDevice& chip : chipsSeen) {
            // A chip that couldn't be opened or reports no lines gives nothing to compare with, so
            // its offsets pass here, as do those of a chip that wasn't seen.
            if (!namesChip(next.device, chip) || chip.error || chip.lines == 0)
                continue;
            // Undriven lines are skipped before the cast, since a negative offset would become a
            // huge unsigned number and be refused. A chip with 32 lines takes offsets 0 to 31, and
            // 32 is refused.
            for (int i = 0; i < kLineCount; ++i)
                if (offsets[i] >= 0 && static_cast<unsigned>(offsets[i]) >= chip.lines) {
                    refuse(QStringLiteral("%1 has %2 lines (offsets 0 to %3): it has no line "
                                          "%4 for D%5.")
                               .arg(QString::fromStdString(chip.id))
                               .arg(chip.lines)
                               .arg(chip.lines - 1)
                               .arg(offsets[i])
                               .arg(i),
                           offsetEdit[i]);
                    return;
                }
            break;
        }
    } else {
        next.kind = AdapterKind::ParallelPort;
    }
    // What the kind's descriptor says of the choice with the Interface dialog's line roles.
    const std::string problem = adapterDescriptor(next.kind).check(next, wiring);
    if (!problem.empty()) {
        int line = -1; // the line it names, to take the focus
        // A message that begins with D3 sends the focus to the offset field of D3; any other
        // leaves it on OK. The length is tested first because the second character is read.
        if (problem.size() > 1 && problem[0] == 'D' && problem[1] >= '0' && problem[1] <= '7')
            line = problem[1] - '0';
        // The cast gives both branches a common pointer type, as a line edit and a push button
        // have none that the conditional could pick by itself.
        refuse(QString::fromStdString(problem),
               line >= 0 ? static_cast<QWidget*>(offsetEdit[line]) : okButton);
        return;
    }
    *adapterData = next;
    // Comes after the store, so the caller finds the new configuration in place once the dialog
    // reports acceptance.
    accept();
}
