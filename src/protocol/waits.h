// User-interface and utility services: event processing, the seconds timer,
// plain delays and the one wait that blocks in the event loop.
#pragma once

// Runs every pending event (the serial receive callback included) and returns.
void ProcessSystemEvents();
// Seconds on the program's clock (the monotonic one, or a test's), sub-millisecond resolution.
double Timer();
// Waits without processing any event.
void Delay(double seconds);
// Blocks in the event loop until the next event arrives or `seconds` have passed.
void WaitForNextEvent(double seconds);

// Processes events until done() holds or more than `timeout` seconds have
// passed since `start` (a Timer() value). Between events the thread sleeps in
// the event loop, so a silent line costs no CPU. True when done() held.
template <class Done> bool WaitUntil(double start, double timeout, Done &&done)
{
    for (;;) {
        if (done())
            return true;
        const double left = timeout - (Timer() - start);
        if (left < 0)
            return false;
        // Processes what is pending, or sleeps until something arrives: one pass of the event
        // loop per wake, none before the first (a reply just asked for is not in yet).
        WaitForNextEvent(left);
    }
}
