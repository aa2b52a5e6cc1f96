// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sweep_dialog.h"

#include "app/dialog_look.h"
#include "app/tiw.h"
#include "plan/frequency_text.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

using namespace sweep;

namespace {

// Turns typed ranges or an imported CSV file into a list of frequency steps, shows how each is
// planned, and runs the list while reporting its progress. Both sources meet in useSteps(), which
// hands the steps to the Sweep object; replan() then copies the planned result into the table
// model. CmRun() refreshes that list, lets the user decide about unreachable steps and starts the
// run. From there the sweep drives the window through two callbacks, stepped() and ended(). The
// fromCsv flag ties the parts together: it decides whether Run rebuilds the list from the fields
// or keeps the imported one, and showState() derives the buttons from the sweep's state.
constexpr int kStepKindStep = 0;
constexpr int kStepKindPoints = 1;
constexpr int kRepeatMax = 1'000'000;
constexpr int kRowsMeasured = 200;
constexpr qint64 kCsvMaxBytes = 16 * 1024 * 1024; // far more than kMaxSteps lines need

QString people(plan::MicroHz f) {
    return QString::fromStdString(plan::formatFrequency(f));
}

// A counter without a value shows as "-", which keeps it apart from a real 0.
QString number(const std::optional<int>& v) {
    return v ? QString::number(*v) : QStringLiteral("-");
}

} // namespace

// The planned list, one row a step; the step under way is marked.
class SweepStepModel : public QAbstractTableModel {
public:
    // The order fixes the column positions: headerData() lists its names in the same order and
    // data() switches on these values, so a new column needs an entry in both. ColumnCount must
    // stay last.
    enum Column { Number, Frequency, Dwell, R, N, A, Error, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    // Replaces all rows inside a model reset, so views drop what they held about the old rows. The
    // mark goes too, since its row number referred to the old list.
    void setSteps(std::vector<PlannedStep> s) {
        beginResetModel();
        steps = std::move(s);
        current = -1;
        endResetModel();
    }
    // Moves the mark to another row, or removes it with -1. Only the old and the new row are
    // announced, and only for their background: going from row 4 to row 5 repaints those two,
    // however long the list is. The range test drops the -1 of a missing mark.
    void setCurrent(int row) {
        const int before = current;
        current = row;
        for (int r : {before, current})
            if (r >= 0 && r < rowCount())
                emit dataChanged(index(r, 0), index(r, ColumnCount - 1), {Qt::BackgroundRole});
    }
    const std::vector<PlannedStep>& planned() const { return steps; }

    // A valid parent is a cell, and cells of a table have no children; without the 0 the model
    // would look like a tree.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(steps.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : ColumnCount;
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        static const char* const names[ColumnCount] = {"#", "Frequency", "Dwell", "R",
                                                       "N", "A",         "Error"};
        if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
            return {};
        return QString::fromLatin1(names[section]);
    }
    // Answers three roles: background for the mark, and the same text for display and tooltip, so
    // a long problem text cut off by its column can be read by hovering.
    QVariant data(const QModelIndex& i, int role) const override {
        if (!i.isValid() || i.row() >= rowCount())
            return {};
        const PlannedStep& s = steps[static_cast<size_t>(i.row())];
        if (role == Qt::BackgroundRole)
            return i.row() == current ? QVariant(QColor(Qt::yellow)) : QVariant();
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        // An empty problem text means the step was planned. Otherwise R, N and A show "-" and the
        // Error column carries the reason in place of a deviation.
        const bool ok = s.problem.isEmpty();
        switch (i.column()) {
        case Number:
            return i.row() + 1;
        case Frequency:
            return people(s.step.target);
        case Dwell:
            return formatDuration(s.step.dwell);
        case R:
            return ok ? number(s.plan.r) : QStringLiteral("-");
        case N:
            return ok ? number(s.plan.n) : QStringLiteral("-");
        case A:
            return ok ? number(s.plan.a) : QStringLiteral("-");
        case Error:
            if (!ok)
                return s.problem;
            // Both error values are dereferenced without a test, so a step with an empty problem
            // must come with them set.
            return QStringLiteral("%1 Hz (%2)")
                .arg(QString::fromStdString(plan::formatHz(*s.plan.error)),
                     QString::fromStdString(plan::formatPpm(*s.plan.errorMilliPpm)));
        }
        return {};
    }

private:
    std::vector<PlannedStep> steps;
    int current = -1;
};

// Builds the widgets, then connects them, then registers the sweep's callbacks; showState() comes
// last because it needs both the buttons and the sweep. The sweep works on the owner's core, the
// same one the panel uses.
SweepDialog::SweepDialog(Tiw* owner, std::function<void()> take)
    : QDialog(owner), panel(owner), takeControls(std::move(take)),
      run(std::make_unique<Sweep>(owner->core())) {
    run->setOwner(QStringLiteral("the Sweep dialog"));
    setWindowTitle(QStringLiteral("Sweep"));
    setObjectName(QStringLiteral("sweepDialog"));
    setFont(dialogFont());
    setModal(false);
    applyPanelLook(this);

    auto* listBox = new QGroupBox(QStringLiteral("Steps"), this);
    auto* form = new QGridLayout(listBox);
    // The object name is set along with the text, so each field can be found by name from outside.
    const auto edit = [this](const char* name, const char* text) {
        auto* e = new QLineEdit(QString::fromLatin1(text), this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    startEdit = edit("start", "");
    stopEdit = edit("stop", "");
    stepEdit = edit("step", "");
    dwellEdit = edit("dwell", "10 ms");
    stepKind = new QComboBox(this);
    stepKind->setObjectName(QStringLiteral("stepKind"));
    stepKind->addItems({QStringLiteral("Step"), QStringLiteral("Points")});
    repeatBox = new QSpinBox(this);
    repeatBox->setObjectName(QStringLiteral("repeat"));
    repeatBox->setRange(1, kRepeatMax);
    continuousBox = new QCheckBox(QStringLiteral("C&ontinuous"), this);
    continuousBox->setObjectName(QStringLiteral("continuous"));
    skipBox = new QCheckBox(QStringLiteral("S&kip unreachable steps"), this);
    skipBox->setObjectName(QStringLiteral("skip"));
    makeButton = new QPushButton(QStringLiteral("&Make list"), this);
    importButton = new QPushButton(QStringLiteral("&Import CSV ..."), this);

    const auto label = [this](const char* text, QWidget* buddy) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setBuddy(buddy);
        return l;
    };
    form->addWidget(label("St&art", startEdit), 0, 0);
    form->addWidget(startEdit, 0, 1);
    form->addWidget(label("Sto&p at", stopEdit), 0, 2);
    form->addWidget(stopEdit, 0, 3);
    form->addWidget(stepKind, 1, 0);
    form->addWidget(stepEdit, 1, 1);
    form->addWidget(label("&Dwell", dwellEdit), 1, 2);
    form->addWidget(dwellEdit, 1, 3);
    form->addWidget(label("R&epeat", repeatBox), 2, 0);
    form->addWidget(repeatBox, 2, 1);
    form->addWidget(continuousBox, 2, 2, 1, 2);
    form->addWidget(skipBox, 3, 0, 1, 2);
    auto* listButtons = new QHBoxLayout;
    listButtons->addStretch();
    listButtons->addWidget(makeButton);
    listButtons->addWidget(importButton);
    form->addLayout(listButtons, 3, 2, 1, 2);

    model = new SweepStepModel(this);
    table = new QTableView(this);
    table->setObjectName(QStringLiteral("steps"));
    table->setModel(model);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    // Column widths from the first rows only: measuring every row of a long list takes seconds.
    table->horizontalHeader()->setResizeContentsPrecision(kRowsMeasured);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setMinimumSize(fontMetrics().averageCharWidth() * 90, fontMetrics().lineSpacing() * 12);

    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setValue(0);
    currentStep = new QLabel(QStringLiteral("No run."), this);
    currentStep->setObjectName(QStringLiteral("currentStep"));
    outcome = new QLabel(this);
    outcome->setObjectName(QStringLiteral("outcome"));
    outcome->setWordWrap(true);

    runButton = new QPushButton(QStringLiteral("&Run"), this);
    runButton->setObjectName(QStringLiteral("run"));
    pauseButton = new QPushButton(QStringLiteral("Pa&use"), this);
    pauseButton->setObjectName(QStringLiteral("pause"));
    stopButton = new QPushButton(QStringLiteral("S&top"), this);
    stopButton->setObjectName(QStringLiteral("stopRun"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(runButton);
    buttons->addWidget(pauseButton);
    buttons->addWidget(stopButton);
    buttons->addStretch();
    buttons->addWidget(close);
    // Push buttons in a QDialog are auto-default, so Enter in a field would click one of them.
    // With that off, typing a value and pressing Enter neither rebuilds the list nor starts a run.
    for (QPushButton* b : {makeButton, importButton, runButton, pauseButton, stopButton, close})
        b->setAutoDefault(false);

    auto* all = new QVBoxLayout(this);
    all->addWidget(listBox);
    all->addWidget(table, 1);
    all->addWidget(progress);
    all->addWidget(currentStep);
    all->addWidget(outcome);
    all->addLayout(buttons);

    // Editing the range makes the fields the source again, so the next Run rebuilds the list from
    // them. textEdited reports user input only, not setText(). The Dwell field is left out: after
    // an import, changing it leaves the imported list in use.
    for (QLineEdit* e : {startEdit, stopEdit, stepEdit})
        connect(e, &QLineEdit::textEdited, this, [this] { fromCsv = false; });
    connect(stepKind, &QComboBox::currentIndexChanged, this, [this] { fromCsv = false; });
    // Continuous runs have no pass count, so the Repeat field is greyed out while the box is
    // ticked; its value is kept for when it is unticked.
    connect(continuousBox, &QCheckBox::toggled, repeatBox, &QWidget::setDisabled);
    connect(makeButton, &QPushButton::clicked, this, &SweepDialog::MakeList);
    connect(importButton, &QPushButton::clicked, this, &SweepDialog::CmImport);
    connect(runButton, &QPushButton::clicked, this, &SweepDialog::CmRun);
    connect(pauseButton, &QPushButton::clicked, this, &SweepDialog::CmPause);
    connect(stopButton, &QPushButton::clicked, this, &SweepDialog::CmStop);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    // The callbacks hold a bare this. The sweep is a member of the dialog and is destroyed before
    // the child widgets that the callbacks write to.
    run->onStep([this](const StepReport& r) { stepped(r); });
    run->onEnd([this](const RunEnd& e) { ended(e); });
    startEdit->setFocus();
    showState();
}

SweepDialog::~SweepDialog() = default;

int SweepDialog::listSize() const {
    return model->rowCount();
}

void SweepDialog::warn(const QString& text) {
    QMessageBox::warning(this, windowTitle(), text);
}

// The order matters: the panel's controls go into the core first, so that planned() works with the
// values now on screen. The columns are measured last, on the new rows. Resetting the model also
// clears the mark.
void SweepDialog::replan() {
    if (takeControls)
        takeControls();
    model->setSteps(run->planned());
    table->resizeColumnsToContents();
}

// Reads every field before giving up, so one message box names all the problems together. The
// optionals are dereferenced only after the problem list has proved empty.
bool SweepDialog::MakeList() {
    QStringList problems;
    const auto frequency = [&problems](const QLineEdit* e, const char* name) {
        std::string why;
        const std::optional<plan::MicroHz> f = plan::parseFrequency(e->text().toStdString(), &why);
        if (!f)
            problems << QStringLiteral("%1: %2.").arg(QLatin1String(name),
                                                      QString::fromStdString(why));
        return f;
    };
    const std::optional<plan::MicroHz> start = frequency(startEdit, "Start");
    const std::optional<plan::MicroHz> stop = frequency(stopEdit, "Stop");
    QString why;
    const std::optional<Micros> dwell = parseDuration(dwellEdit->text().toStdString(), &why);
    if (!dwell)
        problems << QStringLiteral("Dwell: %1.").arg(why);
    std::optional<plan::MicroHz> step;
    int points = 0;
    if (stepKind->currentIndex() == kStepKindPoints) {
        bool ok = false;
        // Whole numbers only: "1.5", "0" and an empty field all end in the message, while " 20 "
        // passes because it is trimmed.
        points = stepEdit->text().trimmed().toInt(&ok);
        if (!ok || points < 1 || points > kMaxSteps)
            problems << QStringLiteral("Points: \"%1\" is no number of points from 1 to %2.")
                            .arg(stepEdit->text())
                            .arg(kMaxSteps);
    } else {
        step = frequency(stepEdit, "Step");
    }
    if (!problems.isEmpty()) {
        warn(problems.join(QLatin1Char('\n')));
        return false;
    }
    // The same test as above picks the builder, so *step is read only in the mode that filled it;
    // in Points mode it stays empty.
    const StepList l = stepKind->currentIndex() == kStepKindPoints
                           ? stepsFromPoints(*start, *stop, points, *dwell)
                           : stepsFromRange(*start, *stop, *step, *dwell);
    return useSteps(l, false);
}

// The list made or imported replaces the sweep's, or its errors are shown.
bool SweepDialog::useSteps(const StepList& l, bool csv) {
    // A list with any error is refused whole; the sweep and the table keep the previous one.
    if (!l.errors.isEmpty()) {
        warn(l.errors.join(QLatin1Char('\n')));
        return false;
    }
    // A refusal by the sweep returns false without a message. The flag and the table are touched
    // only after the sweep has taken the list, so a failed import does not pass for the current
    // source.
    if (!run->setSteps(l.steps))
        return false;
    fromCsv = csv;
    replan();
    return true;
}

bool SweepDialog::ImportList(const QString& path) {
    QFile file(path);
    const QString name = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly)) {
        warn(QStringLiteral("Cannot read %1: %2.").arg(path, file.errorString()));
        return false;
    }
    // Tested before readAll(), so an oversized file picked by mistake is turned down without being
    // loaded into memory.
    if (file.size() > kCsvMaxBytes) {
        warn(QStringLiteral("%1 is larger than %2 bytes, so no hop list.")
                 .arg(path)
                 .arg(kCsvMaxBytes));
        return false;
    }
    // Lines without a dwell take the Dwell field's, when it holds one.
    const std::optional<Micros> dwell = parseDuration(dwellEdit->text().toStdString());
    // An unreadable Dwell field is not reported here; it passes 0 as the default dwell.
    const StepList l = stepsFromCsv(file.readAll(), dwell.value_or(0), name);
    return useSteps(l, true);
}

void SweepDialog::CmImport() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Import hop list"), QString(),
                                     QStringLiteral("Hop lists (*.csv *.txt);;All files (*)"));
    // The path is empty when the user cancels the file dialog.
    if (!path.isEmpty())
        ImportList(path);
}

void SweepDialog::CmRun() {
    // The Run button is disabled during a run, but this slot is public and can be called directly.
    if (run->state() != State::Idle)
        return;
    // A list typed into the fields is made afresh, so that Run takes what they show.
    if (!fromCsv && !MakeList())
        return;
    // MakeList() has already replanned a typed list. An imported one keeps its steps but is
    // planned again, as the panel's values may have changed since the import.
    if (fromCsv)
        replan();
    Sweep::Options o;
    o.repeat = repeatBox->value();
    o.continuous = continuousBox->isChecked();
    o.skipUnreachable = skipBox->isChecked();
    // Sorts the result into three cases: a good list or a hard error goes straight to start(),
    // unreachable steps with the skip box ticked do too, and unreachable steps without it lead to
    // the question below.
    const Check c = run->check();
    if (c.ok() || !c.error.isEmpty() || !c.shortDwells.isEmpty()) {
        // start() refuses these with the reason.
    } else if (!o.skipUnreachable) {
        // Unreachable steps only: the user may skip them.
        QMessageBox box(
            QMessageBox::Warning, windowTitle(),
            c.message() +
                QStringLiteral("\n\nSkip them and run the other %1 step(s)?").arg(c.sendable),
            QMessageBox::NoButton, this);
        QPushButton* skip = box.addButton(QStringLiteral("&Skip them"), QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Cancel);
        box.exec();
        // Cancel, Escape and closing the box all count as no, because only a click on the Skip
        // button matches.
        if (box.clickedButton() != skip)
            return;
        // Holds for this run only; the check box stays unticked, so the next Run asks again.
        o.skipUnreachable = true;
    }
    QString why;
    // Cleared before the start, so the previous run's result does not stand beside a new run or a
    // refusal.
    outcome->clear();
    if (!run->start(o, &why)) {
        warn(why);
        return;
    }
    // A finite run fills the bar once over all passes: 3 repeats of 50 steps give 0 to 150. A
    // continuous run has no end, so the bar spans one pass and starts over with each.
    progress->setRange(0, o.continuous ? run->stepsPerPass() : o.repeat * run->stepsPerPass());
    progress->setValue(0);
    showState();
}

// One button serves both directions; showState() then switches its label between Pause and Resume.
// When idle nothing changes.
void SweepDialog::CmPause() {
    if (run->state() == State::Running)
        run->pause();
    else if (run->state() == State::Paused)
        run->resume();
    showState();
}

// The buttons are not refreshed here; ended() does that when the sweep reports its end.
void SweepDialog::CmStop() {
    run->stop();
}

// Called by the sweep for each step. A total above 0 marks a finite run, where r.number counts
// across all passes; otherwise the place within the pass is shown.
void SweepDialog::stepped(const StepReport& r) {
    model->setCurrent(r.index);
    if (r.total > 0)
        progress->setValue(r.number);
    else
        progress->setValue(r.index + 1);
    // The index is checked against the table's list before use; beyond it, the text leaves out the
    // frequency and counters.
    const PlannedStep* p =
        r.index < listSize() ? &model->planned()[static_cast<size_t>(r.index)] : nullptr;
    // Index and pass count from 0 and are shown from 1: index 4 in pass 2 reads "Step 5, pass 3".
    // r.number is shown as it comes.
    QString text = r.total > 0
                       ? QStringLiteral("Step %1 of %2").arg(r.number).arg(r.total)
                       : QStringLiteral("Step %1, pass %2").arg(r.index + 1).arg(r.pass + 1);
    if (p)
        text += QStringLiteral(": %1, R %2, N %3%4")
                    .arg(people(p->step.target), number(p->plan.r), number(p->plan.n),
                         p->plan.a ? QStringLiteral(", A %1").arg(*p->plan.a) : QString());
    currentStep->setText(text);
}

// Called by the sweep when a run ends for whatever reason. It removes the mark, writes the result
// line and brings the buttons back to the sweep's state.
void SweepDialog::ended(const RunEnd& e) {
    model->setCurrent(-1);
    QString text;
    switch (e.reason) {
    case EndReason::Completed:
        text = QStringLiteral("Done: %1 step(s) sent").arg(e.stepsSent);
        break;
    case EndReason::Stopped:
        text = QStringLiteral("Stopped after %1 step(s)").arg(e.stepsSent);
        break;
    case EndReason::Failed:
        text = QStringLiteral("The transfer stopped after %1 step(s): %2")
                   .arg(e.stepsSent)
                   .arg(e.message);
        break;
    }
    // Added before the full stop, giving for example "Done: 40 step(s) sent; 3 unreachable step(s)
    // skipped each pass."
    if (e.stepsSkipped > 0)
        text += QStringLiteral("; %1 unreachable step(s) skipped each pass").arg(e.stepsSkipped);
    text += QLatin1Char('.');
    outcome->setText(text);
    showState();
    // The box opens once the sweep's call has returned: no nested loop inside the run.
    if (e.reason == EndReason::Failed)
        QTimer::singleShot(0, this, [this, text] { warn(text); });
}

// Derives every button from the sweep's state rather than from the last click, so it can be called
// at any time. Making and importing are blocked until the sweep is idle, because both replace its
// list. The fields stay editable; CmRun() reads them at the next start.
void SweepDialog::showState() {
    const State s = run->state();
    runButton->setEnabled(s == State::Idle);
    pauseButton->setEnabled(s != State::Idle);
    pauseButton->setText(s == State::Paused ? QStringLiteral("Res&ume") : QStringLiteral("Pa&use"));
    stopButton->setEnabled(s != State::Idle);
    for (QWidget* w : {static_cast<QWidget*>(makeButton), static_cast<QWidget*>(importButton)})
        w->setEnabled(s == State::Idle);
}

void SweepDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The panel's plan may have changed since the list was last shown.
    if (run->state() == State::Idle && !run->steps().empty())
        replan();
}

void SweepDialog::hideEvent(QHideEvent* event) {
    // Closed (Close, Escape, the frame's button): a run nobody sees would go on programming the
    // chip. A hide by the window system (the panel minimized) keeps it going.
    if (!event->spontaneous())
        run->stop();
    QDialog::hideEvent(event);
}
