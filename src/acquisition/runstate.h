// Stop request of every long-running operation (run loop, video fetch, recorder).
#pragma once

// 0 while a loop runs; 1 stop. The recorder also ends with 2 (completed) and 3 (time-out).
extern int stop_flag;
