/*
 * Plots a video profile over its threshold curve and refills the threshold arrays when the RAW
 * toggle is switched on.
 */
#include "subsystems/display/videograph.h"

#include "data/link/identify.h"
#include "data/measurement/curves.h"
#include "data/parameters/record.h"
#include "subsystems/display/geometry.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

void PlotVIDEOCurve(const uint16_t *video, const uint16_t *threshold, const double *x)
{
    Graph *graph = pPA->GRAPHVideo;
    // Old plots go first; otherwise each new profile would be drawn over the ones before.
    graph->deleteAllPlots();
    graph->plotXY(x, video, kVideoSamples, PlotStyle::StepLine, DisplayColour::kRed);
    graph->plotXY(x, threshold, kVideoSamples, PlotStyle::StepLine, DisplayColour::kDarkGreen);
}

int CC_TOGGButtonRaw(Event event)
{
    // Switching the toggle off ends here and leaves the arrays as they are.
    if (event != Event::Commit || CtrlValue(pPA->TOGGButtonRaw) != 1)
        return 0;
    FillThdArray();
    FillThreshold(thdArrayDYN, ThresholdLevel(ADCMAX, parameter.vthdAuto));
    return 0;
}
