// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tools -> "Sweep ...": a list of steps made from start, stop and step (or a number of
// points) or imported from a CSV hop list, each planned with the panel's values and shown with
// its R, N, A and error; Run, Pause and Stop; a progress bar and the step under way. The run is
// the panel core's sweep on the event loop, so the window stays live and shows each step's
// counters as they go out. Non-modal; closing it stops a run.

#include "panel/sweep.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableView;
class SweepStepModel;
class Tiw;

class SweepDialog : public QDialog {
    Q_OBJECT
public:
    // takeControls: reads the panel's controls into its core before the list is planned.
    SweepDialog(Tiw* panel, std::function<void()> takeControls);
    ~SweepDialog() override;

    // Makes the list from start, stop and step (or points) and dwell; false, with a message
    // box, when a field cannot be read.
    bool MakeList();
    // Reads a CSV hop list; a message box names every line that cannot be read.
    bool ImportList(const QString& path);
    void CmImport();
    // Plans, checks and starts; unreachable steps are offered to be skipped.
    void CmRun();
    void CmPause(); // pauses, or resumes a paused run
    void CmStop();

    sweep::Sweep& core() { return *run; }
    int listSize() const;

    QLineEdit* startEdit = nullptr;
    QLineEdit* stopEdit = nullptr;
    QComboBox* stepKind = nullptr; // "Step", "Points"
    QLineEdit* stepEdit = nullptr;
    QLineEdit* dwellEdit = nullptr;
    QSpinBox* repeatBox = nullptr;
    QCheckBox* continuousBox = nullptr;
    QCheckBox* skipBox = nullptr;
    QPushButton* makeButton = nullptr;
    QPushButton* importButton = nullptr;
    QPushButton* runButton = nullptr;
    QPushButton* pauseButton = nullptr;
    QPushButton* stopButton = nullptr;
    QTableView* table = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* currentStep = nullptr;
    QLabel* outcome = nullptr; // how the last run ended

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool useSteps(const sweep::StepList& l, bool csv);
    void replan();
    void showState();
    void stepped(const sweep::StepReport& r);
    void ended(const sweep::RunEnd& e);
    void warn(const QString& text);

    Tiw* panel;
    std::function<void()> takeControls;
    std::unique_ptr<sweep::Sweep> run;
    SweepStepModel* model = nullptr;
    bool fromCsv = false; // the list came from a file, not from the range fields
};
