#include "framedplot.h"

#include "graphcolors.h"

#include <QEvent>

FramedPlot::FramedPlot(QWidget *parent) : QWidget(parent), m_pacer(this)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void FramedPlot::setBackgroundColor(int rgb)
{
    m_frame.background = colorFromRgb(rgb);
    m_pacer.markDirty();
}

void FramedPlot::setPlotAreaColor(int rgb)
{
    m_frame.plotAreaColor = colorFromRgb(rgb);
    m_pacer.markDirty();
}

void FramedPlot::setGridColor(int rgb)
{
    m_frame.gridColor = colorFromRgb(rgb);
    m_pacer.markDirty();
}

void FramedPlot::setTextColor(int rgb)
{
    m_frame.textColor = colorFromRgb(rgb);
    m_pacer.markDirty();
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
    m_layoutValid = false;
    QWidget::resizeEvent(event);
}

void FramedPlot::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        m_frame.xAxis.invalidateLabels();
        m_frame.yAxis.invalidateLabels();
        m_layoutValid = false;
        updateGeometry();
    }
    QWidget::changeEvent(event);
}
