/*
 * Drives the video graph from the threshold slider, mode drop-down and save button, working on a
 * fixed line (thdArray), the sensor's curve (thdArrayEE) and a candidate (thdArrayDYN). In
 * automatic mode, moving the slider fetches a profile and letting it go scales that profile into
 * the candidate. The candidate stays local until a save copies it over thdArrayEE and sends the
 * slider's percentage. The sensor's curve is then read back and drawn.
 */
#include "subsystems/parameters/threshold.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/identify.h"
#include "data/link/status.h"
#include "data/measurement/runstate.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/exchange/operation.h"
#include "protocol/sensor/sensorapi.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "subsystems/display/bargraph.h"
#include "subsystems/display/displayhandlers.h"
#include "subsystems/display/geometry.h"
#include "subsystems/display/videograph.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"
#include "widgets/popups.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Asks the panel and not parameter.vthdMode, so a mode just picked counts before it is sent.
bool automaticMode() { return CtrlValue(pPara2->DROPvthdmode) != 0; }

void plotThreshold(const uint16_t *threshold) { PlotVIDEOCurve(adcbuf, threshold, xArray); }

// The stored curve as it was read: the bar graph and the video graph with the curve the mode
// draws.
void showStoredCurve(const BlockSeriesOutcome &read)
{
    // An incomplete read is reported, yet the graphs are still drawn from whatever the arrays
    // hold.
    if (!read.complete())
        SetStatus("Timeout-RS-232 while reading 64 data-words!");
    const bool automatic = automaticMode();
    PlotVIDEOBarGraph();
    pPA->GRAPHVideo->setAxisRange(GraphAxis::Y, 1, ADCMAX);
    plotThreshold(automatic ? thdArrayEE : thdArray);
}

} // namespace

void ShowVideoGraph()
{
    pPA->GRAPHVideo->show();
    pPA->GRAPHData->hide();
    pPA->GRAPHRaw->hide();
}

int GetEEThreshold()
{
    src_flag = CtrlValue(pPara2->RINGThdTarget);
    showStoredCurve(ReadCurve(static_cast<uint16_t>(src_flag)));
    return 0;
}

void GetEEThresholdAsCandidate()
{
    GetEEThreshold();
    // Without this copy, a save before the slider is next let go would put a leftover candidate
    // over the curve just read.
    std::copy(std::begin(thdArrayEE), std::end(thdArrayEE), thdArrayDYN);
}

int CC_SLIDEVideoThreshold(Event event)
{
    QSlider *slider = pPara2->SLIDEVideoThreshold;
    if (event == Event::Commit) {
        ShowVideoGraph();
        const int percent = CtrlValue(slider);
        if (!automaticMode()) {
            FillThreshold(thdArray, ThresholdLevel(ADCMAX, percent));
            plotThreshold(thdArray);
        } else {
            ScaleProfile(adcbuf, percent, thdArrayDYN);
            // The sensor's curve is drawn along with the candidate, so the operator can compare
            // both before saving.
            plotThreshold(thdArrayEE);
            pPA->GRAPHVideo->plotXY(xArray, thdArrayDYN, kThresholdEntries, PlotStyle::Line,
                                    DisplayColour::kDarkGreen);
        }
    } else if (event == Event::ValueChanged && automaticMode()) {
        // A fresh profile for the candidate curve drawn when the slider is let go; while
        // another operation owns the line its own profile serves.
        stop_flag = 1;
        const auto readProfile = [] {
            src_flag = 0;
            ReadCurve(0);
        };
        // The operation object lives until the end of this if statement, so it is gone before the
        // events below are processed.
        if (const LineOperation read(LineOp::ThresholdRead, readProfile); read)
            readProfile();
        ProcessSystemEvents();
    }
    return HelpOnRightClick(event, slider);
}

int CC_DROPvthdmode(Event event)
{
    if (event != Event::Commit)
        return HelpOnRightClick(event, pPara2->DROPvthdmode);
    ShowVideoGraph(); // the threshold the mode draws is seen, also after a run
    const bool raw = CtrlValue(pPA->TOGGButtonRaw) == 1;
    const int mode = CtrlValue(pPara2->DROPvthdmode);
    if (mode == 0) {
        SetDimmed(pPara2->CBTNSaveThreshold, true);
        SetDimmed(pPara2->RINGThdTarget, true);
        FillThdArray();
        // Each mode has its own percentage in the record; a slider position not yet taken into the
        // record is replaced here.
        SetCtrlValue(pPara2->SLIDEVideoThreshold, parameter.vthdFix);
    } else {
        SetDimmed(pPara2->CBTNSaveThreshold, false);
        // At 310 or below the selector is left as it is, so it stays dimmed after a pass through
        // mode 0; from 311 on it is enabled.
        if (softversion > 310)
            SetDimmed(pPara2->RINGThdTarget, false);
        SetCtrlValue(pPara2->SLIDEVideoThreshold, parameter.vthdAuto);
    }
    plotThreshold(DrawnThreshold(mode, raw));
    return 0;
}

int CC_CBTNSaveThreshold(Event event)
{
    if (event != Event::Commit)
        return HelpOnRightClick(event, pPara2->CBTNSaveThreshold);
    // No follow-up step is passed, so a press that does not get the line ends here and has to be
    // repeated. The operation is held while the popup waits for its answer.
    const LineOperation save(LineOp::ThresholdSave);
    if (!save)
        return 0;
    ShowVideoGraph();
    if (ConfirmPopup(QStringLiteral("ATTENTION!"), QStringLiteral("Laser-Light measureing section must be uncovered!")) !=
        1)
        return 0;
    // Done after the confirmation, so a cancelled save leaves both the curve and the record
    // untouched.
    std::copy(std::begin(thdArrayDYN), std::end(thdArrayDYN), thdArrayEE);
    parameter.vthdAuto = static_cast<uint16_t>(CtrlValue(pPara2->SLIDEVideoThreshold));
    // The read-back shows the curve the sensor keeps, whether or not it answered the save.
    src_flag = CtrlValue(pPara2->RINGThdTarget);
    const ThresholdSaveOutcome outcome = SaveAutoThreshold(
        parameter.vthdAuto, static_cast<uint16_t>(src_flag), ThresholdReadBack::Always);
    showStoredCurve(outcome.readBack);
    // Its block texts must not cover an unanswered save.
    if (!outcome.saved)
        ShowStatusText("Timeout-RS-232 - auto video-threshold not saved!");
    return 0;
}

// Both connections of a control lead to the same handler, which therefore has to tell the events
// apart itself.
void ConnectThresholdHandlers()
{
    OnValue(pPara2->SLIDEVideoThreshold, CC_SLIDEVideoThreshold);
    OnRightClick(pPara2->SLIDEVideoThreshold, CC_SLIDEVideoThreshold);
    OnValue(pPara2->DROPvthdmode, CC_DROPvthdmode);
    OnRightClick(pPara2->DROPvthdmode, CC_DROPvthdmode);
    OnButton(pPara2->CBTNSaveThreshold, CC_CBTNSaveThreshold);
    OnRightClick(pPara2->CBTNSaveThreshold, CC_CBTNSaveThreshold);
}
