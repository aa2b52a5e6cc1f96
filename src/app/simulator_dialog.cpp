// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/simulator_dialog.h"

#include "app/dialog_look.h"
#include "panel/adapter_choice.h"
#include "plan/frequency_text.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Two dialogs that edit a caller's configuration, one for the simulated board and one for the lock
// line. Both fill their lists with item data that holds the stored number, so showing a value is a
// search by data and reading it back is a plain toInt. Each CmOk builds a local configuration,
// checks the typed fields, and writes through the data pointer only when all of them pass; a
// refusal leaves the dialog open and the caller's object unchanged.
constexpr char kBoardCaption[] = "Simulated chip";
constexpr char kLockCaption[] = "Lock line";
constexpr double kMaxLockTimeMs = 60000;

// The item data is the line number itself, so "D3" carries 3, while "None" carries the marker for
// no line. Callers must read currentData: the list position is one higher than the line.
void fillLines(QComboBox* list) {
    list->addItem(QStringLiteral("None"), chip::kNoLine);
    for (int i = 0; i < kLineCount; ++i)
        list->addItem(QStringLiteral("D%1").arg(i), i);
}

// Shows the name and pin of each status input but stores its bit, which is the value the
// configurations hold.
void fillInputs(QComboBox* list) {
    list->addItem(QStringLiteral("None"), kNoLockLine);
    for (const StatusInput& s : kStatusInputs)
        list->addItem(QStringLiteral("%1 (pin %2)").arg(QLatin1String(s.name)).arg(s.pin), s.bit);
}

// A value that is not in the list selects the first entry. For the line and input lists that is
// "None", so an unknown number shows as not connected.
void choose(QComboBox* list, int value) {
    const int i = list->findData(value);
    list->setCurrentIndex(i < 0 ? 0 : i);
}

// The configuration holds hertz as a double, the formatter takes whole microhertz: 10 MHz is 1e7
// Hz and becomes 1e13. Rounding keeps a product that lands just below a whole number from losing
// one.
QString frequencyText(double hz) {
    return QString::fromStdString(plan::formatFrequency(
        static_cast<plan::MicroHz>(std::llround(hz * double(plan::kMicroHzPerHz)))));
}

// Zero and negative frequencies give the same empty result as text that does not parse, so the
// caller needs one test for all of them.
std::optional<double> frequency(const QLineEdit* e) {
    const std::optional<plan::MicroHz> f = plan::parseFrequency(e->text().trimmed().toStdString());
    if (!f || *f <= 0)
        return std::nullopt;
    return double(*f) / double(plan::kMicroHzPerHz);
}

// Only Cancel is connected here. Each dialog connects OK to its own CmOk, because accepting
// straight away would skip the checks.
QDialogButtonBox* okCancel(QDialog* d) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return box;
}

} // namespace

BoardDialog::BoardDialog(QWidget* parent, SimulatorConfig* board, const Tport& port)
    : QDialog(parent), data(board), interfacePort(port) {
    setWindowTitle(QString::fromLatin1(kBoardCaption));
    setFont(dialogFont());
    applyPanelLook(this);
    auto* form = new QFormLayout;
    const char* const names[] = {"&Data", "&Clock", "&Enable", "&Ratio", "&ZRatio"};
    const char* const objects[] = {"boardData", "boardClock", "boardEnable", "boardRatio",
                                   "boardZRatio"};
    // The order data, clock, enable, ratio, zRatio is shared by the names, the object names and
    // lineList, and by the arrays in the button's lambda, showBoard and CmOk. A change in one
    // place must be made in all of them, or lines get swapped without any error.
    for (int i = 0; i < 5; ++i) {
        lineList[i] = new QComboBox(this);
        lineList[i]->setObjectName(QLatin1String(objects[i]));
        fillLines(lineList[i]);
        form->addRow(QString::fromLatin1(names[i]), lineList[i]);
    }
    lockList = new QComboBox(this);
    lockList->setObjectName(QStringLiteral("boardLock"));
    fillInputs(lockList);
    form->addRow(QStringLiteral("&Lock detect to"), lockList);
    typeList = new QComboBox(this);
    typeList->setObjectName(QStringLiteral("boardType"));
    // The data 1 and 2 are the values stored as prescalerType and passed to chipRatios.
    typeList->addItem(QStringLiteral("QD5501"), 1);
    typeList->addItem(QStringLiteral("QD5502"), 2);
    form->addRow(QStringLiteral("&Prescaler"), typeList);
    referenceEdit = new QLineEdit(this);
    referenceEdit->setObjectName(QStringLiteral("boardReference"));
    form->addRow(QStringLiteral("Re&ference"), referenceEdit);
    vcoMinEdit = new QLineEdit(this);
    vcoMinEdit->setObjectName(QStringLiteral("boardVcoMin"));
    form->addRow(QStringLiteral("VCO &from"), vcoMinEdit);
    vcoMaxEdit = new QLineEdit(this);
    vcoMaxEdit->setObjectName(QStringLiteral("boardVcoMax"));
    form->addRow(QStringLiteral("VCO &to"), vcoMaxEdit);
    lockTimeEdit = new QLineEdit(this);
    lockTimeEdit->setObjectName(QStringLiteral("boardLockTime"));
    form->addRow(QStringLiteral("Lock &time (ms)"), lockTimeEdit);

    auto* asInterface = new QPushButton(QStringLiteral("&Wire as the Interface"), this);
    asInterface->setObjectName(QStringLiteral("boardAsInterface"));
    auto* buttons = okCancel(this);
    connect(buttons, &QDialogButtonBox::accepted, this, &BoardDialog::CmOk);
    // Copies the interface's wiring into the five lists only. The lock input and the other fields
    // stay as they are, and nothing is stored until OK.
    connect(asInterface, &QPushButton::clicked, this, [this] {
        const chip::BoardWiring w = wiringOf(interfacePort);
        const int lines[] = {w.data, w.clock, w.enable, w.ratio, w.zRatio};
        for (int i = 0; i < 5; ++i)
            choose(lineList[i], lines[i]);
    });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(asInterface, 0, Qt::AlignLeft);
    layout->addWidget(buttons);
    // Comes last because it writes to every field made above.
    showBoard(*board);
}

void BoardDialog::showBoard(const SimulatorConfig& b) {
    const int lines[] = {b.wiring.data, b.wiring.clock, b.wiring.enable, b.wiring.ratio,
                         b.wiring.zRatio};
    for (int i = 0; i < 5; ++i)
        choose(lineList[i], lines[i]);
    choose(lockList, b.lockInput);
    choose(typeList, b.prescalerType);
    referenceEdit->setText(frequencyText(b.referenceHz));
    vcoMinEdit->setText(frequencyText(b.vcoMinHz));
    vcoMaxEdit->setText(frequencyText(b.vcoMaxHz));
    lockTimeEdit->setText(QString::number(b.lockTimeMs));
}

void BoardDialog::CmOk() {
    const auto refuse = [this](const QString& text, QWidget* focus) {
        QMessageBox::warning(this, QString::fromLatin1(kBoardCaption), text);
        focus->setFocus();
    };
    // Starts from a copy of the current board, so parts that the dialog does not show are carried
    // over.
    SimulatorConfig b = *data;
    // Pointers to the five wiring members let one loop store the lists, in the order of lineList.
    int* lines[] = {&b.wiring.data, &b.wiring.clock, &b.wiring.enable, &b.wiring.ratio,
                    &b.wiring.zRatio};
    for (int i = 0; i < 5; ++i)
        *lines[i] = lineList[i]->currentData().toInt();
    b.lockInput = lockList->currentData().toInt();
    const int type = typeList->currentData().toInt();
    // The ratios are replaced only when the type changes or none are there. A board that stays at
    // type 1 keeps its own ratio list; switching it to 2 loads that type's list. The comparison
    // needs the old type, so it must come before the assignment.
    if (type != b.prescalerType || b.ratios.empty()) {
        b.prescalerType = type;
        b.ratios = chipRatios(type);
    }
    // Checked in this order; the first bad field is named in the message and gets the focus.
    const std::pair<QLineEdit*, double*> freqs[] = {
        {referenceEdit, &b.referenceHz}, {vcoMinEdit, &b.vcoMinHz}, {vcoMaxEdit, &b.vcoMaxHz}};
    for (const auto& [edit, value] : freqs) {
        const std::optional<double> f = frequency(edit);
        if (!f)
            return refuse(QStringLiteral("\"%1\" is no frequency; write it as 10 MHz, 2.5 GHz or "
                                         "in hertz.")
                              .arg(edit->text()),
                          edit);
        *value = *f;
    }
    // Equal ends are refused too, as the range must have some width. The test waits for the loop
    // because it needs both new values.
    if (b.vcoMinHz >= b.vcoMaxHz)
        return refuse(QStringLiteral("The VCO range must run from a lower to a higher "
                                     "frequency."),
                      vcoMinEdit);
    bool ok = false;
    const double ms = lockTimeEdit->text().trimmed().toDouble(&ok);
    // Both ends are allowed: 0 and 60000 pass, -1 and 60001 do not. Text that is no number is
    // refused with the same message.
    if (!ok || ms < 0 || ms > kMaxLockTimeMs)
        return refuse(QStringLiteral("The lock time must be a number of milliseconds from 0 to "
                                     "%1.")
                          .arg(kMaxLockTimeMs),
                      lockTimeEdit);
    b.lockTimeMs = ms;
    *data = b;
    accept();
}

LockLineDialog::LockLineDialog(QWidget* parent, LockLineConfig* lock)
    : QDialog(parent), data(lock) {
    setWindowTitle(QString::fromLatin1(kLockCaption));
    setFont(dialogFont());
    applyPanelLook(this);
    auto* form = new QFormLayout;
    parallelList = new QComboBox(this);
    parallelList->setObjectName(QStringLiteral("lockParallel"));
    fillInputs(parallelList);
    choose(parallelList, lock->parallelInput);
    form->addRow(QStringLiteral("&Parallel port, status input"), parallelList);
    ftdiList = new QComboBox(this);
    ftdiList->setObjectName(QStringLiteral("lockFtdi"));
    fillLines(ftdiList);
    choose(ftdiList, lock->ftdiLine);
    form->addRow(QStringLiteral("&FTDI adapter, a pin without a role"), ftdiList);
    gpioEdit = new QLineEdit(this);
    gpioEdit->setObjectName(QStringLiteral("lockGpio"));
    // A negative offset means that no line is set and shows as an empty field, so the user never
    // sees the marker.
    gpioEdit->setText(lock->gpioOffset >= 0 ? QString::number(lock->gpioOffset) : QString());
    form->addRow(QStringLiteral("&GPIO chip, input line offset"), gpioEdit);
    activeList = new QComboBox(this);
    activeList->setObjectName(QStringLiteral("lockActive"));
    activeList->addItems({QStringLiteral("Locked when high"), QStringLiteral("Locked when low")});
    activeList->setCurrentIndex(lock->activeLow ? 1 : 0);
    form->addRow(QStringLiteral("&Polarity"), activeList);
    auto* buttons = okCancel(this);
    connect(buttons, &QDialogButtonBox::accepted, this, &LockLineDialog::CmOk);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// Unlike the board dialog, this starts from a default LockLineConfig, not from a copy. A member
// that is not set here goes back to its default on OK, so a new setting must be read here as well.
void LockLineDialog::CmOk() {
    LockLineConfig l;
    l.parallelInput = parallelList->currentData().toInt();
    l.ftdiLine = ftdiList->currentData().toInt();
    const QString text = gpioEdit->text().trimmed();
    // An empty field is valid and leaves gpioOffset at the default of LockLineConfig.
    if (!text.isEmpty()) {
        bool ok = false;
        // Base 10 is fixed, so "010" is ten and "0x10" is refused.
        const int v = text.toInt(&ok, 10);
        // toInt would take "+5", so the sign is tested separately; only plain digits get through.
        if (!ok || v < 0 || v > kMaxGpioOffset || text.startsWith(u'+')) {
            QMessageBox::warning(this, QString::fromLatin1(kLockCaption),
                                 QStringLiteral("The GPIO lock line must be blank or a line "
                                                "offset from 0 to %1.")
                                     .arg(kMaxGpioOffset));
            gpioEdit->setFocus();
            return;
        }
        l.gpioOffset = v;
    }
    // Position 1 is "Locked when low", so this depends on the order in which the constructor adds
    // the two entries.
    l.activeLow = activeList->currentIndex() == 1;
    *data = l;
    accept();
}
