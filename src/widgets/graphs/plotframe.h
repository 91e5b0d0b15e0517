// The frame every graph widget draws its data in: background, plot area,
// grid, tick marks, tick labels and axis names, and the mapping of data
// values to pixels. It is laid out again only when the size, the font or an
// axis range changes.
#pragma once

#include "axisscale.h"

#include <QColor>
#include <QRect>
#include <QString>

#include <utility>

class QFontMetrics;
class QPainter;

class PlotFrame
{
  public:
    PlotFrame();

    // Lays out a widget of this size; automatic axes fit the given data extents
    // (an extent with lo > hi means no data).
    void layout(QSize size, const QFontMetrics &metrics, double xLo, double xHi, double yLo,
                double yHi);
    // Pixel rectangle of the plot area of the last layout.
    const QRect &plotArea() const { return m_plotArea; }
    // Column of an x value (fractional; the plot area spans min to max).
    double xPixel(double x) const { return m_plotArea.left() + xAxis.toOffset(x); }
    // Row of a y value (fractional; larger values higher up).
    double yPixel(double y) const { return m_plotArea.bottom() - yAxis.toOffset(y); }

    // Paints the background, the plot area and the grid.
    void paintUnder(QPainter &painter, const QRect &widgetRect) const;
    // Paints the frame, the tick marks, the tick labels and the axis names.
    void paintOver(QPainter &painter, const QRect &widgetRect, const QFontMetrics &metrics) const;
    // Counts the layouts: a picture of the frame made at one count is out of date at another.
    unsigned layoutCount() const { return m_layoutCount; }
    // Margins left and right of the plot area that y labels as wide as yLabel and x labels as
    // wide as xLabel need.
    static std::pair<int, int> labelMargins(const QFontMetrics &metrics, const QString &yLabel,
                                            const QString &xLabel);
    // Smallest size in which the frame still shows a usable plot area.
    QSize minimumSize(const QFontMetrics &metrics) const;

    AxisScale xAxis;
    AxisScale yAxis;
    bool xLabelsVisible = true;
    bool yLabelsVisible = true;
    bool gridVisible = true;
    // Margins the plot area keeps at least, beside what its labels need: graphs above one
    // another that keep the same margins span the same columns.
    int minLeftMargin = 0;
    int minRightMargin = 0;
    QString xName;
    QString yName;
    QColor background;
    QColor plotAreaColor;
    QColor gridColor;
    QColor frameColor;
    QColor textColor;

  private:
    QRect m_plotArea{0, 0, 2, 2};
    unsigned m_layoutCount = 0;
};
