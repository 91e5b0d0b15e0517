#include "repaintpacer.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QWidget>

#include <algorithm>

FrameClient::~FrameClient()
{
    if (QCoreApplication::instance())
        FrameClock::instance().cancel(this);
}

FrameClock::FrameClock(QObject *parent)
    : QObject(parent), m_timer(
                           [this] {
                               ++m_ownWakeups;
                               tick();
                           },
                           this),
      m_dueTimer(
          [this] {
              // No wake-up came since a deferred client's time: the clock wakes the program.
              const qint64 now = ProgramClock::nowMs();
              takeDue(now);
              armDue(now);
              if (!m_waiting.empty() && !m_ticking) {
                  ++m_ownWakeups;
                  m_timer.start(latestMs(now), false);
                  tick();
              }
          },
          this)
{
    followClock();
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &FrameClock::awake);
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                [this] { m_slept = true; });
    }
}

FrameClock &FrameClock::instance()
{
    // Lives as long as the application, so its timer never outlasts the event loop.
    static FrameClock *clock = new FrameClock(QCoreApplication::instance());
    return *clock;
}

void FrameClock::followClock()
{
    m_clockGeneration = ProgramClock::generation();
    m_tickMs = m_wakeMs = ProgramClock::nowMs();
    m_wakeGaps[0] = m_wakeGaps[1] = 0;
    m_timerFirings = ClockTimer::firings();
    m_timerWakeMs = m_wakeMs;
    m_slept = false;
}

void FrameClock::request(FrameClient *client)
{
    if (m_clockGeneration != ProgramClock::generation())
        followClock();
    if (std::find(m_waiting.begin(), m_waiting.end(), client) == m_waiting.end())
        m_waiting.push_back(client);
    if (!m_timer.isActive())
        m_timer.start(latestMs(ProgramClock::nowMs()), false);
}

void FrameClock::requestAt(FrameClient *client, qint64 dueMs)
{
    if (m_clockGeneration != ProgramClock::generation())
        followClock();
    const qint64 now = ProgramClock::nowMs();
    if (dueMs <= now) {
        request(client);
        return;
    }
    if (std::find(m_waiting.begin(), m_waiting.end(), client) != m_waiting.end())
        return; // it is served at the next tick anyway
    const auto it = std::find_if(m_deferred.begin(), m_deferred.end(),
                                 [client](const Deferred &d) { return d.client == client; });
    if (it != m_deferred.end())
        it->dueMs = std::min(it->dueMs, dueMs);
    else
        m_deferred.push_back({client, dueMs});
    armDue(now);
}

void FrameClock::takeDue(qint64 now)
{
    for (auto it = m_deferred.begin(); it != m_deferred.end();) {
        if (it->dueMs > now) {
            ++it;
            continue;
        }
        FrameClient *client = it->client;
        it = m_deferred.erase(it);
        request(client);
    }
}

void FrameClock::armDue(qint64 now)
{
    if (m_deferred.empty()) {
        m_dueTimer.stop();
        return;
    }
    qint64 earliest = m_deferred.front().dueMs;
    for (const Deferred &d : m_deferred)
        earliest = std::min(earliest, d.dueMs);
    m_dueTimer.start(std::max<qint64>(0, earliest - now) + kDeferredLatestMs, true);
}

void FrameClock::cancel(FrameClient *client)
{
    m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), client), m_waiting.end());
    m_deferred.erase(std::remove_if(m_deferred.begin(), m_deferred.end(),
                                    [client](const Deferred &d) { return d.client == client; }),
                     m_deferred.end());
    std::replace(m_serving.begin(), m_serving.end(), client, static_cast<FrameClient *>(nullptr));
}

void FrameClock::awake()
{
    // The dispatcher says it is awake at the start of every pass; the first pass after it slept
    // marks a wake-up, and the gaps between those say when the next one may come.
    if (m_clockGeneration != ProgramClock::generation())
        followClock();
    const qint64 now = ProgramClock::nowMs();
    // The rhythm is that of the wake-ups the world outside brings: not the first pass after a
    // sleep that a timer of the program's ended, nor one right after a wake-up (the paint its
    // frame posted).
    const bool byTimer = ClockTimer::firings() != m_timerFirings;
    m_timerFirings = ClockTimer::firings();
    if (m_slept) {
        m_slept = false;
        if (byTimer)
            m_timerWakeMs = now;
        else if (now - std::max(m_wakeMs, m_timerWakeMs) >= kEchoMs) {
            m_wakeGaps[1] = m_wakeGaps[0];
            m_wakeGaps[0] = now - m_wakeMs;
            m_wakeMs = now;
        }
    }
    if (!m_deferred.empty() && !m_ticking) {
        const std::size_t deferred = m_deferred.size();
        takeDue(now);
        if (m_deferred.size() != deferred)
            armDue(now);
    }
    if (m_ticking || m_waiting.empty() || !m_timer.isActive() || !rides(now - m_tickMs))
        return;
    // The timer starts its wait again from this tick, so it does not fire while the program
    // keeps being woken by others.
    m_timer.start(latestMs(now), false);
    tick();
}

qint64 FrameClock::latestMs(qint64 now) const
{
    // Steady: the last two gaps alike long, and the next wake-up not overdue yet.
    const qint64 longer = std::max(m_wakeGaps[0], m_wakeGaps[1]);
    const qint64 shorter = std::min(m_wakeGaps[0], m_wakeGaps[1]);
    if (longer < kFrameLatestMs || longer > kSteadyLongestMs || longer - shorter > kSteadySlackMs ||
        now - m_wakeMs > 2 * longer)
        return kFrameLatestMs;
    // The wake-up being served now (its data is asked to be shown before the next pass counts
    // it) is not the next one.
    qint64 next = m_wakeMs + longer;
    while (next <= now + kSteadySlackMs)
        next += longer;
    return std::max<qint64>(kFrameLatestMs, next + kSteadySlackMs - now);
}

bool FrameClock::rides(qint64 elapsed) const
{
    if (elapsed >= kFrameIntervalMs)
        return true;
    const qint64 nextGap = std::max(m_wakeGaps[0], m_wakeGaps[1]);
    return elapsed >= kFrameEarliestMs && elapsed + nextGap > kFrameDueMs;
}

void FrameClock::tick()
{
    if (m_ticking)
        return; // a client's frame passed the event loop: its own tick is not over yet
    if (m_waiting.empty()) {
        m_timer.stop(); // nothing to draw, so no frame
        return;
    }
    m_tickMs = ProgramClock::nowMs();
    ++m_frames;
    // A client may ask again (or go) while it is served: it then waits for the next tick.
    m_ticking = true;
    m_serving.swap(m_waiting);
    for (FrameClient *client : m_serving)
        if (client)
            client->frame();
    m_serving.clear();
    m_ticking = false;
    // Nobody asked again: no more wake-ups until data flows again (a deferred client has a
    // timer of its own). Waking for nothing cost a slow line three wake-ups between profiles,
    // where the next request's timer costs a few instructions.
    if (m_waiting.empty())
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start(latestMs(m_tickMs), false); // asked again during its frame
}

RepaintPacer::RepaintPacer(QWidget *widget) : m_widget(widget) {}

void RepaintPacer::markDirty()
{
    m_whole = true;
    if (m_dirty)
        return;
    m_dirty = true;
    FrameClock::instance().request(this);
}

void RepaintPacer::markDirty(const QRect &area)
{
    if (area.isEmpty())
        return;
    m_area |= area;
    if (m_dirty)
        return;
    m_dirty = true;
    FrameClock::instance().request(this);
}

QRect RepaintPacer::pending() const
{
    return m_whole ? m_widget->rect() : m_area;
}

void RepaintPacer::painted()
{
    m_dirty = false;
    m_whole = false;
    m_area = QRect();
}

void RepaintPacer::painted(const QRect &area)
{
    if (area.contains(pending()))
        painted();
}

bool RepaintPacer::takePending(QRect *area)
{
    if (!m_dirty)
        return false;
    const bool unchanged = !m_whole && m_unchanged && m_unchanged();
    *area = pending();
    painted();
    return !unchanged;
}

void RepaintPacer::flush()
{
    QRect area;
    if (takePending(&area))
        m_widget->repaint(area);
}

void RepaintPacer::frame()
{
    QRect area;
    if (takePending(&area))
        m_widget->update(area);
}
