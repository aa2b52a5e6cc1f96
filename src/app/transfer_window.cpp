#include "app/transfer_window.h"

#include "app/transfer_diagram.h"
#include "device/register_words.h"
#include "device/vcd_writer.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

// Texts as wide as each column usually needs, for the first column widths.
constexpr int kCellPadding = 4;
constexpr int kColumnSlack = 12; // beyond a column's sample text
constexpr QSize kInitialSize{900, 640};

constexpr const char* kColumnSamples[kTransferColumnCount] = {
    "00:00:00.000 ", "poke StatusShort ", "short status ", "Bits ",
    "0x000000 ",     "N=16383 A=127 ",    "0x0000 ",       "written "};

// Draws a cell's text on one line, clipped to the cell: the list repaints every visible row
// in every frame while transfers stream in, and the style's item painting lays each text out
// as a paragraph, which costs several times more.
class LineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorGroup group =
            option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        const QVariant failed = index.data(Qt::BackgroundRole);
        if (selected)
            p->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
        else if (failed.isValid())
            p->fillRect(option.rect, failed.value<QColor>());
        else if (option.features & QStyleOptionViewItem::Alternate)
            p->fillRect(option.rect, option.palette.brush(group, QPalette::AlternateBase));
        const QString text = index.data(Qt::DisplayRole).toString();
        if (text.isEmpty())
            return;
        p->save();
        p->setClipRect(option.rect);
        const QVariant ink = index.data(Qt::ForegroundRole);
        p->setPen(
            selected || !ink.isValid()
                ? option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text)
                : ink.value<QColor>());
        const QFontMetrics& fm = option.fontMetrics;
        const QRect r = option.rect.adjusted(kCellPadding, 0, -kCellPadding, 0);
        int x = r.left();
        if (index.data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight)
            x = r.right() + 1 - fm.horizontalAdvance(text);
        p->drawText(QPoint(x, r.top() + (r.height() + fm.ascent() - fm.descent()) / 2), text);
        p->restore();
    }
};

// The list, timing its own repaints for the window's frame budget.
class TimedTable : public QTableView {
public:
    explicit TimedTable(qint64* paintNs) : spent(paintNs) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QElapsedTimer t;
        t.start();
        QTableView::paintEvent(event);
        *spent += t.nsecsElapsed();
    }

private:
    qint64* spent;
};

} // namespace

TransferListModel::TransferListModel(const TransferRecord* r, QObject* parent)
    : QAbstractTableModel(parent), record(r), fields(shippedStatusFields()) {}

int TransferListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows;
}

int TransferListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kTransferColumnCount;
}

const TransferEntry& TransferListModel::entry(int row) const {
    // Rows stand for serial numbers: between syncs the ring moves on under them.
    static const TransferEntry gone;
    const int64_t serial = int64_t(seen) - rows + 1 + row;
    const int64_t oldest = int64_t(record->total()) - record->size() + 1;
    if (row < 0 || row >= rows || serial < oldest || serial > int64_t(record->total()))
        return gone;
    return record->at(int(serial - oldest));
}

QVariant TransferListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows)
        return {};
    const TransferEntry& e = entry(index.row());
    if (e.serial == 0)
        return {};
    if (role == Qt::DisplayRole)
        return transferCellText(e, index.column(), fields);
    // A failed row stands out, and its whole error shows over every cell of it.
    if (role == Qt::ToolTipRole)
        return e.ok ? transferCellText(e, index.column(), fields)
                    : tr("Failed: %1").arg(QString::fromUtf8(e.error));
    if (!e.ok && role == Qt::BackgroundRole)
        return QColor::fromRgb(kFailedRowBackground);
    if (!e.ok && role == Qt::ForegroundRole)
        return QColor::fromRgb(kFailedRowText);
    if (role == Qt::TextAlignmentRole && index.column() == ColBits)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TransferListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return transferColumnTitle(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool TransferListModel::sync() {
    const uint64_t total = record->total();
    const int size = record->size();
    if (total == seen && size == rows)
        return false;
    if (total < seen || total - seen > uint64_t(TransferRecord::kCapacity)) {
        beginResetModel();
        rows = size;
        seen = total;
        endResetModel();
        return true;
    }
    // The ring dropped its oldest entries to make room for the new ones.
    const int dropped = std::clamp(rows + int(total - seen) - size, 0, rows);
    if (dropped > 0) {
        beginRemoveRows({}, 0, dropped - 1);
        rows -= dropped;
        endRemoveRows();
    }
    if (size > rows) {
        beginInsertRows({}, rows, size - 1);
        rows = size;
        endInsertRows();
    }
    seen = total;
    return true;
}

TransferWindow::TransferWindow(const TransferRecord* r, QWidget* parent)
    : QWidget(parent, Qt::Window), record(r) {
    setObjectName(QStringLiteral("TransferWindow"));
    setWindowTitle(tr("Transfers"));
    rowsModel = new TransferListModel(record, this);

    table = new TimedTable(&paintNs);
    table->setItemDelegate(new LineDelegate(table));
    table->setModel(rowsModel);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setWordWrap(false);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
    table->horizontalHeader()->setStretchLastSection(true);
    for (int c = 0; c < kTransferColumnCount; ++c)
        table->setColumnWidth(
            c, table->fontMetrics().horizontalAdvance(QString::fromLatin1(kColumnSamples[c])) +
                   kColumnSlack);
    // Wide enough for a long status word's eight labels.
    table->setColumnWidth(
        ColValues, table->fontMetrics().horizontalAdvance(QStringLiteral(
                       "status=0x379d: synchron, Ext. mode 1, Positive, active, 5 ns, Dual LH "
                       "Edge, high, 1 mA")) +
                       kColumnSlack);

    table->setTabKeyNavigation(false); // Tab leaves the list for the diagram
    timing = new TransferDiagram;
    diagramTitle = new QLabel;
    diagramTitle->setObjectName(QStringLiteral("details"));
    diagramTitle->setWordWrap(true); // a failed transfer's whole error
    diagramTitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* diagramPane = new QWidget;
    auto* diagramLayout = new QVBoxLayout(diagramPane);
    diagramLayout->setContentsMargins(0, 0, 0, 0);
    diagramLayout->addWidget(diagramTitle);
    diagramLayout->addWidget(timing, 1);

    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(table);
    split->addWidget(diagramPane);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);

    summary = new QLabel;
    exportButton = new QPushButton(tr("&Export VCD ..."));
    exportButton->setToolTip(tr("Writes the chosen transfers, or all listed ones when none is "
                                "chosen, as a Value Change Dump: one file per wiring of the "
                                "lines"));
    copyButton = new QPushButton(tr("&Copy"));
    copyButton->setToolTip(tr("Puts the chosen rows on the clipboard as text"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(summary, 1);
    buttons->addWidget(exportButton);
    buttons->addWidget(copyButton);

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(buildMenus());
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    setTabOrder(table, timing);
    setTabOrder(timing, exportButton);
    setTabOrder(exportButton, copyButton);

    connect(exportButton, &QPushButton::clicked, this, &TransferWindow::chooseAndExportVcd);
    connect(copyButton, &QPushButton::clicked, this, &TransferWindow::copyChosen);
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TransferWindow::showChosen);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        showChosen();
        updateSummary();
    });

    frame.setInterval(kFrameMs);
    connect(&frame, &QTimer::timeout, this, &TransferWindow::onFrame);
    resize(kInitialSize);
    refresh();
    showChosen();
}

QAction* TransferWindow::addAction(QMenu* menu, const QString& text, const QKeySequence& key,
                                   std::function<void()> slot) {
    auto* a = menu->addAction(text);
    a->setShortcut(key);
    // The window's actions work wherever the focus is inside it, the menus closed or open.
    a->setShortcutContext(Qt::WindowShortcut);
    QWidget::addAction(a);
    connect(a, &QAction::triggered, this, std::move(slot));
    return a;
}

QMenuBar* TransferWindow::buildMenus() {
    auto* bar = new QMenuBar(this);
    QMenu* file = bar->addMenu(tr("&File"));
    exportVcdAction = addAction(file, tr("&Export VCD ..."), QKeySequence(tr("Ctrl+E")),
                                [this] { chooseAndExportVcd(); });
    file->addSeparator();
    addAction(file, tr("&Close"), QKeySequence(Qt::Key_Escape), [this] { close(); });
    QMenu* edit = bar->addMenu(tr("&Edit"));
    copyAction = addAction(edit, tr("&Copy"), QKeySequence::Copy, [this] { copyChosen(); });
    return bar;
}

void TransferWindow::showEvent(QShowEvent* event) {
    refresh();
    frame.start();
    QWidget::showEvent(event);
}

void TransferWindow::hideEvent(QHideEvent* event) {
    frame.stop();
    QWidget::hideEvent(event);
}

void TransferWindow::onFrame() {
    if (record->total() == rowsModel->seenTotal() && record->size() == rowsModel->rowCount())
        return;
    if (sinceRefresh.isValid() && sinceRefresh.nsecsElapsed() < holdNs)
        return;
    refresh();
}

void TransferWindow::refresh() {
    QElapsedTimer own;
    own.start();
    const uint64_t before = rowsModel->seenTotal();
    const QScrollBar* bar = table->verticalScrollBar();
    const bool following = bar->value() == bar->maximum();
    if (!rowsModel->sync())
        return;
    if (following)
        table->scrollToBottom();
    // With no row chosen the diagram follows the newest transfer.
    if (chosenRow() < 0)
        showChosen();
    updateSummary();
    // This refresh and the repaints that followed the last one, against the time since then.
    const qint64 cost = own.nsecsElapsed() + paintNs + timing->paintNs;
    paintNs = timing->paintNs = 0;
    const bool streaming = rowsModel->seenTotal() - before > kCalmTransfersPerFrame;
    holdNs = streaming ? cost * kBusyShareDivisor : 0;
    sinceRefresh.restart();
}

// The row the user chose: the current one when it is selected. Focus alone makes a row
// current without choosing it.
int TransferWindow::chosenRow() const {
    const QModelIndex current = table->selectionModel()->currentIndex();
    return current.isValid() && table->selectionModel()->isRowSelected(current.row())
               ? current.row()
               : -1;
}

void TransferWindow::showChosen() {
    const int chosen = chosenRow();
    const int row = chosen >= 0 ? chosen : rowsModel->rowCount() - 1;
    if (row < 0) {
        timing->setTransfer(nullptr);
        diagramTitle->setText(tr("No transfer yet."));
        return;
    }
    const TransferEntry& e = rowsModel->entry(row);
    timing->setTransfer(&e);
    const StatusFieldTables& f = rowsModel->statusFields();
    QString title = tr("Transfer %1 at %2: %3, %4 bits")
                        .arg(e.serial)
                        .arg(transferCellText(e, ColTime, f), transferCellText(e, ColRegister, f))
                        .arg(e.bits);
    if (e.bits > 0)
        title += QStringLiteral(", ") + transferCellText(e, ColWord, f);
    const QString values = transferCellText(e, ColValues, f);
    if (!values.isEmpty())
        title += QStringLiteral(", ") + values;
    if (!e.ok)
        title += QStringLiteral(". ") + tr("Failed: %1").arg(QString::fromUtf8(e.error));
    diagramTitle->setText(title);
    diagramTitle->setToolTip(e.ok ? QString() : QString::fromUtf8(e.error));
}

void TransferWindow::updateSummary() {
    const int rows = rowsModel->rowCount();
    summary->setText(tr("%1 listed, %2 since the start")
                         .arg(countText(qulonglong(rows), "transfer", "transfers"))
                         .arg(static_cast<qulonglong>(record->total())));
    exportButton->setEnabled(rows > 0);
    exportVcdAction->setEnabled(rows > 0);
    copyButton->setEnabled(table->selectionModel()->hasSelection());
    copyAction->setEnabled(copyButton->isEnabled());
}

QString TransferWindow::summaryText() const {
    return summary->text();
}

QString TransferWindow::detailsText() const {
    return diagramTitle->text();
}

QList<int> TransferWindow::chosenRows() const {
    QList<int> rows;
    for (const QModelIndex& i : table->selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

QString TransferWindow::chosenRowsText() const {
    const QList<int> rows = chosenRows();
    if (rows.isEmpty())
        return {};
    QString text = transferHeaderText() + QLatin1Char('\n');
    for (int row : rows)
        text +=
            transferRowText(rowsModel->entry(row), rowsModel->statusFields()) + QLatin1Char('\n');
    return text;
}

void TransferWindow::copyChosen() {
    const QString text = chosenRowsText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

// "run.vcd" for the first wiring, "run-2.vcd" for the second, ...
static QString vcdPathForWiring(const QString& path, int wiring) {
    if (wiring == 0)
        return path;
    const QFileInfo info(path);
    QString name = info.completeBaseName() + QStringLiteral("-%1").arg(wiring + 1);
    if (!info.suffix().isEmpty())
        name += QLatin1Char('.') + info.suffix();
    return info.dir().filePath(name);
}

QString TransferWindow::exportVcd(const QString& path, QStringList* written) const {
    if (written)
        written->clear();
    QList<int> rows = chosenRows();
    if (rows.isEmpty())
        for (int r = 0; r < rowsModel->rowCount(); ++r)
            rows << r;
    // A file names its lines once, so each wiring gets a file of its own, in the order the
    // wirings first appear; a transfer goes to its wiring's file, in time order.
    struct Wiring {
        const uint16_t* roles;
        std::vector<VcdTransfer> transfers;
    };
    std::vector<Wiring> wirings;
    for (int row : rows) {
        const TransferEntry& e = rowsModel->entry(row);
        if (e.sampleCount == 0)
            continue; // refused: nothing was put on the lines
        auto same = [&](const Wiring& w) {
            return std::equal(e.lineRole, e.lineRole + kLineCount, w.roles);
        };
        auto it = std::find_if(wirings.begin(), wirings.end(), same);
        if (it == wirings.end())
            it = wirings.insert(wirings.end(), Wiring{e.lineRole, {}});
        it->transfers.push_back({e.samples, e.sampleCount});
    }
    if (wirings.empty())
        return tr("There is no transfer to export.");
    for (int i = 0; i < int(wirings.size()); ++i) {
        const Wiring& w = wirings[size_t(i)];
        const std::string doc = vcdDocument(w.transfers.data(), int(w.transfers.size()), w.roles);
        const QString file = vcdPathForWiring(path, i);
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(doc.data(), qint64(doc.size())) != qint64(doc.size()) || !out.commit())
            return tr("Cannot write \"%1\": %2.")
                .arg(QDir::toNativeSeparators(file), out.errorString());
        if (written)
            *written << file;
    }
    return {};
}

void TransferWindow::chooseAndExportVcd() {
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Export VCD"), QDir::current().filePath(QStringLiteral("transfers.vcd")),
        tr("Value Change Dump (*.vcd);;All files (*)"), nullptr, QFileDialog::DontUseNativeDialog);
    if (path.isEmpty())
        return;
    QStringList files;
    const QString error = exportVcd(path, &files);
    if (!error.isEmpty()) {
        QMessageBox::critical(this, windowTitle(), error);
        return;
    }
    if (files.size() > 1) {
        QStringList names;
        for (const QString& f : files)
            names << QDir::toNativeSeparators(f);
        QMessageBox::information(
            this, windowTitle(),
            tr("The transfers were made with %1 wirings of the lines. Each wiring went to a file "
               "of its own, so that every file names its lines by their roles:\n\n%2")
                .arg(files.size())
                .arg(names.join(QLatin1Char('\n'))));
    }
}
