#include "subsystems/display/rollgraph.h"

#include "data/link/identify.h"
#include "data/parameters/record.h"
#include "subsystems/display/bargraph.h"
#include "subsystems/display/current.h"
#include "subsystems/display/geometry.h"
#include "subsystems/display/paced.h"
#include "subsystems/display/readouts.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

#include <algorithm>
#include <iterator>

double arrayNORM[kRollSamples * kRollTraces];

namespace
{

// One point more than the history, so the newest sample sits at the right edge with the whole
// history beside it.
constexpr int kPointsPerScreen = kRollSamples + 1;
constexpr int kNewest = (kRollSamples - 1) * kRollTraces;

constexpr int kTraceColours[kRollTraces] = {
    DisplayColour::kDarkGreen, DisplayColour::kDarkGreen, DisplayColour::kBlack,
    DisplayColour::kRed,       DisplayColour::kRed,       DisplayColour::kRed,
};

// Moves the history one sample towards the start, dropping the oldest and zeroing the newest.
void shiftHistory()
{
    std::copy(std::begin(arrayNORM) + kRollTraces, std::end(arrayNORM), std::begin(arrayNORM));
    std::fill(std::begin(arrayNORM) + kNewest, std::end(arrayNORM), 0.0);
}

// The newest sample's view, drawn with the display's next frame.
RollView &shownView()
{
    static RollView view;
    return view;
}

// Read-outs, colours and the chart show the newest sample with the whole history.
void drawRollGraph()
{
    const RollView &v = shownView();
    ShowReadout(pPA->NUMTolUpMM, v.tolUpMM);
    ShowReadout(pPA->NUMTolLoMM, v.tolLoMM);
    setTextBackground(pPA->NUMValueMM, JudgedValueBackground(v.valueBackground));
    setTextBackground(pPA->NUMMvalue, JudgedValueBackground(v.valueBackground));

    StripChart *chart = pPA->GRAPHRaw;
    chart->setPointsPerScreen(kPointsPerScreen);
    if (CtrlValue(pPA->TOGGButtonZoom) == 1)
        chart->setYRange(v.zoom.bottom, v.zoom.top);
    else
        chart->setYRange(0, ccdvirtpixel);
    chart->setTraceCount(kRollTraces);
    for (int trace = 1; trace <= kRollTraces; ++trace)
        chart->setTraceColor(trace, kTraceColours[trace - 1]);

    // The chart shows the history as it stands, not the history appended to what it showed.
    chart->clear();
    chart->plot(arrayNORM, kRollSamples * kRollTraces);
}

PacedPart &rollGraphPart()
{
    static PacedPart part(drawRollGraph);
    return part;
}

} // namespace

void InitRollHistory()
{
    std::fill(std::begin(arrayNORM), std::end(arrayNORM), 0.0);
}

void PlotRAWGraph()
{
    const RollView v = rollGraphFor(currentMeasuredValues(), parameter, currentLineGeometry());
    shiftHistory();
    std::copy(std::begin(v.sample), std::end(v.sample), std::begin(arrayNORM) + kNewest);
    shownView() = v;
    rollGraphPart().show();
}
