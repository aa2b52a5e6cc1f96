#pragma once
// The transfer view: a non-modal window listing the last transfers the panel made, newest last,
// with the timing diagram of the chosen one below. It only reads the panel's record, so closing
// it loses nothing; it picks up new transfers at most once per display frame.

#include "app/transfer_text.h"
#include "device/transfer_record.h"

#include <QAbstractTableModel>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableView;
class TransferDiagram;

// The record as a table, one row per entry, oldest first. Its rows follow the record only when
// sync() is called, so views never see rows the model has not announced.
class TransferListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TransferListModel(const TransferRecord* record, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Announces what changed in the record since the last call; false when nothing did.
    bool sync();
    const TransferEntry& entry(int row) const { return record->at(row); }
    const StatusFieldTables& statusFields() const { return fields; }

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

    explicit TransferWindow(const TransferRecord* record, QWidget* parent = nullptr);

    QTableView* list() const { return table; }
    TransferListModel* model() const { return rowsModel; }
    TransferDiagram* diagram() const { return timing; }

    // Picks up new transfers now (the frame timer does this while the window shows).
    void refresh();
    // The rows Export and Copy work on: the chosen ones, or every row when none is chosen
    // (Copy: the chosen ones only).
    QList<int> chosenRows() const;
    // The chosen rows as text, a header line first; empty when no row is chosen.
    QString chosenRowsText() const;
    // Writes the chosen rows (every row when none is chosen) as a Value Change Dump; returns
    // "" on success, else why it failed.
    QString exportVcd(const QString& path) const;

    void copyChosen();
    void chooseAndExportVcd();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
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
    QTimer frame;
};
