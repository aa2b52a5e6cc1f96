#pragma once
// The transfer view: a non-modal window listing the last transfers the panel made, newest last,
// with the timing diagram of the chosen one below. It only reads the panel's record, so closing
// it loses nothing; it picks up new transfers at most once per display frame.

#include "app/transfer_text.h"
#include "device/transfer_record.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QTableView;
class TransferDiagram;

// The record as a table, one row per entry, oldest first. Its rows follow the record only when
// sync() is called, so views never see rows the model has not announced.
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

    // Announces what changed in the record since the last call; false when nothing did.
    bool sync();
    // The transfer a row showed at the last sync; an empty entry (serial 0) once the ring has
    // dropped it, until the next sync removes the row.
    const TransferEntry& entry(int row) const;
    const StatusFieldTables& statusFields() const { return fields; }
    uint64_t seenTotal() const { return seen; }

private:
    const TransferRecord* record;
    StatusFieldTables fields;
    int rows = 0;
    uint64_t seen = 0; // record->total() at the last sync
};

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
    // The line under the list ("3 transfers listed, ...") and the chosen transfer's details.
    QString summaryText() const;
    QString detailsText() const;

    // Picks up new transfers now. While the window shows, the frame timer calls it at most
    // once per display frame, less often while transfers stream in (see kBusyShareDivisor).
    void refresh();
    // The rows Export and Copy work on: the chosen ones, or every row when none is chosen
    // (Copy: the chosen ones only).
    QList<int> chosenRows() const;
    // The chosen rows as text, a header line first; empty when no row is chosen.
    QString chosenRowsText() const;
    // Writes the chosen rows (every row when none is chosen) as a Value Change Dump; returns
    // "" on success, else why it failed. `written` gets the paths of the files written.
    QString exportVcd(const QString& path, QStringList* written = nullptr) const;

    void copyChosen();
    void chooseAndExportVcd();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QMenuBar* buildMenus();
    QAction* addAction(QMenu* menu, const QString& text, const QKeySequence& key,
                       std::function<void()> slot);
    void onFrame();
    int chosenRow() const;
    void showChosen();
    void updateSummary();

    const TransferRecord* record;
    TransferListModel* rowsModel = nullptr;
    QTableView* table = nullptr;
    TransferDiagram* timing = nullptr;
    QLabel* summary = nullptr;
    QLabel* diagramTitle = nullptr;
    QPushButton* exportButton = nullptr;
    QPushButton* copyButton = nullptr;
    QAction* exportVcdAction = nullptr;
    QAction* copyAction = nullptr;
    QTimer frame;
    QElapsedTimer sinceRefresh;
    qint64 holdNs = 0;  // the next refresh waits this long after the last one
    qint64 paintNs = 0; // the list's repaints since the last refresh
};
