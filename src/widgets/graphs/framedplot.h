// What the graph and the strip chart share: the frame around the plot area
// (axes, grid, tick labels, colours) with its layout, and the paced repaint.
// Colours are 0xRRGGBB values.
#pragma once

#include "plotframe.h"
#include "repaintpacer.h"

#include <QPixmap>
#include <QWidget>

class FramedPlot : public QWidget
{
    Q_OBJECT

  public:
    // Colour around the plot area.
    void setBackgroundColor(int rgb);
    // Colour behind the data.
    void setPlotAreaColor(int rgb);
    // Colour of the grid lines.
    void setGridColor(int rgb);
    // Colour of tick labels and axis names.
    void setTextColor(int rgb);

    // Keeps at least these margins left and right of the plot area, so that graphs above one
    // another can share their x columns whatever their labels need.
    void setMinimumPlotMargins(int left, int right);
    // The margins that y labels as wide as yLabel and x labels as wide as xLabel need here.
    std::pair<int, int> labelMargins(const QString &yLabel, const QString &xLabel) const;
    // Pixel rectangle of the plot area: x min at its left column, y min at its bottom row.
    QRect plotArea() const;
    // Paints waiting data now instead of with the next frame.
    void flush();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    explicit FramedPlot(QWidget *parent);

    // Brings the frame's layout up to date with the data, if it is not.
    virtual void ensureLayout() const = 0;

    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

    // Paints what does not move with the data (background, plot area, grid, frame, ticks,
    // labels, axis names) from a picture of it that is drawn again only when the layout, the
    // size, the font or a colour has changed. The data goes on top, clipped to the plot area;
    // the frame line lies just outside it, so the data never covers it.
    void paintStaticLayers(QPainter &painter) const;
    // That picture, up to date, in device pixels.
    const QPixmap &staticLayers() const;
    // Whether the frame's layout is valid and was made for the present size.
    bool layoutCurrent() const { return m_layoutValid && m_layoutSize == size(); }
    // New data or cursors, which are drawn inside the plot area only: while the frame keeps its
    // layout, only the plot area repaints and the rest keeps its pixels.
    void plotAreaChanged();

    mutable PlotFrame m_frame;
    RepaintPacer m_pacer;
    mutable bool m_layoutValid = false;
    mutable QSize m_layoutSize; // the size the layout was made for

  private:
    void staticLayersChanged();

    mutable QPixmap m_static;
    mutable unsigned m_staticLayout = 0;
    mutable bool m_staticValid = false;
};
