#include "subsystems/display/setup.h"

#include "data/link/identify.h"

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

// The bar graph lies under the video and roll graphs on their x scale, so the object bar stands
// under the shadow in the video profile: all of them keep the margins of the widest labels one
// of them shows (five digits up, the last pixel number along).
void shareColumns()
{
    FramedPlot *graphs[] = {pPA->GRAPHVideo, pPA->GRAPHData, pPA->GRAPHRaw, pPA->GRAPHBar};
    const auto [left, right] = pPA->GRAPHVideo->labelMargins(QStringLiteral("00000"), QStringLiteral("0000"));
    for (FramedPlot *graph : graphs)
        graph->setMinimumPlotMargins(left, right);
}

} // namespace

void InitDisplays()
{
    setUpBarGraph(pPA->GRAPHBar);
    setUpRollGraph(pPA->GRAPHRaw);
    shareColumns();
    // The start-up reads the threshold curve into the video graph: it is the graph on view
    // until a run shows the roll graph.
    pPA->GRAPHVideo->setAxisRange(GraphAxis::X, 1, ccdvirtpixel);
    pPA->GRAPHVideo->show();
    pPA->GRAPHData->hide();
    pPA->GRAPHRaw->hide();
    InitRollHistory();
    InitBarGraph();
}
