/*
 * Keeps a pixmap of the frame around the data and sorts changes into two kinds. A new colour,
 * margin or font drops that picture and repaints the whole widget; new data repaints only the plot
 * area while the layout holds. The layout flag is cleared here but set by the subclass's
 * ensureLayout(), which must run before the picture is painted.
 */
#include "framedplot.h"

#include "graphcolors.h"

#include <QEvent>
#include <QPainter>

FramedPlot::FramedPlot(QWidget *parent) : QWidget(parent), m_pacer(this)
{
    // Qt no longer erases the background, so each paint has to cover its whole region.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void FramedPlot::setBackgroundColor(int rgb)
{
    m_frame.background = colorFromRgb(rgb);
    staticLayersChanged();
}

void FramedPlot::setPlotAreaColor(int rgb)
{
    m_frame.plotAreaColor = colorFromRgb(rgb);
    staticLayersChanged();
}

void FramedPlot::setGridColor(int rgb)
{
    m_frame.gridColor = colorFromRgb(rgb);
    staticLayersChanged();
}

void FramedPlot::setTextColor(int rgb)
{
    m_frame.textColor = colorFromRgb(rgb);
    staticLayersChanged();
}

void FramedPlot::setMinimumPlotMargins(int left, int right)
{
    if (m_frame.minLeftMargin == left && m_frame.minRightMargin == right)
        return;
    m_frame.minLeftMargin = left;
    m_frame.minRightMargin = right;
    m_layoutValid = false;
    staticLayersChanged();
}

std::pair<int, int> FramedPlot::labelMargins(const QString &yLabel, const QString &xLabel) const
{
    return PlotFrame::labelMargins(fontMetrics(), yLabel, xLabel);
}

QRect FramedPlot::plotArea() const
{
    ensureLayout();
    return m_frame.plotArea();
}

void FramedPlot::flush()
{
    m_pacer.flush();
}

QSize FramedPlot::sizeHint() const
{
    return QSize(480, 280);
}

QSize FramedPlot::minimumSizeHint() const
{
    return m_frame.minimumSize(fontMetrics());
}

void FramedPlot::resizeEvent(QResizeEvent *event)
{
    // The picture needs no reset: staticLayers() compares its pixel size itself.
    m_layoutValid = false;
    QWidget::resizeEvent(event);
}

void FramedPlot::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        m_frame.xAxis.invalidateLabels();
        m_frame.yAxis.invalidateLabels();
        m_layoutValid = false;
        staticLayersChanged();
        // minimumSizeHint() depends on the font metrics, so the parent layout must ask again.
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void FramedPlot::plotAreaChanged()
{
    // With a stale layout, the old plot area may miss pixels that will change.
    if (layoutCurrent())
        m_pacer.markDirty(m_frame.plotArea());
    else
        m_pacer.markDirty();
}

void FramedPlot::staticLayersChanged()
{
    m_staticValid = false;
    m_pacer.markDirty();
}

void FramedPlot::paintStaticLayers(QPainter &painter) const
{
    painter.drawPixmap(0, 0, staticLayers());
}

const QPixmap &FramedPlot::staticLayers() const
{
    const qreal ratio = devicePixelRatioF();
    // Device pixels: 480x280 at ratio 1.5 gives 720x420.
    const QSize pixels = size() * ratio;
    // The layout count catches a new layout made for data alone, which leaves m_staticValid set.
    if (!m_staticValid || m_staticLayout != m_frame.layoutCount() || m_static.size() != pixels ||
        m_static.devicePixelRatioF() != ratio) {
        m_static = QPixmap(pixels);
        m_static.setDevicePixelRatio(ratio);
        QPainter layers(&m_static);
        // A painter on a pixmap does not start with the widget's font.
        layers.setFont(font());
        m_frame.paintUnder(layers, rect());
        m_frame.paintOver(layers, rect(), fontMetrics());
        m_staticLayout = m_frame.layoutCount();
        m_staticValid = true;
    }
    return m_static;
}
