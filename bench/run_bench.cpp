// The measurement run and the video fetch against the simulated sensor with the wire time
// of a real line.
#include "bench.h"

#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "shell/program.h"
#include "sim/server.h"
#include "subsystems/panels/panels.h"
#include "widgets/graphs/repaintpacer.h"

#include <QAbstractButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

constexpr double kRunSeconds = 4.0;
constexpr uint16_t kRunCommand = 8;

struct Loop {
    const char *name;
    QAbstractButton *(*button)();
    QWidget *(*graph)(); // the graph that shows what the loop brings
    const char *graphName;
    int bytesPerCycle;  // both directions
    int blocksPerCycle; // 64-word block requests after the RUN exchange
};

struct Figures {
    double rate = 0;   // cycles per second
    double cpu = 0;    // share of a core
    double paints = 0; // repaints of the loop's graph per second: the frames the operator sees
    double ticks = 0;  // ticks of the display's frame clock per second
    double own = 0;    // of them, ticks for which the clock woke the program itself
    double sleeps = 0; // times per cycle the program's thread went to sleep
};

// A RUN command and its measurement reply, drawn on the strip chart.
Loop runLoop()
{
    return {"run loop", [] { return static_cast<QAbstractButton *>(pPA->BTNRun); },
            [] { return static_cast<QWidget *>(pPA->GRAPHRaw); }, "strip chart", 2 * 36, 0};
}

// A RUN exchange, then four block requests answered with 128 bytes each, drawn on the video graph.
Loop videoLoop()
{
    return {"video fetch", [] { return static_cast<QAbstractButton *>(pPA->BTNVideo); },
            [] { return static_cast<QWidget *>(pPA->GRAPHVideo); }, "video graph",
            2 * 36 + 4 * (36 + 128), 4};
}

// Starts the program against a sensor at `baud`, presses the loop's button, and measures the
// cycles per second (RUN commands the sensor received) and the CPU the program's thread used,
// over kRunSeconds after half a second of settling.
Figures measureOnce(const Loop &loop, int baud, double latencyTimerMs = 0,
                    BareLoopBeside *beside = nullptr, Figures *bare = nullptr)
{
    QTemporaryDir dir;
    sim::SimOptions options;
    options.lineBaud = baud;
    options.latencyTimerMs = latencyTimerMs;
    sim::SimServer sensor(options);
    if (!StartProgramWithSensor(dir, sensor))
        return {};
    const PaintCounter graphPaints(loop.graph());

    std::size_t framesAtStart = 0;
    double t0 = 0, cpu0 = 0;
    long sleeps0 = 0, sleeps = 0;
    const FrameClock &clock = FrameClock::instance();
    std::uint64_t ticks0 = 0, own0 = 0, ticks = 0, own = 0, paints0 = 0, paints = 0;
    QTimer::singleShot(500, [&] {
        framesAtStart = sensor.frames().size();
        ticks0 = clock.frameNumber();
        paints0 = graphPaints.paints();
        own0 = clock.ownWakeups();
        t0 = Timer();
        cpu0 = ThreadCpuSeconds();
        sleeps0 = ThreadSleeps();
        if (beside)
            beside->begin();
    });
    double wall = 0, cpu = 0;
    std::vector<sim::LoggedFrame> frames;
    QTimer::singleShot(static_cast<int>(500 + kRunSeconds * 1000), [&] {
        wall = Timer() - t0;
        cpu = ThreadCpuSeconds() - cpu0;
        sleeps = ThreadSleeps() - sleeps0;
        ticks = clock.frameNumber() - ticks0;
        paints = graphPaints.paints() - paints0;
        own = clock.ownWakeups() - own0;
        frames = sensor.frames();
        if (beside && bare) {
            const BareLoopBeside::Figures f = beside->end();
            *bare = {.rate = f.rate, .cpu = f.cpu, .sleeps = f.sleeps};
        }
        pPA->BTNStop->click();
    });
    loop.button()->click(); // returns when the loop has ended

    const double rate = CommandRate(frames, framesAtStart, kRunCommand);
    ShutdownProgram();
    if (rate <= 0) {
        std::fprintf(stderr, "%s at %d baud: no cycle reached the sensor\n", loop.name, baud);
        return {};
    }
    const double cycles = rate * wall;
    return {rate, cpu / wall, static_cast<double>(paints) / wall,
            static_cast<double>(ticks) / wall, static_cast<double>(own) / wall,
            cycles > 0 ? static_cast<double>(sleeps) / cycles : 0};
}

// The same cycle with QSerialPort alone, nothing drawn: write a frame, block until its reply is
// in, on a simulated line of its own at the same rate. What it reaches is what this machine's
// pseudo-terminals and wake-ups leave of the line's rate for any program, at the least CPU any
// program can spend.
std::function<void(QSerialPort &)> bareCycle(const Loop &loop)
{
    const int blocks = loop.blocksPerCycle;
    return [blocks](QSerialPort &port) {
        const char run[36] = {0x00, 0x55, 0x00, 0x08};
        char block[36] = {0x00, 0x55, 0x00, 0x09};
        BareExchange(port, run, 36);
        for (int b = 0; b < blocks; ++b) {
            block[5] = static_cast<char>(64 * b); // first sample, low byte
            BareExchange(port, block, 128);
        }
    };
}

// Medians of five rounds, each a run of the program with the bare loop turning beside it over
// the same window. Reports cycles per second, their share of what the line allows, the share of
// what the bare loop reached, the CPU of the program's thread and of the bare loop's, and the
// ratio of the two CPUs (the median of the rounds' own ratios).
void measure(const Loop &loop, int baud)
{
    std::vector<double> rates, cpus, bareRates, bareCpus, ratios, paintRates, tickRates, ownRates,
        sleeps, bareSleeps;
    constexpr int kRounds = 5;
    for (int i = 0; i < kRounds; ++i) {
        BareLoopBeside beside(baud, bareCycle(loop));
        Figures bare;
        const Figures program = measureOnce(loop, baud, 0, &beside, &bare);
        rates.push_back(program.rate);
        cpus.push_back(program.cpu);
        bareRates.push_back(bare.rate);
        bareCpus.push_back(bare.cpu);
        paintRates.push_back(program.paints);
        tickRates.push_back(program.ticks);
        ownRates.push_back(program.own);
        sleeps.push_back(program.sleeps);
        bareSleeps.push_back(bare.sleeps);
        ratios.push_back(bare.cpu > 0 ? program.cpu / bare.cpu : 0);
    }
    const double lineLimit = baud / (loop.bytesPerCycle * 10.0); // 10 bits a byte
    char name[128];
    auto report = [&](const char *what, double value, const char *unit) {
        std::snprintf(name, sizeof name, "%s at %d baud (%s): %s", loop.name, baud, PlatformName(),
                      what);
        Report(name, value, unit);
    };
    report("cycles per second", Median(rates), "1/s");
    report("bare loop's cycles per second", Median(bareRates), "1/s");
    report("share of the line-limited rate", Median(rates) / lineLimit, "");
    report("bare loop's share of it", Median(bareRates) / lineLimit, "");
    std::snprintf(name, sizeof name, "repaints of the %s per second", loop.graphName);
    const std::string paintsName = name;
    report(paintsName.c_str(), Median(paintRates), "1/s");
    report("frame clock ticks per second", Median(tickRates), "1/s");
    report("of them woken by the clock's own timer", Median(ownRates), "1/s");
    report("CPU of the program's thread", 100.0 * Median(cpus), "% of a core");
    report("CPU of the bare loop", 100.0 * Median(bareCpus), "% of a core");
    report("CPU, program / bare loop", Median(ratios), "");
    report("sleeps of the program's thread per cycle", Median(sleeps), "");
    report("sleeps of the bare loop per cycle", Median(bareSleeps), "");
    std::snprintf(name, sizeof name, "%s at %d baud (%s): CPU ratio of the rounds", loop.name, baud,
                  PlatformName());
    ReportSpread(name, ratios);
}

} // namespace

void RunMeasurementBenchmarks()
{
    const Loop run = runLoop();
    measure(run, 115200);
    measure(run, 19200);
}

// A USB adapter that holds each reply for its latency timer: the RUN rate with the common
// default of 16 ms and with 1 ms, beside the line limit.
void RunLatencyBenchmarks()
{
    const Loop run = runLoop();
    const double lineLimit = 115200 / (run.bytesPerCycle * 10.0);
    Report("run loop at 115200 baud: line-limited rate", lineLimit, "1/s");
    for (double ms : {16.0, 1.0}) {
        std::vector<double> rates;
        for (int i = 0; i < 3; ++i)
            rates.push_back(measureOnce(run, 115200, ms).rate);
        std::sort(rates.begin(), rates.end());
        char name[96];
        std::snprintf(name, sizeof name, "run loop at 115200 baud, adapter latency timer %g ms",
                      ms);
        Report(name, rates[1], "1/s");
        std::snprintf(name, sizeof name, "run loop at 115200 baud, latency %g ms: cycle time", ms);
        Report(name, 1000.0 / rates[1], "ms");
    }
}

void RunVideoBenchmarks()
{
    const Loop video = videoLoop();
    measure(video, 115200);
    measure(video, 19200);
}
