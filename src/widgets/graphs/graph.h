// Graph control: x/y plots as lines or step lines, filled rectangles and three
// cursors over two axes with fixed or automatic ranges, in a light instrument
// look. Plots stay until they are deleted.
//
// Data updates only mark the graph dirty; it repaints with the next display
// frame (about 30 a second), however often the data changes. Plot data is
// copied into storage that is kept and reused, so replotting the same number
// of points allocates nothing. Colours are 0xRRGGBB values.
#pragma once

#include "framedplot.h"

#include <memory>
#include <span>

enum class GraphAxis { X, Y };
enum class PlotStyle { Line, StepLine };
enum class CursorStyle { Vertical, Horizontal, Crosshair };

class Graph : public FramedPlot
{
    Q_OBJECT

  public:
    static constexpr int kCursorCount = 3;

    explicit Graph(QWidget *parent = nullptr);
    ~Graph() override;

    // Fixes the range of an axis.
    void setAxisRange(GraphAxis axis, double min, double max);
    // Lets an axis follow the plotted data, on round tick values.
    void setAutoScale(GraphAxis axis);
    // Whether an axis follows the data.
    bool isAutoScale(GraphAxis axis) const;
    // Lower end of an axis as drawn.
    double axisMin(GraphAxis axis) const;
    // Upper end of an axis as drawn.
    double axisMax(GraphAxis axis) const;
    // Shows or hides the tick labels of an axis (the grid stays).
    void setAxisLabelsVisible(GraphAxis axis, bool visible);
    // Names an axis below or beside its tick labels; empty for none.
    void setAxisName(GraphAxis axis, const QString &name);
    // Shows or hides the grid.
    void setGridVisible(bool visible);

    // Plots count points of y over x; returns the plot's handle.
    int plotXY(const double *x, const double *y, int count, PlotStyle style, int rgb,
               int lineWidth = 1);
    // Plots count unsigned 16-bit values over x; returns the plot's handle.
    int plotXY(const double *x, const quint16 *y, int count, PlotStyle style, int rgb,
               int lineWidth = 1);
    // Plots count signed 16-bit values over x; returns the plot's handle.
    int plotXY(const double *x, const qint16 *y, int count, PlotStyle style, int rgb,
               int lineWidth = 1);
    // Plots a filled rectangle between two corners; returns the plot's handle.
    int plotRectangle(double x1, double y1, double x2, double y2, int outlineRgb, int fillRgb);
    // Deletes one plot; false when the handle names no plot.
    bool deletePlot(int handle);
    // Deletes every plot; axes and cursors stay.
    void deleteAllPlots();
    // Number of plots on the graph.
    int plotCount() const;
    // What a plot shows, as it was handed over; index in plotting order, 0 first.
    struct PlotView {
        bool rectangle = false;
        PlotStyle style = PlotStyle::Line;
        int rgb = 0;
        int lineWidth = 1;
        std::span<const double> xs;
        std::span<const double> ys;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0; // the corners of a rectangle
    };
    PlotView plotAt(int index) const;

    // Places cursor 1..kCursorCount at (x, y) and shows it.
    void setCursorPosition(int cursor, double x, double y);
    // Where a cursor stands.
    QPointF cursorPosition(int cursor) const;
    // Colour of a cursor.
    void setCursorColor(int cursor, int rgb);
    // Whether a cursor is drawn as a vertical line, a horizontal line or both.
    void setCursorStyle(int cursor, CursorStyle style);
    // Shows or hides a cursor (a cursor is hidden until first placed).
    void setCursorVisible(int cursor, bool visible);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void ensureLayout() const override;

  private:
    struct Private;
    std::unique_ptr<Private> d;
};
