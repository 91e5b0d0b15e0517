#include "repaintpacer.h"

#include <QTimerEvent>
#include <QWidget>

RepaintPacer::RepaintPacer(QWidget *widget) : m_widget(widget) {}

void RepaintPacer::markDirty()
{
    m_dirty = true;
    // The timer keeps running while data flows; it is only started again after
    // a quiet frame, so a steady stream of updates registers no new timers.
    if (!m_timer.isActive())
        m_timer.start(kFrameIntervalMs, Qt::CoarseTimer, this);
}

void RepaintPacer::flush()
{
    if (!m_dirty)
        return;
    m_dirty = false;
    m_widget->repaint();
}

void RepaintPacer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    if (!m_dirty) {
        m_timer.stop(); // a quiet frame: nothing to draw, no more wake-ups
        return;
    }
    m_dirty = false;
    m_widget->update();
}
