// A test's clock for the rules that read time, with the passes of the event loop that go with
// it: while it lives, the program's clock stands still but for the steps the test takes, so
// frames, read-outs and time-outs come at exact times on any machine.
#pragma once

#include "base/clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

class SteppedClock : public ManualClock
{
  public:
    // One pass of the event loop after a sleep, as when a reply or a click wakes the program:
    // the loop says it is about to block, and wakes for an event that is already there.
    static void wake()
    {
        QTimer::singleShot(0, [] {});
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents(); // what that pass posted (a paint asked for)
    }

    // The program sleeps `ms` and is woken by something else.
    void wakeAfter(double ms)
    {
        advanceMs(ms);
        wake();
    }

    // `ms` of quiet: nothing wakes the program but the timers on its clock. The clock moves
    // from one timer to the next, and after each the event loop runs what it brought (a frame's
    // paints).
    void idle(double ms)
    {
        const qint64 end = nowNs() + static_cast<qint64>(ms * 1e6);
        for (;;) {
            const qint64 next = nextDueNs();
            if (next < 0 || next > end) {
                advanceNs(end - nowNs());
                return;
            }
            advanceNs(std::max(next, nowNs()) - nowNs());
            QCoreApplication::processEvents();
        }
    }
};

// Steps a test's clock by `ms` at every pass of the event loop, as if each pass took that long:
// a wait that blocks on the program's clock comes to its end while the test's code is inside it.
class ClockStepper
{
  public:
    ClockStepper(ManualClock &clock, double ms)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [&clock, ms] { clock.advanceMs(ms); });
        m_timer.start(0);
    }

  private:
    QTimer m_timer;
};
