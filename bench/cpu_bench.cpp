// The program's CPU beside references doing the same exchanges and the same visible work, each a
// process of its own on a simulated line of its own, measured over the same window of time:
//
//   bare     QSerialPort alone, blocking waits, nothing shown: the least any program can spend;
//   gui      the same exchanges from a QWidget event loop (a plain window, nothing drawn);
//   plotter  for VIDEO, each profile and its threshold as two QPainter polylines into a plain
//            widget of the video graph's size; for RUN and recording, a strip chart of the last
//            100 values and three labels, painted at the program's own repaint rate of its strip
//            chart (measured in a round of the program alone before the rounds); where that
//            chart stands still (a recording), only the labels change, five times a second.
//
// With --hidden the program's window is hidden during the rounds (the references still paint what
// it would show): the program's cost with nothing of it painted.
//
// The program and the references run at once, so a busy moment of the machine hits them alike;
// the figures are the ratios of each round, their median and their spread over the rounds, per
// line rate and window size.
#include "bench.h"
#include "bareline.h"

#include "data/link/frame.h"
#include "protocol/waits.h"
#include "shell/program.h"
#include "sim/server.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr uint16_t kRunCommand = 8;
constexpr uint16_t kRecordCommand = 18;
constexpr int kSettleMs = 500;
constexpr int kHistory = 100; // values on the reference strip chart
constexpr int kAdcFullScale = 1024;

// Seconds on the machine's monotonic clock, the same in every process.
double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

enum class LoopKind { Run, Video, Record };

struct LoopInfo {
    LoopKind kind;
    const char *key;  // as on the command line
    const char *name; // in the figures' names
};

constexpr LoopInfo kLoops[] = {{LoopKind::Run, "run", "RUN"},
                               {LoopKind::Video, "video", "VIDEO"},
                               {LoopKind::Record, "record", "recording"}};

const LoopInfo *loopNamed(const QString &key)
{
    for (const LoopInfo &loop : kLoops)
        if (key == QLatin1StringView(loop.key))
            return &loop;
    return nullptr;
}

// One exchange: a 36-byte command and the reply bytes it brings.
struct Step {
    char frame[36];
    int replyBytes;
};

// The exchanges of one cycle of a loop, as the program makes them.
std::vector<Step> cycleOf(LoopKind kind)
{
    std::vector<Step> steps;
    Step run{{0x00, 0x55, 0x00, static_cast<char>(kind == LoopKind::Record ? kRecordCommand
                                                                           : kRunCommand)},
             36};
    steps.push_back(run);
    if (kind == LoopKind::Video)
        for (int b = 0; b < 4; ++b) {
            Step block{{0x00, 0x55, 0x00, 0x09}, 128};
            block.frame[5] = static_cast<char>(64 * b); // first sample, low byte
            steps.push_back(block);
        }
    return steps;
}

// --- The references, each run as `orbex_bench reference ...` in a process of its own ----------

// Figures of one measured window, as a reference prints them for the benchmark to read.
struct WindowFigures {
    double rate = 0;   // cycles per second
    double cpu = 0;    // share of a core of the thread that does the work
    double paints = 0; // paints per second of the drawing widget
};

// Counts cycles, CPU and paints between the first cycle that ends after `from` and the first
// that ends after `to`; then prints the figures.
class Window
{
  public:
    Window(double from, double to) : m_from(from), m_to(to) {}
    // A cycle has ended; true once the window is over.
    bool cycleEnded(std::uint64_t paintsSoFar)
    {
        const double now = monotonicSeconds();
        if (!m_open) {
            if (now >= m_from) {
                m_open = true;
                m_t0 = now;
                m_cpu0 = ThreadCpuSeconds();
                m_paints0 = paintsSoFar;
            }
            return false;
        }
        ++m_cycles;
        if (now < m_to)
            return false;
        const double wall = now - m_t0;
        std::printf("figures %.6f %.6f %.6f\n", m_cycles / wall, (ThreadCpuSeconds() - m_cpu0) / wall,
                    static_cast<double>(paintsSoFar - m_paints0) / wall);
        std::fflush(stdout);
        return true;
    }

  private:
    double m_from, m_to, m_t0 = 0, m_cpu0 = 0;
    std::uint64_t m_paints0 = 0;
    long m_cycles = 0;
    bool m_open = false;
};

// A plain graph of a reference: an opaque widget cleared to white, then drawn on; each paint
// counted.
class ReferenceGraph : public QWidget
{
  public:
    ReferenceGraph() { setAttribute(Qt::WA_OpaquePaintEvent); }
    std::uint64_t paints = 0;

  protected:
    virtual void draw(QPainter &painter) = 0;
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        draw(painter);
    }
};

// The plotter: each profile and its threshold as two step polylines into a plain widget.
class PlotterWidget : public ReferenceGraph
{
  public:
    PlotterWidget()
    {
        for (int i = 0; i < 256; ++i)
            threshold[i] = static_cast<uint16_t>(kAdcFullScale * (0.55 + 0.1 * std::sin(i / 40.0)));
    }
    uint16_t profile[256] = {};
    uint16_t threshold[256];

  protected:
    void draw(QPainter &painter) override
    {
        painter.setPen(QColor(0xE0, 0, 0));
        painter.drawPolyline(stepLine(profile));
        painter.setPen(QColor(0, 0x80, 0));
        painter.drawPolyline(stepLine(threshold));
    }

  private:
    QPolygonF stepLine(const uint16_t *values)
    {
        points.resize(0);
        const double dx = (width() - 1) / 255.0, dy = (height() - 1) / double(kAdcFullScale);
        for (int i = 0; i < 256; ++i) {
            const double y = height() - 1 - values[i] * dy;
            if (i > 0)
                points.append(QPointF(i * dx, points.last().y()));
            points.append(QPointF(i * dx, y));
        }
        return points;
    }
    QPolygonF points;
};

// The strip chart: the last 100 values as a polyline.
class StripWidget : public ReferenceGraph
{
  public:
    double values[kHistory] = {};
    int next = 0, count = 0;
    void add(double value)
    {
        values[next] = value;
        next = (next + 1) % kHistory;
        count = std::min(count + 1, kHistory);
    }

  protected:
    void draw(QPainter &painter) override
    {
        painter.setPen(QColor(0, 0, 0xC0));
        QPolygonF line;
        line.reserve(count);
        const double dx = (width() - 1) / double(kHistory - 1), dy = (height() - 1) / 65536.0;
        for (int i = 0; i < count; ++i) {
            const double v = values[(next - count + i + kHistory) % kHistory];
            line.append(QPointF((kHistory - count + i) * dx, height() - 1 - v * dy));
        }
        painter.drawPolyline(line);
    }
};

// Tells the benchmark that the reference is ready, then reads the window "from to" it writes.
bool readyForWindow(double *from, double *to)
{
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    if (!std::getline(std::cin, line))
        return false;
    return std::sscanf(line.c_str(), "%lf %lf", from, to) == 2;
}

// A line of the record file a reference writes as the recorder does: the sample's number,
// three words of the reply and a fixed last field.
void writeRecordLine(QFile &file, int sample, int first, int second, int third)
{
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%d\t%d\t%d\t%d\t%d\r\n", sample, first,
                                second, third, 12345);
    file.write(text, n);
}

int runBareReference(BareLine &line, LoopKind kind)
{
    const std::vector<Step> steps = cycleOf(kind);
    QFile file(line.dir.filePath(QStringLiteral("BARE.DAT")));
    if (kind == LoopKind::Record && !file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 1;
    double from = 0, to = 0;
    if (!readyForWindow(&from, &to))
        return 1;
    Window window(from, to);
    int sample = 0;
    do {
        for (const Step &step : steps)
            BareExchange(*line.port, step.frame, step.replyBytes);
        if (kind == LoopKind::Record)
            writeRecordLine(file, ++sample, 812, 1650, 2);
    } while (!window.cycleEnded(0));
    return 0;
}

// The event-loop references: the exchanges driven by readyRead, and what each draws.
int runGuiReference(BareLine &line, LoopKind kind, const QString &what, QSize windowSize,
                    QSize graphSize, double paintRate)
{
    const std::vector<Step> steps = cycleOf(kind);
    const bool plotter = what == QLatin1StringView("plotter");
    QWidget plain;
    std::unique_ptr<PlotterWidget> plot;
    std::unique_ptr<QWidget> stripWindow;
    StripWidget *strip = nullptr;
    QLabel *labels[3] = {};
    QTimer paintTimer;
    paintTimer.setTimerType(Qt::PreciseTimer);
    bool fresh = false; // a value came since the last paint
    uint16_t shownValues[3] = {};
    std::function<std::uint64_t()> paints = [] { return std::uint64_t{0}; };
    if (!plotter) {
        plain.resize(windowSize);
        plain.show();
    } else if (kind == LoopKind::Video) {
        plot = std::make_unique<PlotterWidget>();
        plot->resize(graphSize);
        plot->show();
        paints = [&] { return plot->paints; };
    } else {
        stripWindow = std::make_unique<QWidget>();
        strip = new StripWidget;
        strip->setParent(stripWindow.get());
        strip->setGeometry(QRect(QPoint(0, 0), graphSize));
        for (int i = 0; i < 3; ++i) {
            labels[i] = new QLabel(QStringLiteral("0"), stripWindow.get());
            labels[i]->setGeometry(graphSize.width() + 8, 8 + 30 * i, 80, 24);
        }
        stripWindow->resize(graphSize.width() + 100, std::max(graphSize.height(), 100));
        stripWindow->show();
        paints = [strip] { return strip->paints; };
        // A recording whose strip chart stands still still changes its labels (count, time and
        // state), five times a second as the program's paced texts.
        const bool stripStill = paintRate <= 0;
        QObject::connect(&paintTimer, &QTimer::timeout, [&, stripStill] {
            if (!fresh)
                return;
            fresh = false;
            if (!stripStill)
                strip->update();
            for (int i = 0; i < 3; ++i)
                labels[i]->setText(QString::number(shownValues[i]));
        });
        paintTimer.start(std::max(1, static_cast<int>(1000.0 / (stripStill ? 5.0 : paintRate))));
    }
    QFile file(line.dir.filePath(QStringLiteral("GUI.DAT")));
    if (kind == LoopKind::Record && !file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 1;
    // Let the windows be shown and drawn once before the window of time opens.
    QApplication::processEvents();
    double from = 0, to = 0;
    if (!readyForWindow(&from, &to))
        return 1;
    Window window(from, to);
    QSerialPort &port = *line.port;
    std::size_t step = 0;
    int sample = 0;
    char reply[256];
    auto send = [&] {
        port.write(steps[step].frame, 36);
        port.flush();
    };
    QObject::connect(&port, &QSerialPort::readyRead, [&] {
        if (port.bytesAvailable() < steps[step].replyBytes)
            return;
        const qint64 got = port.read(reply, sizeof reply);
        if (plot && step > 0 && got >= 128)
            for (int i = 0; i < 64; ++i)
                plot->profile[64 * (step - 1) + i] = WordAt(reply, 2 * i) % kAdcFullScale;
        if (strip && step == 0 && got >= 36) {
            for (int i = 0; i < 3; ++i)
                shownValues[i] = WordAt(reply, 4 + 2 * i);
            strip->add(shownValues[2]);
            fresh = true;
        }
        if (++step < steps.size()) {
            send();
            return;
        }
        step = 0;
        if (plot)
            plot->update();
        if (kind == LoopKind::Record)
            writeRecordLine(file, ++sample, shownValues[0], shownValues[1], shownValues[2]);
        if (window.cycleEnded(paints()))
            QApplication::quit();
        else
            send();
    });
    send();
    QApplication::exec();
    return 0;
}

// --- The benchmark ------------------------------------------------------------------------------

struct Options {
    std::vector<int> rates{9600, 19200, 38400, 57600, 115200};
    std::vector<QSize> sizes{{780, 548}, {1920, 1080}};
    std::vector<const LoopInfo *> loops{&kLoops[0], &kLoops[1], &kLoops[2]};
    int rounds = 3;
    double seconds = 4.0;
    bool hidden = false;
};

const char *const kReferences[] = {"bare", "gui", "plotter"};

// A reference process, started and waiting for its window of time.
class Reference
{
  public:
    Reference(const char *what, const LoopInfo &loop, int baud, QSize window, QSize graph,
              double paintRate)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("reference"), QString::fromLatin1(what),
                         QString::fromLatin1(loop.key), QString::number(baud),
                         QString::number(window.width()), QString::number(window.height()),
                         QString::number(graph.width()), QString::number(graph.height()),
                         QString::number(paintRate)});
    }
    ~Reference()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Waits until its line and window are up.
    bool ready()
    {
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(20000))
                return false;
        return m_process.readLine().startsWith("ready");
    }
    void open(double from, double to)
    {
        m_process.write(QByteArray::number(from, 'f', 6) + ' ' + QByteArray::number(to, 'f', 6) +
                        '\n');
        m_process.waitForBytesWritten(5000);
    }
    // The figures once its window has closed.
    WindowFigures figures()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(60000);
        WindowFigures f;
        for (const QByteArray &line : m_process.readAllStandardOutput().split('\n'))
            if (line.startsWith("figures "))
                std::sscanf(line.constData(), "figures %lf %lf %lf", &f.rate, &f.cpu, &f.paints);
        return f;
    }

  private:
    QProcess m_process;
};

QAbstractButton *startButton(LoopKind kind)
{
    switch (kind) {
    case LoopKind::Run:
        return pPA->BTNRun;
    case LoopKind::Video:
        return pPA->BTNVideo;
    case LoopKind::Record:
        return pRec->CBTNStartRecord;
    }
    return nullptr;
}

QWidget *drawnGraph(LoopKind kind)
{
    return kind == LoopKind::Video ? static_cast<QWidget *>(pPA->GRAPHVideo)
                                   : static_cast<QWidget *>(pPA->GRAPHRaw);
}

struct Round {
    WindowFigures program;
    std::map<std::string, WindowFigures> references;
};

// One round: the program at `baud` in a window of `size`, with the references turning beside it
// (none for the round that only learns the program's repaint rate).
// Under callgrind, the instruction counts of the window alone are dumped (`profile`).
bool countWindow = false;
// With --hidden the program's window is hidden once it has started: nothing of it is painted,
// and what is left is the cost of its exchanges and of the bookkeeping behind its display.
bool hideProgram = false;

Round measureRound(const LoopInfo &loop, int baud, QSize size, double seconds, double paintRate,
                   bool withReferences)
{
    Round round;
    QTemporaryDir dir;
    sim::SimOptions options;
    options.lineBaud = baud;
    sim::SimServer sensor(options);
    if (!StartProgramWithSensor(dir, sensor))
        return round;
    pPA->resize(size);
    if (loop.kind == LoopKind::Record) {
        pRec->show();
        SetCtrlValue(pRec->NUMinctime, 0);
        SetCtrlValue(pRec->NUMsample, 65535);
    }
    ProcessSystemEvents();
    // The round that learns the repaint rate keeps the window shown: the references paint what
    // the shown window would.
    if (hideProgram && withReferences) {
        pPA->hide();
        pRec->hide();
    }
    QWidget *graph = drawnGraph(loop.kind);
    const PaintCounter paints(graph);

    std::vector<std::unique_ptr<Reference>> references;
    if (withReferences) {
        for (const char *what : kReferences)
            references.push_back(
                std::make_unique<Reference>(what, loop, baud, size, graph->size(), paintRate));
        for (auto &reference : references)
            if (!reference->ready()) {
                std::fprintf(stderr, "a reference did not start\n");
                ShutdownProgram();
                return round;
            }
    }
    const double from = monotonicSeconds() + kSettleMs / 1000.0;
    const double to = from + seconds;
    for (auto &reference : references)
        reference->open(from, to);

    std::size_t first = 0;
    double t0 = 0, cpu0 = 0, wall = 0, cpu = 0;
    std::uint64_t paints0 = 0, painted = 0;
    std::vector<sim::LoggedFrame> frames;
    QTimer::singleShot(kSettleMs, Qt::PreciseTimer, [&] {
        first = sensor.frames().size();
        t0 = Timer();
        cpu0 = ThreadCpuSeconds();
        paints0 = paints.paints();
        if (countWindow)
            CALLGRIND_ZERO_STATS;
    });
    QTimer::singleShot(kSettleMs + static_cast<int>(seconds * 1000), Qt::PreciseTimer, [&] {
        wall = Timer() - t0;
        cpu = ThreadCpuSeconds() - cpu0;
        painted = paints.paints() - paints0;
        if (countWindow)
            CALLGRIND_DUMP_STATS_AT("window");
        frames = sensor.frames();
        if (loop.kind == LoopKind::Record)
            pRec->PICBTNStopRecord->click();
        else
            pPA->BTNStop->click();
    });
    startButton(loop.kind)->click(); // returns when the loop has ended
    ShutdownProgram();
    const double rate =
        CommandRate(frames, first, loop.kind == LoopKind::Record ? kRecordCommand : kRunCommand);
    if (rate <= 0 || wall <= 0) {
        std::fprintf(stderr, "%s at %d baud: no cycle reached the sensor\n", loop.name, baud);
        return round;
    }
    round.program = {rate, cpu / wall, static_cast<double>(painted) / wall};
    for (std::size_t i = 0; i < references.size(); ++i)
        round.references[kReferences[i]] = references[i]->figures();
    return round;
}

std::string spreadText(std::vector<double> values)
{
    if (values.empty())
        return "no rounds";
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, "%.2f (%.2f to %.2f over %zu rounds)", Median(values), *low,
                  *high, values.size());
    return text;
}

// The medians of program / plotter, for the summary table at the end.
std::map<std::string, std::map<int, double>> summary;

void measureCase(const LoopInfo &loop, int baud, QSize size, const Options &o)
{
    char name[160];
    std::snprintf(name, sizeof name, "%s at %d baud, %dx%d (%s%s)", loop.name, baud, size.width(),
                  size.height(), PlatformName(), o.hidden ? ", program's window hidden" : "");
    // The program's repaint rate of its strip chart, which the reference strip chart takes.
    double paintRate = 0;
    if (loop.kind != LoopKind::Video) {
        paintRate = measureRound(loop, baud, size, std::min(o.seconds, 2.0), 0, false).program.paints;
    }
    std::vector<Round> rounds;
    for (int i = 0; i < o.rounds; ++i) {
        Round r = measureRound(loop, baud, size, o.seconds, paintRate, true);
        if (r.program.cpu > 0 && r.references.size() == std::size(kReferences))
            rounds.push_back(r);
    }
    std::vector<double> cpu, rate, paints, versusPlotter, versusBare, versusGui, plotterVersusBare,
        refPaints, refRate;
    for (const Round &r : rounds) {
        const WindowFigures &bare = r.references.at("bare"), &gui = r.references.at("gui"),
                            &plotter = r.references.at("plotter");
        cpu.push_back(r.program.cpu);
        rate.push_back(r.program.rate);
        paints.push_back(r.program.paints);
        refPaints.push_back(plotter.paints);
        refRate.push_back(plotter.rate);
        if (plotter.cpu > 0)
            versusPlotter.push_back(r.program.cpu / plotter.cpu);
        if (bare.cpu > 0) {
            versusBare.push_back(r.program.cpu / bare.cpu);
            plotterVersusBare.push_back(plotter.cpu / bare.cpu);
        }
        if (gui.cpu > 0)
            versusGui.push_back(r.program.cpu / gui.cpu);
    }
    const char *plotterName = loop.kind == LoopKind::Video ? "plotter" : "strip chart";
    std::printf("%s: cycles per second %.1f (plotter %.1f); repaints per second of the %s %.1f, "
                "of the reference %s %.1f; CPU of the program's thread %.2f %% of a core\n",
                name, Median(rate), Median(refRate),
                loop.kind == LoopKind::Video ? "video graph" : "strip chart", Median(paints),
                plotterName, Median(refPaints), 100 * Median(cpu));
    std::printf("%s: CPU, program / %s: %s\n", name, plotterName, spreadText(versusPlotter).c_str());
    std::printf("%s: CPU, program / minimal GUI loop: %s\n", name, spreadText(versusGui).c_str());
    std::printf("%s: CPU, program / bare loop: %s\n", name, spreadText(versusBare).c_str());
    std::printf("%s: CPU, %s / bare loop: %s\n", name, plotterName,
                spreadText(plotterVersusBare).c_str());
    std::fflush(stdout);
    char row[64];
    std::snprintf(row, sizeof row, "%-9s %4dx%-4d", loop.name, size.width(), size.height());
    summary[row][baud] = Median(versusPlotter);
}

Options parseOptions(const QStringList &args)
{
    Options o;
    for (int i = 0; i + 1 < args.size(); ++i) {
        const QString &key = args[i];
        const QStringList values = args[i + 1].split(u',', Qt::SkipEmptyParts);
        if (key == QLatin1StringView("--rates")) {
            o.rates.clear();
            for (const QString &v : values)
                o.rates.push_back(v.toInt());
        } else if (key == QLatin1StringView("--sizes")) {
            o.sizes.clear();
            for (const QString &v : values) {
                const QStringList wh = v.split(u'x');
                if (wh.size() == 2)
                    o.sizes.emplace_back(wh[0].toInt(), wh[1].toInt());
            }
        } else if (key == QLatin1StringView("--loops")) {
            o.loops.clear();
            for (const QString &v : values)
                if (const LoopInfo *loop = loopNamed(v))
                    o.loops.push_back(loop);
        } else if (key == QLatin1StringView("--rounds")) {
            o.rounds = std::max(1, args[i + 1].toInt());
        } else if (key == QLatin1StringView("--seconds")) {
            o.seconds = std::max(0.5, args[i + 1].toDouble());
        }
    }
    o.hidden = args.contains(QLatin1StringView("--hidden"));
    return o;
}

} // namespace

int RunCpuReference(const QStringList &args)
{
    // reference <what> <loop> <baud> <window w> <window h> <graph w> <graph h> <paint rate>
    if (args.size() < 9)
        return 2;
    const LoopInfo *loop = loopNamed(args[2]);
    if (!loop)
        return 2;
    BareLine line(args[3].toInt());
    if (!line.port) {
        std::fprintf(stderr, "reference: the simulated line did not open\n");
        return 1;
    }
    const QSize window(args[4].toInt(), args[5].toInt()), graph(args[6].toInt(), args[7].toInt());
    if (args[1] == QLatin1StringView("bare"))
        return runBareReference(line, loop->kind);
    return runGuiReference(line, loop->kind, args[1], window, graph, args[8].toDouble());
}

int RunCpuProfile(const QStringList &args)
{
    // profile <loop> <baud> <w>x<h> [seconds]
    const LoopInfo *loop = loopNamed(args.value(1));
    const QStringList wh = args.value(3).split(u'x');
    if (!loop || wh.size() != 2)
        return 2;
    countWindow = true;
    const double seconds = args.size() > 4 ? args[4].toDouble() : 4.0;
    const Round r = measureRound(*loop, args[2].toInt(), QSize(wh[0].toInt(), wh[1].toInt()),
                                 seconds, 0, false);
    std::printf("%s: cycles %.1f, repaints of its graph %.1f, in the %.1f s window\n", loop->name,
                r.program.rate * seconds, r.program.paints * seconds, seconds);
    return 0;
}

void RunCpuBenchmarks(const QStringList &args)
{
    const bool xvfb = args.contains(QLatin1StringView("--xvfb")) ||
                      !qEnvironmentVariableIsEmpty("ORBEX_BENCH_XVFB");
    if (xvfb && QGuiApplication::platformName() != QLatin1StringView("xcb")) {
        // The same benchmark again under a virtual X server large enough for the big window.
        QStringList again = {QStringLiteral("-a"), QStringLiteral("-s"),
                             QStringLiteral("-screen 0 2048x1200x24"), QStringLiteral("env"),
                             QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("ORBEX_BENCH_XVFB="),
                             QCoreApplication::applicationFilePath(), QStringLiteral("cpu")};
        for (const QString &a : args)
            if (a != QLatin1StringView("--xvfb"))
                again.append(a);
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(QStringLiteral("xvfb-run"), again);
        run.waitForFinished(-1);
        return;
    }
    const Options o = parseOptions(args);
    hideProgram = o.hidden;
    for (const LoopInfo *loop : o.loops)
        for (const QSize size : o.sizes)
            for (const int baud : o.rates)
                measureCase(*loop, baud, size, o);
    std::printf("\nCPU, program / plotter (VIDEO) or reference strip chart (RUN, recording), "
                "median of the rounds (%s%s):\n%-19s", PlatformName(),
                o.hidden ? ", program's window hidden" : "", "");
    for (const int baud : o.rates)
        std::printf(" %7d", baud);
    std::printf("\n");
    for (const auto &[row, byBaud] : summary) {
        std::printf("%-19s", row.c_str());
        for (const int baud : o.rates)
            std::printf(" %7.2f", byBaud.count(baud) ? byBaud.at(baud) : 0.0);
        std::printf("\n");
    }
}
