#include "display/videograph.h"

#include "acquisition/threshold.h"
#include "link/identify.h"
#include "panels/panels.h"

namespace {

constexpr int kProfileColour = 0x0050C0;
constexpr int kThresholdColour = 0xD00000;

template <class T> void plot(const T *threshold)
{
    Graph *video = pPA->GRAPHVideo;
    video->deleteAllPlots();
    video->setAxisRange(GraphAxis::Y, 0, ADCMAX);
    video->plotXY(xArray, adcbuf, kVideoSamples, PlotStyle::StepLine, kProfileColour);
    video->plotXY(xArray, threshold, kVideoSamples, PlotStyle::Line, kThresholdColour);
}

} // namespace

void PlotVIDEOCurve(const int16_t *threshold) { plot(threshold); }
void PlotVIDEOCurve(const uint16_t *threshold) { plot(threshold); }
