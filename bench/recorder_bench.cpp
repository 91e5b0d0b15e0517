// A STATIC recording with increment 0 against the simulated sensor at 115200 baud, beside a
// bare QSerialPort loop making the same record exchanges on the same simulated line and writing a
// line to a file for each.
#include "bench.h"

#include "data/recorder/recfile.h"
#include "protocol/waits.h"
#include "shell/program.h"
#include "sim/server.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <vector>

namespace
{

constexpr double kWindowSeconds = 4.0;
constexpr int kSettleMs = 500;
constexpr uint16_t kRecordCommand = 18;
constexpr int kBaud = 115200;

struct Recording {
    double rate = 0; // samples per second
    double cpu = 0;  // share of a core
    double kept = 0; // data lines in the file per record request of the whole recording
    double sleeps = 0; // times per sample the program's thread went to sleep
};

sim::SimOptions lineAt(int baud)
{
    sim::SimOptions options;
    options.lineBaud = baud;
    return options;
}

// Records for kWindowSeconds after the settling time and counts the record requests the sensor
// received in that window, from the first to the last.
Recording recordOnce(BareLoopBeside &beside, BareLoopBeside::Figures &bare)
{
    QTemporaryDir dir;
    sim::SimServer sensor(lineAt(kBaud));
    if (!StartProgramWithSensor(dir, sensor))
        return {};
    pRec->show();
    SetCtrlValue(pRec->NUMinctime, 0);
    SetCtrlValue(pRec->NUMsample, 65535);

    std::size_t first = 0;
    double t0 = 0, cpu0 = 0, wall = 0, cpu = 0;
    long sleeps0 = 0, sleeps = 0;
    std::vector<sim::LoggedFrame> frames;
    QTimer::singleShot(kSettleMs, [&] {
        first = sensor.frames().size();
        t0 = Timer();
        cpu0 = ThreadCpuSeconds();
        sleeps0 = ThreadSleeps();
        beside.begin();
    });
    QTimer::singleShot(kSettleMs + static_cast<int>(kWindowSeconds * 1000), [&] {
        wall = Timer() - t0;
        cpu = ThreadCpuSeconds() - cpu0;
        sleeps = ThreadSleeps() - sleeps0;
        frames = sensor.frames();
        bare = beside.end();
        pRec->PICBTNStopRecord->click();
    });
    pRec->CBTNStartRecord->click(); // returns when the recording has ended

    Recording r;
    r.rate = CommandRate(frames, first, kRecordCommand);
    r.cpu = wall > 0 ? cpu / wall : 0;
    r.sleeps = r.rate * wall > 0 ? static_cast<double>(sleeps) / (r.rate * wall) : 0;
    int requests = 0;
    for (const sim::LoggedFrame &f : sensor.frames())
        requests += f.code == kRecordCommand;
    QFile file(rec_fname);
    if (requests > 0 && file.open(QIODevice::ReadOnly))
        r.kept = (file.readAll().count('\n') - 7) / double(requests);
    ShutdownProgram();
    return r;
}

// The record exchange with QSerialPort alone, each reply followed by one line written to a file
// held open, as a recording writes it.
class BareRecorder
{
  public:
    BareRecorder() : file(dir.filePath(QStringLiteral("BARE.DAT")))
    {
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            std::fprintf(stderr, "bare recorder: %s\n", qPrintable(file.errorString()));
    }
    void operator()(QSerialPort &port)
    {
        const char request[36] = {0x00, 0x55, 0x00, static_cast<char>(kRecordCommand)};
        BareExchange(port, request, 36);
        char line[64];
        const int n =
            std::snprintf(line, sizeof line, "%d\t%d\t%d\t%d\t%d\r\n", ++sample, 812, 1650, 2, 12345);
        file.write(line, n);
    }

  private:
    QTemporaryDir dir;
    QFile file;
    int sample = 0;
};

} // namespace

void RunRecorderBenchmarks()
{
    // Five rounds, each a recording with the bare loop turning beside it over the same window;
    // the medians are reported, the share and the CPU ratio as the medians of the rounds' own.
    constexpr int kRounds = 5;
    std::vector<Recording> recordings;
    std::vector<double> bare, bareCpus, bareSleeps, shares, cpuRatios;
    for (int i = 0; i < kRounds; ++i) {
        auto recorder = std::make_shared<BareRecorder>();
        BareLoopBeside beside(kBaud, [recorder](QSerialPort &port) { (*recorder)(port); });
        BareLoopBeside::Figures figures;
        recordings.push_back(recordOnce(beside, figures));
        bare.push_back(figures.rate);
        bareCpus.push_back(figures.cpu);
        bareSleeps.push_back(figures.sleeps);
        shares.push_back(bare.back() > 0 ? recordings.back().rate / bare.back() : 0);
        cpuRatios.push_back(figures.cpu > 0 ? recordings.back().cpu / figures.cpu : 0);
    }
    std::vector<double> rates, cpus, kept, sleeps;
    for (const Recording &r : recordings) {
        rates.push_back(r.rate);
        cpus.push_back(r.cpu);
        kept.push_back(r.kept);
        sleeps.push_back(r.sleeps);
    }
    char name[128];
    auto report = [&](const char *what, double value, const char *unit) {
        std::snprintf(name, sizeof name, "recorder STATIC, increment 0, 115200 baud (%s): %s", PlatformName(), what);
        Report(name, value, unit);
    };
    report("samples per second", Median(rates), "1/s");
    report("bare record exchanges per second", Median(bare), "1/s");
    report("share of the bare loop's rate", Median(shares), "");
    report("data lines in the file per record request", Median(kept), "");
    report("CPU of the program's thread", 100.0 * Median(cpus), "% of a core");
    report("CPU of the bare loop", 100.0 * Median(bareCpus), "% of a core");
    report("CPU, program / bare loop", Median(cpuRatios), "");
    report("sleeps of the program's thread per sample", Median(sleeps), "");
    report("sleeps of the bare loop per sample", Median(bareSleeps), "");
    std::snprintf(name, sizeof name, "recorder STATIC, increment 0, 115200 baud (%s): CPU ratio of the rounds", PlatformName());
    ReportSpread(name, cpuRatios);
}
