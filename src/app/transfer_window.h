// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The transfer view: a non-modal window listing the last transfers the panel made, newest last,
// with the timing diagram of the chosen one (or of a chosen run, on one time axis) below. It
// keeps its own copies of the transfers it lists, so closing it, pausing it or the ring turning
// over loses nothing it shows; it picks up new transfers at most once per display frame.

#include "app/transfer_diagram.h"
#include "app/transfer_filter.h"
#include "app/transfer_text.h"
#include "device/adapter_config.h"
#include "device/transfer_record.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QTableView;

// The transfers the view holds (copies, at most TransferRecord::kCapacity, oldest first) and
// the rows it lists: all of them, or those the filter lets through. Rows follow the record only
// when sync() is called, so views never see rows the model has not announced.
class TransferListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr QRgb kFailedRowBackground = 0xffffd8d8;
    static constexpr QRgb kFailedRowText = 0xff9a0000;

    TransferListModel(const TransferRecord* record, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Takes up what the record made since the last call, unless paused; false when nothing
    // changed. With a trigger set, the first transfer that matches it is the last taken: the
    // model pauses there and triggeredRow() names its row.
    bool sync();
    const TransferEntry& entry(int row) const;
    const StatusFieldTables& statusFields() const { return fields; }
    uint64_t seenTotal() const { return seen; }
    int heldCount() const { return int(held.size()); }

    void setPaused(bool paused);
    bool paused() const { return isPaused; }
    // Transfers the record made since the model paused that it has not taken.
    uint64_t notTaken() const { return record->total() - std::min(record->total(), seen); }
    void setTrigger(const std::optional<TransferFilter>& trigger);
    int triggeredRow() const { return triggered; }

    void setFilter(const std::optional<TransferFilter>& filter);
    // The next row after `from` (before it, backwards) that matches, wrapping; -1 for none.
    int findRow(const TransferFilter& f, int from, bool backwards) const;

    // Shows transfers read from a file instead of the record, paused; resume() goes back to
    // the record, taking what its ring holds.
    void showOpened(std::vector<TransferEntry> entries);
    bool showingOpened() const { return opened; }
    void resume();

private:
    bool lets(const TransferEntry& e) const { return !filter || filter->matches(e); }

    const TransferRecord* record;
    StatusFieldTables fields;
    std::deque<TransferEntry> held;
    int64_t heldBase = 0;     // the number of held entries ever dropped from the front
    std::vector<int64_t> ids; // the listed entries, as heldBase + index into held
    uint64_t seen = 0;        // the record's serial of the last transfer taken
    bool isPaused = false;
    bool opened = false;
    int triggered = -1;
    std::optional<TransferFilter> filter;
    std::optional<TransferFilter> trigger;
};

// The ruler's time for the adapter's port writes: the parallel port's nominal microsecond per
// write, the FTDI chip's configured rate; GPIO writes follow each other unpaced.
SampleClock sampleClockFor(const AdapterConfig& adapter);

class TransferWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 16; // one display frame at 60 Hz
    // While transfers stream in faster than this per frame, the view keeps its refreshes and
    // repaints to this share of the GUI thread's time, which also serves the pokes.
    static constexpr uint64_t kCalmTransfersPerFrame = 8;
    static constexpr int kBusyShareDivisor = 100; // 1 %

    explicit TransferWindow(const TransferRecord* record, QWidget* parent = nullptr);

    QTableView* list() const { return table; }
    TransferListModel* model() const { return rowsModel; }
    TransferDiagram* diagram() const { return timing; }
    // The action of a menu entry by its text without the '&' ("Export CSV ..."); nullptr if none.
    QAction* action(const QString& text) const;

    // The time axis of the diagram; the window calls it when the adapter changes.
    void setSampleClock(const SampleClock& clock);

    // Picks up new transfers now. While the window shows, the frame timer calls it at most
    // once per display frame, less often while transfers stream in (see kBusyShareDivisor).
    void refresh();
    // How long after the last refresh the frame timer waits before the next one, in ns: 0
    // while transfers come calmly.
    qint64 refreshHoldNs() const { return holdNs; }
    // The share as a divisor; 0 refreshes at every frame however fast transfers come (the
    // benchmark's comparison: open that way, the view cost served pokes about a fifth).
    void setBusyShareDivisor(int divisor) { busyShareDivisor = divisor; }

    // The rows Export and Copy work on: the chosen ones, or every row when none is chosen
    // (Copy: the chosen ones only).
    QList<int> chosenRows() const;
    // The chosen rows as text, a header line first; empty when no row is chosen.
    QString chosenRowsText() const;
    // The line under the list ("3 transfers listed, ...") and the chosen transfer's details.
    QString summaryText() const;
    QString detailsText() const;
    QString readoutText() const;

    // Each writes the chosen rows (every listed row when none is chosen), or the diagram as
    // shown; "" on success, else why it failed. exportVcd writes one file per wiring of the
    // lines and gives their paths in `written`.
    QString exportVcd(const QString& path, QStringList* written = nullptr) const;
    QString exportCsv(const QString& path) const;
    QString exportPng(const QString& path) const;
    QString exportSvg(const QString& path) const;
    QString saveRecord(const QString& path) const;
    QString openRecord(const QString& path);

    // The criteria of search, filter and trigger, as on the bar above the list.
    TransferFilter criteria() const;
    void setCriteria(const TransferFilter& f);
    void setFiltering(bool on);
    void setTriggerArmed(bool on);
    void setPaused(bool paused);
    // Chooses the next (previous) listed row that meets the criteria; false when none does.
    bool findNext(bool backwards = false);
    // Chooses every transfer of the Send All that the current row belongs to.
    bool chooseSendAllRun();

    void copyChosen();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QMenuBar* buildMenus();
    QWidget* buildCriteriaBar();
    QAction* addAction(QMenu* menu, const QString& text, const QKeySequence& key,
                       std::function<void()> slot, QWidget* keyScope = nullptr);
    void onFrame();
    void wakeAfterHold();
    int chosenRow() const;
    void chooseRow(int row);
    std::vector<TransferEntry> rowsToWrite() const;
    void showChosen();
    void updateSummary();
    void updateReadout();
    void criteriaChanged();
    QString askPath(const QString& title, const QString& name, const QString& filter, bool save);
    void run(const std::function<QString(const QString&)>& job, const QString& title,
             const QString& name, const QString& filter, bool save = true);

    const TransferRecord* record;
    TransferListModel* rowsModel = nullptr;
    QTableView* table = nullptr;
    TransferDiagram* timing = nullptr;
    QLabel* summary = nullptr;
    QLabel* diagramTitle = nullptr;
    QLabel* readout = nullptr;
    QLabel* clockLabel = nullptr;
    QComboBox* sourceBox = nullptr;
    QComboBox* registerBox = nullptr;
    QLineEdit* valueEdit = nullptr;
    QCheckBox* failedBox = nullptr;
    QCheckBox* filterBox = nullptr;
    QCheckBox* triggerBox = nullptr;
    QPushButton* pauseButton = nullptr;
    QPushButton* exportButton = nullptr;
    QPushButton* copyButton = nullptr;
    QAction* pauseAction = nullptr;
    QAction* exportVcdAction = nullptr;
    QAction* copyAction = nullptr;
    SampleClock liveClock; // the panel's adapter's, while an opened record shows its own
    QTimer frame{this};
    QElapsedTimer sinceRefresh;
    int busyShareDivisor = kBusyShareDivisor;
    qint64 holdNs = 0;         // the next refresh waits this long after the last one
    qint64 paintNs = 0;        // the window's paints and relayouts since the last refresh
    uint64_t summaryTotal = 0; // record->total() when the summary was written
};
