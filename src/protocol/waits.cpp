#include "protocol/waits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

QElapsedTimer &monotonicClock()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

// One precise single-shot timer wakes whichever wait is blocked innermost;
// each wait re-arms it with its own deadline before it blocks again.
QTimer &deadlineTimer()
{
    static QTimer *timer = [] {
        auto *t = new QTimer(QCoreApplication::instance());
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
        return t;
    }();
    return *timer;
}

} // namespace

void ProcessSystemEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

double Timer() { return static_cast<double>(monotonicClock().nsecsElapsed()) * 1e-9; }

void Delay(double seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void WaitForNextEvent(double seconds)
{
    // The timer only has to wake the thread no later than the deadline. One that
    // is already armed for an earlier moment is left alone: it wakes the caller,
    // who finds time left and comes back here. So a run of short exchanges arms
    // it about once per time-out, not once per exchange.
    static double armedUntil = 0;
    const double now = Timer();
    const double deadline = now + std::max(0.0, seconds);
    QTimer &timer = deadlineTimer();
    if (!timer.isActive() || armedUntil > deadline) {
        // Rounded up, plus one millisecond, so that the deadline has surely passed
        // when the timer fires and the caller does not wake early again and again.
        const int ms = static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000.0)) + 1;
        timer.start(ms);
        armedUntil = now + ms / 1000.0;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
