// Frame pacing of the display widgets: a data update only marks its widget
// dirty, and a frame timer repaints it, so a measurement loop that delivers
// 160 samples a second costs at most about 30 paints a second: smooth to the
// eye, and the processor stays with the line.
#pragma once

#include <QBasicTimer>
#include <QObject>

class QWidget;

class RepaintPacer : public QObject
{
  public:
    static constexpr int kFrameIntervalMs = 33;

    explicit RepaintPacer(QWidget *widget);

    // New data arrived: the widget repaints with the next frame.
    void markDirty();
    // Whether new data still waits for its frame.
    bool isDirty() const { return m_dirty; }
    // The widget has just painted everything it holds.
    void painted() { m_dirty = false; }
    // Paints waiting data at once instead of with the next frame.
    void flush();

  protected:
    void timerEvent(QTimerEvent *event) override;

  private:
    QWidget *m_widget;
    QBasicTimer m_timer;
    bool m_dirty = false;
};
