// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/chip_window.h"

#include "app/dialog_look.h"
#include "chip/chip_model.h"
#include "panel/panel.h"
#include "plan/frequency_text.h"
#include "settings/counter_text.h"

#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Sets the panel's values beside the simulated chip's registers and shows the lock state, in a
// window and in a menu bar label. compareChip builds the whole comparison as text without touching
// a widget, and ChipWindow::refresh lays it out, on a timer while the window is shown and on the
// panel's notifications. Reading the lock line is a separate step through the panel; what is
// displayed is the panel's last reading. LockIndicator repeats that step on its own timer while
// the line reads unlocked.
constexpr int kTickMs = 100;
// After a transfer that changes N or R the line is read again this often, this many times.
constexpr int kPollMs = 100;
// 50 polls 100 ms apart follow the line for about 5 seconds.
constexpr int kPolls = 50;

QString number(uint32_t v) {
    return QString::number(v);
}

// Rounds to the nearest whole microhertz, so a double that lands just below a whole step is not
// cut down to the one before.
QString hertz(double hz) {
    return QString::fromStdString(plan::formatFrequency(
        static_cast<plan::MicroHz>(std::llround(hz * double(plan::kMicroHzPerHz)))));
}

// Gives no value when readCounterText yields none; callers then leave the panel's text empty.
std::optional<uint32_t> counter(const QString& text, const char* name, long long max) {
    return readCounterText(text, QLatin1StringView(name), max).value;
}

QString lockText(const LockReading& r) {
    return QString::fromStdString(lockLineText(r));
}

} // namespace

ChipComparison compareChip(const Panel& panel) {
    ChipComparison c;
    const PanelState& s = panel.state();
    uint32_t status = 0;
    // ORs the selected entry's code of every field into one word: codes 0x0010 and 0x0002 give
    // 0x0012.
    for (int f = 0; f < tables::kFieldCount; ++f)
        status |= panel.tables().fields[f].code(s.fieldIndex[f]);
    const bool dual = !s.singleMode;
    const std::optional<uint32_t> n = counter(s.nText, "N counter", registers::kNMax);
    const std::optional<uint32_t> a = counter(s.aText, "A counter", registers::kAMax);
    const std::optional<uint32_t> r = counter(s.rText, "R counter", registers::kRMax);
    const int p = panel.ratioTable().ratio(s.ratioIndex);

    // Null without a simulated chip; regs is null exactly when model is, so a test of regs also
    // guards model.
    const chip::ChipModel* model = panel.simulatedChip();
    const chip::Registers* regs = model ? &model->registers() : nullptr;
    // Arguments are evaluated before the call, so callers must themselves guard each access
    // through regs.
    const auto chipValue = [&](bool loaded, uint32_t v) {
        return regs && loaded ? number(v) : QString();
    };
    // An empty chip text means nothing to compare and is no difference, but an empty panel text
    // against a chip value is one: "panel N=, chip N=999".
    const auto add = [&c](const QString& name, const QString& panelText, const QString& chipText) {
        const bool differs = !chipText.isEmpty() && panelText != chipText;
        c.rows.push_back({name, panelText, chipText, differs});
        if (differs)
            c.differences
                << QStringLiteral("panel %1=%2, chip %1=%3").arg(name, panelText, chipText);
    };
    // Both sides are padded to four hex digits, since the rows are compared as text: 0x12 becomes
    // 0x0012.
    add(QStringLiteral("status"), QStringLiteral("0x%1").arg(status, 4, 16, QLatin1Char('0')),
        regs && regs->statusLoaded
            ? QStringLiteral("0x%1").arg(regs->status, 4, 16, QLatin1Char('0'))
            : QString());
    add(QStringLiteral("N"), n ? number(*n) : QString(),
        chipValue(regs && regs->nLoaded, regs ? regs->n : 0));
    // The row appears when either side is in dual mode. With the panel in single mode its text
    // stays empty, so an A loaded in a dual-mode chip shows as a difference. A has no loaded flag
    // of its own here and goes by N's.
    if (dual || (regs && model->dualMode()))
        add(QStringLiteral("A"), dual && a ? number(*a) : QString(),
            chipValue(regs && regs->nLoaded, regs ? regs->a : 0));
    add(QStringLiteral("R"), r ? number(*r) : QString(),
        chipValue(regs && regs->rLoaded, regs ? regs->r : 0));
    const std::optional<int> chipP = model ? model->prescalerRatio() : std::nullopt;
    add(QStringLiteral("P"), QString::number(p), chipP ? QString::number(*chipP) : QString());
    if (model) {
        // The panel's f_vco with the board's reference, so that the two compare.
        QString panelF;
        // f_vco = (P * N + A) * reference / R, with A counted only in dual mode. P=8, N=100, A=4,
        // R=10 and a 10 MHz reference give 804 * 10 MHz / 10 = 804 MHz. Converting p to double
        // first keeps the product out of 32-bit arithmetic, and R must be above zero for the
        // division.
        if (n && r && *r > 0)
            panelF =
                hertz((double(p) * *n + (dual && a ? *a : 0)) * model->config().referenceHz / *r);
        const std::optional<double> f = model->vcoHz();
        add(QStringLiteral("f_vco"), panelF, f ? hertz(*f) : QString());
        switch (model->lockState()) {
        case chip::LockState::Locked:
            c.lock = QStringLiteral("locked");
            break;
        case chip::LockState::Settling:
            // This is the configured lock time as a whole, not the time remaining: 1500 us shows
            // as 1.5 ms.
            c.lock = QStringLiteral("settling (locks in %1 ms)")
                         .arg(model->config().lockTimeUs / 1000.0);
            break;
        case chip::LockState::Unlocked:
            c.lock = QStringLiteral("unlocked: ") + QString::fromStdString(model->whyUnlocked());
            break;
        }
    } else {
        c.lock = QStringLiteral("only the simulated chip's registers can be shown");
    }
    c.lockLine =
        panel.hasLockLine()
            ? lockText(panel.lastLock())
            : QStringLiteral("no lock line is configured (Properties -> Adapter, lock line)");
    return c;
}

ChipWindow::ChipWindow(Panel& p, QWidget* parent) : QWidget(parent, Qt::Window), panel(p) {
    setObjectName(QStringLiteral("chipWindow"));
    setWindowTitle(QStringLiteral("Chip"));
    applyPanelLook(this);
    auto* layout = new QVBoxLayout(this);
    table = new QLabel(this);
    table->setObjectName(QStringLiteral("chipTable"));
    table->setTextFormat(Qt::RichText);
    differences = new QLabel(this);
    differences->setObjectName(QStringLiteral("chipDifferences"));
    lock = new QLabel(this);
    lock->setObjectName(QStringLiteral("chipLock"));
    lock->setWordWrap(true);
    readLine = new QPushButton(QStringLiteral("&Read the lock line"), this);
    readLine->setObjectName(QStringLiteral("chipReadLock"));
    layout->addWidget(table);
    layout->addWidget(differences);
    layout->addWidget(lock);
    layout->addWidget(readLine, 0, Qt::AlignLeft);
    connect(readLine, &QPushButton::clicked, this, &ChipWindow::readLockLine);
    ticker.setInterval(kTickMs);
    connect(&ticker, &QTimer::timeout, this, &ChipWindow::refresh);
    // The listener is not removed when the window goes; the QPointer turns null then, and the call
    // does nothing.
    panel.addListener([w = QPointer<ChipWindow>(this)](unsigned) {
        if (w && w->isVisible())
            w->refresh();
    });
    refresh();
}

void ChipWindow::refresh() {
    const ChipComparison c = compareChip(panel);
    QString html = QStringLiteral("<table cellspacing=4><tr><th></th><th align=left>panel</th>"
                                  "<th align=left>chip</th></tr>");
    // Texts are escaped because the label renders rich text; only the "<>" mark and its bold tags
    // are added as markup.
    for (const ChipComparison::Row& r : c.rows) {
        const QString chipText = r.chip.isEmpty() ? QStringLiteral("-") : r.chip.toHtmlEscaped();
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                    .arg(r.name.toHtmlEscaped(), r.panel.toHtmlEscaped(),
                         r.differs ? QStringLiteral("<b>%1 &lt;&gt;</b>").arg(chipText) : chipText);
    }
    table->setText(html + QStringLiteral("</table>"));
    differences->setText(c.differences.isEmpty()
                             ? QStringLiteral("The chip holds what the panel shows.")
                             : c.differences.join(QLatin1Char('\n')));
    lock->setText(QStringLiteral("Chip: %1\nLock line: %2").arg(c.lock, c.lockLine));
    // Set on every refresh, so the button follows a change of the lock line's configuration.
    readLine->setEnabled(panel.hasLockLine());
}

void ChipWindow::readLockLine() {
    // The returned reading is dropped here; refresh picks it up through lastLock.
    if (panel.hasLockLine())
        panel.lockState();
    refresh();
}

void ChipWindow::showEvent(QShowEvent* e) {
    // Opening the window asks what the chip holds now, the line's level included; it is
    // never open during a transfer, which runs to completion first.
    readLockLine();
    ticker.start();
    QWidget::showEvent(e);
}

// Stops the ticker that showEvent started, so a hidden window does no periodic work.
void ChipWindow::hideEvent(QHideEvent* e) {
    ticker.stop();
    QWidget::hideEvent(e);
}

// The leading :: is needed because QLabel inherits the enumerator QFrame::Panel, which hides the
// class name inside this class.
LockIndicator::LockIndicator(::Panel& p, QWidget* parent) : QLabel(parent), panel(p) {
    setObjectName(QStringLiteral("lockIndicator"));
    setContentsMargins(4, 0, 6, 0);
    poll.setInterval(kPollMs);
    connect(&poll, &QTimer::timeout, this, &LockIndicator::pollOnce);
    panel.addListener([w = QPointer<LockIndicator>(this)](unsigned what) {
        if (w)
            w->showReading(what);
    });
    setTextFormat(Qt::RichText);
    // kLock passes the filter in showReading, so the label has its text from the start.
    showReading(changed::kLock);
}

void LockIndicator::showReading(unsigned what) {
    if (!(what & (changed::kLock | changed::kAdapter)))
        return;
    const LockReading& r = panel.lastLock();
    // Stays for any state other than locked or unlocked.
    QString text = QStringLiteral("Lock ?");
    QString colour = QStringLiteral("#606060");
    if (r.state == LockState::Locked) {
        text = QStringLiteral("Locked");
        colour = QStringLiteral("#007000");
    } else if (r.state == LockState::Unlocked) {
        text = QStringLiteral("Unlocked");
        colour = QStringLiteral("#b00000");
    }
    setText(QStringLiteral("<span style=\"color:%1\">&#9679;</span> %2").arg(colour, text));
    setToolTip(lockText(r));
    // A reading of its own keeps the count; one after a transfer starts it again.
    if (!polling) {
        pollsLeft = r.state == LockState::Unlocked ? kPolls : 0;
        if (pollsLeft)
            poll.start();
        else
            poll.stop();
    }
}

// pollsLeft is tested before it is decremented: from 50, fifty ticks read the line and the next
// one stops the timer.
void LockIndicator::pollOnce() {
    if (pollsLeft-- <= 0 || !panel.hasLockLine()) {
        poll.stop();
        return;
    }
    // The flag must be up during the read: a notification of this reading would otherwise make
    // showReading set the count back to 50, and a line that stays unlocked would be polled without
    // end.
    polling = true;
    const LockReading r = panel.lockState();
    polling = false;
    if (r.state != LockState::Unlocked)
        poll.stop();
}

// The menu bar is the indicator's parent and deletes it; the returned pointer does not own it.
LockIndicator* LockIndicator::install(QMenuBar* bar, ::Panel& panel) {
    auto* indicator = new LockIndicator(panel, bar);
    bar->setCornerWidget(indicator, Qt::TopRightCorner);
    return indicator;
}
