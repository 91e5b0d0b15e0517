// Small helpers shared by the benchmarks.
#pragma once

#include <cstdio>

class QSerialPort;

// CPU seconds used by the calling thread (the program's thread; the simulated
// sensor runs on its own thread and is not counted).
double ThreadCpuSeconds();
// One round trip with QSerialPort alone, the least any program can do: empty the queues,
// write a 36-byte frame, block until replyBytes are in, take them.
void BareExchange(QSerialPort &port, const char *frame, int replyBytes);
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
// A STATIC recording beside a bare loop of the same exchanges.
void RunRecorderBenchmarks();
