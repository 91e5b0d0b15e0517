// Frame pacing of the display: a data update only marks its widget (or read-out) dirty, and the
// display's one frame clock paints everything that changed within a frame in one pass, so a
// measurement loop that delivers 150 samples a second costs 20 paints a second: smooth to the
// eye, and the processor stays with the line.
#pragma once

#include "base/clock.h"

#include <QObject>
#include <QRect>

#include <cstdint>
#include <functional>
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
// rides on such a wake-up instead of waking the program for itself: on the first one from 42 ms
// after the last tick, or on an earlier one from 34 ms when the next wake-up, going by the longer
// of the last two gaps between them, would come more than 50 ms after the tick. A RUN loop's
// replies come every 6.5 ms at 115200 baud (frames every 42 ms and a little more), a video fetch's
// every 14 ms, a RUN loop's every 38 ms at 19200 baud (a frame with every reply). The clock's own
// timer brings a frame at 66 ms, when nothing woke the program in time. A wake-up of its own costs
// the program about as much as a small paint: a fixed window from 42 to 50 ms missed half of a
// video fetch's frames and most of a slow line's.
class FrameClock : public QObject
{
  public:
    // A frame rides on any other wake-up from this long after the last one...
    static constexpr int kFrameIntervalMs = 42;
    // ...on one from this long after when the next is expected later than kFrameDueMs...
    static constexpr int kFrameEarliestMs = 34;
    static constexpr int kFrameDueMs = 50;
    // ...and the clock's own timer brings it when none came by this time...
    static constexpr int kFrameLatestMs = 66;
    // ...unless the program is woken steadily, every kFrameLatestMs to kSteadyLongestMs (a RUN
    // loop's replies every 75 ms at 9600 baud): then the frame waits for the next of those
    // wake-ups, and the timer only brings it when that one is kSteadySlackMs late. A timer of
    // 66 ms fired a few milliseconds before each of those replies and took a wake-up of its own
    // for nearly every frame. The rhythm is that of the wake-ups the world outside brings (a
    // reply, a click): one that a timer of the program's ended counts for none.
    static constexpr int kSteadyLongestMs = 100;
    static constexpr int kSteadySlackMs = 10;
    // A pass of the event loop this soon after a wake-up belongs to it (it paints what the
    // wake-up's frame asked for): no wake-up of its own.
    static constexpr int kEchoMs = 3;
    // A deferred client's frame rides on the first wake-up from its time on; the clock wakes the
    // program for it only when none came by this long after. A slow line's replies come every
    // 170 ms (a block at 9600 baud), and a wake-up of its own costs as much as the text it shows.
    static constexpr int kDeferredLatestMs = 250;

    static FrameClock &instance();
    // The client's frame() runs at the next tick (once, however often it asked).
    void request(FrameClient *client);
    // The client's frame() runs at the first tick from `dueMs` on the program's clock on; until
    // then the clock does not tick for it (a read-out that may change only so often). A tick
    // for it rides on the first wake-up from then on, or the clock wakes the program itself
    // kDeferredLatestMs later.
    void requestAt(FrameClient *client, qint64 dueMs);
    // The client no longer waits.
    void cancel(FrameClient *client);
    // Ticks so far.
    std::uint64_t frameNumber() const { return m_frames; }
    // Ticks for which the clock woke the program itself (its timer fired).
    std::uint64_t ownWakeups() const { return m_ownWakeups; }

  private:
    explicit FrameClock(QObject *parent);
    // The event loop woke for something else: a waiting frame that is due comes now.
    void awake();
    // Whether a frame may ride on a wake-up `elapsed` ms after the last tick.
    bool rides(qint64 elapsed) const;
    // How long from now the clock's own timer waits for a frame that no wake-up brings.
    qint64 latestMs(qint64 now) const;
    void tick();
    // The program's clock changed (a test's came or went): its readings start afresh.
    void followClock();

    // The deferred clients whose time has come wait for the next tick from now on.
    void takeDue(qint64 now);
    // The deferral timer waits for the earliest deferred client (and its latest frame).
    void armDue(qint64 now);

    struct Deferred {
        FrameClient *client;
        qint64 dueMs;
    };
    std::vector<FrameClient *> m_waiting;
    std::vector<FrameClient *> m_serving;
    std::vector<Deferred> m_deferred;
    ClockTimer m_timer;            // the frame that nothing else brought in time
    ClockTimer m_dueTimer;         // a deferred client's frame that no wake-up brought in time
    qint64 m_tickMs = 0;           // when the last tick came, on the program's clock
    qint64 m_wakeMs = 0;           // when the event loop last woke after it slept
    qint64 m_wakeGaps[2] = {0, 0}; // the last two gaps between such wake-ups, in ms
    std::uint64_t m_timerFirings = 0; // the program's timers' firings when the last pass began
    qint64 m_timerWakeMs = 0;         // when a timer of the program's last woke it
    int m_clockGeneration = -1;
    bool m_slept = false;          // the event loop went to sleep since the last wake-up
    std::uint64_t m_frames = 0;
    std::uint64_t m_ownWakeups = 0;
    bool m_ticking = false;
};

class RepaintPacer : public FrameClient
{
  public:
    explicit RepaintPacer(QWidget *widget);

    // New data arrived: the widget repaints with the next frame.
    void markDirty();
    // New data that changes only `area` of the widget: with the next frame that part repaints,
    // and the rest keeps its pixels.
    void markDirty(const QRect &area);
    // Whether new data still waits for its frame.
    bool isDirty() const { return m_dirty; }
    // The widget has just painted everything it holds.
    void painted();
    // It has painted `area`: the waiting data is shown when the area holds all of it.
    void painted(const QRect &area);
    // Paints waiting data at once instead of with the next frame.
    void flush();
    // Tells whether waiting data would paint the pixels the widget shows already: such data
    // costs no paint (a whole-widget change always paints).
    void setUnchangedTest(std::function<bool()> unchanged) { m_unchanged = std::move(unchanged); }

    void frame() override;

  private:
    // Whether the waiting data is to be painted; drops it when it would change no pixel.
    bool takePending(QRect *area);

    // What waits to be painted: the whole widget, or m_area.
    QRect pending() const;

    QWidget *m_widget;
    bool m_dirty = false;
    bool m_whole = false;
    QRect m_area;
    std::function<bool()> m_unchanged;
};
