// GET and SEND against the simulated sensor, the panel binding and the parameter controls.
#include "program_fixture.h"

#include "data/link/identify.h"
#include "data/link/status.h"
#include "data/measurement/measurement.h"
#include "data/measurement/runstate.h"
#include "data/parameters/record.h"
#include "protocol/waits.h"
#include "shell/program.h"
#include "subsystems/panels/panels.h"
#include "subsystems/parameters/binding.h"
#include "subsystems/parameters/parameterhandlers.h"
#include "subsystems/parameters/transfer.h"
#include "widgets/controls.h"

#include <QTest>

namespace {

// PARA0 words with a recognisable set point and window.
sim::Payload para0(uint16_t power, uint16_t evalEnd, uint16_t teach)
{
    // Starting from the simulator's own start values keeps the words not set here plausible; only
    // power, power mode, window end and set point are replaced.
    sim::Payload p = sim::startValues(0);
    p[0] = power;
    p[1] = 0; // fixed power: the slider shows the set's power, not the sensor's dynamic one
    p[5] = evalEnd;
    p[6] = teach;
    return p;
}

// Qt also reports a widget as disabled when its parent is, so a control inside a disabled group
// counts as dimmed.
bool dimmed(const QWidget *w) { return !w->isEnabled(); }

} // namespace

using Parameters = ProgramFixture;

TEST_F(Parameters, StartupReadsBothSetsFromRamAndShowsThem)
{
    // The words are placed in the simulated RAM before the program starts, so the values checked
    // below can only have come through the start-up read.
    sim::SimOptions options = sensor("MX-D5");
    options.state.ram[0] = para0(700, 1500, 900);
    options.state.ram[1][0] = 55; // vthdFix
    startWith(options);
    EXPECT_EQ(700, parameter.power);
    EXPECT_EQ(1500, parameter.evalEnd);
    EXPECT_EQ(900, CtrlValue(pPara2->NEDITTeach));
    EXPECT_EQ(700, CtrlValue(pPara2->SLIDEpower));
    EXPECT_EQ(1500, CtrlValue(pPA->NEDITEdgeRight));
    EXPECT_EQ(55, CtrlValue(pPara2->SLIDEVideoThreshold));
    EXPECT_STREQ(szVersion, szStatus);
}

// RAM and EEPROM hold different values in the same words, so the number on the slider tells which
// memory a GET has read: 100 for RAM, 800 for EEPROM.
TEST_F(Parameters, GetFromRamOrEepromRefreshesThePanels)
{
    sim::SimOptions options = sensor("MX-D5");
    options.state.ram[0] = para0(100, 1000, 500);
    options.state.eeprom[0] = para0(800, 2000, 1200);
    startWith(options);
    ASSERT_EQ(100, CtrlValue(pPara2->SLIDEpower));

    click(pPA->RBTEeprom);
    EXPECT_EQ(EEPROM, target);
    click(pPA->BTNGet);
    EXPECT_EQ(800, CtrlValue(pPara2->SLIDEpower));
    EXPECT_EQ(2000, CtrlValue(pPA->NEDITEdgeRight));
    EXPECT_STREQ("Parameter-frame received! - Line Ok!", szStatus);

    click(pPA->RBTRam);
    click(pPA->BTNGet);
    EXPECT_EQ(100, CtrlValue(pPara2->SLIDEpower));
    // The log also holds the start-up and the EEPROM GET, so the last GET is found by counting
    // back from the end: the dummy frame, then one read for each parameter set, with the set
    // number in arg.
    const auto frames = server->frames();
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(0, frames[frames.size() - 3].code) << "GET starts with a dummy frame";
    EXPECT_EQ(2, frames[frames.size() - 2].code);
    EXPECT_EQ(0, frames[frames.size() - 2].arg);
    EXPECT_EQ(2, frames.back().code);
    EXPECT_EQ(1, frames.back().arg);
}

TEST_F(Parameters, SensorAnsweringOnlyPara0LeavesThePanels)
{
    sim::SimOptions options = sensor("MX-D5");
    options.state.eeprom[0] = para0(800, 2000, 1200);
    // The start-up's replies, then PARA0 of the GET.
    options.faults.silentAfter = kStartupReplies + 1;
    startWith(options);
    // The silence is set by a count of replies. If the start-up used another number, the sensor
    // would fall silent at a different point and the test would no longer cut the GET between its
    // two sets.
    ASSERT_EQ(kStartupReplies, server->repliesSent());
    // Taken before the GET, because the panels must keep this value even though PARA0 puts 800
    // into the record; they are refreshed only when both sets have arrived.
    const int powerShown = CtrlValue(pPara2->SLIDEpower);

    click(pPA->RBTEeprom);
    click(pPA->BTNGet);
    EXPECT_EQ(800, parameter.power) << "PARA0 went into the record";
    EXPECT_EQ(powerShown, CtrlValue(pPara2->SLIDEpower)) << "but the panels stayed";
    EXPECT_STREQ("Timeout-RS-232...", szStatus);
    EXPECT_EQ("Timeout-RS-232...", pPA->TEXTStatus->text());
}

TEST_F(Parameters, SendWritesWhatThePanelsShow)
{
    startWith(sensor("MX-D5"));
    SetCtrlValue(pPara2->DROP_PowerMode, 0); // static power: the slider is the operator's
    SetCtrlValue(pPara2->SLIDEpower, 321);
    SetCtrlValue(pPara2->NEDITTeach, 1111);
    // The slope is sent in units of 1/1024: 1.5 becomes 1.5 x 1024 = 1536, which fits the low word
    // and leaves the high word 0.
    SetCtrlValue(pCalib->NUMumSlope, 1.5);
    SetCtrlValue(pPara2->SLIDEVideoThreshold, 77);
    click(pPA->RBTEeprom);
    click(pPA->BTNSend);
    EXPECT_STREQ("Transmission successful - Line Ok!", szStatus);

    const auto frames = server->frames();
    ASSERT_GE(frames.size(), 2u);
    const sim::LoggedFrame &set0 = frames[frames.size() - 2];
    const sim::LoggedFrame &set1 = frames.back();
    // Code 3 is the write to EEPROM, chosen by the radio button above. Both sets travel in
    // separate frames, set 0 first, told apart by arg.
    EXPECT_EQ(3, set0.code);
    EXPECT_EQ(0, set0.arg);
    EXPECT_EQ(321, set0.payload[0]);
    EXPECT_EQ(1111, set0.payload[6]);
    EXPECT_EQ(3, set1.code);
    EXPECT_EQ(1, set1.arg);
    EXPECT_EQ(77, set1.payload[0]);  // vthdFix, the threshold mode being fixed
    EXPECT_EQ(1536, set1.payload[11]); // umSlope low word
    EXPECT_EQ(0, set1.payload[12]);
    // The frames show only what was sent; reading the simulated EEPROM also proves that the sensor
    // stored it.
    uint16_t storedPower = 0;
    server->inspect([&](const sim::SensorState &state) { storedPower = state.eeprom[0][0]; });
    EXPECT_EQ(321, storedPower);
}

TEST_F(Parameters, RadioButtonsFallBackToRam)
{
    startWith(sensor("MX-D5"));
    struct Step {
        QAbstractButton *button;
        int target;
        bool ram, eeprom, file;
    };
    // Each step depends on the selection the one before left. A click on EEPROM or File while it
    // is already chosen goes back to RAM: File, then File again, gives RAM. RAM clicked while
    // chosen simply stays.
    const Step steps[] = {
        {pPA->RBTEeprom, EEPROM, false, true, false}, {pPA->RBTFile, DATFILE, false, false, true},
        {pPA->RBTFile, RAM, true, false, false},       {pPA->RBTEeprom, EEPROM, false, true, false},
        {pPA->RBTEeprom, RAM, true, false, false},     {pPA->RBTRam, RAM, true, false, false},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.button->objectName().toStdString());
        click(s.button);
        EXPECT_EQ(s.target, target);
        EXPECT_EQ(s.ram, pPA->RBTRam->isChecked());
        EXPECT_EQ(s.eeprom, pPA->RBTEeprom->isChecked());
        EXPECT_EQ(s.file, pPA->RBTFile->isChecked());
    }
}

TEST_F(Parameters, RefreshRepairsAndAppliesAvailabilityByFirmware)
{
    struct Case {
        uint16_t firmware;
        bool toleranceForcedManual, exposureShownFixed, triggerDimmed, targetFreed;
    };
    // The versions sit on both sides of each limit: the threshold target is freed from 313,
    // automatic tolerance and the true exposure time are kept from 314, and the trigger controls
    // open at 316. Version 0 must behave like the oldest firmware.
    const Case cases[] = {
        {0, true, true, true, false},     {310, true, true, true, false},
        {313, true, true, true, true},    {314, false, false, true, true},
        {315, false, false, true, true},  {316, false, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.firmware);
        startWith(sensor("MX-D5"));
        softversion = c.firmware; // 0: as before any sensor has answered
        // Qt range controls clamp a value to their limits, so the range is widened to hold both
        // exposure values the cases expect, 1 and 2.
        pPara2->SLIDEIntegraionTime->setMaximum(20);
        Parameter p = StartParameter();
        p.evalEnd = 0;          // shown as 256
        p.evalBegin = 5000;     // beyond the line: shown as 1
        p.toleranceMode = 5;
        p.integrationTime = 1;
        p.powerMode = 1;
        p.intTriggerMode = 1;
        p.vthdMode = 1;
        p.vthdAuto = 2000;      // shown as 950
        p.analogOutMode = 2;
        parameter = p;
        // Differs from the record's 100, so the tolerance edit reveals its source: 33 under the
        // automatic window, 100 when the mode was forced to manual.
        tol = 33;
        // Dimmed beforehand, so an enabled control afterwards proves that the refresh freed it,
        // while on older versions it must be left as it was.
        SetDimmed(pPara2->RINGThdTarget, true);
        SetPanelValues();

        // The window end is repaired in the record as well as in the edit, so a later SEND would
        // not carry the 0.
        EXPECT_EQ(256, parameter.evalEnd);
        EXPECT_EQ(256, CtrlValue(pPA->NEDITEdgeRight));
        EXPECT_EQ(1, CtrlValue(pPA->NEDITEdgeLeft));
        EXPECT_EQ(950, CtrlValue(pPara2->SLIDEVideoThreshold));
        EXPECT_EQ(c.toleranceForcedManual ? 0 : 5, parameter.toleranceMode);
        EXPECT_EQ(c.toleranceForcedManual ? 0 : 5, CtrlValue(pPara1->DROPtolerancemode));
        EXPECT_EQ(!c.toleranceForcedManual, dimmed(pPara1->NEDITToleranceUP));
        EXPECT_EQ(c.toleranceForcedManual ? 100 : 33, CtrlValue(pPara1->NEDITToleranceUP));
        EXPECT_NEAR(0.1, CtrlDouble(pPA->NUMTolUpMM), 1e-9) << "millimetres of the record's tolerance";
        // Older firmware gets the exposure shown as 2, but only on the slider: the record must
        // keep its 1, as the next check demands.
        EXPECT_EQ(c.exposureShownFixed ? 2 : 1, CtrlValue(pPara2->SLIDEIntegraionTime));
        EXPECT_EQ(1, parameter.integrationTime);
        // Power mode 1 is set in every case, yet it dims the power slider only from 314 on; below
        // that the slider stays usable.
        EXPECT_EQ(!c.exposureShownFixed, dimmed(pPara2->SLIDEpower));
        EXPECT_EQ(c.triggerDimmed, dimmed(pPara1->NUMtrgPix));
        EXPECT_EQ(c.triggerDimmed, dimmed(pPara1->DROPintrgMode));
        EXPECT_FALSE(dimmed(pPara2->CBTNSaveThreshold));
        EXPECT_EQ(c.targetFreed, !dimmed(pPara2->RINGThdTarget));
        EXPECT_TRUE(pPA->NUMAnaOut->isVisibleTo(pPA));
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(Parameters, SlopesGoThroughThePanelsExactly)
{
    startWith(sensor("MX-D5"));
    // Slopes pass through the controls as fractions, 1536 as 1.5 for umSlope, so rounding to a few
    // decimals would lose the last bits of 7679. The two largest values also break when a
    // conversion goes through a signed 32-bit integer.
    for (uint32_t slope : {1536u, 1024u, 7679u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(slope);
        parameter.umSlope = slope;
        parameter.umSlopeWidth = slope;
        SetPanelValues();
        // Both fields are zeroed so that GetPanelValues has to bring the values back from the
        // controls; without this the check would pass on the old record.
        parameter.umSlope = parameter.umSlopeWidth = 0;
        GetPanelValues();
        EXPECT_EQ(slope, parameter.umSlope);
        EXPECT_EQ(slope, parameter.umSlopeWidth);
    }
}

TEST_F(Parameters, EvaluationWindowLimits)
{
    startWith(sensor("MX-D5")); // pixB 1, pixE 2048
    struct Case {
        QSpinBox *edit;
        int entered, shown;
        bool written;
        int cursor;
    };
    // Left entries below 1 become 1 and 3000 becomes 2047, one short of the right limit. An entry
    // exactly on the opposite limit, 2048 on the left or 1 on the right, is neither corrected nor
    // written to the record. The last column is the bar graph cursor that follows the edit.
    const Case cases[] = {
        {pPA->NEDITEdgeLeft, 0, 1, true, 2},     {pPA->NEDITEdgeLeft, 3000, 2047, true, 2},
        {pPA->NEDITEdgeLeft, 2048, 2048, false, 2}, {pPA->NEDITEdgeRight, 3000, 2048, true, 3},
        {pPA->NEDITEdgeRight, 0, 2, true, 3},    {pPA->NEDITEdgeRight, 1, 1, false, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.edit->objectName().toStdString() << " " << c.entered);
        // 777 is a marker: a field still holding it after the commit was not written. The limits
        // come out the same although both record fields hold it, so they do not depend on the
        // record's window.
        parameter.evalBegin = parameter.evalEnd = 777;
        c.edit->setValue(c.entered);
        (c.edit == pPA->NEDITEdgeLeft ? CC_NEDITEdgeLeft : CC_NEDITEdgeRight)(Event::Commit);
        EXPECT_EQ(c.shown, c.edit->value());
        const uint16_t field = c.edit == pPA->NEDITEdgeLeft ? parameter.evalBegin : parameter.evalEnd;
        EXPECT_EQ(c.written ? c.shown : 777, field);
        // The cursor moves to the shown value even in the cases where the record is left alone.
        EXPECT_EQ(c.shown, pPA->GRAPHBar->cursorPosition(c.cursor).x());
    }
}

TEST_F(Parameters, ToleranceLimitsNeverWrapBelowZero)
{
    struct Case {
        bool upper;
        uint16_t entered, teach, pixels, shown;
    };
    // The room above the set point is pixels - teach, below it is teach. A larger entry becomes
    // the room less one: at 2000 of 2048 the room is 48, so 60 gives 47 while 48 stays. With no
    // room, as at 2048 or beyond the line at 3000, the result must be 0; in 16 unsigned bits, 0 -
    // 1 would be 65535.
    const Case cases[] = {
        {true, 60, 2000, 2048, 47},  {true, 48, 2000, 2048, 48}, {true, 60, 2048, 2048, 0},
        {true, 60, 3000, 2048, 0},   {true, 5, 2047, 2048, 0},   {false, 150, 100, 2048, 99},
        {false, 100, 100, 2048, 100}, {false, 5, 0, 2048, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.upper ? "upper " : "lower ") << c.entered << " at " << c.teach);
        EXPECT_EQ(c.shown, c.upper ? LimitUpperTolerance(c.entered, c.teach, c.pixels)
                                   : LimitLowerTolerance(c.entered, c.teach));
    }

    // Through the control: 60 above a set point of 2000 shows 47 and 0.047 mm.
    startWith(sensor("MX-D5"));
    parameter.teachValue = 2000;
    // A slope of 1024 stands for one micrometre per pixel, so the 47 pixels left after limiting
    // read 0.047 mm.
    parameter.umSlope = 1024;
    SetCtrlPrecision(pPA->NUMTolUpMM, 3); // as a VIS sensor shows it
    pPara1->NEDITToleranceUP->setValue(60); // the operator's change arrives as value changed
    EXPECT_EQ(47, pPara1->NEDITToleranceUP->value());
    EXPECT_NEAR(0.047, CtrlDouble(pPA->NUMTolUpMM), 1e-9);
    // A set point of 0 leaves no room below it, so the lower tolerance must end at 0 through the
    // control too.
    parameter.teachValue = 0;
    pPara1->NEDITToleranceLO->setValue(5);
    EXPECT_EQ(0, pPara1->NEDITToleranceLO->value());
}

TEST_F(Parameters, ModeDropDownsDimTheirDependants)
{
    startWith(sensor("MX-D5", 316));
    // Two different values, so that a swap of the upper and lower edit would be noticed when they
    // are restored.
    parameter.upperTol = 12;
    parameter.lowerTol = 13;
    SetCtrlValue(pPara1->DROPtolerancemode, 5);
    CC_DROPtolerancemode(Event::Commit);
    EXPECT_TRUE(dimmed(pPara1->NEDITToleranceUP));
    // Stands in for a value that appeared in the edit during automatic mode; going back to manual
    // must replace it from the record.
    SetCtrlValue(pPara1->NEDITToleranceUP, 99);
    SetCtrlValue(pPara1->DROPtolerancemode, 0);
    CC_DROPtolerancemode(Event::Commit);
    EXPECT_FALSE(dimmed(pPara1->NEDITToleranceUP));
    EXPECT_EQ(12, CtrlValue(pPara1->NEDITToleranceUP)) << "the record's value, not the typed one";
    EXPECT_EQ(13, CtrlValue(pPara1->NEDITToleranceLO));

    // The order alternates between modes that free and modes that dim the lower tolerance, so
    // every pass has to change the state the previous one left.
    for (int mode : {0, 1, 2, 3}) {
        SetCtrlValue(pPara2->DROPhardware, mode);
        CC_DROPhardware(Event::Commit);
        EXPECT_EQ(mode == 1 || mode == 3, dimmed(pPara1->NEDITToleranceLO)) << mode;
    }

    SetCtrlValue(pPara1->DROPanaMode, 0);
    CC_DROPanaMode(Event::Commit);
    // isVisibleTo asks whether the control would show with the main panel, so the answer does not
    // depend on the window itself being on screen.
    EXPECT_FALSE(pPA->NUMAnaOut->isVisibleTo(pPA));
    SetCtrlValue(pPara1->DROPanaMode, 3);
    CC_DROPanaMode(Event::Commit);
    EXPECT_TRUE(pPA->NUMAnaOut->isVisibleTo(pPA));
    EXPECT_TRUE(pPA->groupAnalogOut->isVisibleTo(pPA));
}

TEST_F(Parameters, PowerModeDimsThePowerSliderOnlyOnNewFirmware)
{
    // The two versions lie directly on either side of the limit at 314.
    for (uint16_t firmware : {313, 314}) {
        SCOPED_TRACE(firmware);
        startWith(sensor("MX-D5", firmware));
        SetDimmed(pPara2->DROP_PowerMode, false);
        // No handler is called here: the change of index itself has to trigger the dimming.
        pPara2->DROP_PowerMode->setCurrentIndex(1); // the operator chooses dynamic
        EXPECT_EQ(firmware >= 314, dimmed(pPara2->SLIDEpower));
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(Parameters, RecorderModeSetsRecorderControlsAndTriggerInput)
{
    struct Case {
        uint16_t firmware;
        int mode;
        bool inputsDimmed, buttonsDimmed;
        int trigger; // -1: the record's extInputMode (4 here)
    };
    // Sample inputs are free only in mode 0, while the record buttons also stay usable in mode 1.
    // The trigger input is forced to 1 by mode 1 on both versions, but by mode 2 only on 316; on
    // 313 mode 2 shows the record's value, as modes 0 and 3 do on 316.
    const Case cases[] = {
        {316, 2, true, true, 1}, {316, 0, false, false, -1}, {316, 1, true, false, 1},
        {316, 3, true, true, -1}, {313, 2, true, true, -1},   {313, 1, true, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.firmware << " mode " << c.mode);
        startWith(sensor("MX-D5", c.firmware));
        parameter.extInputMode = 4;
        // Neither the record's 4 nor the forced 1, so a handler that left the trigger control
        // untouched would be caught.
        SetCtrlValue(pPara2->DROPtrigmode, 2);
        // A Qt combo box signals only a real change of index, so it is first moved to another
        // mode; otherwise choosing the mode already shown would run no handler.
        pRec->DROPrs232mode->setCurrentIndex(c.mode == 0 ? 1 : 0); // start elsewhere
        pRec->DROPrs232mode->setCurrentIndex(c.mode);
        EXPECT_EQ(c.inputsDimmed, dimmed(pRec->NUMinctime));
        EXPECT_EQ(c.inputsDimmed, dimmed(pRec->NUMsample));
        EXPECT_EQ(c.buttonsDimmed, dimmed(pRec->CBTNStartRecord));
        EXPECT_EQ(c.buttonsDimmed, dimmed(pRec->TEXTRecFile));
        EXPECT_EQ(c.trigger < 0 ? 4 : c.trigger, CtrlValue(pPara2->DROPtrigmode));
        ShutdownProgram();
        server.reset();
    }
}
