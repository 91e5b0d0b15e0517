// Stop request of every long-running operation (run loop, video fetch, recorder).
#pragma once

// 0 while a loop runs; 1 stop. The recorder also ends with 2 (completed) and 3 (time-out).
extern int stop_flag;
// Number of runs and video fetches whose handler has not returned yet.
extern int loopsRunning;

// Counts a run or video fetch as under way for as long as it lives.
class LoopInProgress
{
public:
    LoopInProgress() { ++loopsRunning; }
    ~LoopInProgress() { --loopsRunning; }
    LoopInProgress(const LoopInProgress &) = delete;
    LoopInProgress &operator=(const LoopInProgress &) = delete;
};
