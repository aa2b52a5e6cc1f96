// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The timing diagram of recorded transfers: the data lines drawn from the samples that were
// written, labelled by role (H or L beside a line that does not change), under a time ruler;
// over each enable window the register, its word and its fields; the bits numbered under the
// clock pulses. Several transfers (a sequence) go on one time axis at their recorded start
// times; a gap much longer than a transfer is drawn shortened to kBreakWidth writes under a
// break mark that gives its length, while the ruler and the cursors keep the real time. Without
// the write rate or the start times the transfers go kSequenceGap writes apart instead.
// Mouse: the wheel zooms around the pointer (Shift+wheel scrolls), a left click sets cursor A,
// a right click cursor B, and the readout measures the line under the pointer.
// Keys: + and - zoom, Left and Right scroll, Home and End jump, 0 fits; A and B set a cursor at
// the middle of the view, Alt+Left/Right move cursor A and Alt+Shift+Left/Right cursor B by one
// write, Delete removes both; Up and Down choose a line, Ctrl+Up/Down move it, H hides it and
// Shift+H shows every line again.

#include "app/transfer_text.h"
#include "device/transfer_record.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QWidget>

#include <optional>
#include <vector>

// How long one port write lasts, for the ruler.
struct SampleClock {
    double usPerWrite = 1; // 0: not known, the ruler counts writes
    QString text;          // what the rate is and where it comes from
};

class TransferDiagram : public QWidget {
    Q_OBJECT
public:
    // Colours, here once so that tests can find what was drawn.
    static constexpr QRgb kBackground = 0xffffffff;
    static constexpr QRgb kEnableWindow = 0xffe4efff;
    static constexpr QRgb kGrid = 0xffdcdcdc;
    static constexpr QRgb kText = 0xff202020;
    static constexpr QRgb kRuler = 0xff505050;
    static constexpr QRgb kField = 0xff7a4a00;
    static constexpr QRgb kCursorA = 0xffd07000;
    static constexpr QRgb kCursorB = 0xff8000b0;
    static constexpr QRgb kTraceData = 0xff107a10;
    static constexpr QRgb kTraceClock = 0xff1040c0;
    static constexpr QRgb kTraceEnable = 0xffc02020;
    static constexpr QRgb kTraceOther = 0xff606060;
    static constexpr double kMaxPixelsPerSample = 80;
    static constexpr QRgb kBreakMark = 0xff8a8a8a;
    static constexpr int kSequenceGap = 16; // writes between two transfers of an untimed sequence
    // A gap longer than this many writes' time is a break, drawn kBreakWidth writes wide.
    static constexpr int kBreakAfter = 2 * Waveform::kSampleCount;
    static constexpr int kBreakWidth = 24;
    static constexpr int kRulerTick = 5; // pixels

    explicit TransferDiagram(QWidget* parent = nullptr);

    // Copies the transfer in (the ring may reuse its slot); nullptr shows none.
    void setTransfer(const TransferEntry* e);
    // Several transfers on one time axis, in this order.
    void setTransfers(std::vector<TransferEntry> list);
    bool hasTransfer() const { return !entries.empty(); }
    const TransferEntry& transfer() const; // the first one shown
    int transferCount() const { return int(entries.size()); }
    const TransferEntry& transferAt(int i) const { return entries[size_t(i)]; }
    int transferStart(int i) const { return starts[size_t(i)]; } // its first write on the axis
    int totalSamples() const { return total; }

    // Positions on the axis are in writes as drawn; time is in writes (µs: times the clock's
    // µs per write) since the first transfer's start, the same as the position within the
    // first transfer and across gaps drawn to scale, not across breaks.
    double timeAt(double position) const;
    double positionAt(double time) const;
    // The sequence is placed by its recorded start times (else kSequenceGap apart).
    bool timedSequence() const { return timed; }
    // A long gap drawn shortened: after transfer `after`, between x left and right (widget
    // coordinates, at the current view), its real length and the label that says it.
    struct BreakMark {
        int after = 0;
        double left = 0;
        double right = 0;
        double writes = 0;
        QString label;
    };
    QList<BreakMark> breakMarks() const;
    // Where the last paint put break labels, in order.
    QList<QRect> breakLabelRects() const { return breakLabels; }
    // How the sequence is laid out, for the line above the diagram; "" for one transfer.
    QString sequenceText() const;
    // What the ruler's time is: the clock's text, and for a sequence drawn without its times,
    // that its transfers are drawn kSequenceGap writes apart.
    QString rulerText() const;

    void setSampleClock(const SampleClock& clock);
    const SampleClock& sampleClock() const { return clock; }
    QString unitText() const; // "µs", or "writes" when the rate is not known

    // The view: the first sample at the trace area's left edge and the zoom. The view never
    // shows less than the whole transfer's width: zoomed out at most to fit.
    void setView(double firstSample, double pixelsPerSample);
    void fitToWidth();
    void zoomBy(double factor, double anchorX);
    void scrollBySamples(double samples);
    double firstSample() const { return first; }
    double pixelsPerSample() const { return pps; }

    // Where things are drawn, in widget coordinates.
    int traceLeft() const;
    int traceRight() const;
    double sampleX(double sample) const; // left edge of a sample
    double sampleAt(double x) const;
    QRect laneRect(int line) const; // empty for a hidden line
    int highY(int line) const;
    int lowY(int line) const;
    QRect headerRect() const; // ruler and annotations
    QRect rulerRect() const;
    QRect registerRowRect() const;
    QRect enableRowRect() const;
    QRect fieldRowRect() const;
    int lineAt(int y) const; // -1 outside the lanes

    // The ruler's labelled ticks in view: their time (in unitText()) and x.
    struct Tick {
        double time = 0;
        double x = 0;
        QString label;
    };
    QList<Tick> rulerTicks() const;
    // Where the last paint put the first visible transfer's "enable window" label.
    QRect enableLabelRect() const { return enableLabel; }

    // The line's label: "D1 Clock", or "D1 mixed" in a sequence across a change of wiring.
    QString laneLabel(int line) const;
    // "H" or "L" for a line whose level never changes in what is shown, else "".
    QString levelLabel(int line) const;
    QRect levelLabelRect(int line) const;

    // Lines top to bottom; a line left out is hidden. The last visible line cannot be hidden.
    QList<int> lineOrder() const { return order; }
    void setLineOrder(const QList<int>& lines);
    void hideLine(int line);
    void moveLine(int line, int by);
    void showAllLines();
    int currentLine() const { return current; }
    void setCurrentLine(int line);

    // Cursors 0 (A) and 1 (B), at a sample boundary.
    void setCursorAt(int which, double sample);
    void clearCursors();
    std::optional<double> cursorAt(int which) const { return cursors[which]; }
    // "A 8 µs, B 80 µs, B - A 72 µs (72 writes)"; "" without cursors. Across breaks the
    // difference is the real time: "B - A 1.500072 s (across 1 break)".
    QString cursorText() const;
    // The line's pulse around the sample: its level and width, the period of the line's rises,
    // and for a data line the setup and hold against the clock's rise within it. Between two
    // transfers of a timed sequence: the length of that gap.
    QString measurementAt(double sample, int line) const;
    QString measurement() const { return lastMeasurement; }
    // A span of writes as time: "72 µs", "0.333 µs", "12.5 ms", "1.5 s", or "72 writes".
    QString timeText(double samples) const;

    // Acts on one of the keys above; false for any other key.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The cursors or the measurement under the pointer changed.
    void readoutChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Located {
        int transfer = -1; // -1: between transfers or outside
        int sample = 0;    // inside that transfer
    };
    Located locate(double sample) const;
    QString gapAt(double sample) const;
    void paint();
    void drawLabels(QPainter& p) const;
    void drawRuler(QPainter& p) const;
    void drawEnableWindows(QPainter& p, int firstT, int lastT);
    void drawFields(QPainter& p, int firstT, int lastT) const;
    void drawGrid(QPainter& p, int firstT, int lastT) const;
    void drawTraces(QPainter& p, int firstT, int lastT) const;
    void drawBitNumbers(QPainter& p, int firstT, int lastT) const;
    void drawCursors(QPainter& p) const;
    void drawBreaks(QPainter& p, int firstT, int lastT);
    void layOut();
    int breaksBetween(double a, double b) const;
    void clampView();
    double fitPixelsPerSample() const;
    double rulerStep() const;
    int rulerLabelRoom() const;
    int visibleSampleSpan() const;
    int numberedLane() const;
    int numberRowHeight() const;
    int rowHeight() const;
    int laneHeight() const;      // of a lane without the numbers
    double snap(double x) const; // to the nearest device pixel
    void measureAtPointer(const QPointF& at);

    mutable QFont labelFont;
    mutable int labelWidth = -1;
    std::vector<TransferEntry> entries;
    std::vector<int> starts;
    std::vector<double> times;    // each transfer's start as timeAt() gives it
    std::vector<bool> breakAfter; // the gap after each transfer is a break
    bool timed = false;
    bool untimedForLackOfStarts = false; // the rate is known, some start is not
    QList<QRect> breakLabels;
    std::vector<TransferTiming> timings;
    int total = 0;
    int constant[kLineCount] = {}; // -1: changes; else its one level
    bool mixed[kLineCount] = {};   // the line's role is not the same in every transfer shown
    QList<int> order;
    int current = 0;
    SampleClock clock;
    StatusFieldTables fields;
    std::optional<double> cursors[2];
    QString lastMeasurement;
    QRect enableLabel;
    bool fitted = true; // refit on resize until the user zooms
    double first = 0;
    double pps = 4;
};

// "D1 Clock", "D5 unassigned": the label of a data line with that role code.
QString lineLabel(int line, uint16_t role);
