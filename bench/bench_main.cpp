#include "bench.h"

#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "shell/program.h"
#include "sim/server.h"
#include "subsystems/panels/panels.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSerialPort>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>

double ThreadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void BareExchange(QSerialPort &port, const char *frame, int replyBytes)
{
    char reply[256];
    port.clear(QSerialPort::AllDirections);
    port.write(frame, 36);
    port.flush();
    while (port.bytesAvailable() < replyBytes && port.waitForReadyRead(1500)) {
    }
    port.read(reply, sizeof reply);
}

double BareCycleRate(int baud, double seconds, const std::function<void(QSerialPort &)> &cycle,
                     double *cpuShare)
{
    QTemporaryDir dir;
    sim::SimOptions options;
    options.lineBaud = baud;
    sim::SimServer sensor(options);
    std::string error;
    if (!sensor.start(dir.path().toStdString(), 1, &error))
        return 0;
    QSerialPort port(QString::fromStdString(sensor.devicePath()));
    if (!port.open(QIODevice::ReadWrite))
        return 0;
    int cycles = 0;
    const double cpu0 = ThreadCpuSeconds();
    const double t0 = Timer();
    while (Timer() - t0 < seconds) {
        cycle(port);
        ++cycles;
    }
    const double wall = Timer() - t0;
    if (cpuShare)
        *cpuShare = (ThreadCpuSeconds() - cpu0) / wall;
    return cycles / wall;
}

bool StartProgramWithSensor(const QTemporaryDir &dir, sim::SimServer &sensor)
{
    SetComPortDirectory(dir.path());
    SetProgramDirectory(dir.path());
    std::string error;
    if (!sensor.start(dir.path().toStdString(), 1, &error)) {
        std::fprintf(stderr, "simulated sensor: %s\n", error.c_str());
        return false;
    }
    StartProgram();
    pPA->show();
    return true;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void ReportSpread(const char *name, const std::vector<double> &ratios)
{
    if (ratios.empty())
        return;
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%s: %.2f to %.2f over %zu rounds\n", name, *low, *high, ratios.size());
    std::fflush(stdout);
}

const char *PlatformName()
{
    static const QByteArray name = QGuiApplication::platformName().toUtf8();
    return name.constData();
}

void Report(const char *name, double value, const char *unit)
{
    std::printf("%-58s %12.4f %s\n", name, value, unit);
    std::fflush(stdout);
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own event dispatcher: each pass of a reply wait costs about a third
    // less than with GLib's, which shows in the exchange rate of the run loop.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    // Groups named on the command line (link, startup, run, latency, video, flash, recorder, cli,
    // net, publish, cpu) run alone; none: all but cpu, whose figures the run, video and recorder
    // groups print.
    // `longrun [minutes]` (10 unless given) runs only when named.
    const QStringList chosen = QApplication::arguments().mid(1);
    const int longrun = chosen.indexOf(QStringLiteral("longrun"));
    if (longrun >= 0) {
        bool given = false;
        const double minutes = chosen.value(longrun + 1).toDouble(&given);
        RunLongRunBenchmark(given && minutes > 0 ? minutes : 10.0);
        if (chosen.size() <= (given ? 2 : 1))
            return 0;
    }
    auto wanted = [&chosen](const char *group) { return chosen.isEmpty() || chosen.contains(QLatin1StringView(group)); };
    if (wanted("link"))
        RunLinkBenchmarks();
    if (wanted("startup"))
        RunStartupBenchmarks();
    if (wanted("run"))
        RunMeasurementBenchmarks();
    if (wanted("latency"))
        RunLatencyBenchmarks();
    if (wanted("video"))
        RunVideoBenchmarks();
    if (wanted("flash"))
        RunFlashBenchmarks();
    if (wanted("recorder"))
        RunRecorderBenchmarks();
    if (wanted("cli"))
        RunCliBenchmarks();
    if (wanted("net"))
        RunNetworkBenchmarks();
    if (wanted("publish"))
        RunPublishBenchmarks();
    if (chosen.contains(QLatin1StringView("cpu")))
        RunCpuBenchmarks();
    return 0;
}
