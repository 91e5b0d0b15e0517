/*
 * Keeps the newest samples of one or more traces in a ring and paints them as polylines that
 * scroll left, the newest at the right end. plot() writes into the ring and reports the change;
 * the axes are fitted later, when a paint or a range query calls ensureLayout(). New data
 * invalidates the layout only while the y axis is automatic, whereas changes to ranges, labels or
 * chart length always do. Traces count from 1 in the public methods and from 0 inside Private.
 */
#include "stripchart.h"

#include "graphcolors.h"
#include "plotframe.h"
#include "repaintpacer.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr int kDefaultPointsPerScreen = 100;
// One entry for each possible trace; an array with too few initialisers would fill up with 0,
// which is black.
constexpr std::array<int, StripChart::kMaxTraces> kDefaultTraceRgb = {
    0xFF0000, 0x008000, 0x0000FF, 0x000000, 0xC000C0, 0x008080, 0xFF8000, 0x808080,
    0x800000, 0x00C000, 0x000080, 0x606060, 0x800080, 0x00C0C0, 0xC08000, 0x404040};
} // namespace

struct StripChart::Private {
    // The references bind to members of the base class, which is complete before the constructor
    // creates this object.
    explicit Private(StripChart *chart)
        : q(chart), pacer(chart->m_pacer), frame(chart->m_frame), layoutValid(chart->m_layoutValid),
          layoutSize(chart->m_layoutSize)
    {
        for (int i = 0; i < kMaxTraces; ++i) {
            colors[i] = colorFromRgb(kDefaultTraceRgb[i]);
            widths[i] = 1;
        }
        ring.assign(static_cast<size_t>(pointsPerScreen) * traces, 0.0);
        points.reserve(pointsPerScreen);
        setXRange();
    }

    // Ring slot of a sample, index 0 being the oldest on the chart.
    int slotOf(int index) const
    {
        // head - count is the oldest slot and may be negative, so one ring length is added before
        // the remainder. With 100 slots, all filled, and head at 5, index 0 gives slot 5 and index
        // 99 gives slot 4.
        return (head - count + index + pointsPerScreen) % pointsPerScreen;
    }
    double value(int trace, int index) const
    {
        // The values of one sample lie side by side: with 3 traces, trace 1 of slot 4 is element 4
        // * 3 + 1 = 13.
        return ring[static_cast<size_t>(slotOf(index)) * traces + trace];
    }
    // The x axis counts samples back from the newest one, which stands at 0.
    void setXRange() { frame.xAxis.setFixedRange(-(pointsPerScreen - 1.0), 0.0); }
    // A fixed y axis keeps its layout, as new samples cannot move its ticks; an automatic one must
    // look at the extents again.
    void dataChanged()
    {
        if (frame.yAxis.isAutomatic())
            layoutValid = false;
        q->plotAreaChanged();
    }
    void frameChanged()
    {
        layoutValid = false;
        pacer.markDirty();
    }
    void ensureLayout() const;
    bool validTrace(int trace) const { return trace >= 1 && trace <= traces; }

    StripChart *q;
    // The frame, its layout state and the repaint pacing live in FramedPlot.
    RepaintPacer &pacer;
    PlotFrame &frame;
    bool &layoutValid;
    QSize &layoutSize;
    int traces = 1;
    int pointsPerScreen = kDefaultPointsPerScreen;
    std::vector<double> ring; // pointsPerScreen samples of `traces` values each
    int head = 0;             // slot the next sample goes to
    int count = 0;            // samples on the chart
    std::array<QColor, kMaxTraces> colors;
    std::array<int, kMaxTraces> widths{};
    std::vector<QPointF> points; // polyline being painted
};

// Const, yet it updates the frame and the layout state, because these are references to the
// chart's own members.
void StripChart::Private::ensureLayout() const
{
    if (q->layoutCurrent())
        return;
    constexpr double none = std::numeric_limits<double>::infinity();
    // Starting from the infinities leaves lo > hi when no finite sample is found, which the frame
    // takes as no data.
    double lo = none;
    double hi = -none;
    if (frame.yAxis.isAutomatic()) {
        for (int i = 0; i < count; ++i) {
            for (int t = 0; t < traces; ++t) {
                const double v = value(t, i);
                // A NaN or an infinity must not reach the extents, or the automatic range would
                // have no usable end.
                if (std::isfinite(v)) {
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            }
        }
    }
    // The x axis has a fixed range, so it gets 1.0 and 0.0, an extent that means no data.
    frame.layout(q->size(), q->fontMetrics(), 1.0, 0.0, lo, hi);
    layoutSize = q->size();
    layoutValid = true;
}

StripChart::StripChart(QWidget *parent) : FramedPlot(parent), d(std::make_unique<Private>(this))
{
    d->frame.xLabelsVisible = false;
}

StripChart::~StripChart() = default;

void StripChart::setTraceCount(int count)
{
    count = std::clamp(count, 1, kMaxTraces);
    if (count == d->traces)
        return;
    d->traces = count;
    // The trace count is the stride of the ring, so old samples cannot be read with the new one
    // and are dropped. Colours and widths stay.
    d->ring.assign(static_cast<size_t>(d->pointsPerScreen) * count, 0.0);
    d->head = 0;
    d->count = 0;
    d->dataChanged();
}

int StripChart::traceCount() const
{
    return d->traces;
}

void StripChart::setPointsPerScreen(int points)
{
    // With two points the x axis runs from -1 to 0; a single point would leave it no length.
    points = std::max(points, 2);
    if (points == d->pointsPerScreen)
        return;
    // Keep the newest samples, oldest first, at the start of the new ring.
    const int kept = std::min(d->count, points);
    // Filled while the old ring and its length are still in place, because value() reads both.
    // Going from 100 full slots to 40 copies indices 60 to 99.
    std::vector<double> ring(static_cast<size_t>(points) * d->traces, 0.0);
    for (int i = 0; i < kept; ++i) {
        for (int t = 0; t < d->traces; ++t)
            ring[static_cast<size_t>(i) * d->traces + t] = d->value(t, d->count - kept + i);
    }
    d->ring.swap(ring);
    d->pointsPerScreen = points;
    d->count = kept;
    // A full new ring wraps to slot 0, where its oldest sample lies; otherwise the next sample
    // goes right after the kept ones.
    d->head = kept % points;
    d->points.reserve(points);
    d->setXRange();
    d->frameChanged();
}

int StripChart::pointsPerScreen() const
{
    return d->pointsPerScreen;
}

void StripChart::setTraceColor(int trace, int rgb)
{
    // Checked against the maximum instead of the current count, so a trace can be given its colour
    // before it is added.
    if (trace < 1 || trace > kMaxTraces)
        return;
    d->colors[trace - 1] = colorFromRgb(rgb);
    d->pacer.markDirty();
}

void StripChart::setTraceLineWidth(int trace, int width)
{
    if (trace < 1 || trace > kMaxTraces)
        return;
    d->widths[trace - 1] = std::max(1, width);
    d->pacer.markDirty();
}

void StripChart::setYRange(double min, double max)
{
    if (d->frame.yAxis.setFixedRange(min, max))
        d->frameChanged();
}

void StripChart::setYAutoScale()
{
    d->frame.yAxis.setAutomatic();
    d->frameChanged();
}

bool StripChart::isYAutoScale() const
{
    return d->frame.yAxis.isAutomatic();
}

double StripChart::yMin() const
{
    // An automatic range is only known after a layout, so this may scan the ring and includes
    // samples not painted yet.
    d->ensureLayout();
    return d->frame.yAxis.min();
}

double StripChart::yMax() const
{
    d->ensureLayout();
    return d->frame.yAxis.max();
}

void StripChart::setYLabelsVisible(bool visible)
{
    d->frame.yLabelsVisible = visible;
    d->frameChanged();
    // The frame's minimum size depends on which labels are shown, so the surrounding Qt layout is
    // told to ask again.
    updateGeometry();
}

void StripChart::setXLabelsVisible(bool visible)
{
    d->frame.xLabelsVisible = visible;
    d->frameChanged();
    updateGeometry();
}

// count is the number of values over all traces, ordered sample by sample. With 3 traces, 7 values
// make 2 samples and the last value is ignored.
void StripChart::plot(const double *values, int count)
{
    if (!values || count <= 0)
        return;
    const int traces = d->traces;
    int samples = count / traces;
    // Samples that would scroll out within this call are never seen.
    const int skipped = std::max(0, samples - d->pointsPerScreen);
    values += static_cast<size_t>(skipped) * traces;
    samples -= skipped;
    for (int s = 0; s < samples; ++s) {
        std::copy_n(values + static_cast<size_t>(s) * traces, traces,
                    d->ring.begin() + static_cast<size_t>(d->head) * traces);
        d->head = (d->head + 1) % d->pointsPerScreen;
    }
    d->count = std::min(d->count + samples, d->pointsPerScreen);
    d->dataChanged();
}

void StripChart::clear()
{
    // The old values stay in the ring, but with a count of 0 nothing reads them.
    d->head = 0;
    d->count = 0;
    d->dataChanged();
}

int StripChart::sampleCount() const
{
    return d->count;
}

double StripChart::sampleValue(int trace, int index) const
{
    // A trace or index out of range yields 0.0, which a caller cannot tell from a real sample of
    // zero.
    if (!d->validTrace(trace) || index < 0 || index >= d->count)
        return 0.0;
    return d->value(trace - 1, index);
}

void StripChart::paintEvent(QPaintEvent *event)
{
    // Comes first because the static layers, the clip and the pixel mapping all depend on the
    // current layout.
    d->ensureLayout();
    QPainter painter(this);
    const PlotFrame &frame = d->frame;
    paintStaticLayers(painter);
    painter.setClipRect(frame.plotArea());
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int newest = d->count - 1;
    for (int t = 0; t < d->traces; ++t) {
        QPen pen(d->colors[t], d->widths[t]);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        // Clearing keeps the reserved capacity, and a sample adds at most one point, so no trace
        // makes the vector grow.
        d->points.clear();
        for (int i = 0; i < d->count; ++i) {
            const double v = d->value(t, i);
            // A skipped sample leaves no gap: the line joins its neighbours directly.
            if (!std::isfinite(v))
                continue;
            // Points sit on pixel centres so flat runs stay one pixel sharp.
            const double x = std::round(frame.xPixel(i - newest)) + 0.5;
            // Values far outside the range are cut to coordinates the painter can handle; the clip
            // hides what lies beyond the plot area.
            const double y = std::round(std::clamp(frame.yPixel(v), -1e5, 1e5)) + 0.5;
            // A level run is one segment from its first point to its last: the same pixels,
            // drawn once instead of point by point (tolerance lines are level for good).
            const std::size_t n = d->points.size();
            // Two level points must exist before one is moved, so that the start of the run stays.
            // Equal rows at x 10.5, 11.5, 12.5 and 13.5 end as the two points 10.5 and 13.5.
            if (n >= 2 && d->points[n - 1].y() == y && d->points[n - 2].y() == y)
                d->points[n - 1].setX(x);
            else
                d->points.emplace_back(x, y);
        }
        if (d->points.size() >= 2)
            painter.drawPolyline(d->points.data(), static_cast<int>(d->points.size()));
        else if (d->points.size() == 1)
            painter.drawPoint(d->points.front());
    }
    // Passes only the exposed part, so a repaint that covers less than the waiting change leaves
    // it pending.
    d->pacer.painted(event->rect());
}

void StripChart::ensureLayout() const
{
    d->ensureLayout();
}
