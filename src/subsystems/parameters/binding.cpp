/*
 * Carries the parameter record to the panels and back. SetPanelValues repairs the global record,
 * fills the controls from it and redraws the curves and the bar graph; GetPanelValues reads the
 * controls into the same record. Both end their transfer by copying the record to panelRecord,
 * which keeps the tolerances and the power while the controls show values the sensor chose. The
 * two Show...Source functions quote that copy in their notes, so it has to be current before they
 * run.
 */
#include "subsystems/parameters/binding.h"

#include "data/link/identify.h"
#include "data/measurement/curves.h"
#include "data/measurement/measurement.h"
#include "data/parameters/record.h"
#include "subsystems/display/bargraph.h"
#include "subsystems/display/videograph.h"
#include "subsystems/panels/panels.h"
#include "subsystems/parameters/availability.h"
#include "widgets/controls.h"

namespace {

constexpr int kWindowGrey = 0xA0A0A0;
int windowPlot = -1; // the grey background of the bar graph, replaced on every refresh

// Keeps the low 16 bits without a range check: 65537 becomes 1 and -1 becomes 65535.
uint16_t value16(const QWidget *control) { return static_cast<uint16_t>(CtrlValue(control)); }

// 1024 x value, truncated toward zero, as unsigned 32 bits (values from 2^31 keep their meaning).
uint32_t slopeOf(const QWidget *control)
{
    // For example 1.5 gives 1536, and 0.0005 gives 0.512 and so 0. Both limits are tested before
    // the cast because converting a double outside the target's range is undefined in C++.
    const double scaled = CtrlDouble(control) * 1024.0;
    if (scaled <= 0)
        return 0;
    if (scaled >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(scaled);
}

} // namespace

void ShowToleranceSource()
{
    // The mode comes from the control, the numbers from tol, the record and panelRecord. A caller
    // that changes the record must therefore set the mode control and panelRecord before calling.
    const bool automatic = CtrlValue(pPara1->DROPtolerancemode) > 0;
    SetDimmed(pPara1->NEDITToleranceUP, automatic);
    SetDimmed(pPara1->NEDITToleranceLO, automatic);
    SetCtrlValue(pPara1->NEDITToleranceUP, automatic ? tol : parameter.upperTol);
    SetCtrlValue(pPara1->NEDITToleranceLO, automatic ? tol : parameter.lowerTol);
    SetCtrlText(pPara1->TEXTTolSource,
                automatic ? QStringLiteral("Set by the sensor - SEND writes %1 / %2 px")
                                .arg(panelRecord.upperTol)
                                .arg(panelRecord.lowerTol)
                          : QString());
}

void ShowPowerSource()
{
    const bool dynamic = DynamicPowerShown();
    SetDimmed(pPara2->SLIDEpower, dynamic);
    SetCtrlText(pPara2->TEXTPowerSource,
                dynamic ? QStringLiteral("Set by the sensor - SEND writes %1").arg(panelRecord.power)
                        : QString());
}

void SetPanelValues()
{
    Parameter &p = parameter;
    // p refers to the global record, so the repair changes the record itself and later code works
    // with the repaired values, not just the panels.
    p = RepairParameter(p, ccdvirtpixel);

    SetCtrlValue(pPA->NEDITEdgeLeft, p.evalBegin);
    SetCtrlValue(pPA->NEDITEdgeRight, p.evalEnd);
    SetCtrlValue(pPara1->DROPevalmode, p.evalMode);
    SetCtrlValue(pPara1->NEDITToleranceUP, p.toleranceMode == 0 ? p.upperTol : tol);
    SetCtrlValue(pPara1->NEDITToleranceLO, p.toleranceMode == 0 ? p.lowerTol : tol);
    SetCtrlValue(pPara1->DROPtolerancemode, p.toleranceMode);
    SetCtrlValue(pPara1->DROPintrgMode, p.intTriggerMode);
    SetCtrlValue(pPara1->NUMtrgPix, p.triggerPixel);
    SetCtrlValue(pPara1->DROPpolarity, p.polarity);
    SetCtrlValue(pPara1->DROPaverage, p.average);
    SetCtrlValue(pPara1->DROPanaMode, p.analogOutMode);
    SetCtrlValue(pPara1->DROPzoomMode, p.analogZoomMode);
    SetCtrlValue(pPara2->SLIDEpower, p.power);
    SetCtrlValue(pPara2->DROP_PowerMode, p.powerMode);
    SetCtrlValue(pPara2->SLIDEIntegraionTime, p.integrationTime);
    SetCtrlValue(pPara2->DROPvthdmode, p.vthdMode);
    SetCtrlValue(pPara2->NEDITTeach, p.teachValue);
    SetCtrlValue(pPara2->DROPhardware, p.hardwareMode);
    SetCtrlValue(pPara2->DROP_FilterType, p.filterType);
    SetCtrlValue(pPara2->DROPtrigmode, p.extInputMode);
    SetCtrlValue(pCalib->BINSWopmode, p.ccdOpMode);
    SetCtrlValue(pCalib->NUMumSlope, p.umSlope / 1024.0);
    SetCtrlValue(pCalib->NUMumSlopeWidth, p.umSlopeWidth / 1024.0);
    // The list is fitted before the mode is selected, so that the value meets the entries of this
    // firmware: mode 3 has a regular entry only in the list for 314 and later.
    FitRs232ModeList();
    SetCtrlValue(pRec->DROPrs232mode, p.rs232Mode);

    // One slider serves two fields: vthdFix in mode 0, vthdAuto in any other mode. In mode 0
    // thdArray is refilled before the plot that draws it; the other branch plots thdArrayEE
    // instead.
    if (p.vthdMode == 0) {
        SetCtrlValue(pPara2->SLIDEVideoThreshold, p.vthdFix);
        SetDimmed(pPara2->CBTNSaveThreshold, true);
        SetDimmed(pPara2->RINGThdTarget, true);
        FillThdArray();
        PlotVIDEOCurve(adcbuf, thdArray, xArray);
    } else {
        SetCtrlValue(pPara2->SLIDEVideoThreshold, p.vthdAuto);
        SetDimmed(pPara2->CBTNSaveThreshold, false);
        if (softversion > 310)
            SetDimmed(pPara2->RINGThdTarget, false);
        PlotVIDEOCurve(adcbuf, thdArrayEE, xArray);
    }

    // This stands before the copy to panelRecord so that the copy carries tolerance mode 0 as
    // well. The integration time and the power mode are set on the controls alone; the record
    // takes them over when GetPanelValues next reads the panels.
    if (softversion < 314) {
        p.toleranceMode = 0;
        SetCtrlValue(pPara1->DROPtolerancemode, 0);
        SetCtrlValue(pPara2->SLIDEIntegraionTime, 2);
        SetCtrlValue(pPara2->DROP_PowerMode, 0);
    }
    // What the panels show from here on is what SEND writes for the fields the sensor decides.
    panelRecord = p;
    ShowPowerSource();

    SetDimmed(pPara1->NUMtrgPix, p.intTriggerMode != 1);
    SetDimmed(pPA->NUMDarkPix, p.intTriggerMode != 1);
    // Overrides the two lines above: older firmware keeps the trigger controls dimmed even if the
    // record holds mode 1.
    if (softversion < 316) {
        SetDimmed(pPara1->DROPintrgMode, true);
        SetDimmed(pPara1->NUMtrgPix, true);
        SetDimmed(pPA->NUMDarkPix, true);
    }

    // Sets the tolerance edits a second time, because the mode may have been forced to 0 since
    // they were first filled and the note needs the new panelRecord.
    ShowToleranceSource();
    SetDimmed(pPara1->DROPtolerancemode, false);
    SetAnalogGroupVisible(p.analogOutMode != 0);
    SetDimmed(pRec->NUMinctime, p.rs232Mode != 0);
    FillThdArray();

    Graph *bar = pPA->GRAPHBar;
    bar->setAxisRange(GraphAxis::X, 1, ccdvirtpixel);
    ShowToleranceMillimetres();
    bar->setCursorPosition(2, p.evalBegin, 0.75);
    bar->setCursorPosition(3, p.evalEnd, 0.75);
    // The handle outlives the call, so each refresh removes the rectangle of the one before
    // instead of stacking another on it; -1 means that none has been drawn yet.
    if (windowPlot >= 0)
        bar->deletePlot(windowPlot);
    windowPlot = bar->plotRectangle(0, 0, ccdvirtpixel, 1.0, kWindowGrey, kWindowGrey);
}

void GetPanelValues()
{
    Parameter &p = parameter;
    p.evalBegin = value16(pPA->NEDITEdgeLeft);
    p.evalEnd = value16(pPA->NEDITEdgeRight);
    p.analogOutMode = value16(pPara1->DROPanaMode);
    p.analogZoomMode = value16(pPara1->DROPzoomMode);
    p.polarity = value16(pPara1->DROPpolarity);
    p.evalMode = value16(pPara1->DROPevalmode);
    // Read before the tolerances, because the branch below must test the mode now on the panel and
    // not the one the record held.
    p.toleranceMode = value16(pPara1->DROPtolerancemode);
    // Under the automatic window the edits show the sensor's tolerance: the tolerances go as
    // the panels held them when they last showed them.
    if (p.toleranceMode == 0) {
        p.upperTol = value16(pPara1->NEDITToleranceUP);
        p.lowerTol = value16(pPara1->NEDITToleranceLO);
    } else {
        p.upperTol = panelRecord.upperTol;
        p.lowerTol = panelRecord.lowerTol;
    }
    p.average = value16(pPara1->DROPaverage);
    p.intTriggerMode = value16(pPara1->DROPintrgMode);
    p.triggerPixel = value16(pPara1->NUMtrgPix);
    p.powerMode = value16(pPara2->DROP_PowerMode);
    // Under dynamic power the slider shows the power the sensor has just set: the power goes
    // as the panels held it.
    p.power = DynamicPowerShown() ? panelRecord.power : value16(pPara2->SLIDEpower);
    p.integrationTime = value16(pPara2->SLIDEIntegraionTime);
    // The mode has to be read before the threshold slider, whose value goes to vthdFix or vthdAuto
    // by this mode; the field not chosen keeps what the record held.
    p.vthdMode = value16(pPara2->DROPvthdmode);
    p.teachValue = value16(pPara2->NEDITTeach);
    p.hardwareMode = value16(pPara2->DROPhardware);
    p.filterType = value16(pPara2->DROP_FilterType);
    p.extInputMode = value16(pPara2->DROPtrigmode);
    // The switch shows any mode other than 0 as on: a stored mode it shows stays as stored.
    if (CtrlValue(pCalib->BINSWopmode) != (p.ccdOpMode != 0 ? 1 : 0))
        p.ccdOpMode = value16(pCalib->BINSWopmode);
    p.rs232Mode = value16(pRec->DROPrs232mode);
    if (p.vthdMode == 0)
        p.vthdFix = value16(pPara2->SLIDEVideoThreshold);
    else
        p.vthdAuto = value16(pPara2->SLIDEVideoThreshold);
    p.umSlopeWidth = slopeOf(pCalib->NUMumSlopeWidth);
    p.umSlope = slopeOf(pCalib->NUMumSlope);
    FillThdArray();
    // Copied last: the tolerances and the power above may come from the previous copy, which an
    // earlier assignment would have overwritten with the record's values.
    panelRecord = p;
}
