// Frame pacing of the display: a data update only marks its widget (or read-out) dirty, and the
// display's one frame clock paints everything that changed within a frame in one pass, so a
// measurement loop that delivers 150 samples a second costs 20 paints a second: smooth to the
// eye, and the processor stays with the line.
#pragma once

#include <QBasicTimer>
#include <QObject>

#include <cstdint>
#include <vector>

class QWidget;

// Something that waits for the next display frame.
class FrameClient
{
  public:
    virtual ~FrameClient();
    // The frame has come.
    virtual void frame() = 0;
};

// The display's frame clock. It ticks only while a client waits, and a tick serves every
// client that asked since the last one, so their paints land in one pass of the window.
class FrameClock : public QObject
{
  public:
    static constexpr int kFrameIntervalMs = 50;

    static FrameClock &instance();
    // The client's frame() runs at the next tick (once, however often it asked).
    void request(FrameClient *client);
    // The client no longer waits.
    void cancel(FrameClient *client);
    // Ticks so far.
    std::uint64_t frameNumber() const { return m_frames; }

  protected:
    void timerEvent(QTimerEvent *event) override;

  private:
    using QObject::QObject;
    std::vector<FrameClient *> m_waiting;
    std::vector<FrameClient *> m_serving;
    QBasicTimer m_timer;
    std::uint64_t m_frames = 0;
    int m_quietTicks = 0;
};

class RepaintPacer : public FrameClient
{
  public:
    explicit RepaintPacer(QWidget *widget);

    // New data arrived: the widget repaints with the next frame.
    void markDirty();
    // Whether new data still waits for its frame.
    bool isDirty() const { return m_dirty; }
    // The widget has just painted everything it holds.
    void painted() { m_dirty = false; }
    // Paints waiting data at once instead of with the next frame.
    void flush();

    void frame() override;

  private:
    QWidget *m_widget;
    bool m_dirty = false;
};
