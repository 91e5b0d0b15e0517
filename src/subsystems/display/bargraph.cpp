#include "subsystems/display/bargraph.h"

#include "data/link/identify.h"
#include "data/measurement/measurement.h"
#include "data/parameters/record.h"
#include "data/procedures/calibstate.h"
#include "subsystems/display/current.h"
#include "subsystems/display/geometry.h"
#include "subsystems/display/paced.h"
#include "subsystems/display/readouts.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

namespace
{

// Heights on the bar graph's 0..1 scale: the object bar above, the tolerance band below,
// the cursors' markers in between, so all three stay visible where they overlap.
constexpr double kCursorY = 0.75;
// Only the start state uses this height; the first drawn sample moves the cursors down to
// kCursorY.
constexpr double kStartCursorY = 1.0;
constexpr double kObjectBottom = 0.25;
constexpr double kObjectTop = 1.0;
constexpr double kBandBottom = 0.0;
constexpr double kBandTop = 0.35;
constexpr double kStartBandTop = 0.25;

constexpr int kPositionCursor = 1;
constexpr int kEvalBeginCursor = 2;
constexpr int kEvalEndCursor = 3;

void plotSpan(Graph *bar, const Span &span, double bottom, double top, int rgb)
{
    bar->plotRectangle(span.begin, bottom, span.end, top, rgb, rgb);
}

// Tolerances shown on parameter set I follow the sensor when it sets them itself.
void showToleranceEdits(const Parameter &p)
{
    if (p.toleranceMode == 0)
        return;
    // The drop-down decides here, not the record: at 0 the fields show the record's tolerances
    // even while p.toleranceMode is still nonzero.
    const bool sensorTolerance = CtrlValue(pPara1->DROPtolerancemode) > 0;
    ShowReadout(pPara1->NEDITToleranceUP, sensorTolerance ? tol : p.upperTol);
    ShowReadout(pPara1->NEDITToleranceLO, sensorTolerance ? tol : p.lowerTol);
}

// A width arrived while Step 1 is ticked: once the sensor has answered the start of its
// calibration mode, the value is one measured in that mode and may be accepted.
void calibrationValueMeasured()
{
    if (calibrationAnswered && CtrlValue(pCalib->CheckStep1) == 1)
        SetDimmed(pCalib->ButtonAcceptObject1, false);
}

void drawBarGraph();

PacedPart &barGraphPart()
{
    // Built on first use. Its constructor builds the list of parts before it is finished itself,
    // so at exit the part is destroyed first and can still remove itself from that list.
    static PacedPart part(drawBarGraph);
    return part;
}

} // namespace

void InitBarGraph()
{
    const Parameter &p = parameter;
    Graph *bar = pPA->GRAPHBar;
    bar->deleteAllPlots();
    // The line's pixels, as every update scales it: the three cursors stand on it also before
    // any sensor has answered.
    bar->setAxisRange(GraphAxis::X, 1, ccdvirtpixel);
    bar->setCursorPosition(kPositionCursor, p.teachValue, kStartCursorY);
    bar->setCursorPosition(kEvalBeginCursor, p.evalBegin, kStartCursorY);
    bar->setCursorPosition(kEvalEndCursor, p.evalEnd, kStartCursorY);
    const int low = p.teachValue - p.lowerTol;
    const int high = p.teachValue + p.upperTol;
    bar->plotRectangle(low, kBandBottom, high, kStartBandTop, DisplayColour::kBrightGreen,
                       DisplayColour::kBrightGreen);
}

namespace
{
bool valuesCurrent = true; // false from a lost line to the next measurement
} // namespace

void ShowValuesUnjudged()
{
    valuesCurrent = false;
    setTextBackground(pPA->NUMValueMM, DisplayColour::kUnjudged);
    setTextBackground(pPA->NUMMvalue, DisplayColour::kUnjudged);
}

int JudgedValueBackground(int rgb)
{
    return valuesCurrent ? rgb : DisplayColour::kUnjudged;
}

bool DynamicPowerShown()
{
    // Both conditions must hold: with mode 1 but softversion 313 the result is false, and
    // drawBarGraph leaves the slider alone.
    return CtrlValue(pPara2->DROP_PowerMode) == 1 && softversion >= 314;
}

void PlotVIDEOBarGraph()
{
    valuesCurrent = true; // a measurement has just been decoded
    barGraphPart().show();
}

namespace
{

void drawBarGraph()
{
    const Parameter &p = parameter;
    const BarGraphView v = barGraphFor(currentMeasuredValues(), p, currentLineGeometry());

    ShowReadout(pPA->NUMLedge, Ledge);
    ShowReadout(pPA->NUMRedge, Redge);
    ShowReadout(pPA->NUMMvalue, Mvalue);
    ShowReadout(pPA->NUMAnaMax, anaMax);
    ShowReadout(pPA->NUMAnaMin, anaMin);
    ShowReadout(pPA->NUMDarkPix, darkpix);
    pPA->LEDIn0->setOn(v.in0);
    pPA->LEDIn1->setOn(v.in1);
    if (v.darkPixMarked)
        setTextBackground(pPA->NUMDarkPix, v.darkPixBackground);
    ShowReadout(pPA->NUMAnaOut, v.analogOut);

    if (DynamicPowerShown())
        ShowReadout(pPara2->SLIDEpower, dynpow);
    showToleranceEdits(p);

    ShowReadout(pPA->NUMValueMM, v.valueMM);
    // Tolerances the sensor has not told are not shown as zero: the last ones shown stand.
    if (v.tolerancesKnown) {
        ShowReadout(pPA->NUMTolUpMM, v.tolUpMM);
        ShowReadout(pPA->NUMTolLoMM, v.tolLoMM);
    }
    setTextBackground(pPA->NUMValueMM, JudgedValueBackground(v.valueBackground));
    setTextBackground(pPA->NUMMvalue, JudgedValueBackground(v.valueBackground));
    if (CtrlValue(pCalib->CheckStep1) == 1) {
        ShowReadout(pCalib->NUMCalPixel, Mvalue);
        calibrationValueMeasured();
    }

    Graph *bar = pPA->GRAPHBar;
    bar->setAxisRange(GraphAxis::X, 1, ccdvirtpixel);
    bar->setCursorPosition(kEvalBeginCursor, p.evalBegin, kCursorY);
    bar->setCursorPosition(kEvalEndCursor, p.evalEnd, kCursorY);
    bar->deleteAllPlots();
    bar->setCursorPosition(kPositionCursor, v.position, kCursorY);
    if (v.objectShown)
        plotSpan(bar, v.object, kObjectBottom, kObjectTop, DisplayColour::kRed);
    for (int i = 0; i < v.bandCount; ++i)
        plotSpan(bar, v.bands[i], kBandBottom, kBandTop, DisplayColour::kBrightGreen);

    ShowReadout(pPara2->NEDITTeach, p.teachValue);
}

} // namespace
