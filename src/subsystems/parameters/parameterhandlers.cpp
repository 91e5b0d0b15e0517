/*
 * Reacts to edits on the panels by limiting the value, adjusting dependent controls and updating
 * what is shown beside it. ConnectParameterHandlers ties each handler to its control; the handlers
 * defined here act on one kind of event and return 0 in every case. Most leave the record alone,
 * so an edit reaches it when GetPanelValues reads the controls; the edge handlers write it
 * themselves when they correct a value. Record and panelRecord also supply the values put back
 * when a mode is switched.
 */
#include "subsystems/parameters/parameterhandlers.h"

#include "data/link/identify.h"
#include "data/parameters/record.h"
#include "subsystems/display/bargraph.h"
#include "subsystems/display/geometry.h"
#include "subsystems/panels/panels.h"
#include "subsystems/parameters/availability.h"
#include "subsystems/parameters/binding.h"
#include "subsystems/parameters/transfer.h"
#include "widgets/controls.h"

namespace {

double millimetres(uint16_t pixels) { return toleranceMillimetres(parameter.umSlope, pixels); }

// Two flags, because a triggered recording takes the interval and sample count away but leaves the
// start, stop and file controls usable.
void setRecorderControlsDimmed(bool inputs, bool buttons)
{
    SetDimmed(pRec->NUMinctime, inputs);
    SetDimmed(pRec->NUMsample, inputs);
    for (QWidget *w : {static_cast<QWidget *>(pRec->CBTNStartRecord),
                       static_cast<QWidget *>(pRec->PICBTNStopRecord),
                       static_cast<QWidget *>(pRec->PICBTNrecfile), static_cast<QWidget *>(pRec->TEXTRecFile)})
        SetDimmed(w, buttons);
}

} // namespace

// Works from its arguments alone; the last one hides the global of the same name. With a line of
// 1000 and a set point of 900, a tolerance of 100 passes and 101 becomes 99. With a set point of
// 999 or more, a value that does not fit becomes 0, which also keeps the subtraction from wrapping
// round in 16 bits.
uint16_t LimitUpperTolerance(uint16_t value, uint16_t teachValue, uint16_t ccdvirtpixel)
{
    if (static_cast<uint32_t>(teachValue) + value <= ccdvirtpixel)
        return value;
    // A set point at or beyond the end of the line leaves no room above it.
    return teachValue + 1u >= ccdvirtpixel ? 0 : static_cast<uint16_t>(ccdvirtpixel - teachValue - 1);
}

// With a set point of 50, a tolerance of 50 passes and 51 becomes 49. A set point of 0 is handled
// apart, since 0 - 1 would turn into 65535 in 16 bits.
uint16_t LimitLowerTolerance(uint16_t value, uint16_t teachValue)
{
    if (value <= teachValue)
        return value;
    return teachValue == 0 ? 0 : static_cast<uint16_t>(teachValue - 1);
}

int CC_NEDITEdgeLeft(Event event)
{
    if (event != Event::Commit)
        return 0;
    // With pixB 10 and pixE 500, an entry of 3 becomes 10 and 600 becomes 499, one short of the
    // right limit. An entry that needs no correction is not written to the record here.
    int v = CtrlValue(pPA->NEDITEdgeLeft);
    if (v < pixB) {
        v = pixB;
        parameter.evalBegin = static_cast<uint16_t>(v);
    }
    if (v > pixE) {
        v = pixE - 1;
        parameter.evalBegin = static_cast<uint16_t>(v);
    }
    SetCtrlValue(pPA->NEDITEdgeLeft, v);
    pPA->GRAPHBar->setCursorPosition(2, v, 1.0);
    return 0;
}

int CC_NEDITEdgeRight(Event event)
{
    if (event != Event::Commit)
        return 0;
    // Mirrors the left edge: with the same limits 600 becomes 500 and 3 becomes 11, so a corrected
    // right edge stays above pixB.
    int v = CtrlValue(pPA->NEDITEdgeRight);
    if (v > pixE) {
        v = pixE;
        parameter.evalEnd = static_cast<uint16_t>(v);
    }
    if (v < pixB) {
        v = pixB + 1;
        parameter.evalEnd = static_cast<uint16_t>(v);
    }
    SetCtrlValue(pPA->NEDITEdgeRight, v);
    pPA->GRAPHBar->setCursorPosition(3, v, 1.0);
    return 0;
}

int CC_NEDITToleranceUP(Event event)
{
    if (event != Event::ValueChanged)
        return 0;
    // The set point is the record's, not the number now in the teach edit. A limited value passes
    // the limiter unchanged, so writing it back settles even if the write raises the event again.
    const uint16_t v = LimitUpperTolerance(static_cast<uint16_t>(CtrlValue(pPara1->NEDITToleranceUP)),
                                           parameter.teachValue, ccdvirtpixel);
    SetCtrlValue(pPara1->NEDITToleranceUP, v);
    SetCtrlValue(pPA->NUMTolUpMM, millimetres(v));
    return 0;
}

int CC_NEDITToleranceLO(Event event)
{
    if (event != Event::ValueChanged)
        return 0;
    const uint16_t v = LimitLowerTolerance(static_cast<uint16_t>(CtrlValue(pPara1->NEDITToleranceLO)),
                                           parameter.teachValue);
    SetCtrlValue(pPara1->NEDITToleranceLO, v);
    SetCtrlValue(pPA->NUMTolLoMM, millimetres(v));
    return 0;
}

int CC_DROPtolerancemode(Event event)
{
    if (event != Event::Commit)
        return 0;
    // Typed values the automatic window takes away are not what SEND writes: the edits show
    // the sensor's tolerance and the note the tolerances that go; back at 0 the record's.
    ShowToleranceSource();
    return 0;
}

int CC_DROPhardware(Event event)
{
    if (event != Event::Commit)
        return 0;
    const int mode = CtrlValue(pPara2->DROPhardware);
    // Only the dimming changes here; the numbers in the tolerance edits stay as they are.
    const bool fromHousing = mode == 1 || mode == 3;
    SetDimmed(pPara1->NEDITToleranceUP, fromHousing);
    SetDimmed(pPara1->NEDITToleranceLO, fromHousing);
    return 0;
}

int CC_DROPintrgMode(Event event)
{
    if (event != Event::ValueChanged)
        return 0;
    // The dark pixel read-out on the main panel follows the same switch as the trigger pixel, as
    // it does in SetPanelValues.
    const bool on = CtrlValue(pPara1->DROPintrgMode) == 1;
    SetDimmed(pPara1->NUMtrgPix, !on);
    SetDimmed(pPA->NUMDarkPix, !on);
    return 0;
}

int CC_DROPanaMode(Event event)
{
    if (event == Event::Commit)
        SetAnalogGroupVisible(CtrlValue(pPara1->DROPanaMode) != 0);
    return 0;
}

int CC_DROP_PowerMode(Event event)
{
    if (event == Event::ValueChanged) {
        // A power the slider was dragged to goes only with static power: under dynamic power
        // it shows the power SEND writes until the sensor reports its own, back at static the
        // record's.
        if (softversion >= 314)
            SetCtrlValue(pPara2->SLIDEpower, DynamicPowerShown() ? panelRecord.power : parameter.power);
        ShowPowerSource();
    }
    return 0;
}

int CC_DROPrs232mode(Event event)
{
    if (event != Event::ValueChanged)
        return 0;
    const int m = CtrlValue(pRec->DROPrs232mode);
    // Mode 0 frees all recorder controls and puts back the record's trigger mode, undoing the 1
    // that a triggered mode had set on the control.
    if (m == 0) {
        setRecorderControlsDimmed(false, false);
        SetCtrlValue(pPara2->DROPtrigmode, parameter.extInputMode);
    }
    // Mode 2 depends on the firmware: before 314 it is the continuous output and keeps the
    // record's trigger mode, from 314 on it is a triggered mode and needs 1. Mode 3 is the
    // continuous one there; on older firmware it changes nothing.
    const bool newFirmware = softversion >= 314;
    if (m == 1) {
        setRecorderControlsDimmed(true, false);
        SetCtrlValue(pPara2->DROPtrigmode, 1);
    } else if (m == 2) {
        setRecorderControlsDimmed(true, true);
        SetCtrlValue(pPara2->DROPtrigmode, newFirmware ? 1 : parameter.extInputMode);
    } else if (m == 3 && newFirmware) {
        setRecorderControlsDimmed(true, true);
        SetCtrlValue(pPara2->DROPtrigmode, parameter.extInputMode);
    }
    return 0;
}

// Follows the panel pointers directly, so LoadPanels must have run before.
void ConnectParameterHandlers()
{
    OnValue(pPA->NEDITEdgeLeft, CC_NEDITEdgeLeft);
    OnValue(pPA->NEDITEdgeRight, CC_NEDITEdgeRight);
    OnValue(pPara1->NEDITToleranceUP, CC_NEDITToleranceUP);
    OnValue(pPara1->NEDITToleranceLO, CC_NEDITToleranceLO);
    OnValue(pPara1->DROPtolerancemode, CC_DROPtolerancemode);
    OnValue(pPara2->DROPhardware, CC_DROPhardware);
    OnValue(pPara1->DROPintrgMode, CC_DROPintrgMode);
    OnValue(pPara1->DROPanaMode, CC_DROPanaMode);
    OnValue(pPara2->DROP_PowerMode, CC_DROP_PowerMode);
    OnValue(pRec->DROPrs232mode, CC_DROPrs232mode);
    OnButton(pPA->BTNGet, CC_BTNGet);
    OnButton(pPA->BTNSend, CC_BTNSend);
    OnValue(pPA->RBTRam, CC_RBTRam);
    OnValue(pPA->RBTEeprom, CC_RBTEeprom);
    OnValue(pPA->RBTFile, CC_RBTFile);
}
