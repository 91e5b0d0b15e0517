#include "subsystems/display/setup.h"

#include "subsystems/display/bargraph.h"
#include "subsystems/display/geometry.h"
#include "subsystems/display/rollgraph.h"
#include "subsystems/panels/panels.h"

namespace
{

// The measured position stands out from the evaluation window's two limits.
constexpr int kPositionCursorColour = 0x0000FF;
constexpr int kWindowCursorColour = 0x000000;

void setUpBarGraph(Graph *bar)
{
    bar->setAxisRange(GraphAxis::Y, 0, 1);
    bar->setAxisLabelsVisible(GraphAxis::Y, false);
    bar->setAxisLabelsVisible(GraphAxis::X, false);
    bar->setCursorColor(1, kPositionCursorColour);
    bar->setCursorColor(2, kWindowCursorColour);
    bar->setCursorColor(3, kWindowCursorColour);
    for (int cursor = 1; cursor <= Graph::kCursorCount; ++cursor)
        bar->setCursorStyle(cursor, CursorStyle::Vertical);
}

void setUpRollGraph(StripChart *chart)
{
    chart->setTraceCount(kRollTraces);
    chart->setXLabelsVisible(false);
    chart->setTraceLineWidth(4, 2); // the measured value above the limits it is judged by
}

} // namespace

void InitDisplays()
{
    setUpBarGraph(pPA->GRAPHBar);
    setUpRollGraph(pPA->GRAPHRaw);
    InitRollHistory();
    InitBarGraph();
}
