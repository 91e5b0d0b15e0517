#include "protocol/waits.h"

#include "base/clock.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// One single-shot wake-up on the program's clock wakes whichever wait is blocked innermost;
// each wait re-arms it with its own deadline before it blocks again. Its firing is all it does:
// the wait it woke finds its time up.
ClockTimer &deadlineTimer()
{
    static ClockTimer *timer = new ClockTimer({}, QCoreApplication::instance());
    return *timer;
}

} // namespace

void ProcessSystemEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

double Timer() { return ProgramClock::seconds(); }

void Delay(double seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void WaitForNextEvent(double seconds)
{
    // The timer only has to wake the thread no later than the deadline. One that
    // is already armed for an earlier moment is left alone while it is more than half
    // this wait away: a run of short exchanges arms it about twice per time-out, not
    // once per exchange. Nearer than that it is armed afresh, so that it does not wake
    // a loop whose replies all come in time (a wake-up for nothing every time-out).
    static double armedUntil = 0;
    static int armedOn = -1; // the clock it was armed on: another one re-arms it from now
    const double now = Timer();
    const double deadline = now + std::max(0.0, seconds);
    ClockTimer &timer = deadlineTimer();
    if (!timer.isActive() || armedUntil > deadline || armedUntil - now < seconds / 2 ||
        armedOn != ProgramClock::generation()) {
        // Rounded up, plus one millisecond, so that the deadline has surely passed
        // when the timer fires and the caller does not wake early again and again.
        const int ms = static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000.0)) + 1;
        timer.start(ms);
        armedUntil = now + ms / 1000.0;
        armedOn = ProgramClock::generation();
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
