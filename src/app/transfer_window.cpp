// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/transfer_window.h"

#include "app/transfer_diagram.h"
#include "app/transfer_file.h"
#include "device/register_words.h"
#include "device/vcd_writer.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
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
#include <QSvgGenerator>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Texts as wide as each column usually needs, for the first column widths.
constexpr int kCellPadding = 4;
// Added to every width measured from sample text in the window's constructor. It has to exceed the
// two kCellPadding margins, 8 pixels together, that the delegate takes off a cell before it places
// the text.
constexpr int kColumnSlack = 12; // beyond a column's sample text
constexpr QSize kInitialSize{900, 640};
// refresh() runs one pass of layout events for each of these levels. A widget added between the
// details line's box and the window needs a higher count, or the last relayouts fall outside the
// time that refresh() measures.
constexpr int kLayoutDepth = 4; // widgets from the details line's box up to the window

// Indexed by column number, so the order has to follow the model's columns. The texts are only
// measured for the first widths and never shown, and the trailing blanks leave a little room.
constexpr const char* kColumnSamples[kTransferColumnCount] = {
    "00:00:00.000 ", "poke StatusShort ", "short status ", "Bits ",
    "0x000000 ",     "N=16383 A=127 ",    "0x0000 ",       "written "};

// The order here is the order in the source box, whose entry 0 is "any source". Box index i
// therefore stands for element i - 1, and criteria() and setCriteria() both rely on that shift.
constexpr TransferSource kSourceChoices[] = {
    TransferSource::Send, TransferSource::SendAll, TransferSource::Poke,  TransferSource::Load,
    TransferSource::Plan, TransferSource::Scpi,    TransferSource::Sweep, TransferSource::Other};
// Tied to the register box in the same way: entry 0 there is "any register", so box index 1 is the
// first element here.
constexpr Register kRegisterChoices[] = {Register::Prescaler,  Register::ShortStatus,
                                         Register::LongStatus, Register::N,
                                         Register::NA,         Register::R};

// Draws a cell's text on one line, clipped to the cell: the list repaints every visible row
// in every frame while transfers stream in, and the style's item painting lays each text out
// as a paragraph, which costs several times more.
class LineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Paints the background by precedence: a selected row shows the highlight even if its transfer
    // failed, a failed row its own colour, and the alternate shade comes last. A plain row paints
    // no background here.
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // A window without the focus uses the inactive palette group, so background and text have
        // to be taken from the same group to stay readable together.
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorGroup group =
            option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        // The model answers this role only for failed transfers, so a valid value is itself the
        // sign of failure.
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
        // The view uses the same painter for the other cells. Without save and restore this cell's
        // clip and pen would carry over into the next one.
        p->save();
        p->setClipRect(option.rect);
        const QVariant ink = index.data(Qt::ForegroundRole);
        // Selected text takes the highlight's text colour even in a failed row, since the failed
        // ink is meant for the failed background. The model's own ink counts only when the row is
        // not selected.
        p->setPen(
            selected || !ink.isValid()
                ? option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text)
                : ink.value<QColor>());
        const QFontMetrics& fm = option.fontMetrics;
        const QRect r = option.rect.adjusted(kCellPadding, 0, -kCellPadding, 0);
        int x = r.left();
        // QRect::right() is the last pixel inside the rectangle, so the 1 gives the true edge that
        // the text has to end at. A text wider than the cell then starts left of it, and the clip
        // cuts its beginning.
        if (index.data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight)
            x = r.right() + 1 - fm.horizontalAdvance(text);
        // drawText() takes the baseline, not the top. With a height of 20, an ascent of 11 and a
        // descent of 3 the baseline lands at (20 + 11 - 3) / 2 = 14, so the text spans 3 to 17 and
        // sits in the middle.
        p->drawText(QPoint(x, r.top() + (r.height() + fm.ascent() - fm.descent()) / 2), text);
        p->restore();
    }
};

// Holds the details line, a selectable wrapping label, at the height its text needs. Its text
// changes at every refresh while transfers stream in; laid out by the pane, each change went
// through the pane, the splitter and the window, which laid the text out at several widths:
// 0.45 ms of a 1.2 ms refresh. The box has no layout, so the label's change only tells the
// box, which lays the text out once and asks the pane again only when its height changes.
class DetailsBox : public QWidget {
public:
    // The label becomes the box's child, which also hands over its ownership. The size policy is
    // copied once, so the label's word wrap, which makes its height depend on its width, has to be
    // set before the box is built.
    explicit DetailsBox(QLabel* label) : label(label) {
        label->setParent(this);
        setSizePolicy(label->sizePolicy());
    }
    // The size questions of the surrounding layout are passed on to the label, so the box takes
    // exactly the room the label would have asked for in its place.
    QSize sizeHint() const override { return label->sizeHint(); }
    QSize minimumSizeHint() const override { return label->minimumSizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return label->heightForWidth(w); }

protected:
    // A child that changes its size wish posts a LayoutRequest to a parent without a layout, and
    // that is how the label's new text arrives here. If the text needs the same height at the
    // present width, the request ends here and no outer layout runs.
    bool event(QEvent* event) override {
        // The label's text changed.
        if (event->type() == QEvent::LayoutRequest && label->heightForWidth(width()) != height())
            updateGeometry();
        return QWidget::event(event);
    }
    // Without a layout nothing else places the label, so it is stretched over the whole box at
    // every resize.
    void resizeEvent(QResizeEvent*) override { label->setGeometry(rect()); }

private:
    QLabel* label;
};

} // namespace

// The model only reads the record and does not own it: the record has to outlive the model.
// Nothing is copied here, the list stays empty until the first sync().
TransferListModel::TransferListModel(const TransferRecord* r, QObject* parent)
    : QAbstractTableModel(parent), record(r), fields(shippedStatusFields()) {}

// A table has no rows below a cell, so a valid parent gets 0. The count is that of the listed
// rows, which a filter can make smaller than the number of entries held.
int TransferListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(ids.size());
}

int TransferListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kTransferColumnCount;
}

// Turns a row into an entry in two steps. ids[row] is a running number that never changes while
// the entry is held, and subtracting heldBase gives its present place in held. With heldBase 100
// and an id of 103 it is held[3]. A row out of range gets a shared empty entry instead of failing.
// Do not keep the reference across sync(), showOpened() or resume(), which change held.
const TransferEntry& TransferListModel::entry(int row) const {
    static const TransferEntry none;
    if (row < 0 || row >= int(ids.size()))
        return none;
    return held[size_t(ids[size_t(row)] - heldBase)];
}

QVariant TransferListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TransferEntry& e = entry(index.row());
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
    // Answered as a plain int, which is what LineDelegate::paint() reads back and tests for
    // AlignRight.
    if (role == Qt::TextAlignmentRole && index.column() == ColBits)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TransferListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return transferColumnTitle(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// Takes up what the record gained since the last call: it works out the range of new serials,
// shortens it at a trigger match, drops the oldest entries to make room, then appends. Returns
// true only when something was taken, which refresh() uses to decide whether there is anything to
// lay out and paint.
bool TransferListModel::sync() {
    if (isPaused)
        return false;
    const uint64_t total = record->total();
    if (total < seen)
        seen = 0; // the record was cleared: all it holds now is new
    if (total == seen || record->size() == 0)
        return false;
    // Serials count from 1 and the record keeps only the newest. With a total of 10 and a size of
    // 4 the oldest kept serial is 7, which is at(0), and serial 9 is at(2).
    const uint64_t oldest = total - uint64_t(record->size()) + 1; // the serial of at(0)
    // Whatever the record has already let go cannot be listed. With seen at 3 and the oldest kept
    // at 7 the range starts at 7 and serials 4 to 6 are passed over; with seen at 8 it starts at
    // 9.
    uint64_t from = std::max(seen + 1, oldest);
    uint64_t to = total;
    auto at = [&](uint64_t serial) -> const TransferEntry& {
        return record->at(int(serial - oldest));
    };
    bool fired = false;
    // The trigger is looked for before anything is stored, because the match ends the batch: the
    // matching transfer is the last one taken, and the ones after it stay in the record until the
    // list goes on.
    if (trigger)
        for (uint64_t s = from; s <= to; ++s)
            if (trigger->matches(at(s))) {
                to = s;
                fired = true;
                break;
            }
    // Both ends are included, so 9 to 10 makes 2. The range is not empty here, because total
    // differs from seen and the record holds at least one entry.
    const int count = int(to - from + 1);
    // Room for the new ones: the oldest held entries go, with their rows.
    const int drop = std::max(0, int(held.size()) + count - TransferRecord::kCapacity);
    // For example, with held 2 short of the capacity and 5 new transfers, 3 old ones go. The drop
    // is counted in held entries, not rows: entries hidden by the filter use up room as well.
    if (drop > 0) {
        // ids rises strictly, so a binary search finds the first row whose entry stays. Every row
        // before it belongs to a dropped entry.
        const auto kept = std::lower_bound(ids.begin(), ids.end(), heldBase + drop);
        const int rowsGone = int(kept - ids.begin());
        // The begin call has to come before ids changes and the end call after both containers
        // agree again, since views may ask the model for data at either moment. With no row to
        // remove it is left out, as Qt expects the last row not to lie before the first.
        if (rowsGone > 0)
            beginRemoveRows({}, 0, rowsGone - 1);
        ids.erase(ids.begin(), kept);
        held.erase(held.begin(), held.begin() + drop);
        // Moving the base instead of renumbering keeps every remaining id valid after entries have
        // gone from the front.
        heldBase += drop;
        if (rowsGone > 0)
            endRemoveRows();
    }
    // Qt has to be told the exact number of rows before they are added. The count therefore
    // applies the same test, lets(), over the same range as the loop that appends them.
    int newRows = count;
    if (filter) {
        newRows = 0;
        for (uint64_t s = from; s <= to; ++s)
            newRows += lets(at(s));
    }
    if (newRows > 0)
        beginInsertRows({}, int(ids.size()), int(ids.size()) + newRows - 1);
    // Each entry is stored even when the filter hides it, so that a later change of the filter can
    // list it. Only the matching ones get an id and thereby a row.
    for (uint64_t s = from; s <= to; ++s) {
        held.push_back(at(s));
        if (lets(held.back()))
            ids.push_back(heldBase + int64_t(held.size()) - 1);
    }
    if (newRows > 0)
        endInsertRows();
    // Set to the last one taken, not to total. After a trigger match the rest still counts as
    // unseen, so it is taken up after the pause as long as the record still holds it.
    seen = to;
    // The match is the newest held entry. If the filter lists it, it is the last row; otherwise
    // there is no row to show and triggered is -1, although the list pauses all the same.
    if (fired) {
        isPaused = true;
        triggered = lets(held.back()) ? int(ids.size()) - 1 : -1;
    }
    return true;
}

// Ending the pause over an opened record cannot simply go on from there, since the rows are not
// from the live record, so it goes through resume(). In the live list only the flag changes, and
// the transfers missed meanwhile come with the next sync(). The trigger's row is forgotten once
// the list moves on.
void TransferListModel::setPaused(bool paused) {
    if (!paused && opened) {
        resume();
        return;
    }
    isPaused = paused;
    if (!paused)
        triggered = -1;
}

// Applies to transfers taken up from now on: sync() tests only new ones, so an entry already held
// never fires it.
void TransferListModel::setTrigger(const std::optional<TransferFilter>& t) {
    trigger = t;
}

// Chooses the rows anew from the held entries; the entries themselves stay, so taking the filter
// away brings the hidden ones back. An unchanged filter returns early, because a model reset
// clears the user's selection and criteriaChanged() calls this even when only the trigger was
// switched.
void TransferListModel::setFilter(const std::optional<TransferFilter>& f) {
    if (f == filter)
        return;
    beginResetModel();
    filter = f;
    ids.clear();
    for (size_t i = 0; i < held.size(); ++i)
        if (lets(held[i]))
            ids.push_back(heldBase + int64_t(i));
    // The rows were numbered anew, so the old row of the trigger's transfer no longer means
    // anything.
    triggered = -1;
    endResetModel();
}

// Walks once round the list, starting next to from and coming to from itself last. With 5 rows and
// from 3 it tries 4, 0, 1, 2, 3; a from of -1 going forwards starts at row 0. Returns -1 when
// nothing matches or the list is empty.
int TransferListModel::findRow(const TransferFilter& f, int from, bool backwards) const {
    const int n = rowCount();
    for (int step = 1; step <= n; ++step) {
        // The remainder of a negative number is negative or zero in C++, hence the added n and the
        // second remainder: going back from row 0 of 5 gives -1, then 4.
        const int row = ((from + (backwards ? -step : step)) % n + n) % n;
        if (f.matches(entry(row)))
            return row;
    }
    return -1;
}

// Replaces the list with the entries of a file. They count from heldBase 0, so here an id is
// simply the index in held. The pause keeps sync() from mixing live transfers in, and the filter
// in force applies to the opened entries too.
void TransferListModel::showOpened(std::vector<TransferEntry> entries) {
    beginResetModel();
    held.assign(entries.begin(), entries.end());
    heldBase = 0;
    ids.clear();
    for (size_t i = 0; i < held.size(); ++i)
        if (lets(held[i]))
            ids.push_back(int64_t(i));
    opened = true;
    isPaused = true;
    triggered = -1;
    endResetModel();
}

// Leaves an opened record and rebuilds the live list. With seen at 0 the closing sync() takes
// everything the record still holds, not only what came in while the file was shown. The trigger
// is tested again on the way, so the list may be paused once more when this returns.
void TransferListModel::resume() {
    beginResetModel();
    held.clear();
    ids.clear();
    heldBase = 0;
    seen = 0;
    opened = false;
    isPaused = false;
    triggered = -1;
    endResetModel();
    sync();
}

// Gives the time between two port writes in microseconds with the text that explains it. A time of
// 0 means that it is not known, and the ruler then counts writes.
SampleClock sampleClockFor(const AdapterConfig& adapter) {
    switch (adapter.kind) {
    case AdapterKind::ParallelPort:
        return {1, QObject::tr("Time from the parallel port's nominal 1 µs per write: the rate "
                               "of the port writes, not measured edges.")};
    case AdapterKind::Ftdi: {
        // A configured rate of 0 stands for the default, which also keeps the division below from
        // a zero divisor. At 2,000,000 writes per second a write takes 1e6 / 2,000,000 = 0.5 µs.
        const uint32_t rate = adapter.rate ? adapter.rate : kDefaultFtdiRate;
        return {1e6 / rate, QObject::tr("Time from the FTDI adapter's %1 writes per second as "
                                        "configured: the rate of the port writes, not measured "
                                        "edges.")
                                .arg(rate)};
    }
    case AdapterKind::Simulator:
        return {0, QObject::tr("The simulated chip takes the writes untimed: the ruler counts "
                               "port writes, not time.")};
    case AdapterKind::Gpio:
        // A rate the adapter's check refuses carries no transfers, so it gives no time either.
        if (adapter.gpioRate >= kMinGpioRate && adapter.gpioRate <= kMaxGpioRate)
            return {1e6 / adapter.gpioRate,
                    QObject::tr("Time from the GPIO adapter's %1 writes per second as "
                                "configured: the rate of the port writes, not measured edges.")
                        .arg(adapter.gpioRate)};
        // Out of the switch to the untimed answer at the end, which covers a GPIO rate outside the
        // limits, a rate of 0 included when the minimum is above it.
        break;
    }
    return {0, QObject::tr("GPIO writes follow each other unpaced: the ruler counts port "
                           "writes, not time.")};
}

// Builds the widgets in an order the later steps need. The diagram comes before the menus, which
// hang its keys on it; the criteria bar comes before the button row, which shows the pause button
// made there; the menus come before the connection of the export button to its action. The record
// is only read and has to outlive the window.
TransferWindow::TransferWindow(const TransferRecord* r, QWidget* parent)
    : QWidget(parent, Qt::Window), record(r) {
    setObjectName(QStringLiteral("TransferWindow"));
    setWindowTitle(tr("Transfers"));
    rowsModel = new TransferListModel(record, this);

    table = new QTableView;
    table->setItemDelegate(new LineDelegate(table));
    table->setModel(rowsModel);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setWordWrap(false);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setTabKeyNavigation(false); // Tab leaves the list for the diagram
    table->verticalHeader()->hide();
    // One fixed height for every row spares the view from measuring rows as they stream in.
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

    timing = new TransferDiagram;
    diagramTitle = new QLabel;
    diagramTitle->setObjectName(QStringLiteral("details"));
    diagramTitle->setWordWrap(true); // a failed transfer's whole error
    diagramTitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    readout = new QLabel;
    readout->setObjectName(QStringLiteral("readout"));
    readout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    clockLabel = new QLabel;
    clockLabel->setObjectName(QStringLiteral("clock"));
    auto* diagramPane = new QWidget;
    auto* diagramLayout = new QVBoxLayout(diagramPane);
    diagramLayout->setContentsMargins(0, 0, 0, 0);
    // Built only after the label's word wrap is set, because the box copies the label's size
    // policy when it is made.
    diagramLayout->addWidget(new DetailsBox(diagramTitle));
    diagramLayout->addWidget(timing, 1);
    auto* under = new QHBoxLayout;
    under->addWidget(readout, 1);
    under->addWidget(clockLabel);
    diagramLayout->addLayout(under);
    // Long texts never widen the window; what does not fit is cut at the right.
    readout->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(table);
    split->addWidget(diagramPane);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);

    QWidget* bar = buildCriteriaBar();
    summary = new QLabel;
    summary->setObjectName(QStringLiteral("summary"));
    summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    exportButton = new QPushButton(tr("E&xport VCD ..."));
    exportButton->setToolTip(tr("Writes the chosen transfers, or all listed ones when none is "
                                "chosen, as a Value Change Dump: one file per wiring of the "
                                "lines"));
    copyButton = new QPushButton(tr("&Copy"));
    copyButton->setToolTip(tr("Puts the chosen rows on the clipboard as text"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(summary, 1);
    buttons->addWidget(pauseButton);
    buttons->addWidget(exportButton);
    buttons->addWidget(copyButton);

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(buildMenus());
    layout->addWidget(bar);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    setTabOrder(triggerBox, table);
    setTabOrder(table, timing);
    setTabOrder(timing, pauseButton);
    setTabOrder(pauseButton, exportButton);
    setTabOrder(exportButton, copyButton);

    connect(exportButton, &QPushButton::clicked, exportVcdAction, &QAction::trigger);
    connect(copyButton, &QPushButton::clicked, this, &TransferWindow::copyChosen);
    // Two signals are needed: the current row can move without the selection changing, and the
    // selection can change while the current row stays.
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TransferWindow::showChosen);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        showChosen();
        updateSummary();
    });
    // A reset clears the selection without the selection model's signals, so the details, the
    // diagram and the buttons have to be brought up to date from here.
    connect(rowsModel, &QAbstractItemModel::modelReset, this, [this] {
        showChosen();
        updateSummary();
    });
    connect(timing, &TransferDiagram::readoutChanged, this, &TransferWindow::updateReadout);

    frame.setObjectName(QStringLiteral("frame"));
    // Only the interval is set; showEvent() starts the timer, so a window that was never shown
    // costs no ticks.
    frame.setInterval(kFrameMs);
    connect(&frame, &QTimer::timeout, this, &TransferWindow::onFrame);
    resize(kInitialSize);
    // The diagram's own clock becomes the live one until the owner sets another, so that Resume
    // has something to go back to.
    setSampleClock(timing->sampleClock());
    refresh();
    // Called again although refresh() does the same, because refresh() returns early when the
    // record is still empty and the texts would stay blank.
    showChosen();
    updateSummary();
}

// Makes a menu entry and registers it for its shortcut, with the window or with one widget. The
// slot is connected with the window as its context, so it is not called after the window is gone.
QAction* TransferWindow::addAction(QMenu* menu, const QString& text, const QKeySequence& key,
                                   std::function<void()> slot, QWidget* keyScope) {
    auto* a = menu->addAction(text);
    a->setShortcut(key);
    if (keyScope) {
        // The diagram's own keys: only while it has the focus, so they never take a key
        // from the list or the criteria.
        a->setShortcutContext(Qt::WidgetShortcut);
        keyScope->addAction(a);
    } else {
        // The window's actions work wherever the focus is inside it.
        a->setShortcutContext(Qt::WindowShortcut);
        // The base class is named because this class's own addAction() hides it.
        QWidget::addAction(a);
    }
    connect(a, &QAction::triggered, this, std::move(slot));
    return a;
}

// Finds a menu entry by its visible text without the ampersands, for example "Export VCD ...". The
// text is compared as it stands now: the entry found as "Pause" is found as "Resume" while the
// list is paused. Returns null when none matches. The ampersands are removed from a copy, so the
// menu keeps them.
QAction* TransferWindow::action(const QString& text) const {
    for (QAction* top : findChild<QMenuBar*>()->actions())
        for (QAction* a : top->menu()->actions())
            if (a->text().remove(QLatin1Char('&')) == text)
                return a;
    return nullptr;
}

QMenuBar* TransferWindow::buildMenus() {
    auto* bar = new QMenuBar(this);
    const QString jsonFilter = tr("Transfer records (*.json);;All files (*)");
    QMenu* file = bar->addMenu(tr("&File"));
    addAction(file, tr("&Open record ..."), QKeySequence::Open, [this, jsonFilter] {
        run([this](const QString& p) { return openRecord(p); }, tr("Open record"),
            QStringLiteral("transfers.json"), jsonFilter, false);
    });
    addAction(file, tr("&Save record ..."), QKeySequence::Save, [this, jsonFilter] {
        run([this](const QString& p) { return saveRecord(p); }, tr("Save record"),
            QStringLiteral("transfers.json"), jsonFilter);
    });
    file->addSeparator();
    // Does not go through run() as the other exports do, because one chosen path may lead to
    // several files and the user has to be told their names.
    exportVcdAction = addAction(file, tr("E&xport VCD ..."), QKeySequence(tr("Ctrl+E")), [this] {
        const QString path = askPath(tr("Export VCD"), QStringLiteral("transfers.vcd"),
                                     tr("Value Change Dump (*.vcd);;All files (*)"), true);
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
                tr("The transfers were made with %1 wirings of the lines. Each wiring went to "
                   "a file of its own, so that every file names its lines by their roles:\n\n%2")
                    .arg(files.size())
                    .arg(names.join(QLatin1Char('\n'))));
        }
    });
    addAction(file, tr("Export &CSV ..."), QKeySequence(tr("Ctrl+Shift+E")), [this] {
        run([this](const QString& p) { return exportCsv(p); }, tr("Export CSV"),
            QStringLiteral("transfers.csv"), tr("Comma-separated values (*.csv);;All files (*)"));
    });
    addAction(file, tr("Export diagram as &PNG ..."), QKeySequence(tr("Ctrl+Shift+P")), [this] {
        run([this](const QString& p) { return exportPng(p); }, tr("Export diagram as PNG"),
            QStringLiteral("diagram.png"), tr("PNG images (*.png);;All files (*)"));
    });
    addAction(file, tr("Export diagram as S&VG ..."), QKeySequence(tr("Ctrl+Shift+S")), [this] {
        run([this](const QString& p) { return exportSvg(p); }, tr("Export diagram as SVG"),
            QStringLiteral("diagram.svg"), tr("SVG images (*.svg);;All files (*)"));
    });
    file->addSeparator();
    addAction(file, tr("C&lose"), QKeySequence(Qt::Key_Escape), [this] { close(); });

    QMenu* edit = bar->addMenu(tr("&Edit"));
    copyAction = addAction(edit, tr("&Copy"), QKeySequence::Copy, [this] { copyChosen(); });
    addAction(edit, tr("&Search ..."), QKeySequence::Find, [this] { sourceBox->setFocus(); });
    addAction(edit, tr("Find &next"), QKeySequence(Qt::Key_F3), [this] { findNext(false); });
    addAction(edit, tr("Find &previous"), QKeySequence(Qt::SHIFT | Qt::Key_F3),
              [this] { findNext(true); });
    addAction(edit, tr("Choose the whole Send &All"), QKeySequence(tr("Ctrl+R")),
              [this] { chooseSendAllRun(); });

    QMenu* rec = bar->addMenu(tr("&Record"));
    // Asks the model for the present state instead of keeping one here, so that the menu and the
    // button agree even after a trigger has paused the list.
    pauseAction = addAction(rec, tr("&Pause"), QKeySequence(tr("Ctrl+P")),
                            [this] { setPaused(!rowsModel->paused()); });
    // Toggling the box rather than the model keeps one path: the box's signal reaches
    // criteriaChanged(), which applies filter and trigger.
    addAction(rec, tr("&Filter: list only the matching"), QKeySequence(tr("Ctrl+L")),
              [this] { filterBox->toggle(); });
    addAction(rec, tr("&Trigger: pause at a match"), QKeySequence(tr("Ctrl+T")),
              [this] { triggerBox->toggle(); });

    QMenu* view = bar->addMenu(tr("&View"));
    // The diagram's keys, here to be found; they act on the diagram however they are given.
    const struct {
        const char* text;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    } keys[] = {
        {"Zoom &in", Qt::Key_Plus, Qt::NoModifier},
        {"Zoom &out", Qt::Key_Minus, Qt::NoModifier},
        {"&Fit the width", Qt::Key_0, Qt::NoModifier},
        {"Cursor &A here", Qt::Key_A, Qt::NoModifier},
        {"Cursor &B here", Qt::Key_B, Qt::NoModifier},
        {"&Clear the cursors", Qt::Key_Delete, Qt::NoModifier},
        {"&Hide the line", Qt::Key_H, Qt::NoModifier},
        {"&Show all lines", Qt::Key_H, Qt::ShiftModifier},
        {"Move the line &up", Qt::Key_Up, Qt::ControlModifier},
        {"Move the line &down", Qt::Key_Down, Qt::ControlModifier},
    };
    // key and mods are copied out because the lambdas live as long as their actions, while this
    // table ends with the function. The H key appears twice and is told apart by Shift: alone it
    // hides a line, with Shift it shows all.
    for (const auto& k : keys) {
        const Qt::Key key = k.key;
        const Qt::KeyboardModifiers mods = k.mods;
        addAction(
            view, tr(k.text), QKeySequence(int(key) | int(mods)),
            [this, key, mods] { timing->handleKey(key, mods); }, timing);
    }
    return bar;
}

// Makes the search criteria and the pause button. The pause button is made here but placed by the
// constructor in the row at the bottom.
QWidget* TransferWindow::buildCriteriaBar() {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    sourceBox = new QComboBox;
    sourceBox->setObjectName(QStringLiteral("source"));
    sourceBox->addItem(tr("any source"));
    for (TransferSource s : kSourceChoices)
        sourceBox->addItem(QString::fromLatin1(transferSourceName(s)));
    registerBox = new QComboBox;
    registerBox->setObjectName(QStringLiteral("register"));
    registerBox->addItem(tr("any register"));
    for (Register r : kRegisterChoices)
        registerBox->addItem(QString::fromLatin1(registerName(r)));
    valueEdit = new QLineEdit;
    valueEdit->setObjectName(QStringLiteral("value"));
    valueEdit->setPlaceholderText(tr("any value"));
    valueEdit->setToolTip(tr("A word or a value it carries (N, A, R, status), in decimal or "
                             "after 0x in hex"));
    failedBox = new QCheckBox(tr("fai&led"));
    failedBox->setToolTip(tr("Only transfers that failed"));
    filterBox = new QCheckBox(tr("F&ilter"));
    filterBox->setToolTip(tr("Lists only the transfers that match (Ctrl+L)"));
    triggerBox = new QCheckBox(tr("&Trigger"));
    triggerBox->setToolTip(tr("Pauses the list at the next transfer that matches (Ctrl+T)"));
    auto* find = new QPushButton(tr("Fi&nd"));
    find->setToolTip(tr("Chooses the next listed transfer that matches (F3; Shift+F3 back)"));
    pauseButton = new QPushButton(tr("&Pause"));
    pauseButton->setToolTip(tr("Stops and resumes taking up new transfers (Ctrl+P)"));
    auto* label = new QLabel(tr("Se&arch:"));
    label->setBuddy(sourceBox);
    row->addWidget(label);
    row->addWidget(sourceBox);
    row->addWidget(registerBox);
    row->addWidget(valueEdit, 1);
    row->addWidget(failedBox);
    row->addWidget(find);
    row->addWidget(filterBox);
    row->addWidget(triggerBox);
    // Connected only after the boxes are filled. Adding the first entry changes the current index,
    // and criteriaChanged() would then run before the summary label and the buttons it updates
    // exist.
    for (QComboBox* box : {sourceBox, registerBox})
        connect(box, &QComboBox::currentIndexChanged, this, &TransferWindow::criteriaChanged);
    connect(valueEdit, &QLineEdit::textChanged, this, &TransferWindow::criteriaChanged);
    connect(valueEdit, &QLineEdit::returnPressed, this, [this] { findNext(false); });
    for (QCheckBox* box : {failedBox, filterBox, triggerBox})
        connect(box, &QCheckBox::toggled, this, &TransferWindow::criteriaChanged);
    connect(find, &QPushButton::clicked, this, [this] { findNext(false); });
    connect(pauseButton, &QPushButton::clicked, this, [this] { setPaused(!rowsModel->paused()); });
    return bar;
}

// Reads the widgets into one filter that the search, the list's filter and the trigger share. A
// field left at "any" stays unset and so does not narrow the search.
TransferFilter TransferWindow::criteria() const {
    TransferFilter f;
    if (sourceBox->currentIndex() > 0)
        f.source = kSourceChoices[sourceBox->currentIndex() - 1];
    if (registerBox->currentIndex() > 0)
        f.reg = kRegisterChoices[registerBox->currentIndex() - 1];
    f.value = parseFilterValue(valueEdit->text());
    // Tells an empty field from one that cannot be read. Blank text means any value; text such as
    // "abc" that yields no number sets nothing.
    f.nothing = !f.value && !valueEdit->text().trimmed().isEmpty();
    f.failedOnly = failedBox->isChecked();
    return f;
}

// Puts a filter into the widgets, the reverse of criteria(). Each widget that really changes
// reports it, so criteriaChanged() may run several times on half-set criteria before the last one
// settles it. The filter and trigger boxes are left as they are.
void TransferWindow::setCriteria(const TransferFilter& f) {
    auto indexOf = [](const auto& choices, auto v) {
        // The position in the table plus 1 for the "any" entry: Poke is at index 2 in
        // kSourceChoices, so box index 3. The value has to be in the table.
        return int(std::find(std::begin(choices), std::end(choices), v) - std::begin(choices)) + 1;
    };
    sourceBox->setCurrentIndex(f.source ? indexOf(kSourceChoices, *f.source) : 0);
    registerBox->setCurrentIndex(f.reg ? indexOf(kRegisterChoices, *f.reg) : 0);
    valueEdit->setText(f.value ? QString::number(*f.value) : QString());
    failedBox->setChecked(f.failedOnly);
}

// Goes through the box so that its signal does the work; setting the state it already has changes
// nothing.
void TransferWindow::setFiltering(bool on) {
    filterBox->setChecked(on);
}

void TransferWindow::setTriggerArmed(bool on) {
    triggerBox->setChecked(on);
}

// The one place where the widgets reach the model. Filter and trigger get the same criteria, each
// only while its box is checked, and otherwise nullopt, which switches it off.
void TransferWindow::criteriaChanged() {
    const TransferFilter f = criteria();
    // A value that is no number matches nothing rather than everything, and says so.
    valueEdit->setStyleSheet(f.nothing ? QStringLiteral("color: #9a0000") : QString());
    rowsModel->setFilter(filterBox->isChecked() ? std::optional(f) : std::nullopt);
    rowsModel->setTrigger(triggerBox->isChecked() ? std::optional(f) : std::nullopt);
    updateSummary();
}

// Searches the listed rows only, so what the filter hides is not found. The message about no match
// stays in the summary until the next updateSummary() writes over it.
bool TransferWindow::findNext(bool backwards) {
    const QModelIndex current = table->selectionModel()->currentIndex();
    // Without a current row the search covers the whole list: forwards from -1 tries row 0 first,
    // backwards from 0 tries the last row first.
    const int from = current.isValid() ? current.row() : (backwards ? 0 : -1);
    const int row = rowsModel->rowCount() ? rowsModel->findRow(criteria(), from, backwards) : -1;
    if (row < 0) {
        summary->setText(tr("No listed transfer matches."));
        return false;
    }
    chooseRow(row);
    return true;
}

// Widens the choice from one transfer to the whole Send All around it. With serials 10 to 15 from
// one run, 10 being its prescaler, and 12 chosen, it walks back to 10 and on to 15. Returns false
// and changes nothing when the chosen row is not from a Send All.
bool TransferWindow::chooseSendAllRun() {
    const int row = chosenRow();
    if (row < 0 || rowsModel->entry(row).source != TransferSource::SendAll)
        return false;
    // A Send All starts with its prescaler transfer; consecutive serials, all Send All.
    auto joins = [&](int a, int b) {
        const TransferEntry& x = rowsModel->entry(a);
        const TransferEntry& y = rowsModel->entry(b);
        return y.source == TransferSource::SendAll && y.serial == x.serial + 1 &&
               registerOf(y.value, y.bits) != Register::Prescaler;
    };
    int first = row, last = row;
    // Going back stops at the prescaler transfer, since that one never joins what stands before
    // it. Going on stops before the next run's prescaler for the same reason. A row hidden by the
    // filter also ends the run, because the serials then no longer follow each other.
    while (first > 0 && joins(first - 1, first))
        --first;
    while (last + 1 < rowsModel->rowCount() && joins(last, last + 1))
        ++last;
    // Spans all columns, since selectedRows() reports a row only when the whole of it is selected.
    QItemSelection run(rowsModel->index(first, 0),
                       rowsModel->index(last, rowsModel->columnCount() - 1));
    // The current row is set first and without touching the selection, so that chosenRow() still
    // gives the transfer the user started from once the run is selected.
    table->selectionModel()->setCurrentIndex(rowsModel->index(row, 0),
                                             QItemSelectionModel::NoUpdate);
    table->selectionModel()->select(run, QItemSelectionModel::ClearAndSelect);
    return true;
}

// Pauses or resumes the model and brings the button, the menu entry and the summary in line. It is
// also called when the model has already paused by itself, after a trigger match or when a record
// is opened, just for the widgets.
void TransferWindow::setPaused(bool paused) {
    const bool wasOpened = rowsModel->showingOpened();
    rowsModel->setPaused(paused);
    // Only after the model has left the opened record, because setSampleClock() does not reach the
    // diagram before that.
    if (wasOpened && !rowsModel->showingOpened())
        setSampleClock(liveClock);
    // Read back rather than taken from the argument: the sync() inside the model's resume() can
    // meet the trigger and pause the list again.
    const bool now = rowsModel->paused();
    pauseButton->setText(now ? tr("Res&ume") : tr("&Pause"));
    pauseAction->setText(now ? tr("&Resume") : tr("&Pause"));
    if (!now)
        refresh();
    updateSummary();
}

// Remembers the clock in any case, so a change of adapter while a file is shown is not lost:
// setPaused() applies it when the live list returns.
void TransferWindow::setSampleClock(const SampleClock& clock) {
    liveClock = clock;
    if (rowsModel->showingOpened())
        return; // an opened record keeps its own until Resume
    timing->setSampleClock(clock);
    showChosen(); // the rate places a sequence's transfers; the texts say how
}

// Every paint of the window (its widgets' too) and every relayout of it counts for the hold,
// whatever asked for them: counting only the list's and the diagram's paints left out the
// scroll bars, the labels and the list's deferred updates, more than half of the cost.
bool TransferWindow::event(QEvent* event) {
    if (event->type() != QEvent::UpdateRequest && event->type() != QEvent::LayoutRequest)
        return QWidget::event(event);
    QElapsedTimer t;
    t.start();
    const bool done = QWidget::event(event);
    // Added up until the next refresh(), which charges it to the cost of the one before and starts
    // from 0 again.
    paintNs += t.nsecsElapsed();
    return done;
}

// Takes up what came in while the window was hidden, as far as the record still holds it, so the
// window does not first appear with an old list. The timer is started afterwards at the frame
// rate, whatever interval it had when it was stopped.
void TransferWindow::showEvent(QShowEvent* event) {
    refresh();
    frame.start(kFrameMs);
    QWidget::showEvent(event);
}

// Without the timer a hidden window does no work for the stream; showEvent() catches up.
void TransferWindow::hideEvent(QHideEvent* event) {
    frame.stop();
    QWidget::hideEvent(event);
}

// Decides at each tick whether a refresh is due. The cheap tests come first: nothing new, then
// paused, then the hold that follows a costly refresh.
void TransferWindow::onFrame() {
    if (record->total() == rowsModel->seenTotal()) {
        if (frame.interval() != kFrameMs)
            frame.start(kFrameMs); // the stream has stopped
        return;
    }
    if (rowsModel->paused()) {
        // Only the count of what is not listed moves.
        if (record->total() != summaryTotal)
            updateSummary();
        return;
    }
    // sinceRefresh is invalid until the first refresh that took something up, and no hold applies
    // before that.
    if (sinceRefresh.isValid() && sinceRefresh.nsecsElapsed() < holdNs) {
        wakeAfterHold(); // woken a little early
        return;
    }
    refresh();
}

// The next tick at the end of the hold rather than at every frame: ticking at 60 Hz while the
// view is held back cost the served pokes about 2 % by itself.
void TransferWindow::wakeAfterHold() {
    // The division cuts off, so 1 is added to wake after the end of the hold rather than just
    // before it. With a hold of 50 ms and 20 ms gone the next tick is in 30 + 1 = 31 ms.
    const qint64 leftMs =
        sinceRefresh.isValid() ? (holdNs - sinceRefresh.nsecsElapsed()) / 1'000'000 + 1 : 0;
    // Never sooner than a frame. With a hold of 0 the remainder is at most 1 ms, so the timer runs
    // at the frame rate.
    frame.start(int(std::max<qint64>(kFrameMs, leftMs)));
}

// Takes up new transfers, shows them and measures what that cost, which sets how long the next
// refresh has to wait. When nothing new was taken it returns before the measurement and leaves the
// hold as it was.
void TransferWindow::refresh() {
    QElapsedTimer own;
    own.start();
    // The paints and relayouts since the last refresh that were not its own: the list's
    // deferred updates, the user's scrolling.
    const qint64 since = paintNs;
    const uint64_t before = rowsModel->seenTotal();
    const QScrollBar* bar = table->verticalScrollBar();
    // Read before sync(), because new rows move the end of the scroll range. A list standing at
    // its end follows the stream; one the user has scrolled up stays where it is.
    const bool following = bar->value() == bar->maximum();
    const bool wasPaused = rowsModel->paused();
    if (!rowsModel->sync()) {
        if (wasPaused)
            updateSummary();
        return;
    }
    if (following)
        table->scrollToBottom();
    // sync() takes up nothing while paused, so a pause that appears during the call can only come
    // from the trigger.
    if (!wasPaused && rowsModel->paused()) {
        // The trigger fired: its transfer is chosen and shown.
        setPaused(true);
        if (rowsModel->triggeredRow() >= 0)
            chooseRow(rowsModel->triggeredRow());
    }
    // With no row chosen the diagram follows the newest transfer.
    if (chosenRow() < 0)
        showChosen();
    updateSummary();
    // Laid out and painted now, so that this refresh's hold counts all it costs: the list's
    // queued scroll bar layout, the labels' relayouts and the repaints of the scroll bars cost
    // as much again as the list and the diagram. A relayout climbs a widget a pass: the details
    // line's box, its pane, the splitter, the window.
    QCoreApplication::sendPostedEvents(table, QEvent::MetaCall);
    // Each pass delivers the requests that the one before has posted one level further up. Fewer
    // passes would leave the outer relayouts to the event loop, after the measurement has ended.
    for (int pass = 0; pass < kLayoutDepth; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(this, QEvent::UpdateRequest);
    const qint64 cost = own.nsecsElapsed() + since;
    paintNs = 0; // what this refresh painted is in its own time
    const bool streaming = rowsModel->seenTotal() - before > kCalmTransfersPerFrame;
    // The hold grows with the cost: with a divisor of D, a refresh of 2 ms is followed by 2 x D ms
    // of rest, so the view takes about one part in D of the time however slow painting is. A few
    // transfers per frame are no stream and are shown without a hold.
    holdNs = streaming ? cost * busyShareDivisor : 0;
    sinceRefresh.restart();
    // Called from the constructor or from showEvent() the timer is not running yet, and it must
    // not be started here for a window that is not shown.
    if (frame.isActive())
        wakeAfterHold();
}

// The row the user chose: the current one when it is selected. Focus alone makes a row
// current without choosing it.
int TransferWindow::chosenRow() const {
    const QModelIndex current = table->selectionModel()->currentIndex();
    return current.isValid() && table->selectionModel()->isRowSelected(current.row())
               ? current.row()
               : -1;
}

// Selects the whole row and makes it current, both of which chosenRow() asks for, and brings it
// into view.
void TransferWindow::chooseRow(int row) {
    table->selectionModel()->setCurrentIndex(
        rowsModel->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table->scrollTo(rowsModel->index(row, 0));
}

// Fills the diagram and the details line for one of three cases: several chosen rows become a
// sequence, a single one or else the newest listed is shown alone, and an empty list clears the
// diagram.
void TransferWindow::showChosen() {
    const QList<int> rows = chosenRows();
    const StatusFieldTables& f = rowsModel->statusFields();
    if (rows.size() > 1) {
        // A run of transfers on one time axis.
        std::vector<TransferEntry> run;
        run.reserve(size_t(rows.size()));
        for (int row : rows)
            run.push_back(rowsModel->entry(row));
        timing->setTransfers(std::move(run));
        bool rewired = false;
        // Each row's line roles are compared with those of the first row; one that differs is
        // enough for the note about changed wiring.
        for (int row : rows)
            rewired = rewired || !std::equal(rowsModel->entry(row).lineRole,
                                             rowsModel->entry(row).lineRole + kLineCount,
                                             rowsModel->entry(rows.front()).lineRole);
        // The serials are those of the first and last chosen row. The count can be smaller than
        // the span between them, since rows in between need not be chosen. The sequence text is
        // asked for only after setTransfers(), as it describes what the diagram now holds.
        diagramTitle->setText(
            tr("Sequence of %1, %2 to %3, on one time axis %4")
                .arg(countText(qulonglong(rows.size()), "transfer", "transfers"))
                .arg(rowsModel->entry(rows.front()).serial)
                .arg(rowsModel->entry(rows.back()).serial)
                .arg(timing->sequenceText()) +
            (rewired ? tr("; the wiring changes within it: a line marked \"mixed\" changes its "
                          "role")
                     : QString()));
        // Clears the error that a failed transfer shown before may have left as the tooltip.
        diagramTitle->setToolTip({});
        clockLabel->setText(timing->rulerText());
        return;
    }
    clockLabel->setText(timing->rulerText());
    const int chosen = chosenRow();
    // rowCount() - 1 is the newest listed transfer and becomes -1 for an empty list, which the
    // next test catches.
    const int row = chosen >= 0 ? chosen : rowsModel->rowCount() - 1;
    if (row < 0) {
        timing->setTransfer(nullptr);
        diagramTitle->setText(tr("No transfer yet."));
        diagramTitle->setToolTip({});
        return;
    }
    const TransferEntry& e = rowsModel->entry(row);
    timing->setTransfer(&e);
    // The two cell texts go into one arg() call, so that a percent sign with a digit in the first
    // would not be taken for a placeholder by the second.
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

// Notes the total it was written for, so that onFrame() rewrites a paused window's summary only
// when that number has moved.
void TransferWindow::updateSummary() {
    const int rows = rowsModel->rowCount();
    summaryTotal = record->total();
    QString text;
    if (rowsModel->showingOpened())
        text = tr("%1 listed from the opened record; Resume goes back to the panel's")
                   .arg(countText(qulonglong(rows), "transfer", "transfers"));
    else
        text = tr("%1 listed, %2 since the start")
                   .arg(countText(qulonglong(rows), "transfer", "transfers"))
                   .arg(static_cast<qulonglong>(record->total()));
    // The two differ when the filter hides held entries, so without a hidden entry the note is
    // left out.
    if (rows != rowsModel->heldCount())
        text += tr(" (%1 held)").arg(rowsModel->heldCount());
    if (rowsModel->paused() && !rowsModel->showingOpened())
        text += tr("; paused, %1 since not listed")
                    .arg(countText(rowsModel->notTaken(), "transfer", "transfers"));
    summary->setText(text);
    // Exporting falls back to all listed rows and needs only one row in the list, while copying
    // needs a selection.
    exportButton->setEnabled(rows > 0);
    exportVcdAction->setEnabled(rows > 0);
    copyButton->setEnabled(table->selectionModel()->hasSelection());
    copyAction->setEnabled(copyButton->isEnabled());
}

void TransferWindow::updateReadout() {
    QStringList parts;
    if (!timing->cursorText().isEmpty())
        parts << timing->cursorText();
    if (!timing->measurement().isEmpty())
        parts << timing->measurement();
    readout->setText(parts.isEmpty() ? tr("Click for cursor A, right-click for cursor B; point at "
                                          "a line to measure it.")
                                     : parts.join(QStringLiteral("  |  ")));
}

QString TransferWindow::summaryText() const {
    return summary->text();
}

QString TransferWindow::detailsText() const {
    return diagramTitle->text();
}

QString TransferWindow::readoutText() const {
    return readout->text();
}

// Sorted because the selection model gives its rows in no fixed order, and the callers take the
// first and last for the ends in time and write files in this order.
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

// With nothing chosen the text is empty and the clipboard keeps what it had.
void TransferWindow::copyChosen() {
    const QString text = chosenRowsText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

// The chosen rows, or every listed row when none is chosen; what the filter hides is left out. The
// entries are copied, so the result does not depend on the model afterwards.
std::vector<TransferEntry> TransferWindow::rowsToWrite() const {
    QList<int> rows = chosenRows();
    if (rows.isEmpty())
        for (int r = 0; r < rowsModel->rowCount(); ++r)
            rows << r;
    std::vector<TransferEntry> out;
    out.reserve(size_t(rows.size()));
    for (int row : rows)
        out.push_back(rowsModel->entry(row));
    return out;
}

// "run.vcd" for the first wiring, "run-2.vcd" for the second, ...
static QString vcdPathForWiring(const QString& path, int wiring) {
    if (wiring == 0)
        return path;
    const QFileInfo info(path);
    // completeBaseName() keeps all but the last suffix: "a.b.vcd" becomes "a.b-2.vcd" for the
    // second wiring, and a name without a suffix, "run", becomes "run-2". The file stays in the
    // chosen directory.
    QString name = info.completeBaseName() + QStringLiteral("-%1").arg(wiring + 1);
    if (!info.suffix().isEmpty())
        name += QLatin1Char('.') + info.suffix();
    return info.dir().filePath(name);
}

// Returns an empty string on success, otherwise the error. written may be null; if given, it lists
// the files in the order they were written.
QString TransferWindow::exportVcd(const QString& path, QStringList* written) const {
    if (written)
        written->clear();
    const std::vector<TransferEntry> entries = rowsToWrite();
    // A file names its lines once, so each wiring gets a file of its own, in the order the
    // wirings first appear; a transfer goes to its wiring's file, in time order.
    struct Wiring {
        // Points at the line roles of an entry rather than copying them, so entries has to stay
        // unchanged for as long as the wirings are in use.
        const uint16_t* roles;
        std::vector<VcdTransfer> transfers;
    };
    std::vector<Wiring> wirings;
    for (const TransferEntry& e : entries) {
        if (e.sampleCount == 0)
            continue; // refused: nothing was put on the lines
        auto same = [&](const Wiring& w) {
            return std::equal(e.lineRole, e.lineRole + kLineCount, w.roles);
        };
        // For transfers wired A, B, A this gives two files: the first with transfers 1 and 3, the
        // second with transfer 2.
        auto it = std::find_if(wirings.begin(), wirings.end(), same);
        if (it == wirings.end())
            it = wirings.insert(wirings.end(), Wiring{e.lineRole, {}});
        it->transfers.push_back({e.samples, e.sampleCount});
    }
    if (wirings.empty())
        return tr("There is no transfer to export.");
    // The first failure ends the export. Files already written before it stay on disk, and written
    // names just those.
    for (int i = 0; i < int(wirings.size()); ++i) {
        const Wiring& w = wirings[size_t(i)];
        const std::string doc = vcdDocument(w.transfers.data(), int(w.transfers.size()), w.roles);
        const QString file = vcdPathForWiring(path, i);
        const QString error = writeWholeFile(file, QByteArray::fromStdString(doc));
        if (!error.isEmpty())
            return error;
        if (written)
            *written << file;
    }
    return {};
}

QString TransferWindow::exportCsv(const QString& path) const {
    const std::vector<TransferEntry> entries = rowsToWrite();
    if (entries.empty())
        return tr("There is no transfer to export.");
    return writeWholeFile(path, transferCsv(entries, rowsModel->statusFields()));
}

// Renders the diagram as it stands in the window, at the screen's pixel density: 800 x 400 at a
// ratio of 1.5 makes an image of 1200 x 600 pixels. Setting the ratio on the image keeps the
// drawing at its logical size within it.
QString TransferWindow::exportPng(const QString& path) const {
    const qreal ratio = timing->devicePixelRatioF();
    QImage image(timing->size() * ratio, QImage::Format_ARGB32);
    image.setDevicePixelRatio(ratio);
    timing->render(&image);
    // Encoded in memory first, so that a failed encoding returns before the file is touched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return tr("Cannot make the PNG image of the diagram.");
    return writeWholeFile(path, bytes);
}

QString TransferWindow::exportSvg(const QString& path) const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(timing->size());
    svg.setViewBox(QRect(QPoint(0, 0), timing->size()));
    svg.setTitle(tr("Transfers"));
    svg.setDescription(detailsText());
    {
        // The painter has to end before the bytes are used, because the generator completes the
        // document only when painting finishes; the inner block sees to that.
        QPainter p(&svg);
        timing->render(&p);
    }
    return writeWholeFile(path, bytes);
}

// Saves the write time of the clock the diagram uses now, not that of liveClock, so an opened
// record that is saved again keeps its own rate.
QString TransferWindow::saveRecord(const QString& path) const {
    const std::vector<TransferEntry> entries = rowsToWrite();
    if (entries.empty())
        return tr("There is no transfer to save.");
    return writeWholeFile(path, transferRecordDocument(entries, timing->sampleClock().usPerWrite));
}

// Reads and parses the whole file before anything is changed, so a file that cannot be read leaves
// the present list in place.
QString TransferWindow::openRecord(const QString& path) {
    QByteArray bytes;
    QString error = readWholeFile(path, kTransferRecordMaxBytes, bytes);
    if (!error.isEmpty())
        return error;
    std::vector<TransferEntry> entries;
    double usPerWrite = 0;
    error = readTransferRecord(bytes, entries, usPerWrite);
    if (!error.isEmpty())
        return tr("Cannot open \"%1\": %2.").arg(QDir::toNativeSeparators(path), error);
    // The clock for the opened record goes straight to the diagram and not through this window's
    // setSampleClock(), which would overwrite liveClock, the one that Resume has to bring back.
    rowsModel->showOpened(std::move(entries));
    // The record's own write rate until Resume goes back to the panel's transfers.
    timing->setSampleClock(
        {usPerWrite, usPerWrite > 0
                         ? tr("Time from the opened record: %1 µs per port write, as it was "
                              "saved; the rate of the port writes, not measured edges.")
                               .arg(usPerWrite)
                         : tr("The opened record does not know its write rate: the ruler "
                              "counts port writes, not time.")});
    // The model reset in showOpened() has already written this label, but with the clock in force
    // before, so it is written again.
    clockLabel->setText(timing->rulerText());
    // The model is paused already; this call turns the button and the menu entry to Resume.
    setPaused(true);
    return {};
}

// Returns an empty string when the user cancels. The suggested name is used only for saving;
// opening starts in the current directory.
QString TransferWindow::askPath(const QString& title, const QString& name, const QString& filter,
                                bool save) {
    const QString start = QDir::current().filePath(name);
    return save ? QFileDialog::getSaveFileName(this, title, start, filter, nullptr,
                                               QFileDialog::DontUseNativeDialog)
                : QFileDialog::getOpenFileName(this, title, QDir::currentPath(), filter, nullptr,
                                               QFileDialog::DontUseNativeDialog);
}

// The common frame of the file commands: ask for a path, do the job, show its error. A job returns
// an empty string for success, and a cancelled dialog means the job is not called at all.
void TransferWindow::run(const std::function<QString(const QString&)>& job, const QString& title,
                         const QString& name, const QString& filter, bool save) {
    const QString path = askPath(title, name, filter, save);
    if (path.isEmpty())
        return;
    const QString error = job(path);
    if (!error.isEmpty())
        QMessageBox::critical(this, windowTitle(), error);
}
