#pragma once
// The timing diagram of one recorded transfer: the eight data lines drawn from the samples
// that were written, labelled by role, the bits numbered under the clock pulses and the enable
// window shaded. The wheel zooms around the pointer (Shift+wheel scrolls); keys: + and -
// zoom, Left and Right scroll, Home and End jump, 0 fits the transfer to the width.

#include "device/transfer_record.h"

#include <QColor>
#include <QFont>
#include <QWidget>

class TransferDiagram : public QWidget {
    Q_OBJECT
public:
    // Colours, here once so that tests can find what was drawn.
    static constexpr QRgb kBackground = 0xffffffff;
    static constexpr QRgb kEnableWindow = 0xffe4efff;
    static constexpr QRgb kGrid = 0xffdcdcdc;
    static constexpr QRgb kText = 0xff202020;
    static constexpr QRgb kTraceData = 0xff107a10;
    static constexpr QRgb kTraceClock = 0xff1040c0;
    static constexpr QRgb kTraceEnable = 0xffc02020;
    static constexpr QRgb kTraceOther = 0xff606060;
    static constexpr double kMaxPixelsPerSample = 80;

    explicit TransferDiagram(QWidget* parent = nullptr);

    // Copies the transfer in (the ring may reuse its slot); nullptr shows none.
    void setTransfer(const TransferEntry* e);
    bool hasTransfer() const { return shown; }
    const TransferEntry& transfer() const { return entry; }

    // The view: the first sample at the trace area's left edge and the zoom.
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
    QRect laneRect(int line) const;
    int highY(int line) const;
    int lowY(int line) const;
    QRect headerRect() const;

    // Time spent painting, summed up for the window's frame budget; the window resets it.
    qint64 paintNs = 0;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void paint(QPaintEvent* event);
    void clampView();
    int visibleSampleSpan() const;
    int numberedLane() const;
    int numberRowHeight() const;
    int laneHeight() const;      // of a lane without the numbers
    double snap(double x) const; // to the nearest device pixel

    mutable QFont labelFont;
    mutable int labelWidth = -1;
    TransferEntry entry;
    TransferTiming timing;
    bool shown = false;
    bool fitted = true; // refit on resize until the user zooms
    double first = 0;
    double pps = 4;
};

// "D1 Clock", "D5 unassigned": the label of a data line with that role code.
QString lineLabel(int line, uint16_t role);
