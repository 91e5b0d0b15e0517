// orbex-cli measure against the simulated sensor at 115200 baud, beside a bare QSerialPort loop
// making the same RUN exchanges on the same simulated line. Medians of five runs, each followed
// by a run of the bare loop, so that a busy moment of the machine hits both alike.
// Then orbex-cli publish, every measurement to a mosquitto broker on this machine, beside
// orbex-cli measure on the same line in the same round.
#include "bench.h"
#include "mqtt_broker.h"

#include "protocol/waits.h"
#include "sim/server.h"

#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include <unistd.h>

namespace
{

constexpr int kBaud = 115200;
constexpr double kSettleSeconds = 1.0; // start-up, identity and parameter sets come first
constexpr double kWindowSeconds = 4.0;
constexpr uint16_t kRunCommand = 8;

struct Figures {
    double rate = 0; // RUN exchanges per second
    double cpu = 0;  // share of a core
};

// CPU seconds a process has used so far (user and system), from /proc.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which ends with the last ')': state is field 3, utime 14.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs orbex-cli with `command` against a sensor at kBaud and measures the RUN exchanges per
// second and the CPU of the process over kWindowSeconds after the settling time. A command that
// does not end by itself (publish) is stopped with SIGTERM; `err` gets its standard error.
Figures
measureOnce(const QStringList &command = {QStringLiteral("measure"), QStringLiteral("--seconds"),
                                          QString::number(kSettleSeconds + kWindowSeconds + 1)},
            QString *err = nullptr)
{
    QTemporaryDir dir;
    sim::SimOptions options;
    options.lineBaud = kBaud;
    sim::SimServer sensor(options);
    std::string error;
    if (!sensor.start(dir.path().toStdString(), 1, &error)) {
        std::fprintf(stderr, "simulated sensor: %s\n", error.c_str());
        return {};
    }
    QProcess cli;
    cli.setStandardOutputFile(QProcess::nullDevice());
    cli.start(QStringLiteral(ORBEX_CLI),
              QStringList{QStringLiteral("--device"), QString::fromStdString(sensor.linkPath()),
                          QStringLiteral("--baud"), QString::number(kBaud)} +
                  command);
    if (!cli.waitForStarted())
        return {};
    Delay(kSettleSeconds);
    const std::size_t first = sensor.frames().size();
    const double t0 = Timer();
    const double cpu0 = processCpuSeconds(cli.processId());
    Delay(kWindowSeconds);
    const double cpu = processCpuSeconds(cli.processId()) - cpu0;
    const double wall = Timer() - t0;
    const std::vector<sim::LoggedFrame> frames = sensor.frames();
    if (command.value(0) == QLatin1String("publish"))
        cli.terminate();
    cli.waitForFinished(10000);
    const QByteArray stderrText = cli.readAllStandardError();
    if (err)
        *err = QString::fromLocal8Bit(stderrText);
    if (cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0)
        std::fprintf(stderr, "orbex-cli: %s", stderrText.constData());
    return {CommandRate(frames, first, kRunCommand), cpu / wall};
}

// The RUN exchange with QSerialPort alone on the same simulated line.
double bareRate()
{
    const char run[36] = {0x00, 0x55, 0x00, 0x08};
    return BareCycleRate(kBaud, kWindowSeconds / 2,
                         [&](QSerialPort &port) { BareExchange(port, run, 36); });
}

} // namespace

void RunCliBenchmarks()
{
    std::vector<double> rates, bare, shares, cpus;
    for (int i = 0; i < 5; ++i) {
        const Figures f = measureOnce();
        const double b = bareRate();
        rates.push_back(f.rate);
        bare.push_back(b);
        shares.push_back(b > 0 ? f.rate / b : 0);
        cpus.push_back(f.cpu);
    }
    Report("orbex-cli measure, 115200 baud: lines per second", Median(rates), "1/s");
    Report("bare QSerialPort RUN exchange, 115200 baud: per second", Median(bare), "1/s");
    Report("orbex-cli measure's share of the bare loop's rate", Median(shares), "");
    Report("orbex-cli measure: CPU of the process", 100.0 * Median(cpus), "% of a core");
    std::printf("orbex-cli measure %.1f/s, bare loop %.1f/s on the same line: %.1f %% of its rate, "
                "%.2f %% of a core\n",
                Median(rates), Median(bare), 100.0 * Median(shares), 100.0 * Median(cpus));
}

void RunPublishBenchmarks()
{
    QTemporaryDir folder;
    MqttBroker broker(folder.path());
    if (!broker.start()) {
        std::printf("orbex-cli publish: skipped, %s\n", broker.error().toLocal8Bit().constData());
        return;
    }
    const QStringList publish = {QStringLiteral("publish"), QStringLiteral("--broker"),
                                 broker.url(), QStringLiteral("--name"), QStringLiteral("bench")};
    std::vector<double> rates, measureRates, shares, cpus;
    double dropped = 0;
    for (int i = 0; i < 5; ++i) {
        QString err;
        const Figures p = measureOnce(publish, &err);
        const Figures m = measureOnce();
        rates.push_back(p.rate);
        measureRates.push_back(m.rate);
        shares.push_back(m.rate > 0 ? p.rate / m.rate : 0);
        cpus.push_back(p.cpu);
        const qsizetype at = err.indexOf(QStringLiteral(" measurement(s) dropped in all"));
        if (at > 0)
            dropped += err.left(at).section(QLatin1Char(' '), -1).toDouble();
    }
    Report("orbex-cli publish, every measurement, 115200 baud: per second", Median(rates), "1/s");
    Report("orbex-cli measure beside it, 115200 baud: lines per second", Median(measureRates),
           "1/s");
    Report("orbex-cli publish's share of measure's rate", Median(shares), "");
    Report("orbex-cli publish: CPU of the process", 100.0 * Median(cpus), "% of a core");
    Report("orbex-cli publish: measurements dropped in five runs", dropped, "");
    std::printf("orbex-cli publish %.1f/s, measure %.1f/s on the same line: %.1f %% of its rate, "
                "%.2f %% of a core, %.0f dropped\n",
                Median(rates), Median(measureRates), 100.0 * Median(shares), 100.0 * Median(cpus),
                dropped);
}
