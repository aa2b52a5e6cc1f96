/*
 * Draws one recorded transfer as stacked traces and lets wheel and keys move the view over it. The
 * view is two numbers, the sample at the left edge of the trace area and the pixels per sample:
 * zooming and scrolling change them, clampView() brings them back into range, and sampleX() turns
 * them into pixels for painting. Lane positions come from the widget's height and font. While the
 * fitted flag is set, a resize recomputes the zoom; zooming, scrolling or setView() clears it
 * until fitToWidth() runs again.
 */
#include "app/transfer_diagram.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMargin = 8;
constexpr int kMinLaneHeight = 18;
constexpr double kZoomStep = 1.25;     // a wheel notch or a key press
constexpr double kWheelNotch = 120;    // angleDelta of one notch
constexpr double kHighFraction = 0.18; // of the lane's height, from its top
constexpr double kLowFraction = 0.62;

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

} // namespace

QString lineLabel(int line, uint16_t role) {
    const char* name = lineRoleName(role);
    return QStringLiteral("D%1 %2").arg(line).arg(name ? QString::fromLatin1(name)
                                                       : QStringLiteral("unassigned"));
}

TransferDiagram::TransferDiagram(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background before a paint event, so paint() has to fill the whole
    // widget each time.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Timing diagram"));
}

QSize TransferDiagram::sizeHint() const {
    return {720, 300};
}

QSize TransferDiagram::minimumSizeHint() const {
    return {traceLeft() + 80,
            headerRect().bottom() + kLineCount * kMinLaneHeight + numberRowHeight() + kMargin};
}

// With nullptr the old entry and timing stay in place and are merely hidden by the shown flag. A
// new transfer of the same length keeps the user's zoom and position, so that two transfers can be
// compared at the same spot.
void TransferDiagram::setTransfer(const TransferEntry* e) {
    shown = e != nullptr;
    if (e) {
        // Compared before the copy below overwrites the old sample count.
        const bool sameLength = e->sampleCount == entry.sampleCount;
        entry = *e;
        timing = transferTiming(entry);
        if (fitted || !sameLength)
            fitToWidth();
    }
    update();
}

int TransferDiagram::traceLeft() const {
    // Measured once per font: painting asks for it at every edge.
    if (labelFont != font() || labelWidth < 0) {
        labelFont = font();
        labelWidth = 0;
        for (int i = 0; i < kLineCount; ++i)
            labelWidth = std::max(labelWidth, fontMetrics().horizontalAdvance(lineLabel(i, 99)));
    }
    return kMargin + labelWidth + kMargin;
}

int TransferDiagram::traceRight() const {
    // At least one pixel right of traceLeft(), so the width that the zoom is computed from stays
    // positive in a very narrow widget.
    return std::max(traceLeft() + 1, width() - kMargin);
}

QRect TransferDiagram::headerRect() const {
    return {0, 0, width(), fontMetrics().height() * 2};
}

// The bit numbers' lane is taller by a line of text, so the numbers fit below its low level
// however small the lanes are.
int TransferDiagram::numberRowHeight() const {
    return fontMetrics().height() + 2;
}

int TransferDiagram::laneHeight() const {
    const int top = headerRect().bottom() + 1;
    // With a height of 300 and a font 16 high, the header takes 32 and the number row 18, so each
    // of the eight lanes gets (300 - 32 - 8 - 18) / 8 = 30 pixels; the remainder stays free at the
    // bottom.
    return std::max(kMinLaneHeight, (height() - top - kMargin - numberRowHeight()) / kLineCount);
}

QRect TransferDiagram::laneRect(int line) const {
    const int top = headerRect().bottom() + 1;
    const int lane = laneHeight();
    const int numbered = numberedLane();
    const int extra = numberRowHeight();
    // Lanes below the numbered one move down by the extra row, and the numbered one grows by it,
    // so the lanes stay adjacent.
    return {0, top + lane * line + (line > numbered ? extra : 0), width(),
            lane + (line == numbered ? extra : 0)};
}

int TransferDiagram::highY(int line) const {
    // Scaled by the plain lane height, not the rectangle's, so the taller numbered lane has its
    // levels at the same offsets as the others. A 30 pixel lane puts high at 5 and low at 19.
    return laneRect(line).top() + static_cast<int>(std::lround(laneHeight() * kHighFraction));
}

int TransferDiagram::lowY(int line) const {
    return laneRect(line).top() + static_cast<int>(std::lround(laneHeight() * kLowFraction));
}

double TransferDiagram::sampleX(double sample) const {
    return traceLeft() + (sample - first) * pps;
}

double TransferDiagram::snap(double x) const {
    const double dpr = devicePixelRatioF();
    // At a device pixel ratio of 2, x = 10.3 becomes 20.6 device pixels, rounds to 21 and returns
    // as 10.5.
    return std::round(x * dpr) / dpr;
}

int TransferDiagram::visibleSampleSpan() const {
    return static_cast<int>((traceRight() - traceLeft()) / pps);
}

void TransferDiagram::setView(double firstSample, double pixelsPerSample) {
    fitted = false;
    first = firstSample;
    pps = pixelsPerSample;
    clampView();
    update();
}

void TransferDiagram::fitToWidth() {
    fitted = true;
    first = 0;
    // An empty transfer counts as one sample to avoid dividing by zero; with none shown, the full
    // sample capacity is used.
    const int n = std::max(1, shown ? entry.sampleCount : Waveform::kSampleCount);
    pps = std::max(0.1, double(traceRight() - traceLeft()) / n);
    update();
}

void TransferDiagram::clampView() {
    const int n = shown ? entry.sampleCount : 0;
    // The lower zoom limit is itself capped at the maximum, since std::clamp needs its lower bound
    // not to exceed the upper. A fit of 8 pixels per sample allows 2 to 80.
    const double fit = std::max(0.1, double(traceRight() - traceLeft()) / std::max(1, n));
    // Down to a quarter of the fit, so a short transfer can be seen small beside its frame.
    pps = std::clamp(pps, std::min(fit / 4, kMaxPixelsPerSample), kMaxPixelsPerSample);
    const double span = (traceRight() - traceLeft()) / pps;
    // With 100 samples and 40 in view, the first sample can be at most 60. When the whole transfer
    // fits, n - span is negative and the view is pinned to 0.
    first = std::clamp(first, 0.0, std::max(0.0, n - span));
}

void TransferDiagram::zoomBy(double factor, double anchorX) {
    // The sample under the anchor is taken at the old zoom, then first is solved for the new one.
    // With the traces starting at 80, first 10 and 4 pixels per sample, x = 120 is sample 20; a
    // factor of 1.25 gives 5 pixels and first = 20 - 40 / 5 = 12, which puts sample 20 at 120
    // again.
    const double anchorSample = first + (anchorX - traceLeft()) / pps;
    fitted = false;
    pps *= factor;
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
    if (fitted)
        fitToWidth();
    else
        clampView();
}

void TransferDiagram::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // Sideways movement scrolls even without Shift; with Shift and no sideways movement, the
    // vertical delta is used.
    const bool scroll = (event->modifiers() & Qt::ShiftModifier) || delta.x() != 0;
    // In notches, parts of one included: touchpads and fine wheels send a notch in pieces.
    const double notches = (scroll && delta.x() != 0 ? delta.x() : delta.y()) / kWheelNotch;
    // One notch moves an eighth of the visible span, 20 samples when 160 are in view; a positive
    // delta goes towards the start.
    if (scroll)
        scrollBySamples(-notches * visibleSampleSpan() / 8.0);
    else
        zoomBy(std::pow(kZoomStep, notches), event->position().x());
    event->accept();
}

void TransferDiagram::keyPressEvent(QKeyEvent* event) {
    const double centre = (traceLeft() + traceRight()) / 2.0;
    // At least one sample, because the integer division yields 0 when fewer than eight samples are
    // in view.
    const double step = std::max(1, visibleSampleSpan() / 8);
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomBy(kZoomStep, centre);
        break;
    case Qt::Key_Minus:
        zoomBy(1 / kZoomStep, centre);
        break;
    case Qt::Key_Left:
        scrollBySamples(-step);
        break;
    case Qt::Key_Right:
        scrollBySamples(step);
        break;
    case Qt::Key_Home:
        scrollBySamples(-first);
        break;
    case Qt::Key_End:
        // Overshoots on purpose: clampView() pulls the view back until the last sample sits at the
        // right edge.
        scrollBySamples(entry.sampleCount);
        break;
    case Qt::Key_0:
        fitToWidth();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// The lane that carries the bit numbers: the clock's, else the data line's, else the first.
int TransferDiagram::numberedLane() const {
    // The role is the outer loop, so a clock on a high line still wins over data on a lower one.
    for (uint16_t role : {uint16_t(Clock), uint16_t(Data)})
        for (int i = 0; i < kLineCount; ++i)
            if (entry.lineRole[i] == role)
                return i;
    return 0;
}

void TransferDiagram::paintEvent(QPaintEvent* event) {
    QElapsedTimer t;
    t.start();
    paint(event);
    paintNs += t.nsecsElapsed();
}

void TransferDiagram::paint(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(kBackground));
    const QColor text = QColor::fromRgb(kText);
    const int left = traceLeft();
    const int right = traceRight();
    const QRect header = headerRect();

    // Labels, always: they tell which line is which before any transfer is chosen.
    p.setPen(text);
    for (int i = 0; i < kLineCount; ++i) {
        const QRect lane = laneRect(i);
        const uint16_t role = shown ? entry.lineRole[i] : uint16_t(99);
        p.drawText(QRect(kMargin, highY(i), left - 2 * kMargin, lowY(i) - highY(i)),
                   Qt::AlignLeft | Qt::AlignVCenter, lineLabel(i, role));
        p.setPen(QColor::fromRgb(kGrid));
        p.drawLine(0, lane.bottom(), width(), lane.bottom());
        // Back to the text colour for the next label, after the grid pen drew the lane's lower
        // border.
        p.setPen(text);
    }
    if (!shown) {
        p.drawText(header.adjusted(left, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   tr("Choose a transfer in the list."));
        return;
    }

    const int n = entry.sampleCount;
    // Set after the labels are drawn, so that traces scrolled off to the left cannot paint over
    // them.
    p.setClipRect(QRect(left, 0, right - left + 1, height()));
    const double x0 = sampleX(0);
    const int laneTop = laneRect(0).top();
    const int laneBottom = laneRect(kLineCount - 1).bottom();

    // The enable window behind everything, with its name in the header.
    if (timing.enableFirst >= 0) {
        const double a = snap(sampleX(timing.enableFirst));
        const double b = snap(sampleX(timing.enableEnd));
        p.fillRect(QRectF(a, laneTop, b - a, laneBottom - laneTop), QColor::fromRgb(kEnableWindow));
        const int barY = header.bottom() - 3;
        p.setPen(QColor::fromRgb(kTraceEnable));
        p.drawLine(QLineF(a, barY, b, barY));
        p.drawLine(QLineF(a, barY - 3, a, barY + 3));
        p.drawLine(QLineF(b, barY - 3, b, barY + 3));
        p.drawText(QRectF(a, header.top(), b - a, header.height() - 6), Qt::AlignCenter,
                   tr("enable window"));
    }
    // One faint line where each bit's period starts.
    p.setPen(QColor::fromRgb(kGrid));
    // Runs up to and including n, so a transfer of whole bits also gets a closing line.
    for (int s = 0; s <= n; s += Waveform::kSamplesPerBit) {
        const double x = snap(sampleX(s));
        p.drawLine(QLineF(x, laneTop, x, laneBottom));
    }

    // Traces: each line as one polyline through its level changes, drawn from the samples.
    p.setRenderHint(QPainter::Antialiasing, false);
    // Two points for each level change plus the two ends: n samples need at most 2 * (n - 1) + 2
    // points. The sample count must therefore not exceed kSampleCount.
    QPointF points[2 * Waveform::kSampleCount + 2];
    for (int line = 0; line < kLineCount; ++line) {
        const double hi = highY(line);
        const double lo = lowY(line);
        int count = 0;
        // The check of n keeps an empty transfer from reading sample 0.
        bool level = n > 0 && lineLevel(entry, 0, line);
        points[count++] = {snap(x0), level ? hi : lo};
        for (int s = 1; s < n; ++s) {
            const bool next = lineLevel(entry, s, line);
            if (next == level)
                continue;
            const double x = snap(sampleX(s));
            // The old and the new level at the same x make a vertical edge.
            points[count++] = {x, level ? hi : lo};
            points[count++] = {x, next ? hi : lo};
            level = next;
        }
        points[count++] = {snap(sampleX(n)), level ? hi : lo};
        p.setPen(
            QPen(traceColour(entry.lineRole[line]), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.drawPolyline(points, count);
    }

    // Bit numbers under the clock pulses, thinned out where they would run into each other.
    p.setPen(text);
    const int lane = numberedLane();
    const QRect numbers(0, lowY(lane) + 2, width(), laneRect(lane).bottom() - lowY(lane) - 2);
    const int numberWidth = fontMetrics().horizontalAdvance(QStringLiteral("88")) + 4;
    const double periodWidth = Waveform::kSamplesPerBit * pps;
    // If a number needs 18 pixels and a bit's period spans 8, this is ceil(2.25) = 3, so the bits
    // divisible by 3 are numbered. Going by the bit number keeps the choice stable while
    // scrolling.
    const int every = std::max(1, static_cast<int>(std::ceil(numberWidth / periodWidth)));
    for (int k = 0; k < timing.pulseCount; ++k) {
        const TransferTiming::Pulse& pulse = timing.pulses[k];
        if (pulse.bit % every != 0)
            continue;
        const double centre = sampleX(pulse.sample + 1);
        p.drawText(QRectF(centre - numberWidth / 2.0, numbers.top(), numberWidth, numbers.height()),
                   Qt::AlignHCenter | Qt::AlignTop, QString::number(pulse.bit));
    }
}
