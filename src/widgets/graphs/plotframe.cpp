/*
 * Divides a widget into margins and a plot area, then paints what lies behind and around the data.
 * layout() has to run first: it fits both axes, measures their tick labels and stores the
 * rectangle that the two paint passes and the value-to-pixel mapping read. paintUnder() goes
 * beneath the data because it fills the whole plot area, while paintOver() adds the frame and
 * labels around it. The margins and the label positions rest on the same tick and gap constants,
 * so layout(), labelMargins() and paintOver() must change together.
 */
#include "plotframe.h"

#include "graphcolors.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kTickLength = 4;
constexpr int kLabelGap = 2;
constexpr int kPad = 4;
constexpr int kXTickSpacing = 70;
constexpr int kMinPlotWidth = 60;
constexpr int kMinPlotHeight = 24;

// Clamps before rounding, because a value far off screen may not fit an int and the cast would
// then be undefined.
int pixel(double position)
{
    return static_cast<int>(std::lround(std::clamp(position, -1e6, 1e6)));
}
} // namespace

PlotFrame::PlotFrame()
    : background(colorFromRgb(kGraphBackgroundRgb)), plotAreaColor(colorFromRgb(kGraphPlotAreaRgb)),
      gridColor(colorFromRgb(kGraphGridRgb)), frameColor(colorFromRgb(kGraphFrameRgb)),
      textColor(colorFromRgb(kGraphTextRgb))
{
}

void PlotFrame::layout(QSize size, const QFontMetrics &metrics, double xLo, double xHi, double yLo,
                       double yHi)
{
    const int lineHeight = metrics.height();

    // Rows first: the y labels decide the left margin, which decides the x axis.
    const int top = yLabelsVisible ? lineHeight / 2 + 2 : kPad;
    // With a line height of 16 this makes 1 (frame) + 4 (tick) + 2 (gap) + 16 = 23 rows; an x name
    // adds another 16.
    int bottom = xLabelsVisible ? 1 + kTickLength + kLabelGap + lineHeight : kPad;
    if (!xName.isEmpty())
        bottom += lineHeight;
    // Two pixels remain even when the margins use up the widget, so the axis length never becomes
    // zero or negative.
    const int height = std::max(2, size.height() - top - bottom);
    // The spacing follows the font: a line height of 16 gives 32, and below 14 the floor of 28
    // takes over.
    yAxis.layout(height, std::max(2 * lineHeight, 28), yLo, yHi, metrics);

    // Needs the y axis laid out above, since widestLabel() measures its new labels: a widest label
    // of 30 gives 1 + 4 + 2 + 30 + 2 = 39.
    int left = yLabelsVisible ? 1 + kTickLength + kLabelGap + yAxis.widestLabel() + 2 : kPad;
    if (!yName.isEmpty())
        left += lineHeight + 2;
    left = std::max(left, minLeftMargin);
    int right = std::max(kPad + 4, minRightMargin);
    int width = std::max(2, size.width() - left - right);
    xAxis.layout(width, kXTickSpacing, xLo, xHi, metrics);

    if (xLabelsVisible && xAxis.tickCount() > 0) {
        // The outermost x labels are centred on their ticks; keep them in view.
        const int last = xAxis.tickCount() - 1;
        // Half the label minus the tick's distance from the left end, plus 2 spare: a label 40
        // wide on a tick at offset 5 needs a margin of 17.
        const int overLeft =
            xAxis.tickLabelWidth(0) / 2 - pixel(xAxis.toOffset(xAxis.tickValue(0))) + 2;
        const int overRight = pixel(xAxis.toOffset(xAxis.tickValue(last))) +
                              xAxis.tickLabelWidth(last) / 2 - (width - 1) + 2;
        const int newLeft = std::max(left, overLeft);
        const int newRight = std::max(right, overRight);
        if (newLeft != left || newRight != right) {
            left = newLeft;
            right = newRight;
            width = std::max(2, size.width() - left - right);
            // The narrower width changes the offsets, so the axis must be fitted again before
            // anything is mapped through it.
            xAxis.layout(width, kXTickSpacing, xLo, xHi, metrics);
        }
    }
    m_plotArea = QRect(left, top, width, height);
    ++m_layoutCount;
}

// Leaves out the y name, for which layout() adds a line height plus 2. A y label 30 wide and an x
// label 40 wide give 39 and 22.
std::pair<int, int> PlotFrame::labelMargins(const QFontMetrics &metrics, const QString &yLabel,
                                           const QString &xLabel)
{
    // As the layout reckons them: a y label right of its tick, the last x label centred on a
    // tick at the right end of the axis.
    return {1 + kTickLength + kLabelGap + metrics.horizontalAdvance(yLabel) + 2,
            std::max(kPad + 4, metrics.horizontalAdvance(xLabel) / 2 + 2)};
}

void PlotFrame::paintUnder(QPainter &painter, const QRect &widgetRect) const
{
    painter.fillRect(widgetRect, background);
    painter.fillRect(m_plotArea, plotAreaColor);
    if (!gridVisible)
        return;
    painter.setPen(QPen(gridColor, 1));
    for (int i = 0; i < xAxis.tickCount(); ++i) {
        const int x = pixel(xPixel(xAxis.tickValue(i)));
        painter.drawLine(x, m_plotArea.top(), x, m_plotArea.bottom());
    }
    for (int i = 0; i < yAxis.tickCount(); ++i) {
        const int y = pixel(yPixel(yAxis.tickValue(i)));
        painter.drawLine(m_plotArea.left(), y, m_plotArea.right(), y);
    }
}

void PlotFrame::paintOver(QPainter &painter, const QRect &widgetRect,
                          const QFontMetrics &metrics) const
{
    const QRect &area = m_plotArea;
    // The frame lies just outside the plot area, where the data, clipped to the area, never
    // reaches it: data on the axis ends stays visible and the frame is never drawn again.
    painter.setPen(QPen(frameColor, 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one column and row more than its rectangle's size. For an area
    // over columns 39 to 138 the sides land on 38 and 139.
    painter.drawRect(m_plotArea.adjusted(-1, -1, 0, 0));

    const int lineHeight = metrics.height();
    if (xLabelsVisible) {
        // The frame takes the row just below the area, so the ticks start one row further down.
        const int tickTop = area.bottom() + 2;
        for (int i = 0; i < xAxis.tickCount(); ++i) {
            const int x = pixel(xPixel(xAxis.tickValue(i)));
            painter.setPen(frameColor);
            painter.drawLine(x, tickTop, x, tickTop + kTickLength - 1);
            painter.setPen(textColor);
            painter.drawStaticText(x - xAxis.tickLabelWidth(i) / 2,
                                   tickTop + kTickLength + kLabelGap - 1, xAxis.tickLabel(i));
        }
    }
    if (yLabelsVisible) {
        const int tickRight = area.left() - 2;
        for (int i = 0; i < yAxis.tickCount(); ++i) {
            const int y = pixel(yPixel(yAxis.tickValue(i)));
            painter.setPen(frameColor);
            painter.drawLine(tickRight - kTickLength + 1, y, tickRight, y);
            painter.setPen(textColor);
            painter.drawStaticText(tickRight - kTickLength - kLabelGap - yAxis.tickLabelWidth(i),
                                   y - lineHeight / 2, yAxis.tickLabel(i));
        }
    }
    painter.setPen(textColor);
    if (!xName.isEmpty()) {
        // Measured from the bottom of widgetRect, which therefore has to be the whole widget and
        // not just an exposed part.
        const QRect band(area.left(), widgetRect.bottom() - lineHeight, area.width(), lineHeight);
        painter.drawText(band, Qt::AlignHCenter | Qt::AlignTop, xName);
    }
    if (!yName.isEmpty()) {
        painter.save();
        painter.translate(2, area.center().y());
        // After the turn x runs up the screen and y runs right, so the text reads upwards, centred
        // on the plot area, in a strip starting at column 2.
        painter.rotate(-90);
        painter.drawText(QRect(-area.height() / 2, 0, area.height(), lineHeight),
                         Qt::AlignHCenter | Qt::AlignTop, yName);
        painter.restore();
    }
}

// Reckons with four digits instead of the real tick labels, so the result needs no layout and does
// not shift with the axis range.
QSize PlotFrame::minimumSize(const QFontMetrics &metrics) const
{
    const int lineHeight = metrics.height();
    int width = kMinPlotWidth + 2 * kPad + 4;
    int height = kMinPlotHeight + 2 * kPad;
    if (yLabelsVisible)
        width += metrics.horizontalAdvance(QStringLiteral("0000")) + kTickLength + kLabelGap;
    if (xLabelsVisible)
        height += lineHeight + kTickLength + kLabelGap;
    if (!xName.isEmpty())
        height += lineHeight;
    if (!yName.isEmpty())
        width += lineHeight;
    return QSize(width, height);
}
