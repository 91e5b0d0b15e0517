// Small helpers shared by the benchmarks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QObject>
#include <QStringList>

class QSerialPort;

class QWidget;
class QThread;
class QTemporaryDir;
namespace sim
{
class SimServer;
struct LoggedFrame;
}

// CPU seconds used by the calling thread (the program's thread; the simulated
// sensor runs on its own thread and is not counted).
double ThreadCpuSeconds();
// How often the calling thread has gone to sleep (given up the core to wait) so far: each sleep
// is a wake-up later, and on a virtual machine a wake-up costs more than most work done in it.
long ThreadSleeps();
// One round trip with QSerialPort alone, the least any program can do: empty the queues,
// write a 36-byte frame, block until replyBytes are in, take them.
void BareExchange(QSerialPort &port, const char *frame, int replyBytes);
// Cycles per second of a loop with QSerialPort alone on a simulated line at `baud`, for
// `seconds`: what this machine's pseudo-terminals and wake-ups leave of the line for any program.
// With `cpuShare`, also the share of a core the loop's thread used.
double BareCycleRate(int baud, double seconds, const std::function<void(QSerialPort &)> &cycle,
                     double *cpuShare = nullptr);
// A bare loop on a simulated line of its own, run on a thread of its own while the program runs
// its loop: both CPU figures then come from the same moments of the machine, and a busy moment
// of a virtual machine hits both alike instead of only one of two rounds taken one after the
// other.
class BareLoopBeside
{
  public:
    struct Figures {
        double rate = 0; // cycles per second
        double cpu = 0;  // share of a core used by the loop's thread
        double sleeps = 0; // times per cycle the loop's thread went to sleep
    };
    // Starts the line and the loop; returns once the loop turns.
    BareLoopBeside(int baud, std::function<void(QSerialPort &)> cycle);
    ~BareLoopBeside();
    BareLoopBeside(const BareLoopBeside &) = delete;
    BareLoopBeside &operator=(const BareLoopBeside &) = delete;
    // The window opens at the next cycle the loop starts...
    void begin();
    // ...and closes at the end of the cycle under way; returns the window's figures.
    Figures end();

  private:
    enum class Window { Idle, Opening, Open, Closing, Closed };
    void run(int baud, const std::function<void(QSerialPort &)> &cycle);

    std::mutex mutex;
    std::condition_variable changed;
    Window window = Window::Idle;
    bool turning = false;
    std::atomic<bool> quit{false};
    Figures figures;
    std::unique_ptr<QThread> thread;
};

// Starts the simulated sensor as COM1 in dir and the program against it with its main window
// shown; false (and a message) when the sensor cannot start or the program did not identify it
// (every command it would send then is refused, and nothing real would be measured).
bool StartProgramWithSensor(const QTemporaryDir &dir, sim::SimServer &sensor);
// Counts the paint events of one widget: the frames the operator sees, where the display's clock
// counts the frames it ticked (a tick paints only what changed, and often nothing).
class PaintCounter : public QObject
{
  public:
    explicit PaintCounter(QWidget *widget);
    std::uint64_t paints() const { return m_paints; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    QWidget *m_widget;
    std::uint64_t m_paints = 0;
};

// Prints one figure as "name: value unit".
void Report(const char *name, double value, const char *unit);
// Commands with `code` per second in a sensor's log, from entry `from` on, counted from the first
// such command to the last: whole cycles, so the rate does not hang on where a window cuts one.
double CommandRate(const std::vector<sim::LoggedFrame> &frames, std::size_t from, uint16_t code);
// The middle value of a few rounds' figures.
double Median(std::vector<double> values);
// The lowest and highest of the CPU ratios of the rounds, as one line: the spread shows how
// noisy the machine was while the medians were taken.
void ReportSpread(const char *name, const std::vector<double> &ratios);
// The Qt platform the window is shown on ("offscreen", "xcb"), for the figures' names.
const char *PlatformName();

// Benchmarks of the sensor link.
void RunLinkBenchmarks();
// Start-up of the program against the simulated sensor.
void RunStartupBenchmarks();
// The measurement run at the line rates of 115200 and 19200 baud.
void RunMeasurementBenchmarks();
// The run loop through a USB adapter with a 16 ms and a 1 ms latency timer.
void RunLatencyBenchmarks();
// The video fetch at the same line rates.
void RunVideoBenchmarks();
// The linearisation table written into the flash at 115200 baud.
void RunFlashBenchmarks();
// A STATIC recording beside a bare loop of the same exchanges.
void RunRecorderBenchmarks();
// RUN for `minutes` with a line a minute of the rate, memory, descriptors, threads and timers.
void RunLongRunBenchmark(double minutes);
// The run loop through a serial device server (raw TCP, and RFC 2217 through ser2net), each
// beside a bare TCP loop on the same path.
void RunNetworkBenchmarks();
// orbex-cli measure beside a bare loop of the same exchanges.
void RunCliBenchmarks();
// orbex-cli publish sending every measurement to a local mosquitto broker, each round beside
// orbex-cli measure on the same simulated line.
void RunPublishBenchmarks();
// The program's CPU in RUN, VIDEO and a recording, each beside a bare loop, a minimal GUI loop and
// a plotter doing the same exchanges and the same visible work, per line rate and window size.
// Options: --rates 9600,19200 --sizes 780x548,1920x1080 --loops run,video,record --rounds N
// --seconds S, and --xvfb (or ORBEX_BENCH_XVFB=1) to run it all again under a virtual X server.
void RunCpuBenchmarks(const QStringList &args);
// One of those references, in a process of its own: `reference <what> <loop> ...`.
int RunCpuReference(const QStringList &args);
// The program alone in one loop (`profile <loop> <baud> <w>x<h> [seconds]`); under callgrind the
// instruction counts of the measured window are dumped on their own.
int RunCpuProfile(const QStringList &args);
