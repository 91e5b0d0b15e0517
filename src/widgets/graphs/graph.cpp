#include "graph.h"

#include "graphcolors.h"
#include "plotframe.h"
#include "repaintpacer.h"

#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

// One plot: a curve (xs, ys) or a filled rectangle between two corners. A
// deleted plot keeps its storage for the next plot of that size.
struct PlotSlot {
    int handle = 0; // 0: free
    bool rectangle = false;
    PlotStyle style = PlotStyle::Line;
    QColor color;
    QColor fill;
    int lineWidth = 1;
    std::vector<double> xs;
    std::vector<double> ys;
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
    // The pixel of each point (kGap for a gap in the data), reckoned once per change and layout:
    // the signature asks for them at the frame, and the paint right after it.
    std::vector<QPoint> pixels;
    std::uint64_t pixelsOf = ~0ull;
    unsigned pixelsLayout = 0;
};

constexpr int kGap = std::numeric_limits<int>::min();

// The position is in axis values, so a cursor keeps its place on the scale when the axes or the
// widget size change.
struct CursorState {
    double x = 0.0;
    double y = 0.0;
    QColor color;
    CursorStyle style = CursorStyle::Vertical;
    bool visible = false;
};

// Entry 0 belongs to cursor 1, since callers count cursors from 1.
constexpr std::array<int, Graph::kCursorCount> kCursorDefaultRgb = {0x0050E0, 0xD000D0, 0xD000D0};
constexpr int kCursorMarkerRadius = 4;
// The middle pixel of a cursor marker's picture, from its top left corner.
constexpr int kCursorMarkerCentre = kCursorMarkerRadius + 1;

// Whole pixel of a fractional position, kept in a range QPainter can take.
double snap(double position)
{
    // The limit also keeps the callers' casts to int in range: a position of 3e9 becomes 100000,
    // far outside any plot area but still a valid int.
    return std::round(std::clamp(position, -1e5, 1e5));
}

// Whether a solid colour can be written into the image's pixels as they are: one image pixel a
// widget pixel, 32-bit pixels, and no alpha to blend with what lies beneath.
bool writesDirectly(const QImage &image, const QColor &color)
{
    const QImage::Format format = image.format();
    return image.devicePixelRatio() == 1.0 && color.alpha() == 255 &&
           (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
            format == QImage::Format_ARGB32_Premultiplied);
}

// Fills the rectangles, clipped to `clip`, with one opaque 32-bit pixel value: the pixels the
// painter would fill, without its set-up and span machinery for every small rectangle.
void fillRects(QImage &image, const std::vector<QRect> &rects, const QRect &clip, QRgb pixel)
{
    const QRect bounds = clip & image.rect();
    uchar *const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (const QRect &rect : rects) {
        const QRect fill = rect & bounds;
        if (fill.isEmpty())
            continue;
        for (int y = fill.top(); y <= fill.bottom(); ++y) {
            QRgb *const line = reinterpret_cast<QRgb *>(bits + y * stride);
            std::fill(line + fill.left(), line + fill.right() + 1, pixel);
        }
    }
}

// Copies the pixels of the rectangles, clipped to `clip`, from `from` into `to` (two images of
// one size and 32-bit format): the few pixels a thin line took, put back from the picture under it.
void copyRects(QImage &to, const QImage &from, const std::vector<QRect> &rects, const QRect &clip)
{
    const QRect bounds = clip & to.rect();
    uchar *const bits = to.bits();
    const uchar *const source = from.constBits();
    const qsizetype stride = to.bytesPerLine();
    for (const QRect &rect : rects) {
        const int left = std::max(rect.left(), bounds.left());
        const int right = std::min(rect.right(), bounds.right());
        const int top = std::max(rect.top(), bounds.top());
        const int bottom = std::min(rect.bottom(), bounds.bottom());
        for (int y = top; y <= bottom; ++y) {
            const QRgb *const in = reinterpret_cast<const QRgb *>(source + y * stride);
            QRgb *const out = reinterpret_cast<QRgb *>(bits + y * stride);
            for (int x = left; x <= right; ++x)
                out[x] = in[x];
        }
    }
}

// NaN and infinite values are skipped, so they cannot spoil an automatic range. The caller starts
// lo at +infinity and hi at -infinity, so the first finite value sets both ends.
void widen(double &lo, double &hi, double value)
{
    if (!std::isfinite(value))
        return;
    lo = std::min(lo, value);
    hi = std::max(hi, value);
}

} // namespace

struct Graph::Private {
    explicit Private(Graph *graph)
        : q(graph), pacer(graph->m_pacer), frame(graph->m_frame), layoutValid(graph->m_layoutValid),
          layoutSize(graph->m_layoutSize)
    {
        for (int i = 0; i < kCursorCount; ++i)
            cursors[i].color = colorFromRgb(kCursorDefaultRgb[i]);
        pacer.setUnchangedTest([this] { return pixelSignature() == paintedSignature; });
    }

    PlotSlot &acquireSlot(int count);
    template <typename T>
    int plotCurve(const double *x, const T *y, int count, PlotStyle style, int rgb, int lineWidth);
    void dataChanged();
    void plotAreaChanged();
    void frameChanged();
    void ensureLayout() const;
    AxisScale &axis(GraphAxis which) const
    {
        return which == GraphAxis::X ? frame.xAxis : frame.yAxis;
    }
    CursorState *cursor(int number)
    {
        return number >= 1 && number <= kCursorCount ? &cursors[number - 1] : nullptr;
    }
    void paintCurve(QPainter &painter, const PlotSlot &slot);
    void paintThinSteps(QPainter &painter, const PlotSlot &slot);
    void paintPlots(QPainter &painter, const QRect &clip);
    bool drawsOnCanvas() const;
    std::uint64_t pixelSignature() const;
    // The pixels of a curve's points, up to date.
    const std::vector<QPoint> &pixelsOf(const PlotSlot &slot) const;
    void paintOnCanvas(const QRect &area);
    void paintRectangle(QPainter &painter, const PlotSlot &slot) const;
    void paintCursor(QPainter &painter, const CursorState &cursor) const;
    const QImage &marker(const QColor &color, qreal ratio) const;

    Graph *q;
    // The frame, its layout state and the repaint pacing live in FramedPlot.
    RepaintPacer &pacer;
    PlotFrame &frame;
    bool &layoutValid;
    QSize &layoutSize;
    std::vector<PlotSlot> plots;
    std::vector<int> order;      // slot indexes in plotting order
    std::vector<QPointF> points; // polyline being painted
    std::vector<QRect> runs;     // or the pixel runs of a thin step line
    // The graph as last painted: the kept picture of its frame with the data drawn on it, then
    // shown in one piece.
    QImage canvas;
    // While canvasClean, the canvas holds the kept picture (of key canvasLayers) everywhere but in
    // the pixel runs of canvasInk, the thin step lines written into it at the last paint: the next
    // paint puts back only those runs, not the whole plot area.
    bool canvasClean = false;
    qint64 canvasLayers = 0;
    std::vector<QRect> canvasInk;
    QRect canvasInkClip; // which the runs were cut at
    QRect clip; // of the plots being painted
    // The pixelSignature of what the plot area shows.
    std::uint64_t paintedSignature = 0;
    // Counts the changes of plots and cursors; the last signature, of which change and layout.
    std::uint64_t dataVersion = 0;
    mutable std::uint64_t signature = 0, signatureOf = ~0ull;
    mutable unsigned signatureLayout = 0;
    std::array<CursorState, kCursorCount> cursors;
    struct Marker {
        QRgb color;
        qreal ratio;
        QImage image;
    };
    mutable std::vector<Marker> markers; // drawn once per colour and pixel ratio
    int nextHandle = 1;
};

PlotSlot &Graph::Private::acquireSlot(int count)
{
    // Best fit among the free plots, so that replotting the same sizes reuses
    // the same storage; else the largest free one grows; else a new slot.
    const auto capacityOf = [this](int i) {
        // A curve needs room in both arrays, so the smaller capacity decides.
        return std::min(plots[i].xs.capacity(), plots[i].ys.capacity());
    };
    int fit = -1;
    int largest = -1;
    for (int i = 0; i < static_cast<int>(plots.size()); ++i) {
        if (plots[i].handle != 0)
            continue;
        const size_t capacity = capacityOf(i);
        // With free capacities of 100, 500 and 1000, a count of 400 takes the 500 and leaves the
        // 1000 for a longer curve. A count of 2000 fits none, so the 1000 is taken and grows.
        if (capacity >= static_cast<size_t>(count)) {
            if (fit < 0 || capacity < capacityOf(fit))
                fit = i;
        } else if (largest < 0 || capacity > capacityOf(largest)) {
            largest = i;
        }
    }
    int index = fit >= 0 ? fit : largest;
    if (index < 0) {
        plots.emplace_back();
        index = static_cast<int>(plots.size()) - 1;
    }
    // This reference is good only until plots grows again, so callers must fill the slot before
    // asking for another.
    PlotSlot &slot = plots[index];
    slot.handle = nextHandle;
    // Wraps to 1 and not to 0, because 0 marks a free slot and is also what plotCurve returns when
    // it refuses its input.
    nextHandle = nextHandle == std::numeric_limits<int>::max() ? 1 : nextHandle + 1;
    order.push_back(index);
    return slot;
}

template <typename T>
int Graph::Private::plotCurve(const double *x, const T *y, int count, PlotStyle style, int rgb,
                              int lineWidth)
{
    // Nothing has been changed at this point, so refused input leaves the graph as it was.
    if (!x || !y || count <= 0)
        return 0;
    PlotSlot &slot = acquireSlot(count);
    slot.rectangle = false;
    slot.style = style;
    slot.color = colorFromRgb(rgb);
    // A QPen of width 0 is a cosmetic pen, so 0 and negative widths are raised to 1.
    slot.lineWidth = std::max(1, lineWidth);
    // assign and resize keep the capacity the slot already has, which is what makes replotting the
    // same size free of allocation.
    slot.xs.assign(x, x + count);
    slot.ys.resize(count);
    for (int i = 0; i < count; ++i)
        slot.ys[i] = static_cast<double>(y[i]);
    // Room is made here so that painting need not allocate. The first point adds one entry and
    // each later one adds two, so 5 points need 9 of the 10 reserved.
    if (points.capacity() < static_cast<size_t>(2 * count))
        points.reserve(2 * count); // step lines need two corners per point
    if (runs.capacity() < static_cast<size_t>(2 * count))
        runs.reserve(2 * count); // and two runs
    dataChanged();
    return slot.handle;
}

void Graph::Private::dataChanged()
{
    if (frame.xAxis.isAutomatic() || frame.yAxis.isAutomatic())
        layoutValid = false;
    plotAreaChanged();
}

void Graph::Private::plotAreaChanged()
{
    ++dataVersion;
    q->plotAreaChanged();
}

void Graph::Private::frameChanged()
{
    ++dataVersion;
    layoutValid = false;
    pacer.markDirty();
}

void Graph::Private::ensureLayout() const
{
    if (q->layoutCurrent())
        return;
    constexpr double none = std::numeric_limits<double>::infinity();
    double xLo = none, xHi = -none, yLo = none, yHi = -none;
    if (frame.xAxis.isAutomatic() || frame.yAxis.isAutomatic()) {
        for (int index : order) {
            const PlotSlot &slot = plots[index];
            if (slot.rectangle) {
                widen(xLo, xHi, slot.x1);
                widen(xLo, xHi, slot.x2);
                widen(yLo, yHi, slot.y1);
                widen(yLo, yHi, slot.y2);
                continue;
            }
            for (size_t i = 0; i < slot.xs.size(); ++i) {
                widen(xLo, xHi, slot.xs[i]);
                widen(yLo, yHi, slot.ys[i]);
            }
        }
    }
    frame.layout(q->size(), q->fontMetrics(), xLo, xHi, yLo, yHi);
    layoutSize = q->size();
    layoutValid = true;
}

// A step line one pixel wide is level and upright runs of whole pixels: filled as rectangles
// they are the pixels the pen would stroke, at a fraction of the painter's work.
void Graph::Private::paintThinSteps(QPainter &painter, const PlotSlot &slot)
{
    runs.clear();
    bool inRun = false, alone = false;
    int lastX = 0, lastY = 0;
    for (const QPoint &pixel : pixelsOf(slot)) {
        if (pixel.x() == kGap) {
            if (inRun && alone)
                runs.emplace_back(lastX, lastY, 1, 1); // a point on its own is one pixel
            inRun = false;                             // a gap in the data is a gap in the curve
            continue;
        }
        const int px = pixel.x();
        const int py = pixel.y();
        if (inRun) {
            // Held at the last value up to this point's column, then up or down to its value.
            runs.emplace_back(QPoint(std::min(lastX, px), lastY),
                              QPoint(std::max(lastX, px), lastY));
            runs.emplace_back(QPoint(px, std::min(lastY, py)), QPoint(px, std::max(lastY, py)));
        }
        alone = !inRun;
        inRun = true;
        lastX = px;
        lastY = py;
    }
    if (inRun && alone)
        runs.emplace_back(lastX, lastY, 1, 1);
    if (painter.device() == &canvas && writesDirectly(canvas, slot.color)) {
        fillRects(canvas, runs, clip, slot.color.rgba());
        if (canvasClean) {
            canvasInk.insert(canvasInk.end(), runs.begin(), runs.end());
            canvasInkClip |= clip;
        }
        return;
    }
    if (painter.device() == &canvas)
        canvasClean = false; // drawn with the painter: which pixels it took is not kept
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(slot.color);
    painter.drawRects(runs.data(), static_cast<int>(runs.size()));
    painter.setBrush(Qt::NoBrush);
}

void Graph::Private::paintCurve(QPainter &painter, const PlotSlot &slot)
{
    if (slot.style == PlotStyle::StepLine && slot.lineWidth == 1) {
        paintThinSteps(painter, slot);
        return;
    }
    if (painter.device() == &canvas)
        canvasClean = false;
    // Step lines are all horizontal and vertical runs and stay crisp without
    // antialiasing; sloped lines are smoothed. Points sit on pixel centres.
    painter.setRenderHint(QPainter::Antialiasing, slot.style == PlotStyle::Line);
    QPen pen(slot.color, slot.lineWidth);
    pen.setCapStyle(Qt::SquareCap); // end points get their whole pixel
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    const bool step = slot.style == PlotStyle::StepLine;
    const auto drawRun = [&] {
        if (points.size() >= 2)
            painter.drawPolyline(points.data(), static_cast<int>(points.size()));
        else if (points.size() == 1)
            painter.drawPoint(points.front());
        points.clear();
    };
    points.clear();
    for (size_t i = 0; i < slot.xs.size(); ++i) {
        const double x = slot.xs[i];
        const double y = slot.ys[i];
        if (!std::isfinite(x) || !std::isfinite(y)) {
            drawRun(); // a gap in the data is a gap in the curve
            continue;
        }
        const QPointF point(snap(frame.xPixel(x)) + 0.5, snap(frame.yPixel(y)) + 0.5);
        if (step && !points.empty())
            points.emplace_back(point.x(), points.back().y());
        points.push_back(point);
    }
    drawRun();
}

void Graph::Private::paintRectangle(QPainter &painter, const PlotSlot &slot) const
{
    // The corners may come in any order. Pixel rows grow downwards while y grows upwards, so the
    // larger y gives the top edge.
    const int left = static_cast<int>(snap(frame.xPixel(std::min(slot.x1, slot.x2))));
    const int right = static_cast<int>(snap(frame.xPixel(std::max(slot.x1, slot.x2))));
    const int top = static_cast<int>(snap(frame.yPixel(std::max(slot.y1, slot.y2))));
    const int bottom = static_cast<int>(snap(frame.yPixel(std::min(slot.y1, slot.y2))));
    const QRect area(QPoint(left, top), QPoint(right, bottom));
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(area, slot.fill);
    // An outline in the fill colour would not be visible, so it is left out.
    if (slot.color != slot.fill) {
        painter.setPen(QPen(slot.color, 1));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen draws a rectangle one pixel wider and higher than its size; taking 1 off
        // keeps the outline on the filled pixels.
        painter.drawRect(area.adjusted(0, 0, -1, -1));
    }
}

void Graph::Private::paintCursor(QPainter &painter, const CursorState &cursor) const
{
    const QRect &area = frame.plotArea();
    // The half moves the lines to pixel centres. The marker below takes it off again, because a
    // picture is placed by its top left corner.
    const double x = snap(frame.xPixel(cursor.x)) + 0.5;
    const double y = snap(frame.yPixel(cursor.y)) + 0.5;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(cursor.color, 1));
    if (cursor.style != CursorStyle::Horizontal)
        painter.drawLine(QPointF(x, area.top() + 0.5), QPointF(x, area.bottom() + 0.5));
    if (cursor.style != CursorStyle::Vertical)
        painter.drawLine(QPointF(area.left() + 0.5, y), QPointF(area.right() + 0.5, y));

    // A small diamond marks the cursor's point on its line.
    painter.drawImage(QPointF(x - 0.5 - kCursorMarkerCentre, y - 0.5 - kCursorMarkerCentre),
                      marker(cursor.color, painter.device()->devicePixelRatioF()));
}

// The diamond, smoothed, in a picture of its own whose middle pixel is the cursor's point: it
// is drawn once and then only placed, which blends the same pixels as drawing it in place.
const QImage &Graph::Private::marker(const QColor &color, qreal ratio) const
{
    // The ratio is part of the key, so a move to a screen with another pixel density gets a sharp
    // picture of its own.
    for (const Marker &m : markers)
        if (m.color == color.rgba() && m.ratio == ratio)
            return m.image;
    // 2 * 5 + 1 = 11 pixels a side, an odd number so that there is a middle pixel. At a ratio of
    // 2, the image holds 22 x 22 device pixels.
    const int side = 2 * kCursorMarkerCentre + 1;
    QImage image(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // The inner block ends this painter before the image is moved into the list.
        QPainter painter(&image);
        // The corners lie at 5.5 - 4 = 1.5 and 5.5 + 4 = 9.5, which leaves room in the 11 pixels
        // for the smoothed outline.
        const double c = kCursorMarkerCentre + 0.5, r = kCursorMarkerRadius;
        const QPointF diamond[4] = {{c, c - r}, {c + r, c}, {c, c + r}, {c - r, c}};
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(color.darker(160), 1));
        painter.setBrush(color);
        painter.drawPolygon(diamond, 4);
    }
    // Frequent colour changes would otherwise make the list grow without end; the entry added
    // first is dropped.
    if (markers.size() >= 8)
        markers.erase(markers.begin());
    markers.push_back({color.rgba(), ratio, std::move(image)});
    // The reference is good only until the next call, which may move or drop entries, so the
    // caller draws the picture at once.
    return markers.back().image;
}

Graph::Graph(QWidget *parent) : FramedPlot(parent), d(std::make_unique<Private>(this)) {}

Graph::~Graph() = default;

void Graph::setAxisRange(GraphAxis axis, double min, double max)
{
    if (d->axis(axis).setFixedRange(min, max))
        d->frameChanged();
}

void Graph::setAutoScale(GraphAxis axis)
{
    d->axis(axis).setAutomatic();
    d->frameChanged();
}

bool Graph::isAutoScale(GraphAxis axis) const
{
    return d->axis(axis).isAutomatic();
}

double Graph::axisMin(GraphAxis axis) const
{
    // The ends of an automatic axis are settled by the layout, so waiting data must be taken in
    // before they are read.
    d->ensureLayout();
    return d->axis(axis).min();
}

double Graph::axisMax(GraphAxis axis) const
{
    d->ensureLayout();
    return d->axis(axis).max();
}

void Graph::setAxisLabelsVisible(GraphAxis axis, bool visible)
{
    (axis == GraphAxis::X ? d->frame.xLabelsVisible : d->frame.yLabelsVisible) = visible;
    d->frameChanged();
    updateGeometry();
}

void Graph::setAxisName(GraphAxis axis, const QString &name)
{
    (axis == GraphAxis::X ? d->frame.xName : d->frame.yName) = name;
    d->frameChanged();
    updateGeometry();
}

void Graph::setGridVisible(bool visible)
{
    d->frame.gridVisible = visible;
    d->frameChanged();
}

int Graph::plotXY(const double *x, const double *y, int count, PlotStyle style, int rgb,
                  int lineWidth)
{
    return d->plotCurve(x, y, count, style, rgb, lineWidth);
}

int Graph::plotXY(const double *x, const quint16 *y, int count, PlotStyle style, int rgb,
                  int lineWidth)
{
    return d->plotCurve(x, y, count, style, rgb, lineWidth);
}

int Graph::plotXY(const double *x, const qint16 *y, int count, PlotStyle style, int rgb,
                  int lineWidth)
{
    return d->plotCurve(x, y, count, style, rgb, lineWidth);
}

int Graph::plotRectangle(double x1, double y1, double x2, double y2, int outlineRgb, int fillRgb)
{
    // With a count of 0, any free slot fits and the one with the least capacity wins, which leaves
    // the larger ones for curves.
    PlotSlot &slot = d->acquireSlot(0);
    // The slot may still hold the arrays of a deleted curve; layout and painting test this flag
    // and then use just the corners.
    slot.rectangle = true;
    slot.color = colorFromRgb(outlineRgb);
    slot.fill = colorFromRgb(fillRgb);
    slot.x1 = x1;
    slot.y1 = y1;
    slot.x2 = x2;
    slot.y2 = y2;
    d->dataChanged();
    return slot.handle;
}

bool Graph::deletePlot(int handle)
{
    if (handle <= 0)
        return false;
    for (auto it = d->order.begin(); it != d->order.end(); ++it) {
        PlotSlot &slot = d->plots[*it];
        if (slot.handle == handle) {
            // The slot itself stays in plots: its arrays can be used again, and removing it would
            // shift the indexes kept in order.
            slot.handle = 0;
            // The erase makes the iterator invalid, so the loop must end here.
            d->order.erase(it);
            d->dataChanged();
            return true;
        }
    }
    return false;
}

void Graph::deleteAllPlots()
{
    for (int index : d->order)
        d->plots[index].handle = 0;
    d->order.clear();
    d->dataChanged();
}

int Graph::plotCount() const
{
    return static_cast<int>(d->order.size());
}

Graph::PlotView Graph::plotAt(int index) const
{
    if (index < 0 || index >= plotCount())
        return {};
    // The spans returned below look straight into the slot's arrays without a copy. Once the plot
    // is deleted, a later plot may overwrite them, so do not keep them.
    const PlotSlot &slot = d->plots[d->order[index]];
    return {slot.rectangle, slot.style, static_cast<int>(slot.color.rgb() & 0xFFFFFF),
            slot.lineWidth, slot.xs,    slot.ys,
            slot.x1,        slot.y1,    slot.x2,
            slot.y2};
}

void Graph::setCursorPosition(int cursor, double x, double y)
{
    if (CursorState *state = d->cursor(cursor)) {
        state->x = x;
        state->y = y;
        state->visible = true;
        d->plotAreaChanged();
    }
}

QPointF Graph::cursorPosition(int cursor) const
{
    const CursorState *state = d->cursor(cursor);
    // An unknown number gives (0, 0), the same as a cursor that has not been placed yet.
    return state ? QPointF(state->x, state->y) : QPointF();
}

void Graph::setCursorColor(int cursor, int rgb)
{
    if (CursorState *state = d->cursor(cursor)) {
        state->color = colorFromRgb(rgb);
        d->plotAreaChanged();
    }
}

void Graph::setCursorStyle(int cursor, CursorStyle style)
{
    if (CursorState *state = d->cursor(cursor)) {
        state->style = style;
        d->plotAreaChanged();
    }
}

void Graph::setCursorVisible(int cursor, bool visible)
{
    if (CursorState *state = d->cursor(cursor)) {
        state->visible = visible;
        d->plotAreaChanged();
    }
}

void Graph::paintEvent(QPaintEvent *event)
{
    d->ensureLayout();
    const QRect area = event->rect() & rect();
    if (d->drawsOnCanvas()) {
        d->paintOnCanvas(area);
    } else {
        QPainter painter(this);
        paintStaticLayers(painter);
        d->paintPlots(painter, d->frame.plotArea());
    }
    if (area.contains(d->frame.plotArea()))
        d->paintedSignature = d->pixelSignature();
    d->pacer.painted(area);
}

const std::vector<QPoint> &Graph::Private::pixelsOf(const PlotSlot &slot) const
{
    ensureLayout();
    if (slot.pixelsOf == dataVersion && slot.pixelsLayout == frame.layoutCount())
        return slot.pixels;
    PlotSlot &kept = const_cast<PlotSlot &>(slot);
    kept.pixels.resize(slot.xs.size());
    for (size_t i = 0; i < slot.xs.size(); ++i) {
        const double x = slot.xs[i], y = slot.ys[i];
        kept.pixels[i] = std::isfinite(x) && std::isfinite(y)
                             ? QPoint(static_cast<int>(snap(frame.xPixel(x))),
                                      static_cast<int>(snap(frame.yPixel(y))))
                             : QPoint(kGap, kGap);
    }
    kept.pixelsOf = dataVersion;
    kept.pixelsLayout = frame.layoutCount();
    return slot.pixels;
}

// The pixels that plots and cursors take, as numbers: new data whose numbers are those of the
// painted ones lands on the same pixels (a bar graph whose object moved by less than a pixel, a
// profile as it was) and costs no paint.
std::uint64_t Graph::Private::pixelSignature() const
{
    ensureLayout();
    // Nothing changed since the frame asked.
    if (signatureOf == dataVersion && signatureLayout == frame.layoutCount())
        return signature;
    // FNV-1a over whole numbers.
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](std::int64_t value) {
        hash = (hash ^ static_cast<std::uint64_t>(value)) * 1099511628211ull;
    };
    const auto pixel = [](double position) { return static_cast<std::int64_t>(snap(position)); };
    for (int index : order) {
        const PlotSlot &slot = plots[index];
        mix(slot.rectangle);
        mix(slot.color.rgba());
        if (slot.rectangle) {
            mix(slot.fill.rgba());
            mix(pixel(frame.xPixel(slot.x1)));
            mix(pixel(frame.xPixel(slot.x2)));
            mix(pixel(frame.yPixel(slot.y1)));
            mix(pixel(frame.yPixel(slot.y2)));
            continue;
        }
        mix(static_cast<int>(slot.style));
        mix(slot.lineWidth);
        mix(static_cast<std::int64_t>(slot.xs.size()));
        for (const QPoint &point : pixelsOf(slot)) {
            const bool shown = point.x() != kGap;
            mix(shown);
            if (shown) {
                mix(point.x());
                mix(point.y());
            }
        }
    }
    for (const CursorState &cursor : cursors) {
        mix(cursor.visible);
        if (!cursor.visible)
            continue;
        mix(static_cast<int>(cursor.style));
        mix(cursor.color.rgba());
        mix(pixel(frame.xPixel(cursor.x)));
        mix(pixel(frame.yPixel(cursor.y)));
    }
    signature = hash;
    signatureOf = dataVersion;
    signatureLayout = frame.layoutCount();
    return hash;
}

// Thin step lines, a video profile's hundreds of small runs, are written into the pixels of a
// copy of the kept frame picture, which is then shown in one piece; anything else is drawn on the
// graph as it is.
bool Graph::Private::drawsOnCanvas() const
{
    if (q->devicePixelRatioF() != 1.0 || q->staticLayers().depth() != 32)
        return false;
    return std::any_of(order.begin(), order.end(), [this](int index) {
        const PlotSlot &slot = plots[index];
        return !slot.rectangle && slot.style == PlotStyle::StepLine && slot.lineWidth == 1;
    });
}

void Graph::Private::paintOnCanvas(const QRect &area)
{
    const QPixmap &kept = q->staticLayers();
    const QImage layers = kept.toImage(); // shares the kept picture's pixels
    const QRect copied = area & layers.rect();
    if (canvas.size() != layers.size() || canvas.format() != layers.format() ||
        canvas.bytesPerLine() != layers.bytesPerLine()) {
        canvas = QImage(layers.size(), layers.format());
        canvasClean = false;
    }
    if (canvasClean && canvasLayers == kept.cacheKey()) {
        // Only the runs of the last paint differ from the kept picture: put those back.
        copyRects(canvas, layers, canvasInk, canvasInkClip);
    } else {
        // The whole picture once, so that from now on only runs need putting back.
        std::memcpy(canvas.bits(), layers.constBits(), layers.sizeInBytes());
        canvasClean = true;
        canvasLayers = kept.cacheKey();
    }
    canvasInk.clear();
    canvasInkClip = QRect();
    {
        QPainter painter(&canvas);
        paintPlots(painter, frame.plotArea() & copied);
    }
    QPainter(q).drawImage(copied.topLeft(), canvas, copied);
}

void Graph::Private::paintPlots(QPainter &painter, const QRect &area)
{
    clip = area;
    painter.setClipRect(area);
    // What the painter draws on the canvas takes pixels that are not kept as runs.
    const bool onCanvas = painter.device() == &canvas;
    for (int index : order) {
        const PlotSlot &slot = plots[index];
        if (slot.rectangle) {
            canvasClean = canvasClean && !onCanvas;
            paintRectangle(painter, slot);
        } else {
            paintCurve(painter, slot);
        }
    }
    for (const CursorState &cursor : cursors) {
        if (cursor.visible) {
            canvasClean = canvasClean && !onCanvas;
            paintCursor(painter, cursor);
        }
    }
}

// Lets FramedPlot::plotArea bring this graph's layout up to date without knowing about its plots.
void Graph::ensureLayout() const
{
    d->ensureLayout();
}
