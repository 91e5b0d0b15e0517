// RUN for a long time against the simulated sensor at 115200 baud: every minute the cycle rate
// of that minute, the heap in use, the resident size, open file descriptors, threads and the
// program's timers and objects. A leak or a growing queue shows as a column that climbs; a
// slowing loop as a falling rate. The sensor runs as its own process, so its frame history
// does not count against the program. A bare QSerialPort loop on the same simulated line runs
// before and after, for the rate the machine leaves at either end.
#include "bench.h"

#include "data/link/status.h"
#include "protocol/exchange/sensorport.h"

#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "shell/program.h"
#include "subsystems/panels/panels.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#ifndef ORBEX_SIM_PROGRAM
#define ORBEX_SIM_PROGRAM "orbex-sensor-sim"
#endif

namespace
{

constexpr int kBaud = 115200;
constexpr double kBareSeconds = 10.0;

struct Sample {
    double minute = 0;
    double rate = 0;         // RUN cycles per second since the sample before
    double heapKiB = 0;      // heap in use (allocated, not free-listed)
    double residentKiB = 0;  // resident set
    int descriptors = 0;     // open file descriptors
    int threads = 0;         // threads of the process
    int timers = 0;          // QTimer objects held by the application and its windows
    int objects = 0;         // QObjects held by the application and its windows
};

int entriesIn(const char *folder)
{
    return static_cast<int>(QDir(QString::fromLatin1(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

double residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    return 0;
}

template <typename T> int heldByProgram()
{
    int count = 0;
    for (QWidget *window : QApplication::topLevelWidgets())
        count += static_cast<int>(window->findChildren<T *>().size()) + (qobject_cast<T *>(window) ? 1 : 0);
    return count + static_cast<int>(qApp->findChildren<T *>().size());
}

// RUN commands in the sensor's frame log, counted from where the last call stopped.
class RunCounter
{
  public:
    explicit RunCounter(const QString &path) : log_(path) {}
    long long more()
    {
        if (!log_.isOpen() && !log_.open(QIODevice::ReadOnly))
            return 0;
        long long runs = 0;
        while (log_.canReadLine() || !log_.atEnd()) {
            const QByteArray line = log_.readLine();
            if (!line.endsWith('\n')) {
                log_.seek(log_.pos() - line.size()); // half a line: count it next time
                break;
            }
            if (line.startsWith("cmd=8 "))
                ++runs;
        }
        return runs;
    }

  private:
    QFile log_;
};

double bareRunRate()
{
    const char run[36] = {0x00, 0x55, 0x00, 0x08};
    return BareCycleRate(kBaud, kBareSeconds, [&](QSerialPort &port) { BareExchange(port, run, 36); });
}

void printSample(const Sample &s)
{
    std::printf("%7.1f %10.1f %10.0f %10.0f %6d %8d %7d %8d\n", s.minute, s.rate, s.heapKiB, s.residentKiB,
                s.descriptors, s.threads, s.timers, s.objects);
    std::fflush(stdout);
}

} // namespace

void RunLongRunBenchmark(double minutes)
{
    const double bareBefore = bareRunRate();

    QTemporaryDir dir;
    SetComPortDirectory(dir.path());
    SetProgramDirectory(dir.path());
    const QString log = dir.filePath(QStringLiteral("frames.log"));
    QProcess sensor;
    sensor.setProgram(QStringLiteral(ORBEX_SIM_PROGRAM));
    sensor.setArguments({QStringLiteral("--dir"), dir.path(), QStringLiteral("--port"), QStringLiteral("1"),
                         QStringLiteral("--line-baud"), QString::number(kBaud), QStringLiteral("--log"), log});
    sensor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sensor.start();
    const double started = Timer();
    while (!QFile::exists(dir.filePath(QStringLiteral("COM1"))) && Timer() - started < 10)
        sensor.waitForReadyRead(100);
    if (!QFile::exists(dir.filePath(QStringLiteral("COM1")))) {
        std::fprintf(stderr, "simulated sensor did not start (%s)\n", ORBEX_SIM_PROGRAM);
        return;
    }

    StartProgram();
    pPA->show();
    if (!SensorReady()) {
        std::fprintf(stderr, "the program did not identify the simulated sensor: %s\n", szStatus);
        ShutdownProgram();
        sensor.terminate();
        sensor.waitForFinished();
        return;
    }
    RunCounter counter(log);
    std::vector<Sample> samples;
    double last = 0;
    double cpu0 = 0;
    auto take = [&] {
        const double now = Timer();
        Sample s;
        s.minute = (now - started) / 60.0;
        const long long runs = counter.more();
        s.rate = last > 0 ? static_cast<double>(runs) / (now - last) : 0.0;
        last = now;
        s.heapKiB = static_cast<double>(mallinfo2().uordblks) / 1024.0;
        s.residentKiB = residentKiB();
        s.descriptors = entriesIn("/proc/self/fd");
        s.threads = entriesIn("/proc/self/task");
        s.timers = heldByProgram<QTimer>();
        s.objects = heldByProgram<QObject>();
        samples.push_back(s);
        printSample(s);
    };
    std::printf("long run: RUN at %d baud for %.1f minutes, one line a minute\n", kBaud, minutes);
    std::printf("%7s %10s %10s %10s %6s %8s %7s %8s\n", "minute", "cycles/s", "heap KiB", "RSS KiB", "fds",
                "threads", "timers", "objects");
    QTimer sampler;
    sampler.setInterval(60 * 1000);
    QObject::connect(&sampler, &QTimer::timeout, take);
    QTimer::singleShot(1000, [&] {
        take(); // the first line: the loop has settled, the counters start here
        cpu0 = ThreadCpuSeconds();
        sampler.start();
    });
    QTimer::singleShot(static_cast<int>(1000 + minutes * 60 * 1000), [&] {
        sampler.stop();
        take();
        pPA->BTNStop->click();
    });
    const double runStart = Timer();
    pPA->BTNRun->click(); // returns when the loop has ended
    const double cpuShare = (ThreadCpuSeconds() - cpu0) / (Timer() - runStart - 1.0);
    ShutdownProgram();
    sensor.terminate();
    sensor.waitForFinished(3000);

    const double bareAfter = bareRunRate();
    if (samples.size() >= 3) {
        const Sample &first = samples[1]; // the first full minute
        const Sample &end = samples.back();
        double low = first.rate, high = first.rate;
        for (std::size_t i = 1; i < samples.size(); ++i) {
            low = std::min(low, samples[i].rate);
            high = std::max(high, samples[i].rate);
        }
        Report("long run: program's cycles per second, lowest minute", low, "1/s");
        Report("long run: program's cycles per second, highest minute", high, "1/s");
        Report("long run: bare QSerialPort loop before", bareBefore, "1/s");
        Report("long run: bare QSerialPort loop after", bareAfter, "1/s");
        Report("long run: heap growth from minute 1 to the end", end.heapKiB - first.heapKiB, "KiB");
        Report("long run: resident growth from minute 1 to the end", end.residentKiB - first.residentKiB, "KiB");
        Report("long run: file descriptors, growth", end.descriptors - first.descriptors, "");
        Report("long run: threads, growth", end.threads - first.threads, "");
        Report("long run: timers, growth", end.timers - first.timers, "");
        Report("long run: objects, growth", end.objects - first.objects, "");
        Report("long run: CPU of the program's thread", 100.0 * cpuShare, "% of a core");
    }
}
