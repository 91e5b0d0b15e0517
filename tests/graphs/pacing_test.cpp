// Display pacing: many data updates cost few paints, and an idle widget stops
// repainting. Real widgets, shown on the offscreen platform.
#include "imageprobe.h"
#include "steppedclock.h"
#include "widgets/controls.h"
#include "widgets/graphs/graph.h"
#include "widgets/graphs/led.h"
#include "widgets/graphs/repaintpacer.h"
#include "widgets/graphs/stripchart.h"
#include "widgets/textreadout.h"

#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QCheckBox>
#include <QSlider>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

// Counts a widget's paints and notes when each came on the program's clock.
class PaintCounter : public QObject
{
  public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            times.push_back(ProgramClock::nowMs());
        }
        return false;
    }
    int paints = 0;
    std::vector<qint64> times;
};

// The gaps between successive times.
std::vector<qint64> gaps(const std::vector<qint64> &times)
{
    std::vector<qint64> result;
    for (std::size_t i = 1; i < times.size(); ++i)
        result.push_back(times[i] - times[i - 1]);
    return result;
}

// A widget together with one data update of the kind the measurement loop makes.
struct Subject {
    std::unique_ptr<QWidget> widget;
    std::function<void(int)> update;
    std::function<void()> flush;
};

using SubjectFactory = Subject (*)();

Subject videoGraph()
{
    auto graph = std::make_unique<Graph>();
    graph->setAxisRange(GraphAxis::X, 1, 2048);
    graph->setAxisRange(GraphAxis::Y, 1, 1024);
    Graph *g = graph.get();
    auto xs = std::make_shared<std::vector<double>>(256);
    auto ys = std::make_shared<std::vector<quint16>>(256);
    for (int i = 0; i < 256; ++i)
        (*xs)[i] = 8.0 * i;
    return {std::move(graph),
            [g, xs, ys](int n) {
                for (int i = 0; i < 256; ++i)
                    (*ys)[i] = static_cast<quint16>((i * 7 + n) % 1024);
                g->deleteAllPlots();
                g->plotXY(xs->data(), ys->data(), 256, PlotStyle::StepLine, 0xFF0000);
                g->setCursorPosition(1, n % 2048, 0.75);
            },
            [g] { g->flush(); }};
}

Subject rollGraph()
{
    auto chart = std::make_unique<StripChart>();
    chart->setTraceCount(6);
    chart->setPointsPerScreen(101);
    StripChart *c = chart.get();
    auto history = std::make_shared<std::vector<double>>(600, 0.0);
    return {std::move(chart),
            [c, history](int n) {
                (*history)[597] = n % 4096;
                c->plot(history->data(), 600);
            },
            [c] { c->flush(); }};
}

Subject inputLamp()
{
    auto led = std::make_unique<Led>();
    led->setText(QStringLiteral("IN0"));
    Led *l = led.get();
    return {std::move(led), [l](int n) { l->setOn(n % 2 == 1); }, [l] { l->flush(); }};
}

class Pacing : public ::testing::TestWithParam<SubjectFactory>
{
  protected:
    void SetUp() override
    {
        subject = GetParam()();
        subject.widget->resize(400, 250);
        subject.widget->show();
        clock.wake(); // first exposure painted
        clock.idle(300); // the frame clock stopped
        subject.widget->installEventFilter(&counter);
    }

    SteppedClock clock;
    Subject subject;
    PaintCounter counter;
};

TEST_P(Pacing, AThousandUpdatesInARowPaintOnce)
{
    for (int n = 1; n <= 1000; ++n)
        subject.update(n);
    EXPECT_EQ(counter.paints, 0); // nothing is painted inside an update
    clock.idle(FrameClock::kFrameLatestMs - 1);
    EXPECT_EQ(counter.paints, 0) << "before the clock's own frame";
    clock.idle(1);
    EXPECT_EQ(counter.paints, 1) << "the clock's own frame paints the last data once";

    // Without new data the widget stays quiet.
    clock.idle(500);
    EXPECT_EQ(counter.paints, 1);
}

TEST_P(Pacing, UpdatesBetweenEventProcessingPaintAtFrameRate)
{
    // The pattern of a loop that never sleeps: one update, then the pending events, again and
    // again. A frame every 42 ms, one paint each.
    for (int n = 1; n <= 1000; ++n) {
        subject.update(n);
        clock.advanceMs(1);
        QCoreApplication::processEvents();
    }
    ASSERT_GE(counter.paints, 1000 / FrameClock::kFrameIntervalMs);
    EXPECT_EQ(gaps(counter.times),
              std::vector<qint64>(counter.times.size() - 1, FrameClock::kFrameIntervalMs));
}

TEST_P(Pacing, FlushPaintsPendingDataAtOnce)
{
    subject.flush();
    EXPECT_EQ(counter.paints, 0); // nothing pending
    subject.update(1);
    subject.flush();
    EXPECT_EQ(counter.paints, 1);
    clock.idle(200);
    EXPECT_EQ(counter.paints, 1); // the frame finds nothing left to paint
}

// While something else wakes the program every few milliseconds (the replies of a running loop:
// every 5 to 6.5 ms in a RUN loop, every 14 ms in a video fetch, every 38 ms in a RUN loop at
// 19200 baud, every 75 ms at 9600), the frames ride on those wake-ups and the clock never wakes
// the program itself: on the first wake-up from 42 ms after the last frame, or from 34 ms when
// the next one would come more than 50 ms after the frame; wake-ups that come steadily a little
// less often than every 66 ms are waited for. A paint with every frame, none between. In a quiet
// spell the clock's timer brings the frame, 66 ms after the data.
TEST_P(Pacing, FramesRideOnOtherWakeupsAndTheTimerServesQuietSpells)
{
    const FrameClock &frames = FrameClock::instance();
    int n = 0;
    const struct {
        int replyMs;
        qint64 frameMs;
    } lines[] = {{5, 45}, {14, 42}, {38, 38}, {75, 75}};
    for (const auto &line : lines) {
        SCOPED_TRACE(testing::Message() << "a reply every " << line.replyMs << " ms");
        for (int ms = 0; ms < 200; ms += line.replyMs) { // the loop is running
            subject.update(++n);
            clock.wakeAfter(line.replyMs);
        }
        const std::uint64_t framesBefore = frames.frameNumber();
        const std::uint64_t ownBefore = frames.ownWakeups();
        counter.times.clear();
        const int paintsBefore = counter.paints;
        for (int ms = 0; ms < 2000; ms += line.replyMs) { // two seconds of replies
            subject.update(++n);
            clock.wakeAfter(line.replyMs);
        }
        const int framesShown = static_cast<int>(frames.frameNumber() - framesBefore);
        EXPECT_EQ(frames.ownWakeups(), ownBefore) << "frames woke the program themselves";
        EXPECT_EQ(counter.paints - paintsBefore, framesShown) << "one paint a frame";
        EXPECT_GE(framesShown, 2000 / line.frameMs);
        EXPECT_EQ(gaps(counter.times), std::vector<qint64>(counter.times.size() - 1, line.frameMs));

        clock.idle(500); // a quiet spell: the clock stops
        const std::uint64_t ownQuiet = frames.ownWakeups();
        const int paintsQuiet = counter.paints;
        const qint64 updated = ProgramClock::nowMs();
        subject.update(++n);
        clock.idle(FrameClock::kFrameLatestMs);
        EXPECT_EQ(counter.paints, paintsQuiet + 1) << "the single update is painted";
        EXPECT_EQ(counter.times.back() - updated, FrameClock::kFrameLatestMs);
        EXPECT_EQ(frames.ownWakeups(), ownQuiet + 1) << "by the clock's own timer";
        // A few quiet ticks, then the clock stops waking the program.
        clock.idle(1000);
        const std::uint64_t ownStopped = frames.ownWakeups();
        clock.idle(1000);
        EXPECT_EQ(frames.ownWakeups(), ownStopped);
        EXPECT_EQ(counter.paints, paintsQuiet + 1);
    }
}

std::string subjectName(const ::testing::TestParamInfo<SubjectFactory> &info)
{
    static const char *const names[] = {"Graph", "StripChart", "Led"};
    return names[info.index];
}

// A loop's read-outs: a number changes at most every two frames' time, a line of text every
// four; the display's clock ticks for them only when one may change, so beside a graph that
// draws every frame they change with every second and every fourth frame, and alone they cost
// no frame in between. Reading either gives the newest value at once, and the last value stands.
TEST(ReadoutPacing, NumbersEveryTwoFramesTimeTextsEveryFourTheNewestOnRead)
{
    const struct {
        const char *name;
        bool besideAGraph;
        qint64 numberGapMs, textGapMs; // between changes, with a reply every 5 ms
        std::uint64_t numberFrames, textFrames; // frames from one change to the next
    } cases[] = {
        // Alone: the first wake-up from 84 and 168 ms on, each a frame of its own.
        {"alone", false, 85, 170, 1, 2},
        // Frames of 45 ms for the graph; the read-outs take every second and fourth.
        {"beside a graph", true, 90, 180, 2, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SteppedClock stepped;
        QSpinBox number;
        number.setRange(0, 1000000);
        number.setReadOnly(true);
        TextReadout line;
        Graph graph;
        graph.resize(300, 200);
        graph.setAxisRange(GraphAxis::X, 0, 10);
        graph.setAxisRange(GraphAxis::Y, 0, 1000000);
        std::vector<std::uint64_t> numberFrames, textFrames;
        std::vector<qint64> numberTimes, textTimes;
        const FrameClock &clock = FrameClock::instance();
        QObject::connect(&number, &QSpinBox::valueChanged, [&] {
            numberFrames.push_back(clock.frameNumber());
            numberTimes.push_back(ProgramClock::nowMs());
        });
        QObject::connect(&line, &TextReadout::textChanged, [&] {
            textFrames.push_back(clock.frameNumber());
            textTimes.push_back(ProgramClock::nowMs());
        });

        int n = 0;
        const std::uint64_t framesBefore = clock.frameNumber();
        for (int ms = 0; ms < 2000; ms += 5) { // a reply every 5 ms for two seconds
            ++n;
            ShowReadout(&number, n);
            ShowReadoutText(&line, QStringLiteral("Data-Recorder active!   Sample: %1").arg(n));
            if (c.besideAGraph) {
                const double xs[2] = {0, 10}, ys[2] = {0, double(n)};
                graph.deleteAllPlots();
                graph.plotXY(xs, ys, 2, PlotStyle::Line, 0xFF0000);
            }
            stepped.wakeAfter(5);
        }
        ASSERT_GE(textFrames.size(), 10u) << "the texts go on changing";
        ASSERT_GE(numberFrames.size(), 21u) << "the numbers go on changing";
        for (std::size_t i = 1; i < numberFrames.size(); ++i) {
            EXPECT_EQ(numberFrames[i] - numberFrames[i - 1], c.numberFrames) << "number change " << i;
            EXPECT_EQ(numberTimes[i] - numberTimes[i - 1], c.numberGapMs) << "number change " << i;
        }
        for (std::size_t i = 1; i < textFrames.size(); ++i) {
            EXPECT_EQ(textFrames[i] - textFrames[i - 1], c.textFrames) << "text change " << i;
            EXPECT_EQ(textTimes[i] - textTimes[i - 1], c.textGapMs) << "text change " << i;
        }
        if (!c.besideAGraph) {
            EXPECT_LE(clock.frameNumber() - framesBefore, numberFrames.size() + 1)
                << "frames for nothing that changed";
        }

        ++n;
        ShowReadout(&number, n);
        ShowReadoutText(&line, QStringLiteral("Line Ok!"));
        EXPECT_EQ(CtrlValue(&number), n);
        EXPECT_EQ(CtrlText(&line), QStringLiteral("Line Ok!"));
        ShowReadout(&number, n + 1);
        ShowReadoutText(&line, QStringLiteral("Stopped"));
        FlushReadouts();
        EXPECT_EQ(number.value(), n + 1);
        EXPECT_EQ(line.text(), QStringLiteral("Stopped"));
    }
}

// A text that may not change yet waits for its time without frames; from then on it rides on the
// first wake-up, and where none comes the clock wakes the program for it kDeferredLatestMs later.
TEST(ReadoutPacing, AWaitingTextRidesOnTheNextWakeupOrItsOwnTimerLater)
{
    SteppedClock stepped;
    TextReadout line;
    std::vector<qint64> changes;
    QObject::connect(&line, &TextReadout::textChanged,
                     [&] { changes.push_back(ProgramClock::nowMs()); });
    const FrameClock &clock = FrameClock::instance();
    stepped.idle(1000);
    const qint64 start = ProgramClock::nowMs();
    ShowReadoutText(&line, QStringLiteral("Waiting for Data[64] Block 0 ..."));
    stepped.wakeAfter(1); // long since the last text: shown at once
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes.back() - start, 1);

    const struct {
        const char *name;
        qint64 wakeAfterMs;  // after the last change; 0: no wake-up at all
        qint64 shownAfterMs; // after the last change
    } cases[] = {
        {"a wake-up before its time leaves it waiting, the next after it shows it", 100, 200},
        {"no wake-up: the clock's own, 250 ms after its time", 0, 168 + 250},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 last = changes.back();
        const std::uint64_t framesBefore = clock.frameNumber();
        const std::uint64_t ownBefore = clock.ownWakeups();
        stepped.wakeAfter(10);
        ShowReadoutText(&line, QString::fromLatin1(c.name)); // 10 ms after the last change
        if (c.wakeAfterMs > 0) {
            stepped.wakeAfter(c.wakeAfterMs - 10);
            EXPECT_EQ(changes.back(), last) << "not before its time";
            stepped.wakeAfter(c.shownAfterMs - c.wakeAfterMs);
        } else {
            stepped.idle(c.shownAfterMs - 10 + 1);
        }
        ASSERT_EQ(changes.back() - last, c.shownAfterMs);
        EXPECT_EQ(clock.frameNumber(), framesBefore + 1) << "one frame, for the text";
        EXPECT_EQ(clock.ownWakeups(), ownBefore + (c.wakeAfterMs > 0 ? 0 : 1));
        EXPECT_EQ(line.text(), QString::fromLatin1(c.name));
    }
}

// A slider, a lamp or a button given the value it shows already costs no frame and no paint.
TEST(ReadoutPacing, AWholeNumberShownAlreadyCostsNothing)
{
    SteppedClock stepped;
    QSlider slider(Qt::Horizontal);
    slider.setRange(0, 255);
    slider.setValue(120);
    Led lamp;
    lamp.setOn(true);
    QCheckBox box;
    box.setChecked(true);
    QWidget *const controls[] = {&slider, &lamp, &box};
    const double values[] = {120.2, 1, 1};
    for (std::size_t i = 0; i < std::size(controls); ++i) {
        controls[i]->resize(100, 30);
        controls[i]->show();
    }
    stepped.idle(500); // shown and drawn once, the lamp's first frame included
    SteppedClock::wake();
    PaintCounter counters[3];
    for (std::size_t i = 0; i < std::size(controls); ++i)
        controls[i]->installEventFilter(&counters[i]);
    const FrameClock &clock = FrameClock::instance();
    const std::uint64_t framesBefore = clock.frameNumber();
    for (int ms = 0; ms < 1000; ms += 5) {
        for (std::size_t i = 0; i < std::size(controls); ++i)
            ShowReadout(controls[i], values[i]);
        stepped.wakeAfter(5);
    }
    stepped.idle(500);
    EXPECT_EQ(clock.frameNumber(), framesBefore);
    for (const PaintCounter &counter : counters)
        EXPECT_EQ(counter.paints, 0);
    // A new value is shown with the next frame.
    ShowReadout(&slider, 121);
    stepped.idle(FrameClock::kFrameLatestMs);
    EXPECT_EQ(slider.value(), 121);
}

// What the window shows, as it stands in its backing store (not painted anew for the picture).
QImage onScreen(QWidget &window)
{
    return window.screen()->grabWindow(window.winId()).toImage();
}

// Pixels in which the window shows other than what its child paints now.
int differingOnScreen(QWidget &window, QWidget &child)
{
    const QImage shown = onScreen(window);
    const QImage painted = child.grab().toImage();
    const QImage part =
        shown.copy(QRect(child.geometry().topLeft() * shown.devicePixelRatio(), painted.size()));
    return differingPixels(painted.convertToFormat(part.format()), part);
}

// A video-sized graph in a window of its own.
struct GraphInAWindow {
    SteppedClock clock;
    GraphInAWindow()
    {
        panel.resize(460, 200);
        graph.setGeometry(10, 10, 436, 150);
    }
    QWidget panel;
    Graph graph{&panel};
};

// The paced widgets as a loop's panel holds them, children of one window: after a run of
// updates and the frames that follow, the window shows what each of them paints now.
TEST(PacingInAWindow, WhatTheFramesChangedIsOnTheScreen)
{
    SteppedClock clock;
    QWidget panel;
    panel.resize(460, 420);
    Subject graph = videoGraph(), chart = rollGraph(), lamp = inputLamp();
    graph.widget->setParent(&panel);
    graph.widget->setGeometry(10, 10, 436, 150);
    chart.widget->setParent(&panel);
    chart.widget->setGeometry(10, 170, 436, 150);
    lamp.widget->setParent(&panel);
    lamp.widget->setGeometry(10, 330, 80, 24);
    TextReadout line(&panel);
    line.setGeometry(10, 370, 300, 22);
    QSpinBox number(&panel);
    number.setReadOnly(true);
    number.setRange(0, 1000000);
    number.setGeometry(320, 370, 100, 22);
    panel.show();
    clock.wake();
    clock.idle(100);
    const QImage before = onScreen(panel);
    for (int n = 1; n <= 80; ++n) { // a reply every 5 ms, each with new data for all of them
        graph.update(n);
        chart.update(n);
        lamp.update(n);
        ShowReadout(&number, n);
        ShowReadoutText(&line, QStringLiteral("Waiting for Data[64] Block %1 ...").arg(n % 4));
        clock.wakeAfter(5);
    }
    clock.idle(300); // the last frames
    const QImage shown = onScreen(panel);
    ASSERT_FALSE(shown.isNull()) << "the platform shows no window";
    EXPECT_GT(differingPixels(before, shown), 0) << "the window changed";
    for (QWidget *w : {graph.widget.get(), chart.widget.get(), lamp.widget.get(),
                       static_cast<QWidget *>(&line), static_cast<QWidget *>(&number)}) {
        SCOPED_TRACE(w->metaObject()->className());
        EXPECT_EQ(differingOnScreen(panel, *w), 0);
    }
}

// A graph in a window whose fixed frame stays as it is repaints only its plot area for new data
// and cursors, and the whole of itself when the frame changes; either way the window then shows
// what the graph paints now, also when a small repaint came between the change and its frame.
TEST(PacingInAWindow, DataRepaintsThePlotAreaAndAFrameChangeTheWholeGraph)
{
    GraphInAWindow window;
    QWidget &panel = window.panel;
    Graph &graph = window.graph;
    graph.setAxisRange(GraphAxis::X, 0, 255);
    graph.setAxisRange(GraphAxis::Y, 0, 1000);
    std::vector<double> xs(256), ys(256);
    for (int i = 0; i < 256; ++i)
        xs[i] = i;
    const auto plot = [&](int n) {
        for (int i = 0; i < 256; ++i)
            ys[i] = (i * 37 + n * 101) % 1000;
        graph.deleteAllPlots();
        graph.plotXY(xs.data(), ys.data(), 256, PlotStyle::StepLine, 0xFF0000);
        graph.plotXY(xs.data(), ys.data(), 256, PlotStyle::Line, 0x0000FF);
    };
    plot(0);
    panel.show();
    window.clock.wake();
    window.clock.idle(100);
    struct Recorder : QObject {
        std::vector<QRect> rects;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                rects.push_back(static_cast<QPaintEvent *>(event)->rect());
            return false;
        }
    } recorder;
    graph.installEventFilter(&recorder);
    const struct {
        const char *name;
        bool automatic; // the y axis follows the data
        std::function<void(int)> change;
        bool whole;
    } steps[] = {
        {"new data", false, plot, false},
        {"a cursor moves", false, [&](int n) { graph.setCursorPosition(1, 10 * n, 500); }, false},
        {"a small repaint before the frame", false,
         [&](int n) {
             plot(n);
             graph.repaint(QRect(0, 0, 8, 8));
         },
         false},
        {"a new range", false,
         [&](int n) {
             graph.setAxisRange(GraphAxis::Y, 0, 1000 + n);
             plot(n);
         },
         true},
        {"an automatic range", false,
         [&](int n) {
             graph.setAutoScale(GraphAxis::Y);
             plot(n);
         },
         true},
        {"new data on an automatic range", true, plot, true},
        {"a new background", false, [&](int n) { graph.setBackgroundColor(0x101010 * (n % 8)); },
         true},
    };
    int n = 0;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.automatic)
            graph.setAutoScale(GraphAxis::Y);
        else
            graph.setAxisRange(GraphAxis::Y, 0, 1000);
        window.clock.idle(100);
        recorder.rects.clear();
        step.change(++n);
        window.clock.wake();
        window.clock.idle(100);
        const QRect expected = step.whole ? graph.rect() : graph.plotArea();
        ASSERT_FALSE(recorder.rects.empty());
        EXPECT_EQ(recorder.rects.back(), expected);
        EXPECT_EQ(differingOnScreen(panel, graph), 0);
    }
}

// New data and cursors that land on the pixels the graph shows already cost no paint; anything
// that moves a pixel, changes a colour or changes the frame paints, and the window then shows
// what the graph paints now.
TEST(PacingInAWindow, DataOnThePixelsShownCostsNoPaint)
{
    GraphInAWindow window;
    QWidget &panel = window.panel;
    Graph &graph = window.graph;
    graph.setAxisRange(GraphAxis::X, 1, 2048); // about five samples a column
    graph.setAxisRange(GraphAxis::Y, 0, 1000);
    panel.show();
    window.clock.wake();
    window.clock.idle(100);
    // Values that stand on a pixel's centre, and what a pixel is worth on each axis.
    const QRect area = graph.plotArea();
    const double perColumn = 2047.0 / (area.width() - 1), perRow = 1000.0 / (area.height() - 1);
    const auto column = [&](int c) { return 1 + c * perColumn; };
    const auto row = [&](int r) { return r * perRow; };
    std::vector<double> xs(256), ys(256);
    for (int i = 0; i < 256; ++i)
        xs[i] = 1 + 8 * i;
    double left = column(80), level = 0;
    const auto plot = [&] {
        for (int i = 0; i < 256; ++i)
            ys[i] = row(50 + (i % 7) * 3) + level;
        graph.deleteAllPlots();
        graph.plotXY(xs.data(), ys.data(), 256, PlotStyle::StepLine, 0xFF0000);
        graph.plotRectangle(left, row(10), left + column(30) - 1, row(30), 0x00C000, 0x00C000);
    };
    // The data plotted again with one of its values shifted.
    const auto shifted = [&plot](double &value, double by) -> std::function<void()> {
        return [&value, by, &plot] {
            value += by;
            plot();
        };
    };
    plot();
    graph.setCursorPosition(1, column(200), row(60));
    window.clock.idle(100);
    PaintCounter counter;
    graph.installEventFilter(&counter);
    const struct {
        const char *name;
        std::function<void()> change;
        bool paints;
    } steps[] = {
        {"the same data again", plot, false},
        {"the rectangle a tenth of a pixel on", shifted(left, 0.1 * perColumn), false},
        {"the rectangle pixels on", shifted(left, 8 * perColumn), true},
        {"the profile a tenth of a pixel up", shifted(level, 0.1 * perRow), false},
        {"the profile pixels up", shifted(level, 5 * perRow), true},
        {"a cursor within its pixel",
         [&] { graph.setCursorPosition(1, column(200) + 0.2 * perColumn, row(60) - 0.2 * perRow); },
         false},
        {"a cursor pixels on", [&] { graph.setCursorPosition(1, column(230), row(60)); }, true},
        {"a cursor in another colour", [&] { graph.setCursorColor(1, 0x00FFFF); }, true},
        {"a cursor hidden", [&] { graph.setCursorVisible(1, false); }, true},
        {"a new background", [&] { graph.setBackgroundColor(0x202020); }, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        counter.paints = 0;
        step.change();
        window.clock.wake();
        window.clock.idle(100);
        EXPECT_EQ(counter.paints, step.paints ? 1 : 0);
        EXPECT_EQ(differingOnScreen(panel, graph), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Widgets, Pacing, ::testing::Values(&videoGraph, &rollGraph, &inputLamp),
                         subjectName);

} // namespace
