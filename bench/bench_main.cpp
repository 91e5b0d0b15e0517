/*
 * Runs the benchmark groups named on the command line and supplies the measuring helpers they
 * share. CPU time and sleeps are read for the calling thread alone, so a helper has to run on the
 * thread whose work it measures. The bare loops drive a serial port on a simulated line, either on
 * the caller's thread for a fixed time or on a thread of their own beside the program. In the
 * second case begin() and end() steer the loop through a window state kept under one mutex, and
 * the loop changes its counters only between cycles.
 */
#include "bench.h"
#include "bareline.h"

#include "data/link/status.h"
#include "protocol/exchange/sensorport.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "shell/program.h"
#include "sim/server.h"
#include "subsystems/panels/panels.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <string>

double ThreadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    // User and system time are added, since much of the work of an exchange is done in kernel
    // calls.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

long ThreadSleeps()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    // Voluntary context switches only: being preempted while still runnable does not count as a
    // sleep.
    return usage.ru_nvcsw;
}

void BareExchange(QSerialPort &port, const char *frame, int replyBytes)
{
    char reply[256];
    // Bytes left over from an earlier exchange would otherwise count towards this reply and end
    // the wait too early.
    port.clear(QSerialPort::AllDirections);
    port.write(frame, 36);
    port.flush();
    // The 1500 ms apply to each wait for more data, not to the whole reply. A timeout ends the
    // loop without an error, and whatever has arrived is taken.
    while (port.bytesAvailable() < replyBytes && port.waitForReadyRead(1500)) {
    }
    port.read(reply, sizeof reply);
}

double BareCycleRate(int baud, double seconds, const std::function<void(QSerialPort &)> &cycle,
                     double *cpuShare)
{
    BareLine line(baud);
    // A result of 0 means the line did not open; *cpuShare is then left as the caller set it.
    if (!line.port)
        return 0;
    int cycles = 0;
    const double cpu0 = ThreadCpuSeconds();
    const double t0 = Timer();
    while (Timer() - t0 < seconds) {
        cycle(*line.port);
        ++cycles;
    }
    // Time is taken again after the loop because the last cycle may overrun. With 0.3 s cycles and
    // `seconds` 2, seven cycles end at 2.1 s, giving 7 / 2.1 = 3.33 per second.
    const double wall = Timer() - t0;
    if (cpuShare)
        *cpuShare = (ThreadCpuSeconds() - cpu0) / wall;
    return cycles / wall;
}

BareLoopBeside::BareLoopBeside(int baud, std::function<void(QSerialPort &)> cycle)
{
    // A QThread, not a bare std::thread: QSerialPort sets up socket notifiers, which Qt allows
    // only there. The loop itself runs no event loop; it blocks in the port's own waits.
    thread.reset(QThread::create([this, baud, cycle] { run(baud, cycle); }));
    thread->start();
    std::unique_lock lock(mutex);
    // Waiting for `quit` as well lets the constructor return when the line fails to open.
    changed.wait(lock, [this] { return turning || quit; });
}

BareLoopBeside::~BareLoopBeside()
{
    quit = true;
    changed.notify_all();
    // The thread uses this object's members, so it must have ended before they are destroyed. The
    // cycle under way is finished first.
    thread->wait();
}

void BareLoopBeside::run(int baud, const std::function<void(QSerialPort &)> &cycle)
{
    // Built here rather than in the constructor, so that the port belongs to the thread that uses
    // it.
    BareLine line(baud);
    QSerialPort *port = line.port.get();
    if (!port) {
        std::fprintf(stderr, "bare loop beside: the simulated line did not open\n");
        quit = true;
        changed.notify_all();
        return;
    }
    {
        const std::lock_guard lock(mutex);
        turning = true;
    }
    changed.notify_all();
    int cycles = 0;
    double t0 = 0, cpu0 = 0;
    long sleeps0 = 0;
    while (!quit) {
        {
            const std::lock_guard lock(mutex);
            // The counters start just before a cycle, so the window holds whole cycles only. The
            // mutex is released before the cycle runs, so begin() and end() need not wait for an
            // exchange to get it.
            if (window == Window::Opening) {
                window = Window::Open;
                cycles = 0;
                t0 = Timer();
                cpu0 = ThreadCpuSeconds();
                sleeps0 = ThreadSleeps();
            }
        }
        cycle(*port);
        ++cycles;
        const std::lock_guard lock(mutex);
        if (window == Window::Closing) {
            const double wall = Timer() - t0;
            figures.rate = wall > 0 ? cycles / wall : 0;
            figures.cpu = wall > 0 ? (ThreadCpuSeconds() - cpu0) / wall : 0;
            figures.sleeps = cycles > 0 ? double(ThreadSleeps() - sleeps0) / cycles : 0;
            window = Window::Closed;
            changed.notify_all();
        }
    }
}

void BareLoopBeside::begin()
{
    const std::lock_guard lock(mutex);
    window = Window::Opening;
}

BareLoopBeside::Figures BareLoopBeside::end()
{
    std::unique_lock lock(mutex);
    // Without a begin() before it, there is no window to close and the figures are zeros.
    if (window != Window::Open && window != Window::Opening)
        return {};
    if (window == Window::Opening) { // no cycle began within the window
        window = Window::Idle;
        return {};
    }
    window = Window::Closing;
    changed.wait(lock, [this] { return window == Window::Closed || quit; });
    // Back to Idle, so the same loop can serve another begin() and end() pair.
    window = Window::Idle;
    return figures;
}

bool StartProgramWithSensor(const QTemporaryDir &dir, sim::SimServer &sensor)
{
    // Both directories are set and the sensor is running before the program starts, since it
    // identifies the sensor during start-up.
    SetComPortDirectory(dir.path());
    SetProgramDirectory(dir.path());
    std::string error;
    if (!sensor.start(dir.path().toStdString(), 1, &error)) {
        std::fprintf(stderr, "simulated sensor: %s\n", error.c_str());
        return false;
    }
    StartProgram();
    pPA->show();
    if (!SensorReady()) {
        // Every command but the start-up's reads would be refused at once: nothing to measure.
        std::fprintf(stderr, "the program did not identify the simulated sensor: %s\n", szStatus);
        // On failure the program is already shut down here; after true, that is left to the
        // caller.
        ShutdownProgram();
        return false;
    }
    return true;
}

PaintCounter::PaintCounter(QWidget *widget) : m_widget(widget)
{
    widget->installEventFilter(this);
}

bool PaintCounter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget && event->type() == QEvent::Paint)
        ++m_paints;
    // False passes the event on, so the widget still paints.
    return false;
}

double CommandRate(const std::vector<sim::LoggedFrame> &frames, std::size_t from, uint16_t code)
{
    std::vector<double> times;
    for (std::size_t i = from; i < frames.size(); ++i)
        if (frames[i].code == code)
            times.push_back(frames[i].timeS);
    // N entries span N - 1 cycles: times 1.0, 1.1 and 1.2 give 2 / 0.2 = 10 per second. Fewer than
    // two entries give 0.
    return times.size() < 2 ? 0 : (times.size() - 1) / (times.back() - times.front());
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // With an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3.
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
    // Static, so the returned pointer stays valid. The first call fixes the name and must come
    // after the QApplication is built.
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
    // Set before the QApplication is built, which reads it; a value already in the environment
    // wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own event dispatcher: each pass of a reply wait costs about a third
    // less than with GLib's, which shows in the exchange rate of the run loop.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    // Groups named on the command line (link, startup, run, latency, video, flash, recorder, cli,
    // net, publish) run alone; none: all of them. `cpu [options]` and `longrun [minutes]` (10
    // unless given) run only when named; `reference ...` is one of the cpu group's references.
    const QStringList chosen = QApplication::arguments().mid(1);
    if (chosen.value(0) == QLatin1StringView("reference"))
        return RunCpuReference(chosen);
    if (chosen.value(0) == QLatin1StringView("profile"))
        return RunCpuProfile(chosen);
    // `cpu` may stand anywhere: what follows it becomes its options, and groups named before it do
    // not run.
    const int cpu = chosen.indexOf(QLatin1StringView("cpu"));
    if (cpu >= 0) {
        RunCpuBenchmarks(chosen.mid(cpu + 1));
        return 0;
    }
    const int longrun = chosen.indexOf(QStringLiteral("longrun"));
    if (longrun >= 0) {
        bool given = false;
        const double minutes = chosen.value(longrun + 1).toDouble(&given);
        RunLongRunBenchmark(given && minutes > 0 ? minutes : 10.0);
        // `longrun 5` (size 2) ends here, while `longrun link` runs the default 10 minutes and
        // then goes on to the link group.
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
    return 0;
}
