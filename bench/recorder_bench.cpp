// A STATIC recording with increment 0 against the simulated sensor at 115200 baud, beside a
// bare QSerialPort loop making the same record exchanges on the same simulated line.
#include "bench.h"

#include "panels/panels.h"
#include "platform/controls.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "recorder/recfile.h"
#include "shell/program.h"
#include "sim/server.h"

#include <QDir>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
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
    int lines = 0;   // data lines in the file
};

sim::SimOptions lineAt(int baud)
{
    sim::SimOptions options;
    options.lineBaud = baud;
    return options;
}

// Records for kWindowSeconds after the settling time and counts the record requests the sensor
// received in that window, from the first to the last.
Recording recordOnce()
{
    QTemporaryDir dir;
    SetComPortDirectory(dir.path());
    SetProgramDirectory(dir.path());
    sim::SimServer sensor(lineAt(kBaud));
    std::string error;
    if (!sensor.start(dir.path().toStdString(), 1, &error)) {
        std::fprintf(stderr, "simulated sensor: %s\n", error.c_str());
        return {};
    }
    StartProgram();
    pPA->show();
    pRec->show();
    SetCtrlValue(pRec->NUMinctime, 0);
    SetCtrlValue(pRec->NUMsample, 65535);

    std::size_t first = 0;
    double t0 = 0, cpu0 = 0, wall = 0, cpu = 0;
    std::vector<sim::LoggedFrame> frames;
    QTimer::singleShot(kSettleMs, [&] {
        first = sensor.frames().size();
        t0 = Timer();
        cpu0 = ThreadCpuSeconds();
    });
    QTimer::singleShot(kSettleMs + static_cast<int>(kWindowSeconds * 1000), [&] {
        wall = Timer() - t0;
        cpu = ThreadCpuSeconds() - cpu0;
        frames = sensor.frames();
        pRec->PICBTNStopRecord->click();
    });
    pRec->CBTNStartRecord->click(); // returns when the recording has ended

    std::vector<double> times;
    for (std::size_t i = first; i < frames.size(); ++i)
        if (frames[i].code == kRecordCommand)
            times.push_back(frames[i].timeS);
    Recording r;
    if (times.size() >= 2)
        r.rate = (times.size() - 1) / (times.back() - times.front());
    r.cpu = wall > 0 ? cpu / wall : 0;
    QFile file(rec_fname);
    if (file.open(QIODevice::ReadOnly))
        r.lines = static_cast<int>(file.readAll().count('\n')) - 7;
    ShutdownProgram();
    return r;
}

// The record exchange with QSerialPort alone, nothing written to any file.
double bareRecordRate()
{
    QTemporaryDir dir;
    sim::SimServer sensor(lineAt(kBaud));
    std::string error;
    if (!sensor.start(dir.path().toStdString(), 1, &error))
        return 0;
    QSerialPort port(QString::fromStdString(sensor.devicePath()));
    if (!port.open(QIODevice::ReadWrite))
        return 0;
    const char request[36] = {0x00, 0x55, 0x00, static_cast<char>(kRecordCommand)};
    int exchanges = 0;
    const double t0 = Timer();
    while (Timer() - t0 < kWindowSeconds / 2) {
        BareExchange(port, request, 36);
        ++exchanges;
    }
    return exchanges / (Timer() - t0);
}

} // namespace

void RunRecorderBenchmarks()
{
    // Three rounds, each a recording and then the bare loop, so that a busy moment of the
    // machine hits both alike; the medians are reported.
    std::vector<Recording> recordings;
    std::vector<double> bare;
    for (int i = 0; i < 3; ++i) {
        recordings.push_back(recordOnce());
        bare.push_back(bareRecordRate());
    }
    std::sort(recordings.begin(), recordings.end(),
              [](const Recording &a, const Recording &b) { return a.rate < b.rate; });
    std::sort(bare.begin(), bare.end());
    const Recording &median = recordings[1];
    Report("recorder STATIC, increment 0, 115200 baud: samples per second", median.rate, "1/s");
    Report("bare QSerialPort record exchange, 115200 baud: per second", bare[1], "1/s");
    Report("recorder's share of the bare loop's rate", median.rate / bare[1], "");
    Report("recorder: lines in the file per second of recording",
           median.lines / (kWindowSeconds + kSettleMs / 1000.0), "1/s");
    std::vector<double> cpus;
    for (const Recording &r : recordings)
        cpus.push_back(r.cpu);
    std::sort(cpus.begin(), cpus.end());
    Report("recorder: CPU of the program's thread", 100.0 * cpus[1], "% of a core");
}
