#include "subsystems/procedures/calibration.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/status.h"
#include "data/measurement/measurement.h"
#include "data/measurement/runstate.h"
#include "data/parameters/record.h"
#include "data/procedures/calibstate.h"
#include "protocol/exchange/exchange.h"
#include "protocol/exchange/operation.h"
#include "protocol/sensor/sensorapi.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "subsystems/acquisition/runloop.h"
#include "subsystems/display/displayhandlers.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

#include <cmath>

int calib_flag = 0;
uint16_t oldemode = 0;
double pixel = 0;
double umeter = 0;
double slopeval = 0;

namespace
{

constexpr int kWidthEvalMode = 2; // the mode in which the live value is scaled as a width
constexpr double kPause = 0.2;    // lets a running loop wind down before the commit

// oldemode holds the evaluation mode from before the calibration mode; only the exit of that
// calibration gives it back.
bool modeRemembered = false;

// The slopes as the panel shows them, in micrometres per pixel.
void showSlopes(bool singlePrecision)
{
    const double slope = parameter.umSlope / 1024.0;
    const double width = parameter.umSlopeWidth / 1024.0;
    SetCtrlValue(pCalib->NUMumSlope, singlePrecision ? static_cast<float>(slope) : slope);
    SetCtrlValue(pCalib->NUMumSlopeWidth, singlePrecision ? static_cast<float>(width) : width);
}

void showStatus(const char *text)
{
    SetStatus(text);
    ShowStatus();
}

// Mouse-down on a button that needs the line: a running loop ends before the commit arrives.
void pauseRunningLoop()
{
    stop_flag = 1;
    ProcessSystemEvents();
    Delay(kPause);
}

void backToParameterSetI()
{
    SetCtrlValue(pPA->TOGGBTN_Para1, 1);
    SetCtrlValue(pPA->TOGGBTN_Para2, 0);
    SetCtrlValue(pPA->TOGGBTN_Recorder, 0);
    SetCtrlValue(pPA->TOGGBTN_Calib, 0);
    pCalib->hide();
    pPara2->hide();
    pRec->hide();
    pPara1->show();
}

} // namespace

uint32_t SlopeWord(double micrometresPerPixel)
{
    const double product = std::trunc(micrometresPerPixel * 1024.0);
    // Two's complement of the truncated product, as a 32-bit register takes it.
    return static_cast<uint32_t>(static_cast<int64_t>(std::fmod(product, 4294967296.0)));
}

void InitCalibration()
{
    calib_flag = 0;
    oldemode = 0;
    pixel = umeter = slopeval = 0;
    calibrationAnswered = false;
    modeRemembered = false;
}

int CC_CheckStep1(Event event)
{
    if (event == Event::RightClick)
        return HelpOnRightClick(event, pCalib->CheckStep1);
    if (event == Event::LeftClick) {
        pauseRunningLoop();
        return 0;
    }
    if (event != Event::Commit)
        return 0;
    // Accept stays dimmed until the sensor is in its calibration mode and has measured in it.
    SetDimmed(pCalib->ButtonAcceptObject1, true);
    if (CtrlValue(pCalib->CheckStep1) == 1)
        calib_flag = 0;
    // The live run this step's press stopped hands the line over once its exchange is done.
    const LineOperation start(LineOp::CalibrationStart, [] { CC_CheckStep1(Event::Commit); });
    if (!start)
        return 0;
    if (calib_flag == 0) {
        calib_flag = 1;
        ActivateCalibration();
    }
    return 0;
}

int ActivateCalibration()
{
    calibrationAnswered = false;
    ShowStatusText("Starting calibration...");
    if (const CalibrationOutcome started = StartCalibration(); !started.answered) {
        showStatus(FailureText(started, "Timeout-RS-232..."));
        return 0;
    }
    showStatus("Calibration activated!");
    showSlopes(true);
    // A new start within the same calibration keeps the mode from before the first one: the
    // record may hold the calibration's own mode by now.
    if (!modeRemembered) {
        oldemode = parameter.evalMode;
        modeRemembered = true;
    }
    calibrationAnswered = true;
    SetCtrlValue(pPara1->DROPevalmode, kWidthEvalMode); // the record keeps its mode
    ProcessSystemEvents();
    SetDimmed(pCalib->CheckStep1, false);
    if (stop_flag == 1)
        PushRUN(); // shows the live width until the operator's next click stops it
    return 0;
}

int CC_ButtonAcceptObject1(Event event)
{
    if (event == Event::RightClick)
        return HelpOnRightClick(event, pCalib->ButtonAcceptObject1);
    if (event == Event::LeftClick) {
        pauseRunningLoop();
        return 0;
    }
    if (event != Event::Commit)
        return 0;
    umeter = CtrlValue(pCalib->NUMObjectDiameter);
    pixel = Mvalue;
    if (pixel > 0)
        slopeval = umeter / pixel;
    SetCtrlValue(pCalib->NUMslopeval, slopeval);
    SetDimmed(pCalib->ButtonSaveCalValues, false);
    SetDimmed(pCalib->CheckStep1, true);
    SetDimmed(pCalib->ButtonAcceptObject1, true);
    SetCtrlValue(pCalib->CheckStep1, 0);
    calibrationAnswered = false;
    return 0;
}

int CC_ButtonSaveCalValues(Event event)
{
    if (event != Event::Commit)
        return 0;
    const LineOperation save(LineOp::CalibrationSave, [] { CC_ButtonSaveCalValues(Event::Commit); });
    if (!save)
        return 0;
    const uint32_t slope = SlopeWord(CtrlDouble(pCalib->NUMumSlope));
    const uint32_t widthSlope = SlopeWord(slopeval);
    parameter.umSlope = slope;
    parameter.umSlopeWidth = widthSlope;
    ShowStatusText("Save calibration values...");
    if (const CalibrationOutcome saved = SaveCalibration(slope, widthSlope); saved.answered) {
        showStatus("New Calibration values in activated in RAM!");
        showSlopes(false);
        if (modeRemembered)
            parameter.evalMode = oldemode;
        SetCtrlValue(pPara1->DROPevalmode, kWidthEvalMode);
        SetDimmed(pCalib->ButtonAcceptObject1, true);
        SetDimmed(pCalib->CheckStep1, true);
        SetCtrlValue(pCalib->CheckStep1, 0);
    } else {
        showStatus(FailureText(saved, "Timeout-RS-232..."));
    }
    SetDimmed(pCalib->ButtonSaveCalValues, true);
    ProcessSystemEvents();
    return 0;
}

int CC_DiscardCalibration(Event event)
{
    if (event == Event::RightClick)
        return HelpOnRightClick(event, pCalib->DiscardCalibration);
    if (event != Event::Commit)
        return 0;
    stop_flag = 1;
    // A running calibration run ends at its next boundary and hands the line over there.
    const LineOperation stop(LineOp::CalibrationStop, [] { CC_DiscardCalibration(Event::Commit); });
    if (!stop)
        return 0;
    if (calib_flag == 0) {
        // No calibration was started since the last exit: the sensor is not in its calibration
        // mode and the evaluation mode is the operator's.
        ShowStatusText("No calibration started - nothing to stop!");
    } else {
        ShowStatusText("Reset Max/Min values...");
        if (const CalibrationOutcome stopped = StopCalibration(); stopped.answered) {
            showStatus("Calibration stopped successfully!");
            showSlopes(true);
            if (modeRemembered) {
                parameter.evalMode = oldemode;
                SetCtrlValue(pPara1->DROPevalmode, oldemode);
            }
            ProcessSystemEvents();
            calib_flag = 0;
            modeRemembered = false;
        } else {
            // The sensor may still be in its calibration mode: a later exit tries again.
            showStatus(FailureText(stopped, "Timeout-RS-232..."));
        }
    }
    calibrationAnswered = false;
    SetDimmed(pCalib->ButtonAcceptObject1, true);
    SetDimmed(pCalib->ButtonSaveCalValues, true);
    SetDimmed(pCalib->CheckStep1, false);
    SetCtrlValue(pCalib->CheckStep1, 0);
    SetCtrlValue(pCalib->NUMslopeval, 0);
    backToParameterSetI();
    return 0;
}

void ConnectCalibrationHandlers()
{
    OnButton(pCalib->CheckStep1, CC_CheckStep1);
    OnButton(pCalib->ButtonAcceptObject1, CC_ButtonAcceptObject1);
    OnButton(pCalib->ButtonSaveCalValues, CC_ButtonSaveCalValues);
    OnButton(pCalib->DiscardCalibration, CC_DiscardCalibration);
    OnRightClick(pCalib->CheckStep1, CC_CheckStep1);
    OnRightClick(pCalib->ButtonAcceptObject1, CC_ButtonAcceptObject1);
    OnRightClick(pCalib->DiscardCalibration, CC_DiscardCalibration);
}
