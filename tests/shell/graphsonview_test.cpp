// The graphs as the operator sees them: the video graph on view after the start-up and the
// threshold controls, the roll graph after a run, and the bar graph under them on the same x
// columns, checked on the pixels the main window shows.
#include "program_fixture.h"

#include "../graphs/imageprobe.h"
#include "data/parameters/record.h"
#include "shell/program.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

#include <QTest>

#include <functional>

namespace {

constexpr QRgb kFrame = 0x7A7A7A; // the line around a plot area
constexpr QRgb kPositionCursor = 0x0000FF;
constexpr QRgb kWindowCursor = 0x000000;

// The columns of the frame lines left and right of a graph's plot area, found on the window's
// pixels: from the middle of the graph outwards, the first pixels of the frame's colour.
std::pair<int, int> frameColumns(const QImage &window, const QWidget *graph)
{
    const QRect r(graph->mapTo(graph->window(), QPoint(0, 0)), graph->size());
    const int y = r.top() + r.height() / 3;
    auto isFrame = [&](int x) { return colourDistance(window.pixel(x, y), kFrame | 0xFF000000u) < 40; };
    int left = r.center().x();
    while (left > r.left() && !isFrame(left))
        --left;
    int right = r.center().x();
    while (right < r.right() && !isFrame(right))
        ++right;
    return {left, right};
}

QImage windowPixels()
{
    FlushReadouts();
    for (FramedPlot *g : {static_cast<FramedPlot *>(pPA->GRAPHVideo), static_cast<FramedPlot *>(pPA->GRAPHRaw),
                          static_cast<FramedPlot *>(pPA->GRAPHBar)})
        g->flush();
    QCoreApplication::processEvents();
    return shot(*pPA);
}

} // namespace

using GraphsOnView = ProgramFixture;

TEST_F(GraphsOnView, VideoGraphAfterStartupAndThresholdControlsRollGraphAfterARun)
{
    startWith(sensor("MX-D5"));
    EXPECT_TRUE(pPA->GRAPHVideo->isVisible()) << "the threshold curve read at start-up";
    EXPECT_FALSE(pPA->GRAPHRaw->isVisible());
    EXPECT_FALSE(pPA->GRAPHData->isVisible());

    struct Step {
        const char *name;
        std::function<void()> act;
        bool rollGraph; // the graph on view after it: the roll graph, else the video graph
    };
    const Step steps[] = {
        {"a run",
         [this] {
             StopWhen stop([this] { return countFrames(server->frames(), 8) > 3; });
             click(pPA->BTNRun);
         },
         true},
        {"the threshold mode",
         [] {
             click(pPA->TOGGBTN_Para2);
             choose(pPara2->DROPvthdmode, "FIXED", Qt::MatchExactly);
         },
         false},
        {"another run",
         [this] {
             StopWhen stop([this] { return countFrames(server->frames(), 8) > 3; });
             click(pPA->BTNRun);
         },
         true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(s.rollGraph, pPA->GRAPHRaw->isVisible());
        EXPECT_EQ(!s.rollGraph, pPA->GRAPHVideo->isVisible());
    }
}

TEST_F(GraphsOnView, BarGraphSpansTheColumnsOfTheGraphsAboveAndKeepsItsCursors)
{
    struct Case {
        const char *name;
        bool sensorThere;
        QSize window;
    };
    const Case cases[] = {
        {"with a sensor, layout size", true, {780, 548}},
        {"with a sensor, enlarged", true, {1280, 1024}},
        {"without a sensor", false, {780, 548}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sensorThere)
            startWith(sensor("MX-D5"));
        else
            startWithoutSensor();
        pPA->resize(c.window);
        QCoreApplication::processEvents();

        const QImage before = windowPixels();
        const auto bar = frameColumns(before, pPA->GRAPHBar);
        const auto video = frameColumns(before, pPA->GRAPHVideo);
        EXPECT_EQ(video, bar) << "video " << video.first << "-" << video.second << ", bar " << bar.first
                              << "-" << bar.second;

        // Every cursor on the bar graph's axis, drawn where its pixel is.
        Graph *graph = pPA->GRAPHBar;
        const QImage barPixels = shot(*graph);
        const QRect area = graph->plotArea();
        for (int cursor = 1; cursor <= 3; ++cursor) {
            SCOPED_TRACE(cursor);
            const double x = graph->cursorPosition(cursor).x();
            EXPECT_GE(x, graph->axisMin(GraphAxis::X));
            EXPECT_LE(x, graph->axisMax(GraphAxis::X));
            const double share = (x - graph->axisMin(GraphAxis::X)) /
                                 (graph->axisMax(GraphAxis::X) - graph->axisMin(GraphAxis::X));
            const int column = area.left() + qRound(share * (area.width() - 1));
            // The window's cursors are drawn over the position cursor where they meet it.
            const bool covered = cursor == 1 && (graph->cursorPosition(2).x() == x ||
                                                 graph->cursorPosition(3).x() == x);
            EXPECT_TRUE(hasColourNear(barPixels, column, area.center().y(),
                                      cursor == 1 && !covered ? kPositionCursor : kWindowCursor, 1, 120))
                << "cursor at " << x << ", column " << column;
        }

        if (c.sensorThere) {
            StopWhen stop([this] { return countFrames(server->frames(), 8) > 3; });
            click(pPA->BTNRun);
            ASSERT_TRUE(pPA->GRAPHRaw->isVisible());
            const QImage after = windowPixels();
            EXPECT_EQ(frameColumns(after, pPA->GRAPHBar), frameColumns(after, pPA->GRAPHRaw));
        }
        ShutdownProgram();
        server.reset();
    }
}
