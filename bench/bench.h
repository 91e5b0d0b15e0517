// Small helpers shared by the benchmarks.
#pragma once

#include <cstdio>

// CPU seconds used by the calling thread (the program's thread; the simulated
// sensor runs on its own thread and is not counted).
double ThreadCpuSeconds();
// Prints one figure as "name: value unit".
void Report(const char *name, double value, const char *unit);

// Benchmarks of the sensor link.
void RunLinkBenchmarks();
// Start-up of the program against the simulated sensor.
void RunStartupBenchmarks();
// The measurement run at the line rates of 115200 and 19200 baud.
void RunMeasurementBenchmarks();
// The video fetch at the same line rates.
void RunVideoBenchmarks();
