// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/transfer_diagram.h"

#include "device/register_words.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Draws one transfer, or a sequence of them, as a timing diagram that can be zoomed, scrolled and
// measured. Three scales meet here: time in port writes, drawn position in samples, and pixels.
// layOut fills the parallel lists starts, times and breakAfter, timeAt and positionAt convert
// between the first two scales, and sampleX and sampleAt apply the view, which is first and pps.
// New transfers or a new clock must go through layOut before anything is drawn or measured.
// Cursors are held as drawn positions, so their readouts pass through timeAt. Painting goes from
// labels and ruler to traces, breaks and cursors, each step over the ones before.
constexpr int kMargin = 8;
constexpr int kMinLaneHeight = 18;
constexpr int kRowGap = 2;
constexpr double kZoomStep = 1.25;     // a wheel notch or a key press
constexpr double kWheelNotch = 120;    // angleDelta of one notch
constexpr double kHighFraction = 0.18; // of the lane's height, from its top
constexpr double kLowFraction = 0.62;
constexpr double kMinPixelsPerSample = 1e-4;
constexpr int kLabelGap = 8;             // between two ruler labels
constexpr int kMinFieldText = 6;         // pixels; a field narrower than this shows no name
constexpr double kThinnestGrid = 3.0;    // pixels a bit period needs for its grid line
constexpr double kFarthestWrites = 1e15; // the latest start a sequence's transfer can have

QColor traceColour(uint16_t role) {
    switch (role) {
    case Data:
        return QColor::fromRgb(TransferDiagram::kTraceData);
    case Clock:
        return QColor::fromRgb(TransferDiagram::kTraceClock);
    case Enable:
        return QColor::fromRgb(TransferDiagram::kTraceEnable);
    default:
        return QColor::fromRgb(TransferDiagram::kTraceOther);
    }
}

// The lowest line number wins when several lines carry the role; -1 means that no line has it,
// which callers must test before using the result as an index.
int firstLineWithRole(const TransferEntry& e, uint16_t role) {
    for (int i = 0; i < kLineCount; ++i)
        if (e.lineRole[i] == role)
            return i;
    return -1;
}

// A number with only the decimals it needs, at most `decimals`.
QString numberText(double v, int decimals) {
    QString t = QString::number(v, 'f', decimals);
    // Zeros are cut only behind a decimal point: 12.500 becomes 12.5 and 3.000 becomes 3, while a
    // plain 100 must keep its zeros.
    if (t.contains(QLatin1Char('.'))) {
        while (t.endsWith(QLatin1Char('0')))
            t.chop(1);
        if (t.endsWith(QLatin1Char('.')))
            t.chop(1);
    }
    // A tiny negative value such as -0.0001 at three decimals prints as -0.000, which the trimming
    // turns into -0.
    return t == QStringLiteral("-0") ? QStringLiteral("0") : t;
}

} // namespace

QString lineLabel(int line, uint16_t role) {
    const char* name = lineRoleName(role);
    return QStringLiteral("D%1 %2").arg(line).arg(name ? QString::fromLatin1(name)
                                                       : QStringLiteral("unassigned"));
}

TransferDiagram::TransferDiagram(QWidget* parent) : QWidget(parent), fields(shippedStatusFields()) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the widget before painting, so paint() has to fill the whole rectangle
    // itself before it draws.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Move events are needed with no button held, since the measurement follows the bare pointer.
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Timing diagram"));
    for (int i = 0; i < kLineCount; ++i)
        order << i;
    // -1 stands for a line without one constant level, so no H or L shows before a transfer is
    // set.
    std::fill(std::begin(constant), std::end(constant), -1);
    clock.text = tr("1 µs per port write");
}

QSize TransferDiagram::sizeHint() const {
    return {720, 360};
}

QSize TransferDiagram::minimumSizeHint() const {
    return {traceLeft() + 80, headerRect().bottom() + int(order.size()) * kMinLaneHeight +
                                  numberRowHeight() + kMargin};
}

// Without a transfer this returns a shared default entry, so callers can read line roles without a
// test. In a sequence the first transfer speaks for the others; lines whose roles differ are
// flagged in mixed.
const TransferEntry& TransferDiagram::transfer() const {
    static const TransferEntry kNone;
    return entries.empty() ? kNone : entries.front();
}

// The entry is copied, so the diagram does not depend on the caller's record afterwards. Null
// empties the diagram.
void TransferDiagram::setTransfer(const TransferEntry* e) {
    std::vector<TransferEntry> list;
    if (e)
        list.push_back(*e);
    setTransfers(std::move(list));
}

void TransferDiagram::setTransfers(std::vector<TransferEntry> list) {
    const int before = total;
    entries = std::move(list);
    timings.clear();
    for (const TransferEntry& e : entries)
        timings.push_back(transferTiming(e));
    // timings and entries are filled by now and share one index; total, which the refit below
    // compares, comes from this call.
    layOut();
    for (int line = 0; line < kLineCount; ++line) {
        // The level goes from -2 to 0 or 1 at the first sample and to -1 at the first sample that
        // differs, where the scan stops. Levels 1, 1, 0 give 1, 1, -1. The scan runs across all
        // transfers, so a line that is high in one and low in the next is not constant.
        int level = -2; // none seen yet
        for (const TransferEntry& e : entries) {
            for (int s = 0; s < e.sampleCount && level != -1; ++s) {
                const int l = lineLevel(e, s, line);
                level = level == -2 || level == l ? l : -1;
            }
        }
        constant[line] = level == -2 ? -1 : level;
        mixed[line] = std::any_of(entries.begin(), entries.end(), [&](const TransferEntry& e) {
            return e.lineRole[line] != entries.front().lineRole[line];
        });
    }
    // The zoom and scroll are kept when the new list has the same drawn length, so that transfers
    // of equal length can be compared at the same spot. Another length would leave the old view
    // pointing at an unrelated stretch.
    if (fitted || total != before)
        fitToWidth();
    update();
}

// Each transfer goes where its writes began, measured from the first one's start in writes at
// the clock's rate. Where a start comes earlier than the previous transfer's end at that rate
// (a buffering adapter returns before its samples are out, and they go out back to back), it
// follows that end directly. A gap longer than kBreakAfter becomes a break of kBreakWidth.
void TransferDiagram::layOut() {
    starts.clear();
    times.clear();
    breakAfter.clear();
    const bool allStarts = std::all_of(entries.begin(), entries.end(),
                                       [](const TransferEntry& e) { return e.startNs > 0; });
    // One start time that is zero or negative makes the whole sequence untimed, because a single
    // unplaced transfer would leave the ones around it with no true distance.
    timed = entries.size() > 1 && clock.usPerWrite > 0 && allStarts;
    untimedForLackOfStarts = entries.size() > 1 && clock.usPerWrite > 0 && !allStarts;
    int at = 0;
    double end = 0; // the time the previous transfer ended
    for (size_t i = 0; i < entries.size(); ++i) {
        const TransferEntry& e = entries[i];
        double time = at;
        if (i > 0 && timed) {
            // Held to some 30 years of writes, so that a record's absurd rate or start time
            // still leaves every time on the axis a finite number.
            const double ns = double(e.startNs - entries.front().startNs);
            // With 1 µs per write, a transfer that began 500,000 ns after the first belongs at
            // 500. If the previous one ended at 60, the gap is 440 writes; if it ended at 520, the
            // start moves to 520. Times therefore never run backwards, which the binary search in
            // positionAt needs.
            time = std::max(end, std::min(ns / 1000 / clock.usPerWrite, kFarthestWrites));
            const double gap = time - end;
            const bool isBreak = gap > kBreakAfter;
            // The last element still belongs to the previous transfer, as this one's own flag is
            // pushed at the end of the pass.
            breakAfter.back() = isBreak;
            at += isBreak ? kBreakWidth : int(std::lround(gap));
        } else if (i > 0) {
            // Untimed transfers stand a fixed distance apart, and time is set equal to the drawn
            // position, so that timeAt and positionAt change nothing here.
            at += kSequenceGap;
            time = at;
        }
        starts.push_back(at);
        times.push_back(time);
        breakAfter.push_back(false);
        at += e.sampleCount;
        end = time + e.sampleCount;
    }
    total = at;
}

// Finds the last transfer starting at or before the position; a position left of the first one is
// counted from it and gives a negative time. Say transfers of 60 samples start at 0 and 100 on the
// drawing but at 0 and 1060 in time: position 80 lies 20 into a drawn gap of 40 that stands for
// 1000 writes, so the time is 60 + 20 * 1000 / 40 = 560.
double TransferDiagram::timeAt(double position) const {
    if (entries.empty())
        return position;
    const size_t i = size_t(std::max<ptrdiff_t>(
        0, std::upper_bound(starts.begin(), starts.end(), position) - starts.begin() - 1));
    const double into = position - starts[i];
    const int n = entries[i].sampleCount;
    if (into <= n || i + 1 == entries.size())
        return times[i] + into;
    // In the gap after it: the gap's time spread evenly over its drawn width.
    const double drawn = starts[i + 1] - (starts[i] + n);
    // Never zero at the division: the position lies past this transfer's end and before the next
    // start, so there is a drawn gap between them.
    const double real = times[i + 1] - (times[i] + n);
    return times[i] + n + (into - n) * real / drawn;
}

// The inverse of timeAt: with the numbers there, time 560 gives position 80. A gap of 0.3 writes
// is drawn with no width, so times inside it all fall on the boundary between the two transfers.
double TransferDiagram::positionAt(double time) const {
    if (entries.empty())
        return time;
    const size_t i = size_t(std::max<ptrdiff_t>(
        0, std::upper_bound(times.begin(), times.end(), time) - times.begin() - 1));
    const double into = time - times[i];
    const int n = entries[i].sampleCount;
    if (into <= n || i + 1 == entries.size())
        return starts[i] + into;
    const double drawn = starts[i + 1] - (starts[i] + n);
    const double real = times[i + 1] - (times[i] + n);
    return starts[i] + n + (real > 0 ? (into - n) * drawn / real : 0);
}

// Takes drawn positions in either order. Both comparisons are strict, so a cursor on the edge of a
// gap does not count as across it: with a gap from 60 to 100, the span 30 to 60 has no break,
// while 70 to 90, wholly inside, has one.
int TransferDiagram::breaksBetween(double a, double b) const {
    if (a > b)
        std::swap(a, b);
    int n = 0;
    for (size_t i = 0; i + 1 < entries.size(); ++i)
        if (breakAfter[i] && starts[i] + entries[i].sampleCount < b && starts[i + 1] > a)
            ++n;
    return n;
}

// The pixel positions hold for the present view only and must be fetched again after a zoom or
// scroll. Marks outside the visible part are included.
QList<TransferDiagram::BreakMark> TransferDiagram::breakMarks() const {
    QList<BreakMark> marks;
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
        if (!breakAfter[i])
            continue;
        const double writes = times[i + 1] - (times[i] + entries[i].sampleCount);
        marks << BreakMark{int(i), sampleX(starts[i] + entries[i].sampleCount),
                           sampleX(starts[i + 1]), writes, timeText(writes)};
    }
    return marks;
}

QString TransferDiagram::sequenceText() const {
    if (entries.size() < 2)
        return {};
    // A sequence is untimed for one of two reasons, an unknown write rate or a missing start time.
    // If both apply, the rate is the one named, since untimedForLackOfStarts is set only with a
    // known rate.
    if (!timed)
        return tr("(%1 apart: %2)")
            .arg(countText(kSequenceGap, "write", "writes"),
                 untimedForLackOfStarts ? tr("the record holds no start times")
                                        : tr("the write rate is not known"));
    const int breaks = int(std::count(breakAfter.begin(), breakAfter.end(), true));
    QString text = tr("at their recorded start times");
    if (breaks > 0)
        text += QLatin1Char(' ') + (breaks == 1 ? tr("(1 long gap drawn shortened, marked with "
                                                     "its length)")
                                                : tr("(%1 long gaps drawn shortened, marked with "
                                                     "their lengths)")
                                                      .arg(breaks));
    return text;
}

QString TransferDiagram::rulerText() const {
    if (entries.size() < 2 || timed)
        return clock.text;
    return clock.text + QLatin1Char(' ') +
           tr("In this sequence the transfers are drawn %1 apart, as %2: the time across the gaps "
              "is not real.")
               .arg(countText(kSequenceGap, "write", "writes"),
                    untimedForLackOfStarts ? tr("the record holds no start times")
                                           : tr("the write rate is not known"));
}

void TransferDiagram::setSampleClock(const SampleClock& c) {
    clock = c;
    // The rate places a sequence's transfers.
    const int before = total;
    // The layout comes first because a new rate can change total, and the cursors below must be
    // held to the new length. They keep their drawn position, not the time they stood for.
    layOut();
    for (std::optional<double>& cursor : cursors)
        if (cursor)
            cursor = std::clamp(*cursor, 0.0, double(total));
    if (fitted || total != before)
        fitToWidth();
    update();
    // Sent even when no cursor moved, since the same positions now read as other times, or in
    // another unit.
    emit readoutChanged();
}

QString TransferDiagram::unitText() const {
    return clock.usPerWrite > 0 ? QStringLiteral("µs") : tr("writes");
}

QString TransferDiagram::timeText(double samples) const {
    if (clock.usPerWrite <= 0)
        return numberText(samples, 3) + QLatin1Char(' ') + unitText();
    // Each unit's decimals reach down to a nanosecond: 3 for µs, 6 for ms and 9 for s. At 1 µs per
    // write, 9999 samples give 9999 µs, 12500 give 12.5 ms and 2500000 give 2.5 s.
    const double us = samples * clock.usPerWrite;
    // Long spans (the gaps between pokes) in the unit that keeps them short.
    if (std::abs(us) >= 1e6)
        return numberText(us / 1e6, 9) + QStringLiteral(" s");
    if (std::abs(us) >= 1e4)
        return numberText(us / 1e3, 6) + QStringLiteral(" ms");
    return numberText(us, 3) + QStringLiteral(" µs");
}

// ---- geometry

int TransferDiagram::traceLeft() const {
    // Measured once per font: painting asks for it at every edge.
    if (labelFont != font() || labelWidth < 0) {
        labelFont = font();
        labelWidth = 0;
        // Measured with one fixed role number and not the roles of the transfer shown, so the
        // traces keep their left edge when another transfer is chosen.
        for (int i = 0; i < kLineCount; ++i)
            labelWidth = std::max(labelWidth, fontMetrics().horizontalAdvance(lineLabel(i, 99)));
        // Adds a column for the H or L that levelLabelRect places just left of the traces.
        labelWidth += kMargin + fontMetrics().horizontalAdvance(QStringLiteral("H"));
    }
    return kMargin + labelWidth + kMargin;
}

// At least one pixel right of traceLeft, however narrow the widget, so the trace width that the
// zoom is worked out from stays positive.
int TransferDiagram::traceRight() const {
    return std::max(traceLeft() + 1, width() - kMargin);
}

int TransferDiagram::rowHeight() const {
    return fontMetrics().height() + kRowGap;
}

QRect TransferDiagram::rulerRect() const {
    return {0, 0, width(), rowHeight() + kRulerTick};
}

// The header rows are stacked, each one pixel below the last row of the one above because
// QRect::bottom() is still inside the rectangle. A change to one row's height moves the rows and
// lanes below it.
QRect TransferDiagram::registerRowRect() const {
    return {0, rulerRect().bottom() + 1, width(), rowHeight()};
}

QRect TransferDiagram::enableRowRect() const {
    return {0, registerRowRect().bottom() + 1, width(), rowHeight()};
}

QRect TransferDiagram::fieldRowRect() const {
    return {0, enableRowRect().bottom() + 1, width(), rowHeight() + kRowGap};
}

QRect TransferDiagram::headerRect() const {
    return {0, 0, width(), fieldRowRect().bottom() + 1};
}

// The bit numbers' lane is taller by a line of text, so the numbers fit below its low level
// however small the lanes are.
int TransferDiagram::numberRowHeight() const {
    return fontMetrics().height() + 2;
}

// The lanes share what the header, the bit numbers and the bottom margin leave. With a height of
// 360, a header of 90, 18 for the numbers and 8 lanes, each gets (360 - 90 - 8 - 18) / 8 = 30
// pixels. Below the minimum height they stop shrinking and run past the bottom instead.
int TransferDiagram::laneHeight() const {
    const int top = headerRect().bottom() + 1;
    const int lanes = std::max(1, int(order.size()));
    return std::max(kMinLaneHeight, (height() - top - kMargin - numberRowHeight()) / lanes);
}

// The lane with the bit numbers is taller by the extra row, and the lanes under it move down by as
// much. A hidden line gives an empty rectangle.
QRect TransferDiagram::laneRect(int line) const {
    const int at = int(order.indexOf(line));
    if (at < 0)
        return {};
    const int top = headerRect().bottom() + 1;
    const int lane = laneHeight();
    const int numbered = int(order.indexOf(numberedLane()));
    const int extra = numberRowHeight();
    return {0, top + lane * at + (at > numbered ? extra : 0), width(),
            lane + (at == numbered ? extra : 0)};
}

// Based on the common lane height and not on the rectangle's, so the taller numbered lane swings
// as far as the others. A 30-pixel lane has its high level 5 pixels below its top and its low
// level 19.
int TransferDiagram::highY(int line) const {
    return laneRect(line).top() + static_cast<int>(std::lround(laneHeight() * kHighFraction));
}

int TransferDiagram::lowY(int line) const {
    return laneRect(line).top() + static_cast<int>(std::lround(laneHeight() * kLowFraction));
}

int TransferDiagram::lineAt(int y) const {
    // The test point takes its x from the rectangle itself, so only y decides. Header, bottom
    // margin and any space below the last lane give -1.
    for (int line : order)
        if (laneRect(line).contains(laneRect(line).left(), y))
            return line;
    return -1;
}

// With the traces starting at pixel 100, first at 20 and 4 pixels per sample, sample 25 lands on
// pixel 120; sampleAt turns 120 back into 25. Positions outside the view give pixels outside the
// trace area, which the painting clips.
double TransferDiagram::sampleX(double sample) const {
    return traceLeft() + (sample - first) * pps;
}

double TransferDiagram::sampleAt(double x) const {
    return first + (x - traceLeft()) / pps;
}

// Rounds to whole device pixels, not logical ones. At a ratio of 1.5, 10.4 becomes 15.6, then 16,
// and returns as about 10.67. Lines stay sharp, and edges in the same column get equal x values,
// which drawTraces compares exactly.
double TransferDiagram::snap(double x) const {
    const double dpr = devicePixelRatioF();
    return std::round(x * dpr) / dpr;
}

int TransferDiagram::visibleSampleSpan() const {
    return static_cast<int>((traceRight() - traceLeft()) / pps);
}

// ---- view

double TransferDiagram::fitPixelsPerSample() const {
    // An empty diagram is scaled as if it held one full waveform, and the outer limit keeps the
    // divisor from reaching zero.
    const int n = std::max(1, hasTransfer() ? total : Waveform::kSampleCount);
    return std::max(kMinPixelsPerSample, double(traceRight() - traceLeft()) / n);
}

void TransferDiagram::setView(double firstSample, double pixelsPerSample) {
    // Once cleared, a resize keeps the chosen view and merely bounds it, until fitToWidth sets the
    // flag again.
    fitted = false;
    first = firstSample;
    pps = pixelsPerSample;
    clampView();
    update();
}

void TransferDiagram::fitToWidth() {
    fitted = true;
    first = 0;
    pps = fitPixelsPerSample();
    update();
}

void TransferDiagram::clampView() {
    // Never smaller than the fit: zoomed out further, the trace would sit in a corner.
    const double fit = fitPixelsPerSample();
    // The lower bound is itself capped, because a short transfer in a wide window can fit at more
    // than the maximum scale, and std::clamp requires its bounds in order.
    pps = std::clamp(pps, std::min(fit, kMaxPixelsPerSample), kMaxPixelsPerSample);
    const double span = (traceRight() - traceLeft()) / pps;
    // Depends on the scale settled above. When the whole drawing fits, the upper bound is 0 and
    // the view starts at the first sample.
    first = std::clamp(first, 0.0, std::max(0.0, total - span));
}

void TransferDiagram::zoomBy(double factor, double anchorX) {
    const double anchorSample = sampleAt(anchorX);
    fitted = false;
    pps *= factor;
    // Keeps the sample under the anchor in place. With the traces at pixel 100, first at 0 and 4
    // pixels per sample, pixel 140 is sample 10; a factor of 1.25 gives 5 pixels per sample and
    // first = 10 - 40 / 5 = 2, so sample 10 is at pixel 140 again, before clampView bounds the
    // view.
    first = anchorSample - (anchorX - traceLeft()) / pps;
    clampView();
    update();
}

void TransferDiagram::scrollBySamples(double samples) {
    fitted = false;
    first += samples;
    clampView();
    update();
}

void TransferDiagram::resizeEvent(QResizeEvent*) {
    // The fit depends on the width, so it is worked out anew; a view the user chose is kept as far
    // as the new width allows.
    if (fitted)
        fitToWidth();
    else
        clampView();
}

// ---- lines

void TransferDiagram::setLineOrder(const QList<int>& lines) {
    // Unknown and repeated line numbers are dropped, and a list with nothing left is refused. So
    // order is never empty and its lines are unique, which order.front() and the lane positions
    // rely on.
    QList<int> next;
    for (int line : lines)
        if (line >= 0 && line < kLineCount && !next.contains(line))
            next << line;
    if (next.isEmpty())
        return;
    order = next;
    // The current line must be one that is shown, or the keys acting on it would find no lane.
    if (!order.contains(current))
        current = order.front();
    update();
}

void TransferDiagram::hideLine(int line) {
    if (order.size() <= 1)
        return;
    const int at = int(order.indexOf(line));
    if (at < 0)
        return;
    QList<int> next = order;
    next.removeAt(at);
    if (line == current) // the choice goes to the line now in its place
        current = next[std::min(at, int(next.size()) - 1)];
    setLineOrder(next);
}

void TransferDiagram::moveLine(int line, int by) {
    const int at = int(order.indexOf(line));
    if (at < 0)
        return;
    QList<int> next = order;
    // A move past either end stops at that end, so repeated presses there change nothing.
    next.move(at, std::clamp(at + by, 0, int(order.size()) - 1));
    setLineOrder(next);
}

void TransferDiagram::showAllLines() {
    // Lines still shown keep their places; the hidden ones are added at the bottom in numeric
    // order.
    QList<int> next = order;
    for (int i = 0; i < kLineCount; ++i)
        if (!next.contains(i))
            next << i;
    setLineOrder(next);
}

void TransferDiagram::setCurrentLine(int line) {
    if (order.contains(line)) {
        current = line;
        update();
    }
}

QString TransferDiagram::laneLabel(int line) const {
    if (line < 0 || line >= kLineCount)
        return {};
    // A line whose role changes within the sequence gets no role name, since the first transfer's
    // would be wrong for some of the others.
    if (mixed[line])
        return tr("D%1 mixed").arg(line);
    return lineLabel(line, hasTransfer() ? transfer().lineRole[line] : uint16_t(99));
}

QString TransferDiagram::levelLabel(int line) const {
    if (line < 0 || line >= kLineCount || constant[line] < 0)
        return {};
    return constant[line] ? QStringLiteral("H") : QStringLiteral("L");
}

QRect TransferDiagram::levelLabelRect(int line) const {
    const int w = fontMetrics().horizontalAdvance(QStringLiteral("H"));
    return {traceLeft() - kMargin - w, highY(line), w, lowY(line) - highY(line)};
}

// ---- cursors and measurements

void TransferDiagram::setCursorAt(int which, double sample) {
    // Cursors sit on whole sample boundaries, from 0 to total inclusive, so the end of the last
    // transfer can be marked as well. The caller must pass 0 or 1 for the cursor.
    cursors[which] = std::clamp(std::round(sample), 0.0, double(total));
    update();
    emit readoutChanged();
}

void TransferDiagram::clearCursors() {
    cursors[0].reset();
    cursors[1].reset();
    update();
    emit readoutChanged();
}

QString TransferDiagram::cursorText() const {
    QStringList parts;
    if (cursors[0])
        parts << tr("A %1").arg(timeText(timeAt(*cursors[0])));
    if (cursors[1])
        parts << tr("B %1").arg(timeText(timeAt(*cursors[1])));
    if (cursors[0] && cursors[1]) {
        // Taken between times, not drawn positions, so a shortened gap counts in full. The
        // difference keeps its sign while the count of writes does not: at 1 µs per write, A at 10
        // and B at 4 give -6 µs and 6 writes.
        const double d = timeAt(*cursors[1]) - timeAt(*cursors[0]);
        const int breaks = breaksBetween(*cursors[0], *cursors[1]);
        // Across a break the port wrote nothing for most of the time: no count of writes.
        parts << tr("B - A %1 (%2)")
                     .arg(timeText(d))
                     .arg(
                         breaks > 0
                             ? tr("across %1").arg(countText(qulonglong(breaks), "break", "breaks"))
                             : countText(qulonglong(std::llround(std::abs(d))), "write", "writes"));
    }
    return parts.join(QStringLiteral(", "));
}

TransferDiagram::Located TransferDiagram::locate(double sample) const {
    // Each transfer takes in its first boundary but not its end: with 60 samples from 0, 59.9 is
    // in sample 59 and 60.0 belongs to what follows. Gaps and positions outside the drawing give
    // the default result, whose transfer is negative.
    const int s = int(std::floor(sample));
    for (int i = 0; i < int(entries.size()); ++i)
        if (s >= starts[size_t(i)] && s < starts[size_t(i)] + entries[size_t(i)].sampleCount)
            return {i, s - starts[size_t(i)]};
    return {};
}

QString TransferDiagram::measurementAt(double sample, int line) const {
    const Located at = locate(sample);
    // Between transfers the answer is the same for all lines, so this comes before the check of
    // the line and works with no lane under the pointer.
    if (at.transfer < 0)
        return gapAt(sample);
    if (line < 0 || line >= kLineCount)
        return {};
    const TransferEntry& e = entries[size_t(at.transfer)];
    const int n = e.sampleCount;
    const bool level = lineLevel(e, at.sample, line);
    // The run of equal levels around the sample is widened both ways, from runStart up to but not
    // including runEnd. It stops at the transfer's ends, so a level that goes on into a gap is
    // measured only as far as it was recorded.
    int runStart = at.sample;
    while (runStart > 0 && lineLevel(e, runStart - 1, line) == level)
        --runStart;
    int runEnd = at.sample + 1;
    while (runEnd < n && lineLevel(e, runEnd, line) == level)
        ++runEnd;
    QString text = tr("%1 at %2: ")
                       .arg(lineLabel(line, e.lineRole[line]),
                            timeText(timeAt(starts[size_t(at.transfer)] + at.sample)));
    if (runStart == 0 && runEnd == n)
        return text + tr("%1 throughout the transfer").arg(level ? tr("high") : tr("low"));
    text += tr("%1 for %2").arg(level ? tr("high") : tr("low"), timeText(runEnd - runStart));
    // The period: from the rise at or before the pointer to the next rise.
    auto rises = [&](int l, int s) {
        // Sample 0 is never a rise, as nothing before it shows that the line was low.
        return s > 0 && lineLevel(e, s, l) && !lineLevel(e, s - 1, l);
    };
    // Levels 0 1 1 0 0 1 with the pointer on sample 3 show the method: the search back stops at
    // the rise on 1, the search on finds the one on 5, and the period is 4. If either search
    // reaches the transfer's end without a rise, no period is given.
    int before = at.sample;
    while (before > 0 && !rises(line, before))
        --before;
    int after = at.sample + 1;
    while (after < n && !rises(line, after))
        ++after;
    if (e.lineRole[line] != Data && rises(line, before) && after < n)
        text += tr(", period %1").arg(timeText(after - before));
    // Data against the clock: the rise of the clock inside this data level nearest the pointer.
    const int clockLine = firstLineWithRole(e, Clock);
    if (e.lineRole[line] == Data && clockLine >= 0) {
        int best = -1;
        // Starts one past the run's first sample, so a clock rise at the very moment the data
        // changes is not taken and both times are at least one sample. For data held from 4 to 10
        // and a rise at 6, setup is 2 and hold 4. Of two equally near rises the earlier one stays.
        for (int s = runStart + 1; s < runEnd; ++s)
            if (rises(clockLine, s) &&
                (best < 0 || std::abs(s - at.sample) < std::abs(best - at.sample)))
                best = s;
        if (best >= 0)
            text += tr("; setup %1, hold %2 against the clock's rise at %3")
                        .arg(timeText(best - runStart), timeText(runEnd - best),
                             timeText(timeAt(starts[size_t(at.transfer)] + best)));
    }
    return text;
}

// Between two transfers of a timed sequence: how long the port wrote nothing there, which a
// break's narrow band may have no room to print.
QString TransferDiagram::gapAt(double sample) const {
    // The fixed spacing of an untimed sequence stands for no real time, so nothing is reported
    // there.
    if (!timed)
        return {};
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
        const int end = starts[i] + entries[i].sampleCount;
        // A position exactly on a transfer's end counts as gap, matching locate, which leaves that
        // boundary out of the transfer.
        if (sample >= end && sample < starts[i + 1])
            return tr("No writes for %1 between transfers %2 and %3%4")
                .arg(timeText(times[i + 1] - (times[i] + entries[i].sampleCount)))
                .arg(i + 1)
                .arg(i + 2)
                .arg(breakAfter[i] ? tr(" (drawn shortened)") : QString());
    }
    return {};
}

void TransferDiagram::measureAtPointer(const QPointF& at) {
    const QString m = at.x() >= traceLeft() && at.x() <= traceRight()
                          ? measurementAt(sampleAt(at.x()), lineAt(int(at.y())))
                          : QString();
    // Listeners hear of a change in the text only, not of each pointer move within the same level.
    if (m != lastMeasurement) {
        lastMeasurement = m;
        emit readoutChanged();
    }
}

void TransferDiagram::mouseMoveEvent(QMouseEvent* event) {
    measureAtPointer(event->position());
}

void TransferDiagram::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const QPointF at = event->position();
    // Left of the traces a press with any button picks a line. Inside them the left button sets
    // cursor A and the right one cursor B.
    if (at.x() < traceLeft()) {
        const int line = lineAt(int(at.y()));
        if (line >= 0)
            setCurrentLine(line);
    } else if (event->button() == Qt::LeftButton) {
        setCursorAt(0, sampleAt(at.x()));
    } else if (event->button() == Qt::RightButton) {
        setCursorAt(1, sampleAt(at.x()));
    }
    event->accept();
}

// ---- input

void TransferDiagram::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // A sideways delta scrolls even without Shift and takes precedence over a vertical one in the
    // same event.
    const bool scroll = (event->modifiers() & Qt::ShiftModifier) || delta.x() != 0;
    // In notches, parts of one included: touchpads and fine wheels send a notch in pieces.
    const double notches = (scroll && delta.x() != 0 ? delta.x() : delta.y()) / kWheelNotch;
    if (scroll)
        scrollBySamples(-notches * visibleSampleSpan() / 8.0);
    else
        zoomBy(std::pow(kZoomStep, notches), event->position().x());
    event->accept();
}

void TransferDiagram::keyPressEvent(QKeyEvent* event) {
    if (handleKey(event->key(), event->modifiers()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

// Returns false for a key it does not use, which keyPressEvent then hands to the base class so
// that other widgets can have it.
bool TransferDiagram::handleKey(int key, Qt::KeyboardModifiers modifiers) {
    const double centre = (traceLeft() + traceRight()) / 2.0;
    const double step = std::max(1, visibleSampleSpan() / 8);
    const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
    const int at = int(order.indexOf(current));
    auto moveCursor = [&](int which, int by) {
        // A cursor not yet set starts from the middle of the view. Afterwards it surely has a
        // value, held within the drawing, which the next line reads.
        setCursorAt(which, cursors[which].value_or(sampleAt(centre)) + by);
        lastMeasurement = measurementAt(*cursors[which], current);
        // setCursorAt has already sent the signal, but before the measurement was renewed; without
        // this second one the old text would stay on display.
        emit readoutChanged();
    };
    switch (key) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomBy(kZoomStep, centre);
        break;
    case Qt::Key_Minus:
        zoomBy(1 / kZoomStep, centre);
        break;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int dir = key == Qt::Key_Left ? -1 : 1;
        if (mods & Qt::AltModifier)
            moveCursor(mods & Qt::ShiftModifier ? 1 : 0, dir);
        else
            scrollBySamples(dir * step);
        break;
    }
    case Qt::Key_Home:
        scrollBySamples(-first);
        break;
    case Qt::Key_End:
        // Overshoots on purpose: clampView pulls the view back to the last full screen.
        scrollBySamples(total);
        break;
    case Qt::Key_0:
        fitToWidth();
        break;
    case Qt::Key_A:
    case Qt::Key_B:
        setCursorAt(key == Qt::Key_A ? 0 : 1, sampleAt(centre));
        break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        clearCursors();
        break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int dir = key == Qt::Key_Up ? -1 : 1;
        // Ctrl carries the current line itself up or down; without it the choice moves to the
        // neighbouring lane.
        if (mods & Qt::ControlModifier)
            moveLine(current, dir);
        else if (at >= 0)
            setCurrentLine(order[std::clamp(at + dir, 0, int(order.size()) - 1)]);
        break;
    }
    case Qt::Key_H:
        if (mods & Qt::ShiftModifier)
            showAllLines();
        else
            hideLine(current);
        break;
    default:
        return false;
    }
    return true;
}

// The lane that carries the bit numbers: the clock's, else the data line's, else the first.
int TransferDiagram::numberedLane() const {
    const TransferEntry& e = transfer();
    // The roles form the outer loop, so a clock lane far down still comes before a data lane at
    // the top. Hidden lines are passed over, as the numbers need a lane that is drawn.
    for (uint16_t role : {uint16_t(Clock), uint16_t(Data)})
        for (int line : order)
            if (e.lineRole[line] == role)
                return line;
    return order.front();
}

// ---- painting

// Room for one ruler label: as wide as the longest time in view needs, 88888.88 at least.
int TransferDiagram::rulerLabelRoom() const {
    const double perSample = clock.usPerWrite > 0 ? clock.usPerWrite : 1;
    const double latest = timeAt(std::min(double(total), sampleAt(traceRight()))) * perSample;
    // The digits before the decimal point, at least 5: a latest time of 123456 has a logarithm of
    // about 5.09 and needs 6. The 3 added below make room for the point and two decimals.
    const int digits = std::max(5, int(std::floor(std::log10(std::max(1.0, latest)))) + 1);
    return fontMetrics().horizontalAdvance(QString(digits + 3, QLatin1Char('8'))) + kLabelGap;
}

double TransferDiagram::rulerStep() const {
    // The smallest of 1, 2, 5 times a power of ten whose labels do not run into each other.
    const double perSample = clock.usPerWrite > 0 ? clock.usPerWrite : 1;
    const double pixelsPerUnit = pps / perSample;
    const double room = rulerLabelRoom();
    // With 4 pixels per unit and 70 pixels of room, a step of 10 gives 40 and is too tight, while
    // 20 gives 80 and is taken.
    for (double decade = 1e-3; decade < 1e9; decade *= 10)
        for (double m : {1.0, 2.0, 5.0})
            if (m * decade * pixelsPerUnit >= room)
                return m * decade;
    return 1e9;
}

// Ticks at the multiples of the step, on the stretches drawn to scale; a stretch after a break
// starts with a tick at its own time, so the ruler tells the time there however far it is
// zoomed out. A tick whose label would run into the one before it is left out.
QList<TransferDiagram::Tick> TransferDiagram::rulerTicks() const {
    QList<Tick> ticks;
    if (!hasTransfer())
        return ticks;
    const double perSample = clock.usPerWrite > 0 ? clock.usPerWrite : 1;
    const double step = rulerStep();
    // Just enough decimals to tell the steps apart: 0.05 needs 2 and 20 needs none. The small
    // subtraction keeps rounding noise in a step such as 0.01 from asking for a third.
    const int decimals = std::max(0, int(std::ceil(-std::log10(step) - 1e-9)));
    const double viewFrom = first, viewTo = std::min(double(total), sampleAt(traceRight()));
    // Far enough left that the first tick is accepted wherever it falls.
    double taken = -1e300; // where the last label and the gap after it end
    auto add = [&](double time, const QString& label) {
        const double x = sampleX(positionAt(time / perSample));
        if (x < taken - 0.5) // half a pixel: the rounding of the step
            return;
        ticks << Tick{time, x, label};
        taken = x + fontMetrics().horizontalAdvance(label) + kLabelGap;
    };
    // Stretches: from the start, or a break's end, to the next break's start or the end.
    size_t i = 0;
    while (i < entries.size()) {
        // Transfers without a break between them form one stretch, i to j, within which time and
        // drawing run at the same scale and multiples of the step are evenly spaced.
        size_t j = i;
        while (j + 1 < entries.size() && !breakAfter[j])
            ++j;
        const double drawnFrom = starts[i];
        const double drawnTo = j + 1 < entries.size() ? starts[j] + entries[j].sampleCount : total;
        if (drawnTo >= viewFrom && drawnFrom <= viewTo) {
            const double from = timeAt(std::max(drawnFrom, viewFrom)) * perSample;
            const double to = timeAt(std::min(drawnTo, viewTo)) * perSample;
            // The tick at a break's end is added before the regular ones, so it takes the space
            // and a multiple too close behind it gives way. It is skipped when the stretch begins
            // left of the view.
            if (i > 0 && drawnFrom >= viewFrom)
                add(from, numberText(from, std::max(decimals, 3)));
            // Each tick is a multiple worked out from k, so rounding does not add up along the
            // ruler. The tolerances keep a tick that falls exactly on either end.
            for (double k = std::ceil(from / step - 1e-9); k * step <= to + 1e-9; ++k)
                add(k * step, numberText(k * step, decimals));
        }
        i = j + 1;
    }
    return ticks;
}

void TransferDiagram::paintEvent(QPaintEvent*) {
    paint();
}

void TransferDiagram::drawLabels(QPainter& p) const {
    const QColor text = QColor::fromRgb(kText);
    const int left = traceLeft();
    p.setPen(QColor::fromRgb(kRuler));
    p.drawText(QRect(kMargin, rulerRect().top(), left - 2 * kMargin, rowHeight()),
               Qt::AlignLeft | Qt::AlignVCenter, unitText());
    for (int line : order) {
        const QRect lane = laneRect(line);
        QFont f = font();
        // The current line is bold only while the widget has the keyboard, as the keys act on that
        // line.
        f.setBold(line == current && hasFocus());
        p.setFont(f);
        p.setPen(text);
        p.drawText(QRect(kMargin, highY(line), left - 2 * kMargin, lowY(line) - highY(line)),
                   Qt::AlignLeft | Qt::AlignVCenter, laneLabel(line));
        // The plain font returns before the level letter, since the columns were measured with it.
        p.setFont(font());
        const QString level = levelLabel(line);
        if (!level.isEmpty())
            p.drawText(levelLabelRect(line), Qt::AlignRight | Qt::AlignVCenter, level);
        p.setPen(QColor::fromRgb(kGrid));
        p.drawLine(0, lane.bottom(), width(), lane.bottom());
    }
}

void TransferDiagram::drawRuler(QPainter& p) const {
    const QRect r = rulerRect();
    p.setPen(QColor::fromRgb(kRuler));
    p.drawLine(traceLeft(), r.bottom(), traceRight(), r.bottom());
    for (const Tick& t : rulerTicks()) {
        const double x = snap(t.x);
        p.drawLine(QLineF(x, r.bottom() - kRulerTick, x, r.bottom()));
        p.drawText(QPointF(x + 2, r.top() + fontMetrics().ascent() + 1), t.label);
    }
}

void TransferDiagram::drawEnableWindows(QPainter& p, int firstT, int lastT) {
    const int laneTop = headerRect().bottom() + 1;
    const int laneBottom = height() - kMargin;
    const QRect regRow = registerRowRect();
    const QRect barRow = enableRowRect();
    const QString name = tr("enable window");
    const int nameWidth = fontMetrics().horizontalAdvance(name);
    const double left = traceLeft(), right = traceRight();
    // Cleared first, so it is null after a paint in which no name fitted; otherwise it holds the
    // first label drawn.
    enableLabel = {};
    for (int i = firstT; i <= lastT; ++i) {
        const TransferTiming& t = timings[size_t(i)];
        if (t.enableFirst < 0)
            continue;
        const double a = snap(sampleX(starts[size_t(i)] + t.enableFirst));
        const double b = snap(sampleX(starts[size_t(i)] + t.enableEnd));
        p.fillRect(QRectF(a, laneTop, b - a, laneBottom - laneTop), QColor::fromRgb(kEnableWindow));
        const int barY = barRow.bottom() - 3;
        p.setPen(QColor::fromRgb(kTraceEnable));
        p.drawLine(QLineF(a, barY, b, barY));
        p.drawLine(QLineF(a, barY - 3, a, barY + 3));
        p.drawLine(QLineF(b, barY - 3, b, barY + 3));
        // The texts go where the window is in view, kept whole inside the trace area.
        const double visibleA = std::max(a, left), visibleB = std::min(b, right);
        auto place = [&](int w) {
            // The text is centred on the part of the window in view and then pushed inside the
            // trace area. The inner std::max keeps the bounds in order for a text wider than that
            // area.
            const double x = (visibleA + visibleB - w) / 2;
            return std::clamp(x, left, std::max(left, right - w));
        };
        if (nameWidth <= b - a) {
            const QRect label(int(place(nameWidth)), barRow.top(), nameWidth, barY - barRow.top());
            p.drawText(label, Qt::AlignCenter, name);
            if (enableLabel.isNull())
                enableLabel = label;
        }
        const TransferEntry& e = entries[size_t(i)];
        QString reg = QString::fromLatin1(registerName(registerOf(e.value, e.bits))) +
                      QStringLiteral("  ") + transferWordText(e.value, e.bits);
        int w = fontMetrics().horizontalAdvance(reg);
        // The text shrinks in steps: register name with word, then the name alone, then nothing,
        // measured against the full width of the window and not just its visible part.
        if (w > b - a) {
            reg = QString::fromLatin1(registerName(registerOf(e.value, e.bits)));
            w = fontMetrics().horizontalAdvance(reg);
        }
        if (w <= b - a) {
            p.setPen(QColor::fromRgb(kText));
            p.drawText(QRect(int(place(w)), regRow.top(), w, regRow.height()), Qt::AlignCenter,
                       reg);
        }
    }
}

void TransferDiagram::drawFields(QPainter& p, int firstT, int lastT) const {
    const QRect row = fieldRowRect();
    const double period = Waveform::kSamplesPerBit * pps;
    if (period < 1)
        return; // a field would be less than a pixel wide per bit
    p.setPen(QColor::fromRgb(kField));
    const QFontMetrics fm = fontMetrics();
    for (int i = firstT; i <= lastT; ++i) {
        const TransferEntry& e = entries[size_t(i)];
        // The word's first bit begins after the frame samples, so fields are placed from there and
        // not from the transfer's start.
        const int dataFirst = starts[size_t(i)] + Waveform::kFrameSamples;
        for (const WordField& f : wordFields(e, fields)) {
            // Bit k of the word goes out in slot bits - 1 - k.
            const double a =
                snap(sampleX(dataFirst + (e.bits - 1 - f.high) * Waveform::kSamplesPerBit));
            // The right edge is the end of the lowest bit's slot. In an 8-bit word, a field of
            // bits 7 to 5 runs from slot 0 to the end of slot 2, that is 8 - 5 = 3 slots wide.
            const double b = snap(sampleX(dataFirst + (e.bits - f.low) * Waveform::kSamplesPerBit));
            if (b < traceLeft() || a > traceRight())
                continue;
            p.drawLine(QLineF(a, row.top() + 1, a, row.bottom()));
            p.drawLine(QLineF(b, row.top() + 1, b, row.bottom()));
            p.drawLine(QLineF(a, row.bottom(), b, row.bottom()));
            const QString full = f.name + QLatin1Char('=') + f.value;
            const int room = int(b - a) - 4;
            if (room < kMinFieldText)
                continue;
            // The value goes before the name does: name and value if both fit, else the name,
            // shortened with an ellipsis if need be.
            QString text = fm.horizontalAdvance(full) <= room ? full : f.name;
            text = fm.elidedText(text, Qt::ElideRight, room);
            p.drawText(QRectF(a + 2, row.top(), b - a - 4, row.height() - 1), Qt::AlignCenter,
                       text);
        }
    }
}

void TransferDiagram::drawGrid(QPainter& p, int firstT, int lastT) const {
    // One faint line where each bit's period starts.
    if (Waveform::kSamplesPerBit * pps < kThinnestGrid)
        return;
    const int laneTop = headerRect().bottom() + 1;
    const int laneBottom = height() - kMargin;
    p.setPen(QColor::fromRgb(kGrid));
    for (int i = firstT; i <= lastT; ++i)
        for (int s = 0; s <= entries[size_t(i)].sampleCount; s += Waveform::kSamplesPerBit) {
            const double x = snap(sampleX(starts[size_t(i)] + s));
            p.drawLine(QLineF(x, laneTop, x, laneBottom));
        }
}

void TransferDiagram::drawTraces(QPainter& p, int firstT, int lastT) const {
    // Each line as one polyline through its level changes, drawn from the samples. Where many
    // changes fall into one pixel column (a long sequence zoomed out), the column keeps at
    // most three points: drawing every change there costs a frame and shows nothing more.
    p.setRenderHint(QPainter::Antialiasing, false);
    // Two pixels wide while a write is at least a pixel; below that the one-pixel pen, which
    // draws a 1,000-transfer sequence some 40 times faster (the wide pen's outline of
    // thousands of short strokes costs several frames) and looks the same at that scale.
    const int penWidth = pps >= 1 ? 2 : 0;
    std::vector<QPointF> points;
    for (int line : order) {
        const double hi = highY(line);
        const double lo = lowY(line);
        points.clear();
        auto add = [&](double x, bool level) {
            const double y = level ? hi : lo;
            const size_t n = points.size();
            // Exact comparison works because the x values come from snap. Three points in one
            // column already reach both levels, so the last one is only moved to the newest level
            // and the trace leaves the column at the right height.
            if (n >= 3 && points[n - 1].x() == x && points[n - 2].x() == x &&
                points[n - 3].x() == x) {
                points[n - 1].setY(y); // the column already spans both levels
                return;
            }
            if (n >= 1 && points[n - 1].x() == x && points[n - 1].y() == y)
                return;
            points.emplace_back(x, y);
        };
        for (int i = firstT; i <= lastT; ++i) {
            const TransferEntry& e = entries[size_t(i)];
            const int n = e.sampleCount;
            const int start = starts[size_t(i)];
            bool level = n > 0 && lineLevel(e, 0, line);
            // A transfer's first level is joined to the one held through the gap before it. If
            // they differ, this second point at the same x draws the upright edge.
            add(snap(sampleX(start)), level);
            for (int s = 1; s < n; ++s) {
                const bool next = lineLevel(e, s, line);
                if (next == level)
                    continue;
                const double x = snap(sampleX(start + s));
                // Two points at the same x, the old level and then the new, make a vertical edge;
                // with the second alone the line would slope from the previous change.
                add(x, level);
                add(x, next);
                level = next;
            }
            // The line holds its last level through the gap to the next transfer.
            const int end = i + 1 < int(entries.size()) ? starts[size_t(i) + 1] : start + n;
            add(snap(sampleX(end)), level);
        }
        // Low has no colour of its own in traceColour, so a line with differing roles gets the
        // general one instead of the first transfer's.
        const uint16_t role = mixed[line] ? uint16_t(Low) : transfer().lineRole[line];
        p.setPen(QPen(traceColour(role), penWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.drawPolyline(points.data(), int(points.size()));
    }
}

void TransferDiagram::drawBitNumbers(QPainter& p, int firstT, int lastT) const {
    // Bit numbers under the clock pulses, thinned out where they would run into each other.
    const int lane = numberedLane();
    const QRect numbers(0, lowY(lane) + 2, width(), laneRect(lane).bottom() - lowY(lane) - 2);
    const int numberWidth = fontMetrics().horizontalAdvance(QStringLiteral("88")) + 4;
    const double periodWidth = Waveform::kSamplesPerBit * pps;
    // With numbers 18 pixels wide and bits 8 pixels apart, 18 / 8 rounds up to 3 and bits 0, 3, 6
    // and so on are labelled. Counting by bit number keeps the pattern the same in each transfer.
    const int every = std::max(1, static_cast<int>(std::ceil(numberWidth / periodWidth)));
    if (every > Waveform::kMaxBits)
        return; // not even one number a transfer fits
    p.setPen(QColor::fromRgb(kText));
    for (int i = firstT; i <= lastT; ++i) {
        const TransferTiming& t = timings[size_t(i)];
        for (int k = 0; k < t.pulseCount; ++k) {
            const TransferTiming::Pulse& pulse = t.pulses[k];
            if (pulse.bit % every != 0)
                continue;
            const double centre = sampleX(starts[size_t(i)] + pulse.sample + 1);
            p.drawText(
                QRectF(centre - numberWidth / 2.0, numbers.top(), numberWidth, numbers.height()),
                Qt::AlignHCenter | Qt::AlignTop, QString::number(pulse.bit));
        }
    }
}

void TransferDiagram::drawCursors(QPainter& p) const {
    const QRgb colours[2] = {kCursorA, kCursorB};
    const char* names[2] = {"A", "B"};
    for (int c = 0; c < 2; ++c) {
        if (!cursors[c])
            continue;
        const double x = snap(sampleX(*cursors[c]));
        p.setPen(QPen(QColor::fromRgb(colours[c]), 1, Qt::DashLine));
        p.drawLine(QLineF(x, rulerRect().bottom(), x, height() - kMargin));
        // A solid pen again for the letter, as the dashed one is meant for the line alone.
        p.setPen(QColor::fromRgb(colours[c]));
        p.drawText(QPointF(x + 2, registerRowRect().top() + fontMetrics().ascent()),
                   QLatin1String(names[c]));
    }
}

void TransferDiagram::drawBreaks(QPainter& p, int firstT, int lastT) {
    // A band across the ruler and the lanes, edged by two zigzags, where the time jumps; its
    // length above it where it fits.
    breakLabels.clear();
    const int top = rulerRect().top() + 2;
    const int bottom = height() - kMargin;
    const QRect row = registerRowRect();
    const QColor mark = QColor::fromRgb(kBreakMark);
    std::vector<QPointF> zigzag;
    for (int i = firstT; i <= lastT && i + 1 < int(entries.size()); ++i) {
        if (!breakAfter[size_t(i)])
            continue;
        // The left edge is this transfer's end and the right one the next start, both unsnapped;
        // rounding is left to the shapes drawn from them.
        const double a = sampleX(starts[size_t(i)] + entries[size_t(i)].sampleCount);
        const double b = sampleX(starts[size_t(i) + 1]);
        if (b - a < 1)
            continue; // zoomed out too far to show; zooming in shows it
        const double centre = (a + b) / 2;
        // A third of the drawn gap, held between 1 and 6 pixels: a 9-pixel gap gets a band of 3, a
        // 60-pixel one a band of 6.
        const double band = std::clamp((b - a) / 3, 1.0, 6.0);
        // Background over the level the traces hold through the gap, so the line looks cut. This
        // is why the breaks are drawn after the traces.
        p.fillRect(QRectF(snap(centre - band / 2), top, std::max(1.0, snap(band)), bottom - top),
                   QColor::fromRgb(kBackground));
        p.setPen(QPen(mark, 1));
        for (double x : {centre - band / 2, centre + band / 2}) {
            zigzag.clear();
            // Points every 4 pixels down, in turn 1.5 left and right of the edge.
            for (int y = top, k = 0; y <= bottom; y += 4, ++k)
                zigzag.emplace_back(snap(x + (k % 2 ? 1.5 : -1.5)), y);
            p.drawPolyline(zigzag.data(), int(zigzag.size()));
        }
        const QString label =
            timeText(times[size_t(i) + 1] - times[size_t(i)] - entries[size_t(i)].sampleCount);
        const int w = fontMetrics().horizontalAdvance(label);
        if (w + 4 <= b - a) {
            // Remembered in breakLabels along with the drawing, and cleared at each paint, so the
            // list matches what is on screen.
            const QRect r(int(centre - w / 2.0), row.top(), w, row.height());
            p.fillRect(r, QColor::fromRgb(kBackground));
            p.setPen(QColor::fromRgb(kText));
            p.drawText(r, Qt::AlignCenter, label);
            breakLabels << r;
        }
    }
}

void TransferDiagram::paint() {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(kBackground));
    // Labels, always: they tell which line is which before any transfer is chosen.
    drawLabels(p);
    const int left = traceLeft();
    const int right = traceRight();
    if (!hasTransfer()) {
        p.setPen(QColor::fromRgb(kText));
        p.drawText(headerRect().adjusted(left, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   tr("Choose a transfer in the list."));
        // These rectangles describe the last paint and would otherwise still point at texts that
        // are gone.
        enableLabel = {};
        breakLabels.clear();
        return;
    }
    // Only the transfers in view are drawn.
    const double from = sampleAt(left), to = sampleAt(right);
    // The last transfer starting at or before the left edge, which may reach into view from
    // outside. Left of all of them the result is -1, raised to 0 below; there is at least one
    // entry here, so index 0 exists.
    const int firstT = int(std::upper_bound(starts.begin(), starts.end(), int(std::floor(from))) -
                           starts.begin()) -
                       1;
    const int lastT =
        int(std::upper_bound(starts.begin(), starts.end(), int(std::ceil(to))) - starts.begin()) -
        1;
    const int a = std::max(0, firstT), b = std::max(a, lastT);

    // Set after the labels, which lie outside it. From here on, shapes that start or end beyond
    // the view cannot run over the line names.
    p.setClipRect(QRect(left, 0, right - left + 1, height()));
    // The order matters: the enable windows are filled areas and must lie under grid and traces,
    // the breaks cut through the traces, and the cursors stay visible above it all.
    drawRuler(p);
    drawEnableWindows(p, a, b);
    drawFields(p, a, b);
    drawGrid(p, a, b);
    drawTraces(p, a, b);
    drawBitNumbers(p, a, b);
    drawBreaks(p, a, b);
    drawCursors(p);
}
