// The measurement run against the simulated sensor with the wire time of a real line.
#include "bench.h"

#include "panels/panels.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "shell/program.h"
#include "sim/server.h"

#include <QAbstractButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

constexpr double kRunSeconds = 4.0;
constexpr double kBitsPerCycle = 72 * 10; // command and reply, 10 bits a byte

void runAt(int baud)
{
    QTemporaryDir dir;
    SetComPortDirectory(dir.path());
    SetProgramDirectory(dir.path());
    sim::SimOptions options;
    options.lineBaud = baud;
    sim::SimServer sensor(options);
    std::string error;
    if (!sensor.start(dir.path().toStdString(), 1, &error)) {
        std::fprintf(stderr, "simulated sensor: %s\n", error.c_str());
        return;
    }
    StartProgram();
    pPA->show();

    std::size_t framesAtStart = 0;
    double t0 = 0, cpu0 = 0;
    // Let the run settle for half a second, then measure.
    QTimer::singleShot(500, [&] {
        framesAtStart = sensor.frames().size();
        t0 = Timer();
        cpu0 = ThreadCpuSeconds();
    });
    double wall = 0, cpu = 0;
    std::size_t frames = 0;
    QTimer::singleShot(static_cast<int>(500 + kRunSeconds * 1000), [&] {
        wall = Timer() - t0;
        cpu = ThreadCpuSeconds() - cpu0;
        frames = sensor.frames().size() - framesAtStart;
        pPA->BTNStop->click();
    });
    pPA->BTNRun->click(); // returns when the run has ended

    const double rate = frames / wall;
    const double lineLimit = baud / kBitsPerCycle;
    char name[96];
    std::snprintf(name, sizeof name, "run loop at %d baud: cycles per second", baud);
    Report(name, rate, "1/s");
    std::snprintf(name, sizeof name, "run loop at %d baud: share of the line-limited rate", baud);
    Report(name, rate / lineLimit, "");
    std::snprintf(name, sizeof name, "run loop at %d baud: CPU of the program's thread", baud);
    Report(name, 100.0 * cpu / wall, "% of a core");
    ShutdownProgram();
}

} // namespace

void RunMeasurementBenchmarks()
{
    runAt(115200);
    runAt(19200);
}
