// From launch to a connected, fully drawn main window, against the simulated sensor.
#include "bench.h"

#include "data/link/identify.h"
#include "protocol/exchange/sensorport.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "shell/program.h"
#include "sim/server.h"
#include "subsystems/panels/panels.h"

#include <QTemporaryDir>

#include <algorithm>

namespace {
// The pauses the connection start-up takes between its steps.
constexpr double kFixedPauses = 4 * 0.05;
constexpr int kRuns = 5;
} // namespace

void RunStartupBenchmarks()
{
    double best = 1e9;
    double sum = 0;
    for (int run = 0; run < kRuns; ++run) {
        QTemporaryDir dir;
        SetComPortDirectory(dir.path());
        sim::SimServer sensor;
        std::string error;
        if (!sensor.start(dir.path().toStdString(), 1, &error)) {
            std::fprintf(stderr, "simulated sensor: %s\n", error.c_str());
            return;
        }
        const double t0 = Timer();
        StartProgram();
        ProcessSystemEvents();
        pPA->repaint(); // everything drawn once
        const double elapsed = Timer() - t0;
        if (!SensorReady() || softversion != 316) {
            // A start-up that did not end with an identified sensor is no start-up to time.
            std::fprintf(stderr, "start-up run %d did not identify the simulated sensor\n", run);
            ShutdownProgram();
            return;
        }
        ShutdownProgram();
        best = std::min(best, elapsed);
        sum += elapsed;
    }
    Report("start-up to connected, drawn window (mean)", sum / kRuns, "s");
    Report("start-up beyond the fixed 0.2 s of pauses (mean)", sum / kRuns - kFixedPauses, "s");
    Report("start-up beyond the fixed pauses (best)", best - kFixedPauses, "s");
}
