// The reply wait against the simulated sensor on a pseudo-terminal, and a bare
// QSerialPort round trip on the same kind of line for comparison.
#include "bench.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/identify.h"
#include "data/link/variants.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/exchange/sensorport.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "sim/server.h"

#include <QSerialPort>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <memory>

namespace {

constexpr int kPort = 1;
constexpr int kExchanges = 2000;
// Written by each benchBareQSerialPort() run and printed by compareWithBareLoop(), so it holds the
// last run's figure.
double bareCpuPer1000 = 0;

// Never returns null: a sensor that cannot start ends the whole process, so callers use the result
// unchecked.
std::unique_ptr<sim::SimServer> startSensor(const QTemporaryDir &dir, sim::SimOptions options)
{
    auto server = std::make_unique<sim::SimServer>(std::move(options));
    std::string error;
    if (!server->start(dir.path().toStdString(), kPort, &error)) {
        std::fprintf(stderr, "simulated sensor: %s\n", error.c_str());
        std::exit(1);
    }
    return server;
}

// Opens the line and identifies the sensor as the program's start-up does (line check, identity,
// hardware information): only an accepted sensor is sent anything else, so an exchange timed
// before that would be refused at once and measure nothing.
bool openLink()
{
    sensorAccepted = false;
    if (OpenComConfig(kPort, "", 115200, 0, 8, 1, 4096, 4096) < 0)
        return false;
    SetUpSensorPort(kPort);
    rs232port = kPort;
    const StartupExchanges startup;
    WriteDummyFrame(kPort);
    const bool identified = CheckComLine(kPort) == 1 && GetVERSIONInfo() >= kIdentitySize &&
                            ClassifyIdentity(szVersion) == IdentityOutcome::Accepted &&
                            ReadHardwareInfo() != 0;
    if (!identified) {
        std::fprintf(stderr, "link: the simulated sensor was not identified\n");
        CloseCom(kPort);
        return false;
    }
    ApplyHardwareInfo();
    sensorAccepted = true;
    return true;
}

// One parameter read as every sender makes it: flush, build, write, wait.
bool exchange()
{
    // Both queues are emptied before the new frame is built, so bytes left from an earlier
    // exchange are not taken for this one's reply.
    FlushInQ(kPort);
    FlushOutQ(kPort);
    parameter.cmd = Cmd::ReadRam;
    parameter.arg = 0;
    CopyVarsToPP(0);
    FillTxBuf(Cmd::ReadRam, 0, pp);
    // Cleared before the frame goes out; clearing it afterwards could wipe out the sign of a quick
    // reply.
    rx_flag = 0;
    WriteFrame(kPort);
    return WaitReply(ReplyKind::Plain, Timer()) == ReplyKind::Plain;
}

double benchExchanges(double replyDelay, bool report)
{
    QTemporaryDir dir;
    SetComPortDirectory(dir.path());
    sim::SimOptions options;
    options.replyDelayS = replyDelay;
    auto sensor = startSensor(dir, options);
    if (!openLink())
        std::exit(1);
    const int count = replyDelay > 0 ? kExchanges / 4 : kExchanges;
    int failed = 0;
    const double cpu0 = ThreadCpuSeconds();
    const double t0 = Timer();
    for (int i = 0; i < count; ++i)
        failed += !exchange();
    const double wall = Timer() - t0;
    const double cpu = ThreadCpuSeconds() - cpu0;
    CloseCom(kPort);
    sensorAccepted = false;
    if (failed) {
        // A rate of refused or lost exchanges says nothing about the link.
        std::printf("  (%d of %d exchanges failed: no figures)\n", failed, count);
        return 0;
    }

    if (report) {
        char name[96];
        std::snprintf(name, sizeof name, "exchanges per second, reply delay %.0f ms", replyDelay * 1e3);
        Report(name, count / wall, "1/s");
        std::snprintf(name, sizeof name, "CPU per 1000 exchanges, reply delay %.0f ms",
                      replyDelay * 1e3);
        Report(name, cpu * 1000.0 / count, "s");
    }
    return count / wall;
}

// The same round trip with QSerialPort alone: write, block until 36 bytes are in.
double benchBareQSerialPort()
{
    QTemporaryDir dir;
    auto sensor = startSensor(dir, {});
    // Declared after the sensor, so the port closes before the sensor is destroyed.
    QSerialPort port(QString::fromStdString(sensor->devicePath()));
    if (!port.open(QIODevice::ReadWrite))
        return 0;
    port.setBaudRate(115200);
    const char frame[36] = {0x00, 0x55, 0x00, 0x02};
    const double cpu0 = ThreadCpuSeconds();
    const double t0 = Timer();
    for (int i = 0; i < kExchanges; ++i)
        BareExchange(port, frame, 36);
    const double rate = kExchanges / (Timer() - t0);
    bareCpuPer1000 = (ThreadCpuSeconds() - cpu0) * 1000.0 / kExchanges;
    return rate;
}

double median(std::array<double, 5> values)
{
    std::sort(values.begin(), values.end());
    // The middle of exactly five sorted values; the index has to change with the array's size.
    return values[2];
}

// The two loops take turns, so that a busy moment of the machine hits both alike.
void compareWithBareLoop()
{
    std::array<double, 5> ours{}, bare{};
    for (int i = 0; i < 5; ++i) {
        // Reporting is off here, because single rounds are noisy and the medians are printed once
        // at the end.
        ours[i] = benchExchanges(0.0, false);
        bare[i] = benchBareQSerialPort();
    }
    Report("exchanges per second, median of 5, reply delay 0 ms", median(ours), "1/s");
    Report("bare QSerialPort round trips per second, median of 5", median(bare), "1/s");
    // This divides one median by the other, so the two values may come from different rounds.
    Report("exchange rate relative to the bare loop", median(ours) / median(bare), "");
    Report("CPU per 1000 bare QSerialPort round trips (last run)", bareCpuPer1000, "s");
}

void benchSilentWait()
{
    QTemporaryDir dir;
    SetComPortDirectory(dir.path());
    auto sensor = startSensor(dir, {});
    if (!openLink())
        std::exit(1);
    // Identified, then silent: the wait is a real command's wait for a reply that never comes.
    sim::Faults silent;
    silent.silent = true;
    sensor->setFaults(silent);
    const double cpu0 = ThreadCpuSeconds();
    const double t0 = Timer();
    const bool replied = exchange();
    const double wall = Timer() - t0;
    const double cpu = ThreadCpuSeconds() - cpu0;
    CloseCom(kPort);
    Report("silent reply wait: elapsed", wall, replied ? "s (a reply came!)" : "s");
    Report("silent reply wait: CPU", cpu, "s");
}

} // namespace

// The link state and parameter record are set up first because exchange() works on them. The two
// reported runs, without delay and with 2 ms, come before the comparison.
void RunLinkBenchmarks()
{
    InitLinkState();
    InitParameterRecord();
    benchExchanges(0.0, true);
    benchExchanges(0.002, true);
    compareWithBareLoop();
    benchSilentWait();
}
