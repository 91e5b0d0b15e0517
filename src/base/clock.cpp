/*
 * Gives the program one time reading and drives its timers from it, on either the monotonic clock
 * or a clock stepped by hand. A global pointer names the manual clock in force; while it is null,
 * readings come from the monotonic clock plus an offset. Timers enter a shared list when
 * constructed and leave it when destroyed, so a change of clock can arm the running ones again and
 * a manual step can find those due. Both routes end in the same firing function.
 */
#include "base/clock.h"

#include <QElapsedTimer>
#include <QTimerEvent>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace
{
ManualClock *manual = nullptr;
int clockGeneration = 0;
// The monotonic reading is shifted so that it goes on from where a test's clock left it.
qint64 offsetNs = 0;
// A repeating timer on a test's clock fires at most once a millisecond, so that a step cannot
// turn into an endless run of firings.
constexpr qint64 kShortestRepeatNs = 1'000'000;

qint64 monotonicNs()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.nsecsElapsed();
}
} // namespace

// Every ClockTimer that exists, so that a change of clock takes the running ones along.
struct ClockTimers {
    static std::vector<ClockTimer *> &all()
    {
        static std::vector<ClockTimer *> timers;
        return timers;
    }
    static std::uint64_t nextOrder()
    {
        static std::uint64_t order = 0;
        return ++order;
    }
    // The clock changed: each running wait starts again on the new one.
    static void rearm()
    {
        for (ClockTimer *timer : all())
            if (timer->m_active)
                timer->arm(timer->m_intervalNs);
    }
};

namespace ProgramClock
{
qint64 nowNs() { return manual ? manual->m_nowNs : monotonicNs() + offsetNs; }
qint64 nowMs() { return nowNs() / 1'000'000; }
double seconds() { return static_cast<double>(nowNs()) * 1e-9; }
int generation() { return clockGeneration; }
} // namespace ProgramClock

ClockTimer::ClockTimer(std::function<void()> onTimeout, QObject *parent)
    : QObject(parent), m_onTimeout(std::move(onTimeout))
{
    ClockTimers::all().push_back(this);
}

ClockTimer::~ClockTimer()
{
    auto &all = ClockTimers::all();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void ClockTimer::start(qint64 ms, bool repeating)
{
    m_intervalNs = std::max<qint64>(0, ms) * 1'000'000;
    m_repeating = repeating;
    m_active = true;
    // A restart takes a new number, so among timers due at the same instant this one fires after
    // those started earlier.
    m_order = ClockTimers::nextOrder();
    arm(m_intervalNs);
}

void ClockTimer::stop()
{
    m_active = false;
    m_timer.stop();
}

void ClockTimer::arm(qint64 ns)
{
    if (manual) {
        m_timer.stop();
        m_dueNs = manual->m_nowNs + ns;
        return;
    }
    // Rounds up so that the wait is never cut short: 1,200,000 ns becomes 2 ms, not 1.
    const auto ms = static_cast<int>(std::min<qint64>((ns + 999'999) / 1'000'000, INT_MAX));
    m_timer.start(ms, Qt::PreciseTimer, this);
}

void ClockTimer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // Stopped before the callback runs, because the callback may start this timer again and a
    // later stop would cancel that new wait.
    if (!m_repeating)
        m_timer.stop();
    fire();
}

namespace
{
std::uint64_t timerFirings = 0;
} // namespace

std::uint64_t ClockTimer::firings() { return timerFirings; }

void ClockTimer::fire()
{
    ++timerFirings;
    if (!m_repeating)
        m_active = false;
    if (m_onTimeout)
        m_onTimeout();
}

// The reading is taken while the earlier clock is still in force, so time goes on without a jump.
ManualClock::ManualClock() : m_nowNs(ProgramClock::nowNs()), m_previous(manual)
{
    manual = this;
    ++clockGeneration;
    ClockTimers::rearm();
}

ManualClock::~ManualClock()
{
    // The larger value wins, so time cannot step back. With the monotonic clock at 5 s and this
    // one stepped to 60 s, the offset becomes 55 s.
    if (m_previous)
        m_previous->m_nowNs = std::max(m_previous->m_nowNs, m_nowNs);
    else
        offsetNs = std::max(offsetNs, m_nowNs - monotonicNs());
    manual = m_previous;
    ++clockGeneration;
    ClockTimers::rearm();
}

qint64 ManualClock::nextDueNs() const
{
    qint64 next = -1;
    for (const ClockTimer *timer : ClockTimers::all())
        if (timer->m_active && (next < 0 || timer->m_dueNs < next))
            next = timer->m_dueNs;
    return next;
}

void ManualClock::advanceNs(qint64 ns)
{
    const qint64 target = m_nowNs + std::max<qint64>(0, ns);
    // Searches afresh after each firing, since a callback may start, stop or destroy timers.
    for (;;) {
        ClockTimer *next = nullptr;
        for (ClockTimer *timer : ClockTimers::all()) {
            if (!timer->m_active || timer->m_dueNs > target)
                continue;
            if (!next || timer->m_dueNs < next->m_dueNs ||
                (timer->m_dueNs == next->m_dueNs && timer->m_order < next->m_order))
                next = timer;
        }
        if (!next)
            break;
        m_nowNs = std::max(m_nowNs, next->m_dueNs);
        // Counts from the due time and moves on before the callback: a 10 ms repeat stepped by 35
        // ms fires at 10, 20 and 30, then waits for 40.
        if (next->m_repeating)
            next->m_dueNs += std::max(next->m_intervalNs, kShortestRepeatNs);
        next->fire();
    }
    m_nowNs = target;
}
