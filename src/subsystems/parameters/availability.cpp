/*
 * Decides which controls are dimmed, hidden or relabelled, from the firmware number, the chosen
 * modes and the record. ApplyStartupAvailability runs the rules in one pass over the modes the
 * controls already show, so the panels must be filled first. SetPanelValues and the mode handlers
 * reuse some of the smaller functions when a single mode or the whole record changes.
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
#include "widgets/events.h"

#include <QComboBox>

namespace {

// Firmware before 314 knows three output modes; 2 is its continuous output.
const char *const kRs232ModesBefore314[] = {"STATIC (REC)", "TRIG-IN0 (REC)", "CONTINUOUS"};
// The four modes of newer firmware as the panel is loaded with them.
const char *const kRs232Modes[] = {"STATIC (REC)", "TRIG-IN0 L/H (REC)", "TRIG-IN0 L/H (3-BYTE)",
                                   "CONTINUOUS (3-BYTE)"};

// Compares just the first N labels: a longer list that starts with them matches too, so a caller
// that needs the exact length checks the count itself.
template <int N> bool listIs(const QComboBox *combo, const char *const (&labels)[N])
{
    if (combo->count() < N)
        return false;
    for (int i = 0; i < N; ++i)
        if (combo->itemText(i) != QLatin1String(labels[i]))
            return false;
    return true;
}

template <int N> void showList(QComboBox *combo, const char *const (&labels)[N])
{
    // Taken before the list changes, since removing the selected item would move the selection;
    // the same mode is selected again at the end.
    const int value = ComboValue(combo);
    const ProgrammaticChange change;
    while (combo->count() > N)
        combo->removeItem(combo->count() - 1);
    for (int i = 0; i < N; ++i)
        SetComboItem(combo, i, QString::fromLatin1(labels[i]));
    SetComboValue(combo, value); // a mode the list lacks gets an item of its own
}

} // namespace

void FitRs232ModeList()
{
    // The older list has four items once a mode 3 was added to it, so the count alone does not
    // tell the lists apart. On firmware 314 such a list is recognised by its first three labels
    // and replaced, while four labels set for a variant are kept.
    QComboBox *modes = pRec->DROPrs232mode;
    if (softversion < 314) {
        if (!listIs(modes, kRs232ModesBefore314) || modes->count() != 3)
            showList(modes, kRs232ModesBefore314);
    } else if (modes->count() < 4 || listIs(modes, kRs232ModesBefore314)) {
        // Labels a variant gave the list at identification stay; the older list goes.
        showList(modes, kRs232Modes);
    }
}

void DimmButtons(uint16_t flag)
{
    const bool dimmed = flag != 0;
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
    // A change of the frame's visibility is what MainPanel's event filter waits for to lay the
    // read-outs out anew, and the layout reserves room for this group by asking whether the frame
    // is hidden.
    pPA->groupAnalogOut->setVisible(visible); // the group's frame
}

void ShowToleranceMillimetres()
{
    // Converts the record's tolerances, not the numbers in the edits, which show the sensor's own
    // tolerance under an automatic window.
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

    SetDimmed(pPara2->SLIDEpower, CtrlValue(pPara2->DROP_PowerMode) == 1 && softversion >= 314);

    const bool internalTrigger = CtrlValue(pPara1->DROPintrgMode) == 1;
    SetDimmed(pPara1->NUMtrgPix, !internalTrigger);
    SetDimmed(pPA->NUMDarkPix, !internalTrigger);
    // This must follow the mode rule above to override it: on firmware 315 with mode 1 showing,
    // the trigger pixel is freed there and dimmed again here.
    if (softversion >= 316) {
        SetDimmed(pPara1->DROPintrgMode, false);
    } else {
        SetDimmed(pPara1->DROPintrgMode, true);
        SetDimmed(pPara1->NUMtrgPix, true);
        SetDimmed(pPA->NUMDarkPix, true);
    }

    FitRs232ModeList();
    SetDimmed(pRec->NUMinctime, CtrlValue(pRec->DROPrs232mode) != 0);
    ShowToleranceMillimetres();
}
