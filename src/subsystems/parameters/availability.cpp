/*
 * Dims, frees or hides controls according to the modes shown on the panels, the firmware number
 * and whether the sensor was accepted. ApplyStartupAvailability reads the modes from the controls
 * and not from the record, so the controls must be filled before it runs. Later rules override
 * earlier ones, which makes the order of its steps part of the result.
 */
#include "subsystems/parameters/availability.h"

#include "subsystems/parameters/threshold.h"

#include "data/link/identify.h"
#include "data/link/status.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "subsystems/display/geometry.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"


void DimmButtons(uint16_t flag)
{
    const bool dimmed = flag != 0;
    // The casts give the list one element type; the buttons are of different classes and the loop
    // could not deduce a common one.
    for (QWidget *button : {static_cast<QWidget *>(pPA->BTNSend), static_cast<QWidget *>(pPA->BTNGet),
                            static_cast<QWidget *>(pPA->BTNVideo), static_cast<QWidget *>(pPA->BTNRun),
                            static_cast<QWidget *>(pPA->ButtonReset),
                            static_cast<QWidget *>(pPara2->ButtonTeach)})
        SetDimmed(button, dimmed);
}

void SetAnalogGroupVisible(bool visible)
{
    for (QWidget *w : {static_cast<QWidget *>(pPA->NUMAnaOut), static_cast<QWidget *>(pPA->NUMAnaMax),
                       static_cast<QWidget *>(pPA->NUMAnaMin), static_cast<QWidget *>(pPA->ButtonReset),
                       static_cast<QWidget *>(pPA->labelAnaOut), static_cast<QWidget *>(pPA->labelAnaMax),
                       static_cast<QWidget *>(pPA->labelAnaMin)})
        w->setVisible(visible);
    pPA->groupAnalogOut->setVisible(visible); // the group's frame
}

void ShowToleranceMillimetres()
{
    // Computed from the record, so an edit that has not been taken into the record does not show
    // here.
    SetCtrlValue(pPA->NUMTolUpMM, toleranceMillimetres(parameter.umSlope, parameter.upperTol));
    SetCtrlValue(pPA->NUMTolLoMM, toleranceMillimetres(parameter.umSlope, parameter.lowerTol));
}

void ApplyStartupAvailability()
{
    SetDimmed(pPara2->DROPtrigmode, false);

    const bool autoTolerance = CtrlValue(pPara1->DROPtolerancemode) > 0;
    SetDimmed(pPara1->NEDITToleranceUP, autoTolerance);
    SetDimmed(pPara1->NEDITToleranceLO, autoTolerance);

    SetAnalogGroupVisible(CtrlValue(pPara1->DROPanaMode) != 0);

    if (CtrlValue(pPara2->DROPvthdmode) != 0) {
        SetDimmed(pPara2->CBTNSaveThreshold, false);
        // Firmware 310 and below leaves this control as it was; 311 is the first to free it.
        if (softversion > 310)
            SetDimmed(pPara2->RINGThdTarget, false);
        // The start-up's outcome stands again after the block texts: the identity when all
        // was read, else the time-out of the read that failed. A refused sensor is not asked.
        if (sensorAccepted) {
            GetEEThresholdAsCandidate();
            ShowStatus();
        }
    } else {
        SetDimmed(pPara2->CBTNSaveThreshold, true);
        SetDimmed(pPara2->RINGThdTarget, true);
    }

    // Both conditions are needed: with power mode 1 on firmware 313 the slider stays usable.
    SetDimmed(pPara2->SLIDEpower, CtrlValue(pPara2->DROP_PowerMode) == 1 && softversion >= 314);

    const bool internalTrigger = CtrlValue(pPara1->DROPintrgMode) == 1;
    SetDimmed(pPara1->NUMtrgPix, !internalTrigger);
    SetDimmed(pPA->NUMDarkPix, !internalTrigger);
    // Must follow the trigger mode rule above, because older firmware overrides it. On 315 with
    // mode 1 the two pixel fields are freed first and then dimmed here together with the mode
    // selector.
    if (softversion >= 316) {
        SetDimmed(pPara1->DROPintrgMode, false);
    } else {
        SetDimmed(pPara1->DROPintrgMode, true);
        SetDimmed(pPara1->NUMtrgPix, true);
        SetDimmed(pPA->NUMDarkPix, true);
    }

    SetDimmed(pRec->NUMinctime, CtrlValue(pRec->DROPrs232mode) != 0);
    ShowToleranceMillimetres();
}
