// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer view on a real panel: what the list shows after a Send All and pokes, how it
// follows new transfers, Copy and Export VCD; and the timing diagram's pixels for one known
// transfer.

#include "app_fixture.h"

#include "../common/test_files.h"

#include "app/app_ids.h"
#include "app/tia.h"
#include "app/tiw.h"
#include "app/transfer_diagram.h"
#include "app/transfer_window.h"
#include "controls/panel_controls.h"
#include "dde/dde.h"
#include "device/register_words.h"
#include "device/vcd_writer.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// One transfer as the device records it, on D0 Data, D1 Clock, D2 Enable unless told.
TransferEntry recorded(uint32_t value, int bits, std::initializer_list<uint16_t> roles = {},
                       uint32_t prescalerBits = 0) {
    TransferRecord record;
    Device d;
    d.record = &record;
    d.prescalerBits = prescalerBits;
    const uint16_t wiring[] = {Data, Clock, Enable};
    std::copy(std::begin(wiring), std::end(wiring), d.port.lineRole);
    int i = 0;
    for (uint16_t r : roles)
        d.port.lineRole[i++] = r;
    d.Send(value, bits);
    return record.at(0);
}

// Four transfers (16, 80, 108 and 88 writes) whose writes began at these times, in writes at
// usPerWrite since an arbitrary moment of the monotonic clock.
std::vector<TransferEntry> startedAt(std::initializer_list<double> writes, double usPerWrite) {
    std::vector<TransferEntry> list = {recorded(0, 0), recorded(statusWord(0x379d, true).value, 16),
                                       recorded(nWord(1000, 45, true).value, 23),
                                       recorded(rWord(2500).value, 18)};
    list.resize(writes.size());
    constexpr int64_t kSomeMoment = 5'000'000'000;
    size_t i = 0;
    for (double w : writes)
        list[i++].startNs = kSomeMoment + std::llround(w * usPerWrite * 1000);
    return list;
}

// Whether the enable line (D2) is drawn falling at x or the pixel before it.
bool enableFallDrawnAt(const QImage& image, const TransferDiagram& d, double x) {
    const int column = int(std::round(x));
    const int y = (d.highY(2) + d.lowY(2)) / 2;
    return image.pixel(column, y) == TransferDiagram::kTraceEnable ||
           image.pixel(column - 1, y) == TransferDiagram::kTraceEnable;
}

// Whether any pixel of the rect (widget coordinates) differs from the background.
bool inkIn(const QImage& image, const QRect& r, qreal ratio = 1) {
    for (int y = int(r.top() * ratio); y <= int(r.bottom() * ratio); ++y)
        for (int x = int(r.left() * ratio); x <= int(r.right() * ratio); ++x)
            if (image.pixel(x, y) != TransferDiagram::kBackground &&
                image.pixel(x, y) != TransferDiagram::kEnableWindow &&
                image.pixel(x, y) != TransferDiagram::kGrid)
                return true;
    return false;
}

QImage rendered(TransferDiagram& d) {
    QImage image(d.size(), QImage::Format_ARGB32);
    d.render(&image);
    return image;
}

// Every row's cells but the time, for comparing lists.
QList<QStringList> listTexts(const TransferListModel* m) {
    QList<QStringList> rows;
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = ColOrigin; c < m->columnCount(); ++c)
            cells << m->data(m->index(r, c), Qt::DisplayRole).toString();
        rows << cells;
    }
    return rows;
}

// RFC 4180: fields split by commas, quoted fields may hold commas, quotes ("") and line ends.
QList<QStringList> parseCsv(const QString& text) {
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"'))
                field += c, ++i;
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() &&
                   text[i + 1] == QLatin1Char('\n')) {
            row << field;
            rows << row;
            row.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return rows;
}

QStringList rowTexts(const TransferListModel* m, int row) {
    QStringList cells;
    for (int c = 0; c < m->columnCount(); ++c)
        cells << m->data(m->index(row, c), Qt::DisplayRole).toString();
    return cells;
}

// A key click sent to a widget leaves its modifiers as the application's current ones; a key
// without any, to a label that does nothing with it, puts them back.
void releaseModifiers(TransferWindow* w) {
    QTest::keyClick(w->findChild<QLabel*>(QStringLiteral("readout")), Qt::Key_Home);
}

TransferWindow* openView(Tiw* panel) {
    panel->Command(app::CM_TRANSFERS);
    TransferWindow* w = panel->transferView();
    // Active, so that the window's shortcuts reach it.
    if (w && QTest::qWaitForWindowExposed(w)) {
        w->activateWindow();
        if (QTest::qWaitForWindowActive(w))
            return w;
    }
    return nullptr;
}

// n pokes of R, as a stream of remote pokes records them.
void addPokes(TransferRecord& record, int n) {
    const Tport port;
    const uint16_t sample = 0;
    for (int i = 0; i < n; ++i) {
        const RegisterWord w = rWord(uint32_t(i));
        record.add({TransferSource::Poke, "RCounter"}, w.value, w.bits, port, &sample, 1, true, {});
    }
}

} // namespace

class TestTransferView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { createPanelFonts(); }

    void menuOpensOneWindowBesideThePanel();
    void listAfterSendAllAndPokes();
    void failedRowsAreMarkedWithTheWholeError();
    void keyboardClosesReachesTheDiagramAndHasShortcuts();
    void oneWindowThatFollowsAndLosesNothing();
    void rowsKeepTheirTransfersUntilSynced();
    void resultShowsThePortsTextAsThePanelDoes();
    void copyAndExportTheChosenRows();
    void exportedVcdDecodesWithSigrok();
    void exportWritesOneFilePerWiring();
    void diagramDrawsTheSamplesAtTheirColumns_data();
    void diagramDrawsTheSamplesAtTheirColumns();
    void diagramZoomsScrollsAndFits();
    void pauseKeepsWhatIsListedAndResumeTakesUp();
    void triggerPausesAtTheFirstMatch_data();
    void triggerPausesAtTheFirstMatch();
    void searchAndFilter();
    void sendAllRunShowsAsOneSequence();
    void csvReadsBack();
    void recordSavesAndOpensAgain();
    void damagedRecordsAreRefused_data();
    void damagedRecordsAreRefused();
    void diagramExportsAsSvgAndPng();
    void rulerTakesTheAdaptersRate();
    void rulerTakesTheGpioRate();
    void streamingRefreshesAreThrottled();
    void rulerTicksSitAtTheirSamples_data();
    void rulerTicksSitAtTheirSamples();
    void rulerStaysReadableAndZoomStopsAtTheWholeTransfer();
    void enableLabelStaysWholeWhenScrolled();
    void constantLinesShowTheirLevel();
    void annotationsNameTheWordsFields_data();
    void annotationsNameTheWordsFields();
    void cursorsAndMeasurements();
    void linesHideAndReorder();
    void sequenceOnOneTimeAxis();
    void sequenceFollowsTheRecordedStarts_data();
    void sequenceFollowsTheRecordedStarts();
    void longGapBecomesABreakWithItsLength();
    void cursorTimeIsRealAcrossABreak();
    void recordWithoutStartTimesOpensWithTheFixedGap();
    void refreshPaintsBeforeItReturns();
    void heldViewWakesOnlyAtTheEndOfItsHold();
    void detailsLineWrapsToTheWholeText();
    void paintsBetweenRefreshesCountInTheHold();
};

// Tools -> Transfers ... in the real frame: a window of its own, not modal, one at a time.
void TestTransferView::menuOpensOneWindowBesideThePanel() {
    Tia tia{QString()};
    tia.InitMainWindow();
    tia.panel()->Load();
    tia.frame()->show();
    QVERIFY(QTest::qWaitForWindowExposed(tia.frame()));
    QAction* item = nullptr;
    for (QAction* top : tia.frame()->menuBar()->actions())
        if (top->text() == QStringLiteral("&Tools"))
            for (QAction* a : top->menu()->actions())
                if (a->text() == QStringLiteral("&Transfers ..."))
                    item = a;
    QVERIFY(item);
    item->trigger();
    TransferWindow* w = tia.panel()->transferView();
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(w->isWindow());
    QVERIFY(!w->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(w->windowTitle(), QStringLiteral("Transfers"));
    // On a screen too small for it beside the panel (the offscreen one of 800 x 600, or a
    // HiDPI laptop's), it still fits the screen, its buttons in reach.
    const QRect frame = w->frameGeometry();
    QVERIFY2(w->screen()->availableGeometry().contains(frame),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height())));
    // The panel still takes clicks while the view is open.
    tia.panel()->controls().rCounterCheck->click();
    tia.panel()->CmSend();
    QTRY_COMPARE_WITH_TIMEOUT(w->model()->rowCount(), 1, 2000);
    QCOMPARE(rowTexts(w->model(), 0)[ColOrigin], QStringLiteral("Send"));
    item->trigger();
    QCOMPARE(tia.panel()->transferView(), w); // the same one brought forward
    int views = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        views += qobject_cast<TransferWindow*>(top) && top->isVisible();
    QCOMPARE(views, 1);
}

void TestTransferView::listAfterSendAllAndPokes() {
    ServedPanel s;
    s.panel()->CmSendAll();
    QCOMPARE(s.poke("RCounter", "250"), DdeReply::Ack);
    s.p->port->failWith = "Cannot write to the parallel port at 0x0378: busy.";
    QCOMPARE(s.poke("StatusShort", "0x5"), DdeReply::Failed);

    TransferWindow* w = openView(s.panel());
    QVERIFY(w);
    QVERIFY(!w->isModal());
    const TransferListModel* m = w->model();
    QCOMPARE(m->columnCount(), 8);
    const QStringList titles = {"Time", "Origin", "Register", "Bits",
                                "Word", "Values", "Port",     "Result"};
    for (int c = 0; c < titles.size(); ++c)
        QCOMPARE(m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), titles[c]);

    // Everything but the time, oldest first.
    const QList<QStringList> want = {
        {"Send All", "prescaler", "0", "-", "", "0x0378", "written"},
        {"Send All", "long status", "16", "0x00de75",
         "status=0x379d: synchron, Ext. mode 1, Positive, active, 5 ns, Dual LH Edge, high, 1 mA",
         "0x0378", "written"},
        {"Send All", "N and A", "23", "0x2d0fa2", "N=1000 A=45", "0x0378", "written"},
        {"Send All", "R", "18", "0x002713", "R=2500", "0x0378", "written"},
        {"poke RCounter", "R", "18", "0x0003eb", "R=250", "0x0378", "written"},
        {"poke StatusShort", "short status", "6", "0x000014", "status=0x0005: low, 1 mA", "0x0378",
         "Cannot write to the parallel port at 0x0378: busy."},
    };
    QCOMPARE(m->rowCount(), want.size());
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$"));
    for (int row = 0; row < want.size(); ++row) {
        QStringList got = rowTexts(m, row);
        QVERIFY2(time.match(got.takeFirst()).hasMatch(), qPrintable(rowTexts(m, row)[0]));
        QCOMPARE(got, want[row]);
    }
    // With no row chosen the diagram shows the newest transfer.
    QVERIFY(w->diagram()->hasTransfer());
    QCOMPARE(w->diagram()->transfer().serial, uint64_t{6});
    QCOMPARE(w->summaryText(), QStringLiteral("6 transfers listed, 6 since the start"));
}

// A failed row stands out from the others; its whole error is in its tooltip and, once it is
// chosen, in the details line, however long.
void TestTransferView::failedRowsAreMarkedWithTheWholeError() {
    ServedPanel s;
    const std::string error = "Cannot write to the parallel port at 0x0378: the device is busy; "
                              "close the other program that holds /dev/parport0 or choose "
                              "another port in Properties -> Adapter and send again.";
    s.p->port->failWith = error.c_str();
    QCOMPARE(s.poke("RCounter", "250"), DdeReply::Failed);
    s.p->port->failWith = nullptr;
    QCOMPARE(s.poke("RCounter", "251"), DdeReply::Ack);
    TransferWindow* w = openView(s.panel());
    QVERIFY(w);
    const TransferListModel* m = w->model();
    QCOMPARE(m->rowCount(), 1 + 1);
    QCOMPARE(w->summaryText(), QStringLiteral("2 transfers listed, 2 since the start"));
    const QString whole = QString::fromStdString(error);
    for (int c = 0; c < m->columnCount(); ++c) {
        QCOMPARE(m->data(m->index(0, c), Qt::BackgroundRole).value<QColor>(),
                 QColor::fromRgb(TransferListModel::kFailedRowBackground));
        QCOMPARE(m->data(m->index(0, c), Qt::ToolTipRole).toString(),
                 QStringLiteral("Failed: ") + whole);
        QVERIFY(!m->data(m->index(1, c), Qt::BackgroundRole).isValid());
    }
    // Drawn so: the failed row's cells on the failed colour.
    const QRect cell = w->list()->visualRect(m->index(0, ColBits));
    const QImage shot = w->list()->viewport()->grab().toImage();
    QCOMPARE(shot.pixel(cell.left() + 2, cell.center().y()),
             TransferListModel::kFailedRowBackground);
    w->list()->selectRow(0);
    QVERIFY2(w->detailsText().endsWith(QStringLiteral("Failed: ") + whole),
             qPrintable(w->detailsText()));
    w->list()->selectRow(1);
    QVERIFY(!w->detailsText().contains(QStringLiteral("Failed")));

    // One transfer: no plural.
    ServedPanel one;
    one.poke("RCounter", "7");
    TransferWindow* v = openView(one.panel());
    QVERIFY(v);
    QCOMPARE(v->summaryText(), QStringLiteral("1 transfer listed, 1 since the start"));
}

// Escape closes the view; Tab goes from the list to the diagram, whose keys then zoom; every
// action of the view's menus has a shortcut, and the shortcuts work from anywhere inside it.
void TestTransferView::keyboardClosesReachesTheDiagramAndHasShortcuts() {
    ServedPanel s;
    s.poke("RCounter", "250");
    s.poke("RCounter", "251");
    TransferWindow* w = openView(s.panel());
    QVERIFY(w);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->list()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w->list());
    QTest::keyClick(w->list(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->diagram()));
    const double fit = w->diagram()->pixelsPerSample();
    QTest::keyClick(w->diagram(), Qt::Key_Plus);
    QVERIFY(w->diagram()->pixelsPerSample() > fit);
    QTest::keyClick(w->diagram(), Qt::Key_Tab, Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::focusWidget(), w->list());

    int actions = 0;
    for (QAction* top : w->findChild<QMenuBar*>()->actions())
        for (QAction* a : top->menu()->actions()) {
            if (a->isSeparator())
                continue;
            ++actions;
            QVERIFY2(!a->shortcut().isEmpty(), qPrintable(a->text()));
        }
    QVERIFY(actions >= 20);
    // Alt and a letter reaches each control of the window and each menu: no letter twice.
    QStringList keys;
    auto mnemonic = [&](const QString& text) {
        const int at = int(text.indexOf(QLatin1Char('&')));
        if (at >= 0 && at + 1 < text.size())
            keys << text.mid(at + 1, 1).toLower();
    };
    for (QAction* top : w->findChild<QMenuBar*>()->actions())
        mnemonic(top->text());
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        mnemonic(b->text());
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->buddy())
            mnemonic(l->text());
    QVERIFY(keys.size() >= 10);
    for (const QString& k : keys)
        QVERIFY2(keys.count(k) == 1, qPrintable(keys.join(QLatin1Char(' '))));

    // Ctrl+C from the diagram copies the chosen row. (Chosen through the selection model: a
    // key click sent to a widget leaves its modifiers as the application's current ones.)
    w->list()->selectionModel()->setCurrentIndex(
        w->model()->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QApplication::clipboard()->clear();
    w->diagram()->setFocus();
    QTest::keyClick(w->diagram(), Qt::Key_C, Qt::ControlModifier);
    QVERIFY(QApplication::clipboard()->text().contains(QStringLiteral("R=251")));

    QTest::keyClick(w->diagram(), Qt::Key_Home); // no modifier held for the later tests
    QCOMPARE(QApplication::keyboardModifiers(), Qt::NoModifier);
    QTest::keyClick(w->diagram(), Qt::Key_Escape);
    QTRY_VERIFY(!w->isVisible());
}

void TestTransferView::oneWindowThatFollowsAndLosesNothing() {
    ServedPanel s;
    TransferWindow* w = openView(s.panel());
    QVERIFY(w);
    QCOMPARE(w->model()->rowCount(), 0);

    // A poke is answered at once; the list takes it up with the next display frame.
    QCOMPARE(s.poke("RCounter", "7"), DdeReply::Ack);
    QCOMPARE(w->model()->rowCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(w->model()->rowCount(), 1, 2000);

    // Closed, the panel goes on sending; opened again it is the same window, nothing lost.
    w->close();
    QVERIFY(!w->isVisible());
    for (int i = 0; i < 3; ++i)
        QCOMPARE(s.poke("NCounter", QByteArray::number(100 + i)), DdeReply::Ack);
    QCOMPARE(openView(s.panel()), w);
    QCOMPARE(w->model()->rowCount(), 4);
    QCOMPARE(rowTexts(w->model(), 3)[ColValues], QStringLiteral("N=102 A=0"));

    // More than the ring holds: the list keeps the newest 1,000, newest last.
    for (int i = 0; i < TransferRecord::kCapacity + 10; ++i)
        s.poke("RCounter", QByteArray::number(i));
    QTRY_COMPARE_WITH_TIMEOUT(w->model()->rowCount(), TransferRecord::kCapacity, 2000);
    QCOMPARE(rowTexts(w->model(), TransferRecord::kCapacity - 1)[ColValues],
             QStringLiteral("R=%1").arg(TransferRecord::kCapacity + 9));
    QCOMPARE(rowTexts(w->model(), 0)[ColValues], QStringLiteral("R=10"));
}

// While the ring is full, each new transfer takes the slot of the oldest. Until the model
// announces that, every row must still show the transfer it showed, not its successor.
void TestTransferView::rowsKeepTheirTransfersUntilSynced() {
    TransferRecord record;
    const Tport port;
    const uint16_t sample = 0;
    auto add = [&](uint32_t r) {
        const RegisterWord w = rWord(r);
        record.add({TransferSource::Poke, "RCounter"}, w.value, w.bits, port, &sample, 1, true, {});
    };
    for (int i = 0; i < TransferRecord::kCapacity; ++i)
        add(uint32_t(i));
    TransferListModel model(&record);
    QVERIFY(model.sync());
    QCOMPARE(rowTexts(&model, 1)[ColValues], QStringLiteral("R=1"));

    add(5000);
    add(5001);
    const int last = TransferRecord::kCapacity - 1;
    QCOMPARE(model.rowCount(), TransferRecord::kCapacity);
    QCOMPARE(model.entry(2).serial, uint64_t{3});
    QCOMPARE(rowTexts(&model, 2)[ColValues], QStringLiteral("R=2"));
    QCOMPARE(rowTexts(&model, last)[ColValues], QStringLiteral("R=%1").arg(last));
    // The two oldest are gone from the ring: their rows still show them (the view holds
    // copies), never their successors.
    QCOMPARE(rowTexts(&model, 0)[ColValues], QStringLiteral("R=0"));
    QCOMPARE(rowTexts(&model, 1)[ColValues], QStringLiteral("R=1"));
    QCOMPARE(model.entry(1).serial, uint64_t{2});

    QVERIFY(model.sync());
    QCOMPARE(model.rowCount(), TransferRecord::kCapacity);
    QCOMPARE(rowTexts(&model, 0)[ColValues], QStringLiteral("R=2"));
    QCOMPARE(rowTexts(&model, last)[ColValues], QStringLiteral("R=5001"));
}

// The port's words come as UTF-8 (a path, a chip's label, the system's error text in the
// user's language); the Result column shows them as the panel's message box does, and a text
// cut to fit the record is cut between characters.
void TestTransferView::resultShowsThePortsTextAsThePanelDoes() {
    TransferRecord record;
    const Tport port;
    const uint16_t sample = 0;
    const RegisterWord w = rWord(250);
    const std::string message =
        "Cannot write to the capture file /tmp/J\xc3\xb6rg/port.txt: Permission non accord\xc3\xa9"
        "e.";
    record.add({}, w.value, w.bits, port, &sample, 1, false, {false, message});
    // Long enough to be cut, with a two-byte character across the cut.
    const std::string longer =
        std::string(TransferEntry::kErrorChars - 2, 'x') + "\xc3\xa9\xc3\xa9";
    record.add({}, w.value, w.bits, port, &sample, 1, false, {false, longer});
    TransferListModel model(&record);
    model.sync();
    QCOMPARE(rowTexts(&model, 0)[ColResult], QString::fromStdString(message));
    const QString cut = rowTexts(&model, 1)[ColResult];
    QCOMPARE(cut, QString(TransferEntry::kErrorChars - 2, QLatin1Char('x')));
}

void TestTransferView::copyAndExportTheChosenRows() {
    ServedPanel s;
    s.poke("RCounter", "250");
    s.poke("NCounter", "1000");
    s.poke("RCounter", "251");
    TransferWindow* w = openView(s.panel());
    QVERIFY(w);
    QCOMPARE(w->model()->rowCount(), 3);

    w->list()->selectRow(0);
    w->list()->selectionModel()->select(w->model()->index(2, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(w->chosenRows(), (QList<int>{0, 2}));
    w->copyChosen();
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4); // header, two rows, the last line's end
    QCOMPARE(lines[0], QStringLiteral("Time\tOrigin\tRegister\tBits\tWord\tValues\tPort\tResult"));
    QVERIFY(lines[1].endsWith(
        QStringLiteral("\tpoke RCounter\tR\t18\t0x0003eb\tR=250\t0x0378\twritten")));
    QVERIFY(lines[2].endsWith(QStringLiteral("\tR=251\t0x0378\twritten")));

    // The VCD holds exactly what reached the port for the chosen transfers.
    const auto& written = *s.p->port->transfers;
    QCOMPARE(written.size(), 3);
    std::vector<std::vector<uint16_t>> samples;
    for (int t : {0, 2}) {
        samples.emplace_back();
        for (char b : written[t].bytes)
            samples.back().push_back(static_cast<uint8_t>(b));
    }
    const VcdTransfer chosen[] = {{samples[0].data(), int(samples[0].size())},
                                  {samples[1].data(), int(samples[1].size())}};
    const std::string want = vcdDocument(chosen, 2, s.panel()->core().device().port.lineRole);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chosen.vcd"));
    QCOMPARE(w->exportVcd(path), QString());
    QCOMPARE(readFile(path), QByteArray::fromStdString(want));

    // With nothing chosen, every listed transfer goes out.
    w->list()->clearSelection();
    QCOMPARE(w->exportVcd(path), QString());
    QVERIFY(readFile(path).size() > qsizetype(want.size()));
    // A file that cannot be written is said so.
    QVERIFY(w->exportVcd(dir.filePath(QStringLiteral("no/such/dir/x.vcd")))
                .startsWith(QStringLiteral("Cannot write")));
}

// A decoder we did not write reads the exported file back: each chosen transfer's word, taken
// from the data line on the clock's rises while enable is low.
void TestTransferView::exportedVcdDecodesWithSigrok() {
    const QString sigrok = QStandardPaths::findExecutable(QStringLiteral("sigrok-cli"));
    if (sigrok.isEmpty())
        QSKIP("sigrok-cli is not installed (scripts/setup.sh installs it)");
    ServedPanel s;
    s.poke("RCounter", "250");
    s.poke("NCounter", "17408"); // N=1024 A=1
    s.poke("StatusLong", "0x379d");
    TransferWindow* w = openView(s.panel());
    QVERIFY(w);
    QTemporaryDir dir;
    const struct {
        int row;
        int bits;
        const char* word;
    } cases[] = {{0, 18, "3EB"}, {1, 23, "11002"}, {2, 16, "DE75"}};
    for (const auto& c : cases) {
        w->list()->selectRow(c.row);
        const QString path = dir.filePath(QStringLiteral("row%1.vcd").arg(c.row));
        QCOMPARE(w->exportVcd(path), QString());
        QProcess p;
        p.start(
            sigrok,
            {QStringLiteral("-I"), QStringLiteral("vcd"), QStringLiteral("-i"), path,
             QStringLiteral("-P"),
             QStringLiteral("spi:clk=D1_Clock:mosi=D0_Data:cs=D2_Enable:wordsize=%1").arg(c.bits),
             QStringLiteral("-A"), QStringLiteral("spi=mosi-data")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
                 QStringLiteral("spi-1: %1").arg(QLatin1String(c.word)));
    }
}

// Runs sigrok's SPI decoder on a VCD file with the lines given by name; its output, trimmed.
QString sigrokWords(const QString& sigrok, const QString& path, const QString& lines, int bits) {
    QProcess p;
    p.start(sigrok,
            {QStringLiteral("-I"), QStringLiteral("vcd"), QStringLiteral("-i"), path,
             QStringLiteral("-P"), QStringLiteral("spi:%1:wordsize=%2").arg(lines).arg(bits),
             QStringLiteral("-A"), QStringLiteral("spi=mosi-data")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("sigrok-cli failed: ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// After a change of wiring the same names would lie about the later transfers: each wiring
// gets a file of its own, named after the chosen one, and every file names its lines truly.
void TestTransferView::exportWritesOneFilePerWiring() {
    ServedPanel s;
    s.poke("RCounter", "250");
    // The lines move, as a loaded file with other roles moves them: Clock and Data swap
    // places, and D3 joins as a second Enable line.
    uint16_t* roles = s.panel()->core().device().port.lineRole;
    roles[0] = Clock;
    roles[1] = Data;
    roles[3] = Enable;
    s.poke("RCounter", "251");
    roles[0] = Data;
    roles[1] = Clock;
    roles[3] = Low;
    s.poke("RCounter", "252"); // the first wiring again: its file, after 250
    TransferWindow* w = openView(s.panel());
    QVERIFY(w);
    QCOMPARE(w->model()->rowCount(), 3);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.vcd"));
    QStringList files;
    QCOMPARE(w->exportVcd(path, &files), QString());
    const QString second = dir.filePath(QStringLiteral("run-2.vcd"));
    QCOMPARE(files, (QStringList{path, second}));
    const QByteArray first = readFile(path);
    const QByteArray other = readFile(second);
    QVERIFY(first.contains(" D0_Data $end") && first.contains(" D1_Clock $end") &&
            first.contains(" D3_Low $end"));
    QVERIFY(other.contains(" D0_Clock $end") && other.contains(" D1_Data $end") &&
            other.contains(" D3_Enable $end"));

    // One wiring: one file, by the name chosen.
    w->list()->selectRow(1);
    const QString one = dir.filePath(QStringLiteral("one.vcd"));
    QCOMPARE(w->exportVcd(one, &files), QString());
    QCOMPARE(files, QStringList{one});
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("one-2.vcd"))));
    QVERIFY(readFile(one).contains(" D0_Clock $end"));

    const QString sigrok = QStandardPaths::findExecutable(QStringLiteral("sigrok-cli"));
    if (sigrok.isEmpty())
        QSKIP("sigrok-cli is not installed (scripts/setup.sh installs it)");
    // A decoder set up by each file's own names reads each of its transfers right.
    QCOMPARE(
        sigrokWords(sigrok, path, QStringLiteral("clk=D1_Clock:mosi=D0_Data:cs=D2_Enable"), 18),
        QStringLiteral("spi-1: 3EB\nspi-1: 3F3"));
    QCOMPARE(
        sigrokWords(sigrok, second, QStringLiteral("clk=D0_Clock:mosi=D1_Data:cs=D3_Enable"), 18),
        QStringLiteral("spi-1: 3EF"));
}

void TestTransferView::diagramDrawsTheSamplesAtTheirColumns_data() {
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("1x") << qreal(1);
    QTest::newRow("2x (HiDPI)") << qreal(2);
}

// R=250 (0x003EB, 18 bits) on D0 Data, D1 Clock, D2 Enable; at 6 pixels a sample, sample s
// starts at traceLeft + 6 s. Every level change of those lines must show as a vertical edge in
// exactly that column, nowhere else, and the levels between edges at their heights.
void TestTransferView::diagramDrawsTheSamplesAtTheirColumns() {
    QFETCH(qreal, ratio);
    TransferRecord record;
    Device d;
    d.record = &record;
    d.port.lineRole[0] = Data;
    d.port.lineRole[1] = Clock;
    d.port.lineRole[2] = Enable;
    d.Send((250u << 2) | 3, 18);
    const TransferEntry& e = record.at(0);

    TransferDiagram diagram;
    diagram.setTransfer(&e);
    // As wide as the transfer at 6 pixels a sample: the view never zooms out past the fit.
    constexpr int kPps = 6;
    diagram.resize(900, 420);
    const int margin = diagram.width() - diagram.traceRight();
    diagram.resize(diagram.traceLeft() + e.sampleCount * kPps + margin, 420);
    diagram.setView(0, kPps);
    QCOMPARE(diagram.pixelsPerSample(), double(kPps));
    QImage image(diagram.size() * ratio, QImage::Format_ARGB32);
    image.setDevicePixelRatio(ratio);
    diagram.render(&image);

    const int left = diagram.traceLeft();
    QCOMPARE(diagram.sampleX(5), double(left + 5 * kPps));
    auto px = [&](int x, int y) { return image.pixel(int(x * ratio), int(y * ratio)); };
    auto isTrace = [](QRgb c, QRgb trace) { return c == trace; };
    const QRgb colour[3] = {TransferDiagram::kTraceData, TransferDiagram::kTraceClock,
                            TransferDiagram::kTraceEnable};
    for (int line = 0; line < 3; ++line) {
        const int hi = diagram.highY(line);
        const int lo = diagram.lowY(line);
        const int mid = (hi + lo) / 2;
        for (int s = 1; s < e.sampleCount; ++s) {
            const bool edge = lineLevel(e, s, line) != lineLevel(e, s - 1, line);
            const int x = left + s * kPps;
            // The 2-pixel pen covers x - 1 and x.
            const bool drawn =
                isTrace(px(x, mid), colour[line]) || isTrace(px(x - 1, mid), colour[line]);
            QVERIFY2(drawn == edge,
                     qPrintable(QStringLiteral("line %1 sample %2").arg(line).arg(s)));
            // Between edges the trace runs at the level's height only.
            const int inside = x - kPps / 2;
            const bool high = lineLevel(e, s - 1, line);
            QVERIFY(isTrace(px(inside, high ? hi : lo), colour[line]));
            QVERIFY(!isTrace(px(inside, high ? lo : hi), colour[line]));
        }
    }
    // The enable window: shaded from the enable line's fall to its rise, not outside.
    const TransferTiming t = transferTiming(e);
    QCOMPARE(t.enableFirst, 8);
    QCOMPARE(t.enableEnd, 8 + 4 * 18);
    const int y = diagram.laneRect(6).top() + 3;
    QCOMPARE(px(left + t.enableFirst * kPps + 2, y), TransferDiagram::kEnableWindow);
    QCOMPARE(px(left + (t.enableEnd - 1) * kPps + 2, y), TransferDiagram::kEnableWindow);
    QCOMPARE(px(left + (t.enableFirst - 1) * kPps + 2, y), TransferDiagram::kBackground);
    QCOMPARE(px(left + t.enableEnd * kPps + 2, y), TransferDiagram::kBackground);
    // A bit number under each clock pulse: text pixels in the clock lane below the trace.
    const QRect lane = diagram.laneRect(1);
    for (int k = 0; k < t.pulseCount; ++k) {
        const int cx = left + (t.pulses[k].sample + 1) * kPps;
        bool ink = false;
        for (int yy = diagram.lowY(1) + 3; yy < lane.bottom() && !ink; ++yy)
            for (int xx = cx - 6; xx <= cx + 6 && !ink; ++xx)
                ink = qGray(px(xx, yy)) < 128;
        QVERIFY2(ink, qPrintable(QStringLiteral("bit %1").arg(t.pulses[k].bit)));
    }
    // Sharp: across an edge row no blended colour, only the trace, the shading and the grid.
    const int edgeRow = (diagram.highY(1) + diagram.lowY(1)) / 2;
    for (int x = int((left + 8 * kPps) * ratio); x < int((left + 20 * kPps) * ratio); ++x) {
        const QRgb c = image.pixel(x, int(edgeRow * ratio));
        QVERIFY2(c == TransferDiagram::kTraceClock || c == TransferDiagram::kEnableWindow ||
                     c == TransferDiagram::kGrid,
                 qPrintable(QString::number(c, 16)));
    }
}

// Wheel and keys zoom and scroll; the view fits the transfer to any width until zoomed.
void TestTransferView::diagramZoomsScrollsAndFits() {
    TransferRecord record;
    Device d;
    d.record = &record;
    d.port.lineRole[1] = Clock;
    d.Send(0x2D0FA2, 23);
    TransferDiagram diagram;
    diagram.resize(700, 300);
    diagram.show(); // resize events reach shown widgets only
    QVERIFY(QTest::qWaitForWindowExposed(&diagram));
    diagram.setTransfer(&record.at(0));
    const int n = record.at(0).sampleCount;
    auto fitsWidth = [&] {
        return qAbs(diagram.sampleX(n) - diagram.traceRight()) < 1 && diagram.firstSample() == 0;
    };
    QVERIFY(fitsWidth());
    // At its smallest (the window's splitter never makes it smaller) and large.
    for (QSize size : {diagram.minimumSizeHint(), QSize(1600, 900)}) {
        diagram.resize(size);
        QVERIFY(fitsWidth());
        // Every lane inside the widget, in order.
        QVERIFY(diagram.laneRect(kLineCount - 1).bottom() < size.height());
        QVERIFY(diagram.highY(0) < diagram.lowY(0));
        // The bit numbers below the clock's low level get a whole line of text, inside its
        // lane; a text cut short by the lane's edge loses the bottom of its digits.
        const int numbersTop = diagram.lowY(1) + 2;
        QVERIFY2(diagram.laneRect(1).bottom() + 1 - numbersTop >= diagram.fontMetrics().height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
        QVERIFY(diagram.laneRect(1).bottom() < diagram.highY(2));
    }
    diagram.resize(700, 300);

    // The wheel zooms around the pointer: the sample under it stays under it.
    const double fit = diagram.pixelsPerSample();
    const QPointF at(diagram.sampleX(40), 100);
    QWheelEvent in(at, diagram.mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(&diagram, &in);
    QCOMPARE(diagram.pixelsPerSample(), fit * 1.25);
    QVERIFY(qAbs(diagram.sampleX(40) - at.x()) < 1e-6);
    // A touchpad or a fine wheel sends the notch in parts: eight eighths zoom as one notch.
    const double notch = diagram.pixelsPerSample();
    for (int i = 0; i < 8; ++i) {
        QWheelEvent part(at, diagram.mapToGlobal(at), {}, {0, 15}, Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(&diagram, &part);
    }
    QVERIFY2(qAbs(diagram.pixelsPerSample() - notch * 1.25) < 1e-9,
             qPrintable(QString::number(diagram.pixelsPerSample() / notch)));
    for (int i = 0; i < 8; ++i) {
        QWheelEvent part(at, diagram.mapToGlobal(at), {}, {0, -15}, Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(&diagram, &part);
    }
    QVERIFY(qAbs(diagram.pixelsPerSample() - notch) < 1e-9);
    // Shift+wheel scrolls towards the end.
    const double first = diagram.firstSample();
    QWheelEvent scroll(at, diagram.mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::ShiftModifier,
                       Qt::NoScrollPhase, false);
    QApplication::sendEvent(&diagram, &scroll);
    QVERIFY(diagram.firstSample() > first);
    // Keys: + and - zoom, Home and End jump, Left and Right scroll, 0 fits again.
    QTest::keyClick(&diagram, Qt::Key_Plus);
    QCOMPARE(diagram.pixelsPerSample(), fit * 1.25 * 1.25);
    QTest::keyClick(&diagram, Qt::Key_Home);
    QCOMPARE(diagram.firstSample(), 0.0);
    QTest::keyClick(&diagram, Qt::Key_Right);
    QVERIFY(diagram.firstSample() > 0);
    QTest::keyClick(&diagram, Qt::Key_End);
    QVERIFY(qAbs(diagram.sampleX(n) - diagram.traceRight()) < 1);
    QTest::keyClick(&diagram, Qt::Key_Left);
    QVERIFY(diagram.sampleX(n) > diagram.traceRight());
    QTest::keyClick(&diagram, Qt::Key_Minus);
    QCOMPARE(diagram.pixelsPerSample(), fit * 1.25);
    QTest::keyClick(&diagram, Qt::Key_0);
    QVERIFY(fitsWidth());
    // Zoomed, a resize keeps the zoom instead of fitting.
    QTest::keyClick(&diagram, Qt::Key_Plus);
    const double zoomed = diagram.pixelsPerSample();
    diagram.resize(800, 300);
    QCOMPARE(diagram.pixelsPerSample(), zoomed);
}

// Paused, the view takes up nothing new, also when asked to refresh; what it lists stays, even
// once the ring has turned over. Resumed, it takes up what the ring still holds.
void TestTransferView::pauseKeepsWhatIsListedAndResumeTakesUp() {
    ServedPanel s;
    TransferWindow* w = openView(s.panel());
    QVERIFY(w);
    for (int i = 0; i < 3; ++i)
        s.poke("RCounter", QByteArray::number(100 + i));
    QTRY_COMPARE_WITH_TIMEOUT(w->model()->rowCount(), 3, 2000);
    QAction* pause = w->action(QStringLiteral("Pause"));
    QVERIFY(pause);
    pause->trigger();
    QVERIFY(w->model()->paused());
    QVERIFY(w->action(QStringLiteral("Resume")));
    for (int i = 0; i < TransferRecord::kCapacity + 5; ++i)
        s.poke("NCounter", QByteArray::number(i % 1000));
    w->refresh();
    QCOMPARE(w->model()->rowCount(), 3);
    QCOMPARE(rowTexts(w->model(), 2)[ColValues], QStringLiteral("R=102"));
    QVERIFY2(w->summaryText().endsWith(QStringLiteral("paused, 1005 transfers since not listed")),
             qPrintable(w->summaryText()));
    w->action(QStringLiteral("Resume"))->trigger();
    QVERIFY(!w->model()->paused());
    QCOMPARE(w->model()->rowCount(), TransferRecord::kCapacity);
    QCOMPARE(rowTexts(w->model(), TransferRecord::kCapacity - 1)[ColValues],
             QStringLiteral("N=4 A=0"));
    QCOMPARE(w->summaryText(), QStringLiteral("1000 transfers listed, 1008 since the start"));
}

void TestTransferView::triggerPausesAtTheFirstMatch_data() {
    QTest::addColumn<int>("source"); // -1: any
    QTest::addColumn<int>("reg");    // -1: any
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<int>("row"); // the row it stops at
    // The pokes: R 250, N 300, R 251 (fails), R 252, N 301.
    QTest::newRow("register N") << -1 << int(Register::N) << QString() << false << 1;
    QTest::newRow("N and A in dual mode") << -1 << int(Register::NA) << QString() << false << -1;
    QTest::newRow("a value") << -1 << -1 << QStringLiteral("252") << false << 3;
    QTest::newRow("a word in hex") << -1 << -1 << QStringLiteral("0x3EF") << false << 2;
    QTest::newRow("a failure") << -1 << -1 << QString() << true << 2;
    QTest::newRow("a poke of R with 250")
        << int(TransferSource::Poke) << int(Register::R) << QStringLiteral("250") << false << 0;
}

// Armed, the trigger pauses the list at the first matching transfer, which is chosen and
// shown; what came after it is not listed until Resume.
void TestTransferView::triggerPausesAtTheFirstMatch() {
    QFETCH(int, source);
    QFETCH(int, reg);
    QFETCH(QString, value);
    QFETCH(bool, failed);
    QFETCH(int, row);
    SettingsFile single;
    single.status = 0x378d; // "Single HF-mode": N words without A
    ServedPanel s(single);
    TransferWindow* w = openView(s.panel());
    QVERIFY(w);
    TransferFilter f;
    if (source >= 0)
        f.source = TransferSource(source);
    if (reg >= 0)
        f.reg = Register(reg);
    f.value = parseFilterValue(value);
    f.failedOnly = failed;
    w->setCriteria(f);
    QCOMPARE(w->criteria(), f);
    w->action(QStringLiteral("Trigger: pause at a match"))->trigger();
    s.poke("RCounter", "250");
    s.poke("NCounter", "300");
    s.p->port->failWith = "Cannot write to the parallel port at 0x0378: busy.";
    s.poke("RCounter", "251");
    s.p->port->failWith = nullptr;
    s.poke("RCounter", "252");
    s.poke("NCounter", "301");
    w->refresh();
    if (row < 0) {
        QVERIFY(!w->model()->paused());
        QCOMPARE(w->model()->rowCount(), 5);
        return;
    }
    QVERIFY(w->model()->paused());
    QCOMPARE(w->model()->rowCount(), row + 1);
    QCOMPARE(w->chosenRows(), QList<int>{row});
    QCOMPARE(w->diagram()->transfer().serial, uint64_t(row + 1));
    // Resumed with the trigger still armed: on to the next match, or to the end.
    w->setPaused(false);
    QVERIFY(w->model()->rowCount() > row + 1);
}

// The criteria find the next and the previous match, wrapping round; the filter lists only the
// matching transfers and, switched off, all of them again.
void TestTransferView::searchAndFilter() {
    ServedPanel s;
    s.panel()->CmSendAll();
    s.poke("RCounter", "250");
    s.p->port->failWith = "Cannot write to the parallel port at 0x0378: busy.";
    s.poke("RCounter", "250");
    s.p->port->failWith = nullptr;
    s.poke("NCounter", "17408");
    TransferWindow* w = openView(s.panel());
    QVERIFY(w);
    QCOMPARE(w->model()->rowCount(), 7);
    TransferFilter r250;
    r250.value = 250;
    w->setCriteria(r250);
    QVERIFY(w->findNext());
    QCOMPARE(w->chosenRows(), QList<int>{4});
    QTest::keyClick(w->list(), Qt::Key_F3);
    QCOMPARE(w->chosenRows(), QList<int>{5});
    QTest::keyClick(w->list(), Qt::Key_F3);
    QCOMPARE(w->chosenRows(), QList<int>{4}); // round again
    QTest::keyClick(w->list(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(w->chosenRows(), QList<int>{5});
    releaseModifiers(w);

    const struct {
        const char* name;
        TransferFilter f;
        QList<int> rows; // of the full list
    } cases[] = {
        {"Send All", {TransferSource::SendAll, {}, {}, false}, {0, 1, 2, 3}},
        {"pokes of R", {TransferSource::Poke, Register::R, {}, false}, {4, 5}},
        {"the value 2500", {{}, {}, 2500, false}, {3}},
        {"A=1", {{}, {}, 1, false}, {6}},
        {"failed", {{}, {}, {}, true}, {5}},
        {"nothing", {{}, Register::ShortStatus, {}, false}, {}},
    };
    const QList<QStringList> all = listTexts(w->model());
    for (const auto& c : cases) {
        w->setCriteria(c.f);
        w->setFiltering(true);
        QList<QStringList> want;
        for (int r : c.rows)
            want << all[r];
        QVERIFY2(listTexts(w->model()) == want, c.name);
        QVERIFY(w->summaryText().contains(QStringLiteral("(7 held)")));
        w->setFiltering(false);
        QCOMPARE(w->model()->rowCount(), 7);
    }
    // Filtering while transfers come: only the matching ones are taken into the list.
    w->setCriteria({TransferSource::Poke, Register::R, {}, false});
    w->setFiltering(true);
    s.poke("NCounter", "5");
    s.poke("RCounter", "9");
    w->refresh();
    QCOMPARE(w->model()->rowCount(), 3);
    QCOMPARE(rowTexts(w->model(), 2)[ColValues], QStringLiteral("R=9"));
    // A value that is no number matches nothing.
    w->findChild<QLineEdit*>(QStringLiteral("value"))->setText(QStringLiteral("12abc"));
    QCOMPARE(w->model()->rowCount(), 0);
}

// Ctrl+R chooses the whole Send All of the current row; the diagram shows its four transfers
// on one time axis.
void TestTransferView::sendAllRunShowsAsOneSequence() {
    ServedPanel s;
    s.poke("RCounter", "7");
    s.panel()->CmSendAll();
    s.panel()->CmSendAll();
    TransferWindow* w = openView(s.panel());
    QVERIFY(w);
    QCOMPARE(w->model()->rowCount(), 9);
    w->list()->selectionModel()->setCurrentIndex(
        w->model()->index(3, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    w->list()->setFocus();
    QTest::keyClick(w->list(), Qt::Key_R, Qt::ControlModifier);
    releaseModifiers(w);
    QCOMPARE(w->chosenRows(), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(w->diagram()->transferCount(), 4);
    QCOMPARE(w->diagram()->transferAt(0).serial, uint64_t{2});
    QCOMPARE(w->diagram()->transferAt(3).serial, uint64_t{5});
    QVERIFY2(w->detailsText().startsWith(QStringLiteral("Sequence of 4 transfers, 2 to 5")),
             qPrintable(w->detailsText()));
    // A poke is no Send All: nothing to choose.
    w->list()->selectRow(0);
    QVERIFY(!w->chooseSendAllRun());
    QCOMPARE(w->diagram()->transferCount(), 1);
}

// The CSV holds every listed row's cells, the date with the time, whole errors with commas and
// quotes, and reads back into the same cells.
void TestTransferView::csvReadsBack() {
    ServedPanel s;
    s.panel()->CmSendAll();
    s.p->port->failWith = "Cannot write to \"/dev/parport0\": busy, try again.";
    s.poke("RCounter", "250");
    s.p->port->failWith = nullptr;
    TransferWindow* w = openView(s.panel());
    QVERIFY(w);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows.csv"));
    QCOMPARE(w->exportCsv(path), QString());
    const QList<QStringList> rows = parseCsv(QString::fromUtf8(readFile(path)));
    QCOMPARE(rows.size(), 1 + 5);
    QCOMPARE(rows[0], (QStringList{"Serial", "Date and time", "Origin", "Register", "Bits", "Word",
                                   "Values", "Port", "Result"}));
    const QList<QStringList> cells = listTexts(w->model());
    const QRegularExpression when(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{6}$"));
    for (int r = 0; r < 5; ++r) {
        QCOMPARE(rows[r + 1][0], QString::number(r + 1));
        QVERIFY2(when.match(rows[r + 1][1]).hasMatch(), qPrintable(rows[r + 1][1]));
        QVERIFY(rows[r + 1][1].contains(rowTexts(w->model(), r)[ColTime]));
        QCOMPARE(rows[r + 1].mid(2), cells[r]);
    }
    QCOMPARE(rows[5].last(), QStringLiteral("Cannot write to \"/dev/parport0\": busy, try again."));
    // Only the chosen rows when some are chosen.
    w->list()->selectRow(2);
    QCOMPARE(w->exportCsv(path), QString());
    QCOMPARE(parseCsv(QString::fromUtf8(readFile(path))).size(), 2);
    QVERIFY(w->exportCsv(dir.filePath(QStringLiteral("no/such/x.csv"))).startsWith("Cannot write"));
}

// A saved record opens again as the same rows with the same samples, paused, in a view of a
// panel that never made them; Resume goes back to the panel's own transfers.
void TestTransferView::recordSavesAndOpensAgain() {
    ServedPanel s;
    s.panel()->CmSendAll();
    s.p->port->failWith = "Cannot write to the parallel port at 0x0378: busy.";
    s.poke("StatusShort", "0x5");
    s.p->port->failWith = nullptr;
    s.poke("RCounter", "250");
    TransferWindow* w = openView(s.panel());
    QVERIFY(w);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.json"));
    QCOMPARE(w->saveRecord(path), QString());
    const QJsonObject doc = QJsonDocument::fromJson(readFile(path)).object();
    QCOMPARE(doc.value(QStringLiteral("format")).toString(),
             QStringLiteral("quorax-transfer-record"));
    QCOMPARE(doc.value(QStringLiteral("version")).toInt(), 1);
    QCOMPARE(doc.value(QStringLiteral("us_per_write")).toDouble(), 1.0);
    QCOMPARE(doc.value(QStringLiteral("transfers")).toArray().size(), 6);

    TransferRecord empty;
    TransferWindow other(&empty);
    QCOMPARE(other.openRecord(path), QString());
    QVERIFY(other.model()->paused());
    QCOMPARE(listTexts(other.model()), listTexts(w->model()));
    for (int r = 0; r < 6; ++r) {
        const TransferEntry& a = w->model()->entry(r);
        const TransferEntry& b = other.model()->entry(r);
        QCOMPARE(b.serial, a.serial);
        QCOMPARE(b.timeUs, a.timeUs);
        QCOMPARE(rowTexts(other.model(), r)[ColTime], rowTexts(w->model(), r)[ColTime]);
        QCOMPARE(b.sampleCount, a.sampleCount);
        QVERIFY(std::equal(a.samples, a.samples + a.sampleCount, b.samples));
        QVERIFY(std::equal(a.lineRole, a.lineRole + kLineCount, b.lineRole));
        QCOMPARE(QString::fromUtf8(b.error), QString::fromUtf8(a.error));
    }
    QVERIFY(other.summaryText().startsWith(
        QStringLiteral("6 transfers listed from the opened record")));
    // Its transfers export like the panel's own.
    const QString a = dir.filePath(QStringLiteral("a.vcd")),
                  b = dir.filePath(QStringLiteral("b.vcd"));
    QCOMPARE(w->exportVcd(a), QString());
    QCOMPARE(other.exportVcd(b), QString());
    QCOMPARE(readFile(b), readFile(a));
    other.setPaused(false);
    QCOMPARE(other.model()->rowCount(), 0);
    QVERIFY(!other.model()->showingOpened());
}

void TestTransferView::damagedRecordsAreRefused_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    const QByteArray good =
        R"({"format":"quorax-transfer-record","version":1,"us_per_write":100,)"
        R"("transfers":[{"serial":1,"time_us":5,)"
        R"("source":"poke","item":"RCounter","value":1003,"bits":18,"port":888,"written":true,)"
        R"("ok":true,"error":"","roles":[2,3,4,0,0,0,0,0],"samples":"0406"}]})";
    QTest::newRow("good") << good << QString();
    QTest::newRow("not JSON") << QByteArray("{\"format\":")
                              << QStringLiteral("it is not a JSON document");
    QTest::newRow("other format") << QByteArray(good).replace("quorax-transfer-record", "x")
                                  << QStringLiteral("it is not a transfer record of this program");
    QTest::newRow("later version") << QByteArray(good).replace("\"version\":1", "\"version\":2")
                                   << QStringLiteral("it is a record of version 2");
    QTest::newRow("no rate") << QByteArray(good).replace("\"us_per_write\":100,", "")
                             << QStringLiteral("its \"us_per_write\" is not a number");
    QTest::newRow("bits") << QByteArray(good).replace("\"bits\":18", "\"bits\":99")
                          << QStringLiteral("transfer 1 has no valid \"bits\"");
    QTest::newRow("source") << QByteArray(good).replace("\"poke\"", "\"mail\"")
                            << QStringLiteral("transfer 1 has no valid \"source\"");
    QTest::newRow("odd samples") << QByteArray(good).replace("\"0406\"", "\"040\"")
                                 << QStringLiteral("transfer 1 has no valid \"samples\"");
    QTest::newRow("not hex") << QByteArray(good).replace("\"0406\"", "\"04zz\"")
                             << QStringLiteral("transfer 1 has no valid \"samples\"");
    QTest::newRow("too many samples")
        << QByteArray(good).replace("\"0406\"", '"' + QByteArray(218, '0') + '"')
        << QStringLiteral("transfer 1 has no valid \"samples\"");
    QTest::newRow("seven roles") << QByteArray(good).replace("[2,3,4,0,0,0,0,0]", "[2,3,4,0,0,0,0]")
                                 << QStringLiteral("transfer 1 has no valid \"roles\"");
    QTest::newRow("a fraction") << QByteArray(good).replace("\"value\":1003", "\"value\":1.5")
                                << QStringLiteral("transfer 1 has no valid \"value\"");
}

// A damaged or foreign file is refused with what is wrong with it; the list stays as it was.
void TestTransferView::damagedRecordsAreRefused() {
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    TransferRecord record;
    const RegisterWord word = rWord(7);
    const uint16_t sample = 0;
    record.add({}, word.value, word.bits, Tport(), &sample, 1, true, {});
    TransferWindow w(&record);
    QCOMPARE(w.model()->rowCount(), 1);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.json"));
    QVERIFY(writeFile(path, text));
    const QString got = w.openRecord(path);
    if (error.isEmpty()) {
        QCOMPARE(got, QString());
        QCOMPARE(rowTexts(w.model(), 0)[ColValues], QStringLiteral("R=250"));
        QCOMPARE(w.model()->entry(0).sampleCount, 2);
        // The record's write rate, until Resume gives the panel's back.
        QCOMPARE(w.diagram()->sampleClock().usPerWrite, 100.0);
        w.setPaused(false);
        QCOMPARE(w.diagram()->sampleClock().usPerWrite, 1.0);
        return;
    }
    QVERIFY2(got.startsWith(QStringLiteral("Cannot open \"%1\": %2").arg(path, error)),
             qPrintable(got));
    QCOMPARE(w.model()->rowCount(), 1);
    QCOMPARE(rowTexts(w.model(), 0)[ColValues], QStringLiteral("R=7"));
    QVERIFY(!w.model()->paused());
    QVERIFY(w.openRecord(dir.filePath(QStringLiteral("none.json"))).startsWith("Cannot open"));
}

// The diagram as SVG: a well-formed document of the diagram's size that holds its texts and
// its traces; as PNG: the very pixels of the diagram.
void TestTransferView::diagramExportsAsSvgAndPng() {
    ServedPanel s;
    s.poke("RCounter", "250");
    TransferWindow* w = openView(s.panel());
    QVERIFY(w);
    QTemporaryDir dir;
    const QString svg = dir.filePath(QStringLiteral("d.svg"));
    QCOMPARE(w->exportSvg(svg), QString());
    QXmlStreamReader xml(readFile(svg));
    QStringList texts;
    int shapes = 0;
    QSize size;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("svg")) {
            const QStringList box =
                xml.attributes().value(QLatin1String("viewBox")).toString().split(QLatin1Char(' '));
            QCOMPARE(box.size(), 4);
            size = QSize(box[2].toInt(), box[3].toInt());
        }
        if (xml.name() == QLatin1String("text"))
            texts << xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        if (xml.name() == QLatin1String("polyline") || xml.name() == QLatin1String("path"))
            ++shapes;
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(size, w->diagram()->size());
    for (const char* want : {"enable window", "R=250", "D1 Clock", "R  0x0003eb", "µs"})
        QVERIFY2(texts.contains(QString::fromUtf8(want)), want);
    QVERIFY(shapes >= kLineCount);

    const QString png = dir.filePath(QStringLiteral("d.png"));
    QCOMPARE(w->exportPng(png), QString());
    QImage image;
    QVERIFY(image.load(png));
    QCOMPARE(image.size(), w->diagram()->size() * w->diagram()->devicePixelRatioF());
    QCOMPARE(image.convertToFormat(QImage::Format_ARGB32),
             w->diagram()->grab().toImage().convertToFormat(QImage::Format_ARGB32));
    QVERIFY(w->exportSvg(dir.filePath(QStringLiteral("no/x.svg"))).startsWith("Cannot write"));
}

// The ruler's time per write: the parallel port's nominal microsecond, the FTDI rate as
// configured, GPIO in writes; the view takes it from the panel's adapter when it opens.
void TestTransferView::rulerTakesTheAdaptersRate() {
    AdapterConfig a;
    QCOMPARE(sampleClockFor(a).usPerWrite, 1.0);
    QVERIFY(sampleClockFor(a).text.contains(QStringLiteral("nominal 1 µs per write")));
    a.kind = AdapterKind::Ftdi;
    a.rate = 10000;
    QCOMPARE(sampleClockFor(a).usPerWrite, 100.0);
    QVERIFY(sampleClockFor(a).text.contains(QStringLiteral("10000 writes per second")));
    a.rate = kMaxFtdiRate; // the whole number, not "3e+06"
    QVERIFY2(sampleClockFor(a).text.contains(QStringLiteral("3000000 writes per second")),
             qPrintable(sampleClockFor(a).text));
    a.kind = AdapterKind::Gpio;
    QCOMPARE(sampleClockFor(a).usPerWrite, 0.0);
    ServedPanel s;
    s.poke("RCounter", "250");
    TransferWindow* w = openView(s.panel());
    QVERIFY(w);
    QCOMPARE(w->diagram()->sampleClock().usPerWrite, 1.0);
    QCOMPARE(w->diagram()->unitText(), QStringLiteral("µs"));
    QVERIFY(w->findChild<QLabel*>(QStringLiteral("clock"))
                ->text()
                .contains(QStringLiteral("the rate of the port writes, not measured edges")));
    w->setSampleClock(sampleClockFor(a));
    QCOMPARE(w->diagram()->unitText(), QStringLiteral("writes"));
    // Another adapter chosen while the view is open: the ruler follows it.
    AdapterConfig ftdi;
    ftdi.kind = AdapterKind::Ftdi;
    ftdi.rate = 20000;
    s.panel()->UseAdapter(ftdi);
    QCOMPARE(w->diagram()->sampleClock().usPerWrite, 50.0);
}

// A GPIO chip paced as configured gives the ruler time, a period a write; unpaced, or at a rate
// its check refuses, the ruler counts writes.
void TestTransferView::rulerTakesTheGpioRate() {
    AdapterConfig gpio;
    gpio.kind = AdapterKind::Gpio;
    QCOMPARE(sampleClockFor(gpio).usPerWrite, 0.0);
    QCOMPARE(sampleClockFor(gpio).text,
             QStringLiteral("GPIO writes follow each other unpaced: the ruler counts port writes, "
                            "not time."));
    const struct {
        uint32_t rate;
        double usPerWrite; // 0: the ruler counts writes
        const char* says;
    } rows[] = {
        {250000, 4.0,
         "Time from the GPIO adapter's 250000 writes per second as configured: the "
         "rate of the port writes, not measured edges."},
        {kMinGpioRate, 10000.0, "the GPIO adapter's 100 writes per second"},
        {kMaxGpioRate, 1.0, "the GPIO adapter's 1000000 writes per second"},
        {kMinGpioRate - 1, 0.0, "unpaced"},
        {kUnreadableGpioRate, 0.0, "unpaced"},
    };
    for (const auto& row : rows) {
        gpio.gpioRate = row.rate;
        const SampleClock clock = sampleClockFor(gpio);
        QCOMPARE(clock.usPerWrite, row.usPerWrite);
        QVERIFY2(clock.text.contains(QString::fromUtf8(row.says)), qPrintable(clock.text));
    }

    // Chosen while the view is open, the paced chip sets the ruler in microseconds.
    ServedPanel s;
    s.poke("RCounter", "250");
    TransferWindow* w = openView(s.panel());
    QVERIFY(w);
    gpio.device = "gpiochip0";
    gpio.offsets[0] = 17;
    gpio.gpioRate = 250000;
    s.panel()->UseAdapter(gpio);
    QCOMPARE(w->diagram()->sampleClock().usPerWrite, 4.0);
    QCOMPARE(w->diagram()->unitText(), QStringLiteral("µs"));
    QVERIFY(w->findChild<QLabel*>(QStringLiteral("clock"))
                ->text()
                .contains(QStringLiteral("250000 writes per second as configured")));
    gpio.gpioRate = kUnpacedGpio;
    s.panel()->UseAdapter(gpio);
    QCOMPARE(w->diagram()->unitText(), QStringLiteral("writes"));
}

// While transfers stream in, each refresh holds the next one off for a hundred times what it
// cost, so the view takes about 1 % of the GUI thread; calm transfers are taken up at the next
// frame. The list still follows the stream.
void TestTransferView::streamingRefreshesAreThrottled() {
    TransferRecord record;
    const auto add = [&record](int n) { addPokes(record, n); };
    TransferWindow w(&record);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    add(int(TransferWindow::kCalmTransfersPerFrame));
    w.refresh();
    QCOMPARE(w.refreshHoldNs(), 0);
    add(100);
    w.refresh();
    QVERIFY(w.refreshHoldNs() > 0);
    QCOMPARE(w.refreshHoldNs() % TransferWindow::kBusyShareDivisor, 0);
    add(100);
    QTRY_COMPARE_WITH_TIMEOUT(w.model()->rowCount(), 208, 5000);
}

void TestTransferView::rulerTicksSitAtTheirSamples_data() {
    QTest::addColumn<double>("usPerWrite");
    QTest::addColumn<QString>("unit");
    QTest::newRow("parallel port, 1 us") << 1.0 << QStringLiteral("µs");
    QTest::newRow("FTDI at 10000/s") << 100.0 << QStringLiteral("µs");
    QTest::newRow("FTDI at 3 MS/s") << 1 / 3.0 << QStringLiteral("µs");
    QTest::newRow("GPIO, not paced") << 0.0 << QStringLiteral("writes");
}

// Each labelled tick stands at the write its time falls on, as drawn: a tick mark in the
// ruler's colour in that pixel column and none between the ticks.
void TestTransferView::rulerTicksSitAtTheirSamples() {
    QFETCH(double, usPerWrite);
    QFETCH(QString, unit);
    const TransferEntry e = recorded((250u << 2) | 3, 18);
    TransferDiagram diagram;
    diagram.resize(800, 420);
    diagram.setTransfer(&e);
    diagram.setSampleClock({usPerWrite, QStringLiteral("test")});
    QCOMPARE(diagram.unitText(), unit);
    diagram.setView(10, 12); // zoomed in and scrolled: ticks off the transfer's start
    const QImage image = rendered(diagram);
    const QList<TransferDiagram::Tick> ticks = diagram.rulerTicks();
    QVERIFY(ticks.size() >= 3);
    const double perWrite = usPerWrite > 0 ? usPerWrite : 1;
    const int y = diagram.rulerRect().bottom() - 2; // in the tick marks, below the labels
    QList<int> columns;
    for (const TransferDiagram::Tick& t : ticks) {
        QCOMPARE(t.x, diagram.sampleX(t.time / perWrite));
        QCOMPARE(t.label, QString::number(t.time, 'g', 10));
        columns << int(std::round(t.x));
        QCOMPARE(image.pixel(columns.back(), y), TransferDiagram::kRuler);
    }
    for (int x = diagram.traceLeft(); x <= diagram.traceRight(); ++x)
        if (!columns.contains(x))
            QVERIFY2(image.pixel(x, y) != TransferDiagram::kRuler, qPrintable(QString::number(x)));
    // The steps are 1, 2 or 5 times a power of ten of the unit.
    const double step = ticks[1].time - ticks[0].time;
    const double mantissa = step / std::pow(10, std::floor(std::log10(step) + 1e-9));
    QVERIFY2(qFuzzyCompare(mantissa, 1) || qFuzzyCompare(mantissa, 2) || qFuzzyCompare(mantissa, 5),
             qPrintable(QString::number(step)));
}

// However far it is zoomed, neighbouring tick labels never run into each other; zooming out
// stops at the whole transfer, which then fills the width.
void TestTransferView::rulerStaysReadableAndZoomStopsAtTheWholeTransfer() {
    const TransferEntry e = recorded(0x2D0FA2, 23);
    TransferDiagram diagram;
    diagram.resize(700, 400);
    diagram.show();
    QVERIFY(QTest::qWaitForWindowExposed(&diagram));
    diagram.setTransfer(&e);
    const double fit = diagram.pixelsPerSample();
    for (int i = 0; i < 40; ++i) {
        const QList<TransferDiagram::Tick> ticks = diagram.rulerTicks();
        QVERIFY(!ticks.isEmpty());
        for (int k = 1; k < ticks.size(); ++k)
            QVERIFY2(ticks[k].x - ticks[k - 1].x >=
                         diagram.fontMetrics().horizontalAdvance(ticks[k - 1].label) + 4,
                     qPrintable(QStringLiteral("zoom %1").arg(diagram.pixelsPerSample())));
        QTest::keyClick(&diagram, Qt::Key_Plus);
    }
    QCOMPARE(diagram.pixelsPerSample(), TransferDiagram::kMaxPixelsPerSample);
    QTest::keyClick(&diagram, Qt::Key_End);
    for (int i = 0; i < 60; ++i)
        QTest::keyClick(&diagram, Qt::Key_Minus);
    QCOMPARE(diagram.pixelsPerSample(), fit);
    QCOMPARE(diagram.firstSample(), 0.0);
    QVERIFY(qAbs(diagram.sampleX(e.sampleCount) - diagram.traceRight()) < 1);
    // The wheel stops there too.
    const QPointF at(diagram.traceRight() - 5, 100);
    QWheelEvent out(at, diagram.mapToGlobal(at), {}, {0, -600}, Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
    QApplication::sendEvent(&diagram, &out);
    QCOMPARE(diagram.pixelsPerSample(), fit);
    QCOMPARE(diagram.firstSample(), 0.0);
}

// Zoomed in and scrolled so that the enable window begins off the left edge, its label is
// still drawn whole, inside the trace area.
void TestTransferView::enableLabelStaysWholeWhenScrolled() {
    const TransferEntry e = recorded((250u << 2) | 3, 18);
    TransferDiagram diagram;
    diagram.resize(600, 400);
    diagram.setTransfer(&e);
    for (double first : {0.0, 30.0, 60.0}) {
        diagram.setView(first, 20);
        const QImage image = rendered(diagram);
        const QRect label = diagram.enableLabelRect();
        QVERIFY2(!label.isNull(), qPrintable(QString::number(first)));
        QVERIFY(label.left() >= diagram.traceLeft());
        QVERIFY(label.right() <= diagram.traceRight());
        QVERIFY(label.width() >=
                diagram.fontMetrics().horizontalAdvance(QStringLiteral("enable window")));
        QVERIFY(inkIn(image, label));
    }
}

// A line that does not change in the transfer says its level beside its name.
void TestTransferView::constantLinesShowTheirLevel() {
    const TransferEntry e =
        recorded((250u << 2) | 3, 18, {Data, Clock, Enable, High, Low, Ratio, ZRatio}, 2);
    TransferDiagram diagram;
    diagram.resize(700, 400);
    diagram.setTransfer(&e);
    const QImage image = rendered(diagram);
    const QString want[kLineCount] = {"", "", "", "H", "L", "L", "H", "L"};
    for (int line = 0; line < kLineCount; ++line) {
        QCOMPARE(diagram.levelLabel(line), want[line]);
        QCOMPARE(inkIn(image, diagram.levelLabelRect(line)), !want[line].isEmpty());
    }
}

void TestTransferView::annotationsNameTheWordsFields_data() {
    QTest::addColumn<uint32_t>("value");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("fields"); // name=value@high..low, first sent first
    QTest::newRow("R") << uint32_t(rWord(2500).value) << 18
                       << QStringLiteral("R=2500@17..2 select=11@1..0");
    QTest::newRow("N and A") << nWord(1000, 45, true).value << 23
                             << QStringLiteral("A=45@22..16 N=1000@15..2 select=10@1..0");
    QTest::newRow("N") << nWord(1000, 0, false).value << 16
                       << QStringLiteral("N=1000@15..2 select=10@1..0");
    QTest::newRow("short status") << statusWord(0x5, false).value << 6
                                  << QStringLiteral(
                                         "Port 1=low@5..5 PD-current=1 mA@4..2 select=00@1..0");
    QTest::newRow("long status")
        << statusWord(0x379d, true).value << 16
        << QStringLiteral("Aquisition mode=synchron@15..15 Charge pump mode=Ext. mode 1@14..13 "
                          "PD polarity=Positive@12..12 Standby=active@11..10 "
                          "Anti-backlash pulse=5 ns@9..8 Single/Dual Pre-amps=Dual LH Edge@7..6 "
                          "Port 1=high@5..5 PD-current=1 mA@4..2 select=01@1..0");
    QTest::newRow("prescaler") << 0u << 0 << QString();
}

// Over the enable window: the register and its word, and each field between its boundaries,
// named as on the panel.
void TestTransferView::annotationsNameTheWordsFields() {
    QFETCH(uint32_t, value);
    QFETCH(int, bits);
    QFETCH(QString, fields);
    const TransferEntry e = recorded(value, bits);
    QStringList got;
    for (const WordField& f : wordFields(e, shippedStatusFields()))
        got << QStringLiteral("%1=%2@%3..%4").arg(f.name, f.value).arg(f.high).arg(f.low);
    QCOMPARE(got.join(QLatin1Char(' ')), fields);

    TransferDiagram diagram;
    diagram.resize(1200, 400);
    diagram.setTransfer(&e);
    const QImage image = rendered(diagram);
    const TransferTiming t = transferTiming(e);
    const QRect row = diagram.fieldRowRect();
    for (const WordField& f : wordFields(e, shippedStatusFields())) {
        // A boundary line at the field's first bit, ink inside the field.
        const int a = int(std::round(diagram.sampleX(8 + 4 * (bits - 1 - f.high))));
        const int b = int(std::round(diagram.sampleX(8 + 4 * (bits - f.low))));
        QCOMPARE(image.pixel(a, row.center().y()), TransferDiagram::kField);
        QVERIFY(inkIn(image, QRect(a + 2, row.top(), b - a - 4, row.height() - 2)));
    }
    if (bits > 0) {
        QVERIFY(
            inkIn(image, QRect(int(diagram.sampleX(t.enableFirst)), diagram.registerRowRect().top(),
                               int(diagram.sampleX(t.enableEnd) - diagram.sampleX(t.enableFirst)),
                               diagram.registerRowRect().height())));
    } else {
        QVERIFY(!inkIn(image, QRect(diagram.traceLeft(), row.top(),
                                    diagram.traceRight() - diagram.traceLeft(), row.height())));
    }
}

// Clicks set the cursors, the readout gives the time between them; keys move them. Under the
// pointer the readout measures the line: widths, period, and data setup and hold.
void TestTransferView::cursorsAndMeasurements() {
    const TransferEntry e = recorded((250u << 2) | 3, 18);
    TransferDiagram diagram;
    diagram.resize(900, 420);
    diagram.show();
    QVERIFY(QTest::qWaitForWindowExposed(&diagram));
    diagram.setTransfer(&e);
    diagram.setSampleClock({1, QStringLiteral("nominal")});
    QSignalSpy readout(&diagram, &TransferDiagram::readoutChanged);
    const int y = diagram.highY(1);
    QTest::mouseClick(&diagram, Qt::LeftButton, {}, QPoint(int(diagram.sampleX(8) + 1), y));
    QTest::mouseClick(&diagram, Qt::RightButton, {}, QPoint(int(diagram.sampleX(80) + 1), y));
    QCOMPARE(*diagram.cursorAt(0), 8.0);
    QCOMPARE(*diagram.cursorAt(1), 80.0);
    QCOMPARE(diagram.cursorText(), QStringLiteral("A 8 µs, B 80 µs, B - A 72 µs (72 writes)"));
    QVERIFY(readout.count() >= 2);
    // Drawn: cursor A's line in its colour down the lanes.
    const QImage image = rendered(diagram);
    bool drawn = false;
    for (int yy = diagram.laneRect(3).top(); yy < diagram.laneRect(3).bottom() && !drawn; ++yy)
        drawn = image.pixel(int(std::round(diagram.sampleX(8))), yy) == TransferDiagram::kCursorA;
    QVERIFY(drawn);
    QTest::keyClick(&diagram, Qt::Key_Right, Qt::AltModifier);
    QTest::keyClick(&diagram, Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier);
    QCOMPARE(*diagram.cursorAt(0), 9.0);
    QCOMPARE(*diagram.cursorAt(1), 79.0);
    QTest::keyClick(&diagram, Qt::Key_Delete);
    QVERIFY(!diagram.cursorAt(0) && !diagram.cursorAt(1));
    QCOMPARE(diagram.cursorText(), QString());

    // The clock: high for two writes, a rise every four.
    QCOMPARE(diagram.measurementAt(13.5, 1),
             QStringLiteral("D1 Clock at 13 µs: high for 2 µs, period 4 µs"));
    // The data's first 1 (bit 9 of 0x3eb, from slot 8 on) stays high through bit 5: 20
    // writes, set one write before the clock's rise in its slot.
    const TransferTiming t = transferTiming(e);
    int slot = -1;
    for (int k = 0; k < t.pulseCount; ++k)
        if (t.pulses[k].bit == 9)
            slot = t.pulses[k].sample - 1;
    QCOMPARE(slot, 8 + 4 * 8);
    QCOMPARE(diagram.measurementAt(slot + 2, 0),
             QStringLiteral("D0 Data at 42 µs: high for 20 µs; setup 1 µs, hold 19 µs against "
                            "the clock's rise at 41 µs"));
    QCOMPARE(diagram.measurementAt(50, 5),
             QStringLiteral("D5 Low at 50 µs: low throughout the transfer"));
    // The pointer moves over the clock: the readout follows.
    readout.clear();
    QTest::mouseMove(&diagram, QPoint(int(diagram.sampleX(13.5)), y));
    QTRY_VERIFY(readout.count() > 0);
    QVERIFY2(diagram.measurement().startsWith(QStringLiteral("D1 Clock at 13 µs")),
             qPrintable(diagram.measurement()));
}

void TestTransferView::linesHideAndReorder() {
    const TransferEntry e = recorded((250u << 2) | 3, 18);
    TransferDiagram diagram;
    diagram.resize(700, 420);
    diagram.show();
    QVERIFY(QTest::qWaitForWindowExposed(&diagram));
    diagram.setTransfer(&e);
    const int laneBefore = diagram.laneRect(7).height();
    // A click on a label chooses its line; H hides it, the others share its room.
    QTest::mouseClick(&diagram, Qt::LeftButton, {}, QPoint(10, diagram.highY(4) + 2));
    QCOMPARE(diagram.currentLine(), 4);
    QTest::keyClick(&diagram, Qt::Key_H);
    QCOMPARE(diagram.lineOrder(), (QList<int>{0, 1, 2, 3, 5, 6, 7}));
    QVERIFY(diagram.laneRect(4).isEmpty());
    QVERIFY(diagram.laneRect(7).height() > laneBefore);
    // Ctrl+Up moves the chosen line up; Down chooses the next.
    QTest::keyClick(&diagram, Qt::Key_Up);
    QCOMPARE(diagram.currentLine(), 3);
    QTest::keyClick(&diagram, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(&diagram, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(diagram.lineOrder(), (QList<int>{0, 3, 1, 2, 5, 6, 7}));
    QVERIFY(diagram.laneRect(3).top() < diagram.laneRect(1).top());
    // Drawn where its lane now is: the Data line's trace in the first lane still.
    const QImage image = rendered(diagram);
    QCOMPARE(image.pixel(int(diagram.sampleX(4)), diagram.lowY(0)), TransferDiagram::kTraceData);
    // The last visible line stays.
    diagram.setLineOrder({2});
    diagram.hideLine(2);
    QCOMPARE(diagram.lineOrder(), QList<int>{2});
    QTest::keyClick(&diagram, Qt::Key_H, Qt::ShiftModifier);
    QCOMPARE(diagram.lineOrder(), (QList<int>{2, 0, 1, 3, 4, 5, 6, 7}));
}

// Several transfers without start times (a record saved before they were kept) on one axis, in
// order, kSequenceGap writes apart; each drawn at its place.
void TestTransferView::sequenceOnOneTimeAxis() {
    std::vector<TransferEntry> list = {recorded(0, 0), recorded(statusWord(0x379d, true).value, 16),
                                       recorded(nWord(1000, 45, true).value, 23),
                                       recorded(rWord(2500).value, 18)};
    for (TransferEntry& e : list)
        e.startNs = 0;
    TransferDiagram diagram;
    diagram.resize(1000, 420);
    diagram.setTransfers(list);
    QCOMPARE(diagram.transferCount(), 4);
    const int gap = TransferDiagram::kSequenceGap;
    QCOMPARE(diagram.transferStart(1), 16 + gap);
    QCOMPARE(diagram.transferStart(3), 16 + 80 + 108 + 3 * gap);
    QCOMPARE(diagram.totalSamples(), 16 + 80 + 108 + 88 + 3 * gap);
    QVERIFY(qAbs(diagram.sampleX(diagram.totalSamples()) - diagram.traceRight()) < 1);
    const QImage image = rendered(diagram);
    // Each transfer's enable line falls at its own sample 8.
    const int lo = diagram.lowY(2), hi = diagram.highY(2);
    for (int i = 1; i < 4; ++i) {
        const int x = int(std::round(diagram.sampleX(diagram.transferStart(i) + 8)));
        bool edge = false;
        for (int dx = -1; dx <= 0; ++dx)
            edge = edge || image.pixel(x + dx, (hi + lo) / 2) == TransferDiagram::kTraceEnable;
        QVERIFY2(edge, qPrintable(QString::number(i)));
    }
    // The measurement knows which transfer is under the pointer; the gap has none.
    QVERIFY(diagram.measurementAt(diagram.transferStart(2) + 1, 1)
                .startsWith(QStringLiteral("D1 Clock at %1 µs").arg(diagram.transferStart(2) + 1)));
    QCOMPARE(diagram.measurementAt(diagram.transferStart(1) - 2, 1), QString());
    QCOMPARE(diagram.laneLabel(0), QStringLiteral("D0 Data"));
    // Across a change of wiring a line's name would be wrong for some of its transfers.
    list.push_back(recorded(rWord(7).value, 18, {Clock, Data, Enable}));
    diagram.setTransfers(list);
    QCOMPARE(diagram.laneLabel(0), QStringLiteral("D0 mixed"));
    QCOMPARE(diagram.laneLabel(1), QStringLiteral("D1 mixed"));
    QCOMPARE(diagram.laneLabel(2), QStringLiteral("D2 Enable"));
}

void TestTransferView::sequenceFollowsTheRecordedStarts_data() {
    QTest::addColumn<double>("usPerWrite");
    QTest::newRow("parallel port, 1 us") << 1.0;
    QTest::newRow("FTDI at 10000/s") << 100.0;
    QTest::newRow("FTDI at 2 MS/s") << 0.5;
}

// Each transfer of a sequence starts on the axis where its writes began: 40 and 100 writes'
// time after the one before ended, drawn to scale; one that began before the one before could
// have ended at this rate (a buffering adapter) follows it directly. The enable line falls at
// each one's own sample 8, and the ruler's ticks stand at their real times.
void TestTransferView::sequenceFollowsTheRecordedStarts() {
    QFETCH(double, usPerWrite);
    TransferDiagram diagram;
    diagram.resize(1000, 420);
    diagram.setSampleClock({usPerWrite, QStringLiteral("test")});
    diagram.setTransfers(startedAt({0, 16 + 40, 56 + 80 + 100, 236 + 50}, usPerWrite));
    QVERIFY(diagram.timedSequence());
    const int want[] = {0, 56, 236, 344};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(diagram.transferStart(i), want[i]);
        QCOMPARE(diagram.timeAt(diagram.transferStart(i) + 8), want[i] + 8.0);
    }
    QCOMPARE(diagram.totalSamples(), 344 + 88);
    QVERIFY(diagram.breakMarks().isEmpty());
    QVERIFY2(diagram.sequenceText() == QStringLiteral("at their recorded start times"),
             qPrintable(diagram.sequenceText()));
    const QImage image = rendered(diagram);
    for (int i = 1; i < 4; ++i)
        QVERIFY2(enableFallDrawnAt(image, diagram, diagram.sampleX(want[i] + 8)),
                 qPrintable(QString::number(i)));
    // Between two transfers no line changes: nothing of the enable line's fall in the gap.
    QVERIFY(!enableFallDrawnAt(image, diagram, diagram.sampleX(16 + 20)));
    const QList<TransferDiagram::Tick> ticks = diagram.rulerTicks();
    QVERIFY(ticks.size() >= 3);
    const int y = diagram.rulerRect().bottom() - 2;
    for (const TransferDiagram::Tick& t : ticks) {
        QVERIFY(qAbs(t.x - diagram.sampleX(t.time / usPerWrite)) < 1e-6);
        QCOMPARE(image.pixel(int(std::round(t.x)), y), TransferDiagram::kRuler);
    }
    // The same four at an unknown rate: the fixed gap, and the ruler says so.
    diagram.setSampleClock({0, QStringLiteral("unpaced.")});
    QVERIFY(!diagram.timedSequence());
    QCOMPARE(diagram.transferStart(1), 16 + TransferDiagram::kSequenceGap);
    QCOMPARE(diagram.rulerText(),
             QStringLiteral("unpaced. In this sequence the transfers are drawn 16 writes apart, "
                            "as the write rate is not known: the time across the gaps is not "
                            "real."));
    QCOMPARE(diagram.sequenceText(),
             QStringLiteral("(16 writes apart: the write rate is not known)"));
}

// Pokes a second and a half apart: the gap is drawn kBreakWidth writes wide under a break
// mark labelled with its length, while a short gap after it stays to scale. The ruler starts
// again after the break at the real time there.
void TestTransferView::longGapBecomesABreakWithItsLength() {
    TransferDiagram diagram;
    diagram.resize(1000, 420);
    diagram.setSampleClock({1, QStringLiteral("nominal")});
    diagram.setTransfers(startedAt({0, 16 + 1'500'000, 1'500'016 + 80 + 30}, 1));
    const int afterBreak = 16 + TransferDiagram::kBreakWidth;
    QCOMPARE(diagram.transferStart(1), afterBreak);
    QCOMPARE(diagram.transferStart(2), afterBreak + 80 + 30);
    QCOMPARE(diagram.timeAt(afterBreak), 1'500'016.0);
    QCOMPARE(diagram.positionAt(1'500'016 + 80 + 30), double(afterBreak + 80 + 30));
    const QList<TransferDiagram::BreakMark> marks = diagram.breakMarks();
    QCOMPARE(marks.size(), 1);
    QCOMPARE(marks[0].after, 0);
    QCOMPARE(marks[0].writes, 1'500'000.0);
    QCOMPARE(marks[0].label, QStringLiteral("1.5 s"));
    QCOMPARE(marks[0].left, diagram.sampleX(16));
    QCOMPARE(marks[0].right, diagram.sampleX(afterBreak));
    QCOMPARE(diagram.sequenceText(),
             QStringLiteral("at their recorded start times (1 long gap drawn shortened, marked "
                            "with its length)"));
    // Drawn: the zigzag in the lanes at the break's middle, the label above it, inked.
    const QImage image = rendered(diagram);
    const QList<QRect> labels = diagram.breakLabelRects();
    QCOMPARE(labels.size(), 1);
    QVERIFY(inkIn(image, labels[0]));
    QVERIFY(labels[0].left() >= marks[0].left && labels[0].right() <= marks[0].right);
    QVERIFY(labels[0].intersects(diagram.registerRowRect()));
    const int middle = int(std::round((marks[0].left + marks[0].right) / 2));
    int marked = 0;
    for (int x = middle - 6; x <= middle + 6; ++x)
        for (int y = diagram.laneRect(0).top(); y < diagram.laneRect(7).bottom(); ++y)
            marked += image.pixel(x, y) == TransferDiagram::kBreakMark;
    QVERIFY2(marked > diagram.laneRect(7).bottom() - diagram.laneRect(0).top(),
             qPrintable(QString::number(marked)));
    // The ruler: a tick at the real time where the axis takes up again after the break.
    bool resumed = false;
    for (const TransferDiagram::Tick& t : diagram.rulerTicks())
        if (t.time == 1'500'016.0) {
            resumed = t.label == QStringLiteral("1500016") &&
                      qAbs(t.x - diagram.sampleX(afterBreak)) < 1e-6;
        }
    QVERIFY(resumed);
    // Zoomed out to fit, the whole sequence of 1,000 such pokes fits the width.
    std::vector<TransferEntry> pokes(TransferRecord::kCapacity, recorded(rWord(7).value, 18));
    for (size_t i = 0; i < pokes.size(); ++i)
        pokes[i].startNs = 1'000'000'000 + int64_t(i) * 2'000'000'000;
    diagram.setTransfers(pokes);
    QCOMPARE(diagram.breakMarks().size(), TransferRecord::kCapacity - 1);
    QCOMPARE(diagram.totalSamples(), 1000 * 88 + 999 * TransferDiagram::kBreakWidth);
    QVERIFY(qAbs(diagram.sampleX(diagram.totalSamples()) - diagram.traceRight()) < 1);
    // A record's absurd rate and start times still give a finite axis, drawn.
    pokes.resize(3);
    pokes[2].startNs = std::numeric_limits<int64_t>::max();
    diagram.setSampleClock({1e-300, QStringLiteral("absurd")});
    diagram.setTransfers(pokes);
    diagram.setView(diagram.transferStart(2) - 10, 4);
    QVERIFY(inkIn(rendered(diagram), diagram.laneRect(1)));
    for (const TransferDiagram::Tick& t : diagram.rulerTicks())
        QVERIFY(std::isfinite(t.x) && std::isfinite(t.time));
    // Both later ones held to the farthest start: the last follows the one before directly.
    QCOMPARE(diagram.breakMarks().size(), 1);
}

// The cursors give the real time across a break: clicked on either side of it, by the mouse.
void TestTransferView::cursorTimeIsRealAcrossABreak() {
    TransferDiagram diagram;
    diagram.resize(1000, 420);
    diagram.show();
    QVERIFY(QTest::qWaitForWindowExposed(&diagram));
    diagram.setSampleClock({1, QStringLiteral("nominal")});
    diagram.setTransfers(startedAt({0, 16 + 1'500'000, 1'500'016 + 80 + 30}, 1));
    const int afterBreak = diagram.transferStart(1);
    const int y = diagram.highY(1);
    QTest::mouseClick(&diagram, Qt::LeftButton, {}, QPoint(int(diagram.sampleX(8) + 1), y));
    QTest::mouseClick(&diagram, Qt::RightButton, {},
                      QPoint(int(diagram.sampleX(afterBreak + 8) + 1), y));
    QCOMPARE(*diagram.cursorAt(1), afterBreak + 8.0);
    QCOMPARE(diagram.cursorText(),
             QStringLiteral("A 8 µs, B 1.500024 s, B - A 1.500016 s (across 1 break)"));
    // Both after the break, no break between: the count of writes as in one transfer.
    QTest::mouseClick(&diagram, Qt::LeftButton, {},
                      QPoint(int(diagram.sampleX(diagram.transferStart(2) + 4) + 1), y));
    QCOMPARE(diagram.cursorText(),
             QStringLiteral("A 1.50013 s, B 1.500024 s, B - A -106 µs (106 writes)"));
    // The measurement gives the time there too.
    QVERIFY2(diagram.measurementAt(afterBreak + 9, 1)
                 .startsWith(QStringLiteral("D1 Clock at 1.500025 s: high for 2 µs")),
             qPrintable(diagram.measurementAt(afterBreak + 9, 1)));
    // Pointing into the break, or into a gap drawn to scale, tells how long the port was idle.
    QCOMPARE(diagram.measurementAt(afterBreak - TransferDiagram::kBreakWidth / 2, 1),
             QStringLiteral("No writes for 1.5 s between transfers 1 and 2 (drawn shortened)"));
    QCOMPARE(diagram.measurementAt(diagram.transferStart(2) - 10, -1),
             QStringLiteral("No writes for 30 µs between transfers 2 and 3"));
}

// A record saved keeps the start times exactly and opens as the same timed sequence; one
// without them (saved before they were kept) opens too, its sequences the fixed gap apart, and
// the texts say why. A start time that is no whole number is refused.
void TestTransferView::recordWithoutStartTimesOpensWithTheFixedGap() {
    TransferRecord record;
    const uint16_t sample = 0;
    int64_t at = 7'000'000'123;
    for (const RegisterWord& w : {rWord(250), nWord(1000, 45, true), rWord(251)}) {
        record.add({TransferSource::Poke, "RCounter"}, w.value, w.bits, Tport(), &sample, 1, true,
                   {}, at);
        at += 2'000'000'001; // two seconds and a nanosecond
    }
    TransferWindow w(&record);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.json"));
    QCOMPARE(w.saveRecord(path), QString());
    auto chooseAll = [](TransferWindow& v) {
        v.list()->selectionModel()->select(
            QItemSelection(v.model()->index(0, 0),
                           v.model()->index(2, v.model()->columnCount() - 1)),
            QItemSelectionModel::ClearAndSelect);
    };
    TransferWindow same(&record);
    QCOMPARE(same.openRecord(path), QString());
    for (int r = 0; r < 3; ++r)
        QCOMPARE(same.model()->entry(r).startNs, record.at(r).startNs);
    chooseAll(same);
    QCOMPARE(same.diagram()->transferCount(), 3);
    QVERIFY(same.diagram()->timedSequence());
    QCOMPARE(same.diagram()->breakMarks().size(), 2);
    QCOMPARE(same.diagram()->breakMarks()[1].label, QStringLiteral("1.999999001 s"));
    QVERIFY2(same.detailsText().startsWith(
                 QStringLiteral("Sequence of 3 transfers, 1 to 3, on one time axis at their "
                                "recorded start times (2 long gaps")),
             qPrintable(same.detailsText()));

    QJsonObject doc = QJsonDocument::fromJson(readFile(path)).object();
    QJsonArray list = doc.value(QStringLiteral("transfers")).toArray();
    QCOMPARE(list[1].toObject().value(QStringLiteral("start_ns")).toInteger(), 9'000'000'124);
    for (int i = 0; i < list.size(); ++i) {
        QJsonObject o = list[i].toObject();
        o.remove(QStringLiteral("start_ns"));
        list[i] = o;
    }
    doc[QStringLiteral("transfers")] = list;
    const QString old = dir.filePath(QStringLiteral("old.json"));
    QVERIFY(writeFile(old, QJsonDocument(doc).toJson()));
    TransferWindow other(&record);
    QCOMPARE(other.openRecord(old), QString());
    QCOMPARE(other.model()->rowCount(), 3);
    QCOMPARE(other.model()->entry(2).startNs, int64_t{0});
    chooseAll(other);
    QVERIFY(!other.diagram()->timedSequence());
    QCOMPARE(other.diagram()->transferStart(1), 1 + TransferDiagram::kSequenceGap);
    QVERIFY2(other.detailsText().contains(
                 QStringLiteral("(16 writes apart: the record holds no start times)")),
             qPrintable(other.detailsText()));
    const QLabel* clock = other.findChild<QLabel*>(QStringLiteral("clock"));
    QVERIFY(clock->text().endsWith(
        QStringLiteral("In this sequence the transfers are drawn 16 writes apart, as the record "
                       "holds no start times: the time across the gaps is not real.")));

    for (const char* bad : {"-5", "1.5", "\"soon\""}) {
        QByteArray text = QJsonDocument(doc).toJson(QJsonDocument::Compact);
        text.replace("\"serial\":1,", "\"serial\":1,\"start_ns\":" + QByteArray(bad) + ',');
        QVERIFY(writeFile(old, text));
        const QString got = other.openRecord(old);
        QVERIFY2(got.endsWith(QStringLiteral("transfer 1 has no valid \"start_ns\".")),
                 qPrintable(got));
    }
}

// A refresh lays the window out and paints it before it returns, so that the hold it sets
// counts all that the refresh cost the GUI thread: the scroll bars, the labels and their
// relayout as well as the list and the diagram. Nothing of it is left for later.
void TestTransferView::refreshPaintsBeforeItReturns() {
    TransferRecord record;
    const auto add = [&record](int n) { addPokes(record, n); };
    TransferWindow w(&record);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    add(300);
    w.refresh();
    QCoreApplication::processEvents();
    class Counter : public QObject {
    public:
        QHash<QObject*, int> paints;
        int layouts = 0;

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                ++paints[watched];
            layouts += event->type() == QEvent::LayoutRequest;
            return QObject::eventFilter(watched, event);
        }
    } counter;
    QWidget* summary = w.findChild<QLabel*>(QStringLiteral("summary"));
    QWidget* details = w.findChild<QLabel*>(QStringLiteral("details"));
    const QList<QWidget*> watched = {summary, details, w.list()->viewport(),
                                     w.list()->verticalScrollBar(), w.diagram()};
    for (QWidget* x : watched)
        x->installEventFilter(&counter);
    // The labels' relayouts start at their parents.
    for (QWidget* x : {summary->parentWidget(), details->parentWidget()})
        x->installEventFilter(&counter);
    add(100);
    w.refresh();
    QVERIFY(w.refreshHoldNs() > 0);
    for (QWidget* x : watched)
        QVERIFY2(counter.paints.value(x) == 1, qPrintable(x->metaObject()->className()));
    const QHash<QObject*, int> paints = counter.paints;
    const int layouts = counter.layouts;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, paints);
    QCOMPARE(counter.layouts, layouts);
}

// While a stream holds the refreshes back, the frame timer wakes the GUI thread once, at the
// end of the hold, instead of at every display frame; calm again, it ticks at the frame.
void TestTransferView::heldViewWakesOnlyAtTheEndOfItsHold() {
    TransferRecord record;
    const auto add = [&record](int n) { addPokes(record, n); };
    TransferWindow w(&record);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTimer* frame = w.findChild<QTimer*>(QStringLiteral("frame"));
    QVERIFY(frame);
    QVERIFY(frame->isActive());
    QCOMPARE(frame->interval(), TransferWindow::kFrameMs);
    add(100);
    w.refresh();
    QVERIFY(w.refreshHoldNs() > 0);
    QVERIFY(frame->isActive());
    // A refresh that lays out and paints the window costs more than a hundredth of a frame.
    const int holdMs = int(w.refreshHoldNs() / 1'000'000);
    QVERIFY2(frame->interval() > TransferWindow::kFrameMs, qPrintable(QString::number(holdMs)));
    QVERIFY2(std::abs(frame->interval() - holdMs) <= 1, qPrintable(QString::number(holdMs)));
    // The stream stops: after the hold the rest is taken up, and the timer ticks at the frame.
    add(3);
    QTRY_COMPARE_WITH_TIMEOUT(w.model()->rowCount(), 103, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(frame->interval(), TransferWindow::kFrameMs, 5000);
    QCOMPARE(w.refreshHoldNs(), 0);
}

// The details line takes the lines its text needs at the window's width, a long error's
// included, and gives them back for a short one; the diagram keeps the rest of the pane.
void TestTransferView::detailsLineWrapsToTheWholeText() {
    TransferRecord record;
    const Tport port;
    const uint16_t sample = 0;
    std::string words;
    for (int i = 0; i < 60; ++i)
        words += "the device is busy ";
    record.add({TransferSource::Poke, "RCounter"}, rWord(1).value, 18, port, &sample, 1, false,
               {false, words});
    TransferWindow w(&record);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* details = w.findChild<QLabel*>(QStringLiteral("details"));
    QVERIFY(details->text().contains(QStringLiteral("Failed: the device is busy")));
    const int lines = details->height() / details->fontMetrics().lineSpacing();
    QVERIFY2(lines >= 3, qPrintable(QString::number(lines)));
    QCOMPARE(details->height(), details->heightForWidth(details->width()));
    QVERIFY(details->visibleRegion().boundingRect().height() == details->height());
    const QRect diagramBefore = w.diagram()->geometry();
    // A transfer that went well: one line, and the diagram grows back.
    record.add({TransferSource::Poke, "RCounter"}, rWord(2).value, 18, port, &sample, 1, true, {});
    w.refresh();
    QCOMPARE(details->height(), details->heightForWidth(details->width()));
    QVERIFY(details->height() < details->fontMetrics().lineSpacing() * 2);
    QVERIFY(w.diagram()->height() > diagramBefore.height());
    QCOMPARE(w.diagram()->geometry().bottom(), diagramBefore.bottom());
}

// What the window paints between refreshes (the list's own deferred updates, the scroll bars,
// a repaint the user asked for) counts in the next refresh's hold, all of it, not only the
// list's and the diagram's part.
void TestTransferView::paintsBetweenRefreshesCountInTheHold() {
    TransferRecord record;
    const auto add = [&record](int n) { addPokes(record, n); };
    TransferWindow w(&record);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    add(300);
    w.refresh();
    QCoreApplication::processEvents();
    QElapsedTimer painting;
    painting.start();
    for (int i = 0; i < 20; ++i) {
        w.update();
        QCoreApplication::sendPostedEvents(&w, QEvent::UpdateRequest);
    }
    const qint64 paintedNs = painting.nsecsElapsed();
    add(100);
    w.refresh();
    QVERIFY2(
        w.refreshHoldNs() >= paintedNs * TransferWindow::kBusyShareDivisor,
        qPrintable(
            QStringLiteral("hold %1 ns, painted %2 ns").arg(w.refreshHoldNs()).arg(paintedNs)));
}

QTEST_MAIN(TestTransferView)
#include "test_transfer_view.moc"
