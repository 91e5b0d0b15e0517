// The program's one clock. Every rule that reads time (display frames, read-out and status pacing,
// the reply time-out, the recorder's interval, the record file's name check) reads it here, and
// every wake-up such a rule needs is a ClockTimer. It runs on the monotonic clock; a test puts a
// ManualClock in its place and steps it by hand, so a rule is tested on exact times, whatever
// the machine's speed.
#pragma once

#include <QBasicTimer>
#include <QObject>

#include <functional>

namespace ProgramClock
{
// Nanoseconds on the program's clock; the reading never goes back, also when a test's clock
// comes or goes.
qint64 nowNs();
// The same in milliseconds and in seconds.
qint64 nowMs();
double seconds();
// Counts the changes between the monotonic clock and a test's: a rule that keeps readings across
// calls starts afresh when it changed.
int generation();
} // namespace ProgramClock

// A wake-up on the program's clock: calls its function once `ms` have passed (or every `ms`
// while it repeats). On the monotonic clock it is a precise timer of the event loop; on a test's
// clock it fires while the test steps the clock past it.
class ClockTimer : public QObject
{
  public:
    explicit ClockTimer(std::function<void()> onTimeout, QObject *parent = nullptr);
    ~ClockTimer() override;

    // (Re)starts the wait from now.
    void start(qint64 ms, bool repeating = false);
    void stop();
    bool isActive() const { return m_active; }
    // How many times any ClockTimer has fired so far: a pass of the event loop that finds it
    // changed was woken by the program's own timers, not by the world outside.
    static std::uint64_t firings();

  protected:
    void timerEvent(QTimerEvent *event) override;

  private:
    friend class ManualClock;
    friend struct ClockTimers;
    // Arms the wait for the clock now in place, `ns` from now.
    void arm(qint64 ns);
    void fire();

    std::function<void()> m_onTimeout;
    QBasicTimer m_timer; // on the monotonic clock
    qint64 m_intervalNs = 0;
    qint64 m_dueNs = 0; // on a test's clock
    std::uint64_t m_order = 0; // which of two timers due at once was started first
    bool m_active = false;
    bool m_repeating = false;
};

// A clock that a test steps by hand. While it lives, the program's clock reads it and every
// ClockTimer waits on it; it starts at the program clock's reading when it was made.
class ManualClock
{
  public:
    ManualClock();
    ~ManualClock();
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;

    // Steps the clock on, firing on the way each timer that falls due, at its own time and in
    // order; a timer that a firing one starts fires within the same step when it falls due in it.
    void advanceNs(qint64 ns);
    void advanceMs(double ms) { advanceNs(static_cast<qint64>(ms * 1e6)); }
    qint64 nowNs() const { return m_nowNs; }
    // When the next timer falls due, or -1 when none runs.
    qint64 nextDueNs() const;

  private:
    friend qint64 ProgramClock::nowNs();
    friend class ClockTimer;
    qint64 m_nowNs;
    ManualClock *m_previous; // a clock made while another lives hands back to it
};
