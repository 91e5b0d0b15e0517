// Frame pacing of the display: a data update only marks its widget (or read-out) dirty, and the
// display's one frame clock paints everything that changed within a frame in one pass, so a
// measurement loop that delivers 150 samples a second costs 20 paints a second: smooth to the
// eye, and the processor stays with the line.
#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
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
// While the program is woken anyway (a reply every few milliseconds while a loop runs), a tick
// rides on the first such wake-up once the frame is due, instead of waking the program for
// itself: frames then come 42 ms apart and a little more (a RUN loop's replies come every 6.5 ms,
// a video fetch's every 14 ms), and the clock's own timer only fires when nothing has woken the
// program for a while. A wake-up of its own costs the program about as much as a small paint, and
// a window of a few milliseconds for riding missed half of a video fetch's frames.
class FrameClock : public QObject
{
  public:
    // A frame rides on another wake-up from this long after the last one...
    static constexpr int kFrameIntervalMs = 42;
    // ...and the clock's own timer brings it when none came by this time.
    static constexpr int kFrameLatestMs = 66;

    static FrameClock &instance();
    // The client's frame() runs at the next tick (once, however often it asked).
    void request(FrameClient *client);
    // The client no longer waits.
    void cancel(FrameClient *client);
    // Ticks so far.
    std::uint64_t frameNumber() const { return m_frames; }
    // Ticks for which the clock woke the program itself (its timer fired).
    std::uint64_t ownWakeups() const { return m_ownWakeups; }

  protected:
    void timerEvent(QTimerEvent *event) override;

  private:
    explicit FrameClock(QObject *parent);
    // The event loop woke for something else: a waiting frame that is nearly due comes now.
    void awake();
    void tick();

    std::vector<FrameClient *> m_waiting;
    std::vector<FrameClient *> m_serving;
    QBasicTimer m_timer;
    QElapsedTimer m_sinceTick;
    std::uint64_t m_frames = 0;
    std::uint64_t m_ownWakeups = 0;
    int m_quietTicks = 0;
    bool m_ticking = false;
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
