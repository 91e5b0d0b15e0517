/*
 * Draws the intensity profile with a threshold curve, and refills the two threshold arrays when
 * the Raw toggle is switched on.
 */
#include "display/videograph.h"

#include "acquisition/threshold.h"
#include "display/geometry.h"
#include "link/identify.h"
#include "panels/panels.h"
#include "parameters/record.h"
#include "platform/controls.h"

namespace
{

template <class T> void plotCurves(const uint16_t *video, const T *threshold, const double *x)
{
    Graph *graph = pPA->GRAPHVideo;
    graph->deleteAllPlots();
    graph->plotXY(x, video, kVideoSamples, PlotStyle::StepLine, DisplayColour::kRed);
    graph->plotXY(x, threshold, kVideoSamples, PlotStyle::StepLine, DisplayColour::kDarkGreen);
}

} // namespace

void PlotVIDEOCurve(const uint16_t *video, const uint16_t *threshold, const double *x)
{
    plotCurves(video, threshold, x);
}

void PlotVIDEOCurve(const uint16_t *video, const int16_t *threshold, const double *x)
{
    plotCurves(video, threshold, x);
}

int CC_TOGGButtonRaw(Event event)
{
    // Only a commit that leaves the toggle at 1 refills the arrays; switching back to 0 keeps them
    // as they are.
    if (event != Event::Commit || CtrlValue(pPA->TOGGButtonRaw) != 1)
        return 0;
    // The percentage is taken of full scale and the fraction dropped: 50 percent of 255 gives 127.
    const int fixed = ADCMAX * parameter.vthdFix / 100;
    const int automatic = ADCMAX * parameter.vthdAuto / 100;
    for (int i = 0; i < kThresholdEntries; ++i) {
        thdArray[i] = static_cast<int16_t>(fixed);
        thdArrayDYN[i] = static_cast<uint16_t>(automatic);
    }
    return 0;
}
