// The displays drawn on the real main panel (offscreen): read-outs, lamps, colours, the bar
// graph's plots and cursors, the roll graph's history and zoom, the video graph, the toggles.
#include "../graphs/allocationcounter.h"
#include "../graphs/imageprobe.h"

#include "data/link/identify.h"
#include "data/measurement/measurement.h"
#include "data/parameters/record.h"
#include "subsystems/display/bargraph.h"
#include "subsystems/display/displayhandlers.h"
#include "subsystems/display/geometry.h"
#include "subsystems/display/paced.h"
#include "subsystems/display/readouts.h"
#include "subsystems/display/rollgraph.h"
#include "subsystems/display/setup.h"
#include "subsystems/display/videograph.h"
#include "subsystems/panels/panels.h"
#include "subsystems/parameters/threshold.h"
#include "widgets/controls.h"

#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

namespace
{

// Lets one read-out frame pass: a read-out of the test's own shows its value with it, and so
// does every other value that waits.
void nextReadoutFrame()
{
    // The spin box starts at 0, so a value of 42 can only have come through ShowReadout.
    QSpinBox marker;
    marker.setRange(0, 100);
    ShowReadout(&marker, 42);
    // qWaitFor runs the event loop and returns as soon as the value is there; the 10000 ms are
    // only its upper limit. A failed ASSERT leaves this helper alone, so the calling test goes on
    // after it.
    ASSERT_TRUE(QTest::qWaitFor([&marker] { return marker.value() == 42; }, 10000));
}

using namespace DisplayColour;

// Gives each test newly loaded panels and the same starting values. The measurement and the
// parameters are globals that outlive a test, so whatever a test relies on is set again in SetUp
// or in the test itself.
class DisplayOnPanels : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test body, so no test runs on
        // panels that did not load.
        ASSERT_EQ(LoadPanels(), 0);
        InitParameterRecord();
        InitMeasuredValues();
        InitSensorIdentity();
        // The tests expect axes that fit these pixel limits: 1 to 2048 along x in the bar graph,
        // and 0 to 2048 along y in the roll graph while it is not zoomed.
        ccdvirtpixel = 2048;
        pixB = 1;
        pixE = 2048;
        HWTYPE = 1;
        softversion = 316;
        parameter.evalMode = 0;
        parameter.hardwareMode = 0;
        // The window's two ends are where the tests look for bar graph cursors 2 and 3.
        parameter.evalBegin = 100;
        parameter.evalEnd = 1900;
        // Set point and tolerances give the band used throughout: 500 - 30 = 470 up to 500 + 20 =
        // 520.
        parameter.teachValue = 500;
        parameter.upperTol = 20;
        parameter.lowerTol = 30;
        parameter.umSlope = 1024;
        // Comes after the parameters because the displays take their first picture from them: the
        // start bar graph is checked at 500, 100 and 1900 without any plot call before it.
        InitDisplays();
        ConnectDisplayHandlers();
    }

    void TearDown() override
    {
        // The help hook is a global set by the right-click test; clearing it keeps that test's
        // handler from staying in place for the tests that follow.
        displayHelp = nullptr;
        DiscardPanels();
    }

    // An object from 300 to 700 with its left edge measured.
    static void measureObject(uint16_t value)
    {
        // Only the globals change here; the panel shows them after the next plot call. The width
        // is 700 - 300 = 400, and a test that wants another edge count must set edcnt after this
        // call.
        Ledge = 300;
        Redge = 700;
        edcnt = 2;
        Mvalue = value;
    }
};

TEST_F(DisplayOnPanels, ReadOutsAndLampsShowTheMeasurement)
{
    measureObject(400);
    anaMax = 900;
    anaMin = 100;
    darkpix = 12;
    // Binary 10: bit 0 is clear and bit 1 is set, so LEDIn0 must be off and LEDIn1 on.
    instate = 2;
    // With this HWTYPE the value counts thousandths of a millimetre: 1234567 reads as 1234.567.
    umValue = 1234567;
    parameter.analogOutMode = 3;
    PlotVIDEOBarGraph();

    EXPECT_EQ(CtrlValue(pPA->NUMLedge), 300);
    EXPECT_EQ(CtrlValue(pPA->NUMRedge), 700);
    EXPECT_EQ(CtrlValue(pPA->NUMMvalue), 400);
    EXPECT_EQ(CtrlValue(pPA->NUMAnaMax), 900);
    EXPECT_EQ(CtrlValue(pPA->NUMAnaMin), 100);
    // In analogOutMode 3 the output is the difference of the two extremes, 900 - 100 = 800.
    EXPECT_EQ(CtrlValue(pPA->NUMAnaOut), 800);
    EXPECT_EQ(CtrlValue(pPA->NUMDarkPix), 12);
    EXPECT_FALSE(pPA->LEDIn0->isOn());
    EXPECT_TRUE(pPA->LEDIn1->isOn());
    EXPECT_DOUBLE_EQ(CtrlDouble(pPA->NUMValueMM), 1234.567);
    // The tolerances of 20 and 30 go through umSlope 1024 and read as 0.02 and 0.03 mm.
    EXPECT_DOUBLE_EQ(CtrlDouble(pPA->NUMTolUpMM), 0.02);
    EXPECT_DOUBLE_EQ(CtrlDouble(pPA->NUMTolLoMM), 0.03);
    EXPECT_EQ(CtrlValue(pPara2->NEDITTeach), 500);
}

TEST_F(DisplayOnPanels, ReadOutsTakeTheNewestValueWithTheNextFrame)
{
    auto *ledge = pPA->NUMLedge;
    // A known value to start from, written directly, so it stands without waiting for a frame.
    SetCtrlValue(ledge, 1);
    for (uint16_t value : {300, 301, 302}) {
        measureObject(400);
        Ledge = value;
        PlotVIDEOBarGraph();
    }
    // Reads the widget itself. CtrlValue would apply the waiting value and so spoil the check that
    // nothing has been drawn yet.
    EXPECT_EQ(ledge->value(), 1) << "nothing drawn between two frames";
    EXPECT_TRUE(QTest::qWaitFor([&] { return ledge->value() == 302; }, 20000))
        << "the newest value, in the next frame";

    Ledge = 310;
    PlotVIDEOBarGraph();
    EXPECT_EQ(CtrlValue(ledge), 310) << "reading a read-out applies its waiting value";
    Ledge = 320;
    PlotVIDEOBarGraph();
    SetCtrlValue(ledge, 5);
    // Lets a whole frame pass, so that a 320 still waiting would have had its chance to overwrite
    // the 5.
    nextReadoutFrame();
    EXPECT_EQ(ledge->value(), 5) << "a direct write replaces a waiting value";
    Ledge = 330;
    PlotVIDEOBarGraph();
    FlushReadouts();
    EXPECT_EQ(ledge->value(), 330);

    // A panel discarded while a value waits leaves nothing behind to write to.
    PlotVIDEOBarGraph();
    // The value queued just before belongs to a control that goes away here. Both ways of applying
    // waiting values, the frame and the explicit flush, then have to run without it.
    DiscardPanels();
    nextReadoutFrame();
    FlushReadouts();
    // TearDown discards the panels again, so a loaded set is put back. The pointer taken at the
    // top belongs to the old panel and must not be used from here on.
    ASSERT_EQ(LoadPanels(), 0);
}

TEST_F(DisplayOnPanels, MeasuredValueReadOutsTurnRedOutsideTheToleranceBand)
{
    // Both limits belong to the band: 470 and 520 are still green, while 469 and 521, one step
    // further out, are red. The order makes the colour change in both directions.
    struct Case {
        uint16_t Mvalue;
        int colour;
    } cases[] = {{400, kRed}, {470, kDarkGreen}, {520, kDarkGreen}, {521, kRed}, {469, kRed}};
    for (const Case &c : cases) {
        measureObject(c.Mvalue);
        PlotVIDEOBarGraph();
        EXPECT_EQ(textBackground(pPA->NUMMvalue), c.colour) << "bar graph, Mvalue " << c.Mvalue;
        EXPECT_EQ(textBackground(pPA->NUMValueMM), c.colour) << "bar graph, Mvalue " << c.Mvalue;
        // The roll graph colours the same two read-outs as the bar graph, so both updates must
        // come to the same verdict for a value.
        PlotRAWGraph();
        EXPECT_EQ(textBackground(pPA->NUMMvalue), c.colour) << "roll graph, Mvalue " << c.Mvalue;
        EXPECT_EQ(textBackground(pPA->NUMValueMM), c.colour) << "roll graph, Mvalue " << c.Mvalue;
    }
}

TEST_F(DisplayOnPanels, MillimetresOfAnOrbexVisInTenthsOfAMicrometre)
{
    // This type divides by 10000 where the fixture's type divides by 1000, so the same 1234567
    // reads as 123.4567 instead of 1234.567.
    HWTYPE = 4;
    SetCtrlPrecision(pPA->NUMValueMM, 4); // as identification sets it for these sensors
    umValue = 1234567;
    PlotVIDEOBarGraph();
    EXPECT_DOUBLE_EQ(CtrlDouble(pPA->NUMValueMM), 123.4567);
}

TEST_F(DisplayOnPanels, DarkPixelBackgroundMarksTheInternalTrigger)
{
    parameter.triggerPixel = 10;
    parameter.intTriggerMode = 1;
    // The count has to exceed triggerPixel to be marked: 11 against 10 turns grey, while 10
    // against 10 goes back to light grey.
    darkpix = 11;
    PlotVIDEOBarGraph();
    EXPECT_EQ(textBackground(pPA->NUMDarkPix), kGrey);
    darkpix = 10;
    PlotVIDEOBarGraph();
    EXPECT_EQ(textBackground(pPA->NUMDarkPix), kLightGrey);
    parameter.intTriggerMode = 0;
    darkpix = 50;
    // With the trigger on, 50 would be above the limit of 10 and turn the background grey.
    PlotVIDEOBarGraph();
    EXPECT_EQ(textBackground(pPA->NUMDarkPix), kLightGrey) << "trigger off leaves it as it was";
}

TEST_F(DisplayOnPanels, ParameterPanelsFollowTheSensor)
{
    dynpow = 345;
    tol = 7;
    Mvalue = 612;
    // Each control gets a value different from the one it could follow, so a copy that should not
    // happen would show.
    SetCtrlValue(pPara2->SLIDEpower, 100);
    SetCtrlValue(pPara1->NEDITToleranceUP, 1);
    SetCtrlValue(pPara1->NEDITToleranceLO, 1);
    SetCtrlValue(pCalib->NUMCalPixel, 0);

    // Old firmware, no dynamic power, own tolerances, calibration step off: nothing follows.
    softversion = 313;
    // Stays at 1 for the rest of the test, so the step from 313 to 314 below is the only change
    // that lets the slider take dynpow.
    parameter.powerMode = 1;
    PlotVIDEOBarGraph();
    EXPECT_EQ(CtrlValue(pPara2->SLIDEpower), 100);
    EXPECT_EQ(CtrlValue(pPara1->NEDITToleranceUP), 1);
    EXPECT_EQ(CtrlValue(pCalib->NUMCalPixel), 0);

    softversion = 314;
    PlotVIDEOBarGraph();
    EXPECT_EQ(CtrlValue(pPara2->SLIDEpower), 345);

    parameter.toleranceMode = 1;
    // The drop-down picks the source: 0 shows the parameters' own 20 and 30, while 1 shows the
    // single value tol, here 7, in both fields.
    SetCtrlValue(pPara1->DROPtolerancemode, 0);
    PlotVIDEOBarGraph();
    EXPECT_EQ(CtrlValue(pPara1->NEDITToleranceUP), 20);
    EXPECT_EQ(CtrlValue(pPara1->NEDITToleranceLO), 30);
    SetCtrlValue(pPara1->DROPtolerancemode, 1);
    PlotVIDEOBarGraph();
    EXPECT_EQ(CtrlValue(pPara1->NEDITToleranceUP), 7);
    EXPECT_EQ(CtrlValue(pPara1->NEDITToleranceLO), 7);

    SetCtrlValue(pCalib->CheckStep1, 1);
    PlotVIDEOBarGraph();
    EXPECT_EQ(CtrlValue(pCalib->NUMCalPixel), 612);
}

TEST_F(DisplayOnPanels, StartBarGraphShowsSetPointWindowAndBand)
{
    // No plot call comes first: this is the picture InitDisplays left. Its cursors sit at height
    // 1.0, whereas a measurement update puts them at 0.75.
    Graph *bar = pPA->GRAPHBar;
    EXPECT_EQ(bar->plotCount(), 1);
    EXPECT_EQ(bar->cursorPosition(1), QPointF(500, 1.0));
    EXPECT_EQ(bar->cursorPosition(2), QPointF(100, 1.0));
    EXPECT_EQ(bar->cursorPosition(3), QPointF(1900, 1.0));
    EXPECT_EQ(bar->axisMin(GraphAxis::Y), 0.0);
    EXPECT_EQ(bar->axisMax(GraphAxis::Y), 1.0);
}

TEST_F(DisplayOnPanels, BarGraphPlotsObjectAndBandsWithTheCursorsOnTheMeasurement)
{
    // Cursor 1 is expected on the left edge in mode 0, on the right edge in mode 1 and at 500 in
    // mode 2, which is halfway between 300 and 700. It stays there even when edcnt is 0, because
    // measureObject still sets both edges.
    struct Case {
        uint16_t evalMode, edcnt;
        int plots;
        double cursor;
    } cases[] = {
        {0, 2, 2, 300},                 // object and one band
        {1, 2, 2, 700}, {2, 2, 3, 500}, // object and a band at each edge
        {2, 0, 0, 500},                 // width without edges: nothing but the cursors
        {0, 0, 1, 300},                 // no object, the band stays
    };
    Graph *bar = pPA->GRAPHBar;
    for (const Case &c : cases) {
        parameter.evalMode = c.evalMode;
        measureObject(450);
        // Must follow measureObject, which sets the count to 2.
        edcnt = c.edcnt;
        PlotVIDEOBarGraph();
        PlotVIDEOBarGraph(); // a second update replaces the first
        const auto where = ::testing::Message()
                           << "evalMode " << c.evalMode << " edcnt " << c.edcnt;
        EXPECT_EQ(bar->plotCount(), c.plots) << where;
        EXPECT_EQ(bar->cursorPosition(1), QPointF(c.cursor, 0.75)) << where;
        EXPECT_EQ(bar->cursorPosition(2), QPointF(100, 0.75)) << where;
        EXPECT_EQ(bar->cursorPosition(3), QPointF(1900, 0.75)) << where;
        EXPECT_EQ(bar->axisMin(GraphAxis::X), 1.0) << where;
        EXPECT_EQ(bar->axisMax(GraphAxis::X), 2048.0) << where;
    }
}

TEST_F(DisplayOnPanels, BarGraphPaintsTheObjectRedAboveTheGreenBand)
{
    pPA->GRAPHBar->resize(800, 60);
    measureObject(450);
    PlotVIDEOBarGraph();
    Graph *bar = pPA->GRAPHBar;
    bar->flush();
    const QImage image = shot(*bar);
    const QRect area = bar->plotArea();
    // Maps graph values to pixels: x = 1 falls on the left column and x = 2048 on the right one,
    // hence the 2047; y runs from 0 at the bottom row to 1 at the top.
    const auto at = [&](double x, double y) {
        return QPoint(area.left() + qRound((x - 1) / 2047.0 * (area.width() - 1)),
                      area.bottom() - qRound(y * (area.height() - 1)));
    };
    // The three probes: 400 lies inside the object from 300 to 700, 495 inside the band from 470
    // to 520 and low enough to meet it, and 1200 lies beyond both.
    const QPoint object = at(400, 0.8);
    const QPoint band = at(495, 0.1);
    const QPoint empty = at(1200, 0.8);
    EXPECT_TRUE(hasColourNear(image, object.x(), object.y(), qRgb(255, 0, 0), 0, 30));
    EXPECT_TRUE(hasColourNear(image, band.x(), band.y(), qRgb(0, 255, 0), 0, 30));
    EXPECT_FALSE(hasColourNear(image, empty.x(), empty.y(), qRgb(255, 0, 0), 0, 100));
}

TEST_F(DisplayOnPanels, RollGraphShowsTheWholeHistoryWithTheNewestAtTheRight)
{
    StripChart *chart = pPA->GRAPHRaw;
    parameter.analogOutMode = 1;
    anaMax = 900;
    measureObject(501);
    PlotRAWGraph();
    ASSERT_EQ(chart->sampleCount(), kRollSamples);
    EXPECT_EQ(chart->traceCount(), kRollTraces);
    EXPECT_EQ(chart->pointsPerScreen(), kRollSamples + 1);
    for (int i = 0; i < kRollSamples - 1; ++i)
        ASSERT_EQ(chart->sampleValue(4, i), 0.0) << "first update: sample " << i << " is empty";
    // In trace order: upper limit 500 + 20, lower limit 500 - 30, set point, the measured value
    // twice, and anaMax, which is what analogOutMode 1 puts out.
    const double newest[kRollTraces] = {520, 470, 500, 501, 501, 900};
    for (int trace = 1; trace <= kRollTraces; ++trace)
        EXPECT_EQ(chart->sampleValue(trace, kRollSamples - 1), newest[trace - 1])
            << "trace " << trace;

    // Far more updates than the history holds, so the oldest samples must have moved out at the
    // left. The last value is 500 + 130 = 630, and a history of 100 samples then begins at 531.
    for (int n = 2; n <= 130; ++n) {
        Mvalue = static_cast<uint16_t>(500 + n);
        PlotRAWGraph();
    }
    ASSERT_EQ(chart->sampleCount(), kRollSamples);
    for (int i = 0; i < kRollSamples; ++i) {
        ASSERT_EQ(chart->sampleValue(4, i), 531 + i) << "sample " << i;
        // The array is interleaved by sample: trace t of sample i is at i * kRollTraces + t - 1,
        // so trace 4 has offset 3.
        ASSERT_EQ(chart->sampleValue(4, i), arrayNORM[i * kRollTraces + 3]) << "sample " << i;
    }
}

TEST_F(DisplayOnPanels, WhileALoopLivesEverySampleEntersTheHistoryAndTheFrameDrawsTheNewest)
{
    StripChart *chart = pPA->GRAPHRaw;
    // Drawn before the loop begins, so the chart holds a known 500 that must stay until the first
    // paced frame.
    measureObject(500);
    PlotRAWGraph();
    PlotVIDEOBarGraph();
    {
        // Pacing lasts as long as this object lives; the closing brace of the block ends it and
        // brings the last sample to the display.
        const PacedDisplay loop;
        // Samples faster than frames: each one enters the history, the display waits.
        for (int n = 1; n <= 12; ++n) {
            Mvalue = static_cast<uint16_t>(500 + n);
            PlotRAWGraph();
            PlotVIDEOBarGraph();
        }
        EXPECT_EQ(chart->sampleValue(4, kRollSamples - 1), 500.0) << "drawn before its frame";
        // The twelve samples fill the end of the history: n = 12 is at kRollSamples - 1 and n = 1
        // at kRollSamples - 12.
        for (int n = 1; n <= 12; ++n)
            ASSERT_EQ(arrayNORM[(kRollSamples - 13 + n) * kRollTraces + 3], 500 + n) << n;
        // A frame draws the newest sample with the whole history.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return chart->sampleValue(4, kRollSamples - 1) == 512; }, 10000));
        EXPECT_EQ(CtrlValue(pPA->NUMMvalue), 512);
        for (int n = 1; n <= 12; ++n)
            EXPECT_EQ(chart->sampleValue(4, kRollSamples - 13 + n), 500 + n) << n;

        // The loop ends before the next frame: its last sample stands at once.
        Mvalue = 777;
        PlotRAWGraph();
        PlotVIDEOBarGraph();
    }
    EXPECT_EQ(chart->sampleValue(4, kRollSamples - 1), 777.0);
    // The 512 directly before the 777 shows that ending the loop neither dropped a sample nor
    // entered the last one twice.
    EXPECT_EQ(chart->sampleValue(4, kRollSamples - 2), 512.0);
    EXPECT_EQ(CtrlValue(pPA->NUMMvalue), 777);

    // Without a loop a sample is drawn at once.
    Mvalue = 640;
    PlotRAWGraph();
    EXPECT_EQ(chart->sampleValue(4, kRollSamples - 1), 640.0);
}

TEST_F(DisplayOnPanels, ALongLoopTakesNoStorageForItsSamples)
{
    // Hours of samples: what marks a part for its frame is kept once, not once per frame.
    StripChart *chart = pPA->GRAPHRaw;
    measureObject(500);
    const PacedDisplay loop;
    long allocations = 0;
    for (int frame = 0; frame < 60; ++frame) {
        const double drawn = chart->sampleValue(4, kRollSamples - 1);
        for (int n = 0; n < 3; ++n) {
            // The value runs through 500 to 600, 101 different numbers. Three steps per frame
            // therefore never return to the value drawn last, and the wait below can tell a new
            // frame from the old one.
            Mvalue = static_cast<uint16_t>(Mvalue == 600 ? 500 : Mvalue + 1);
            // Opened for each sample and closed with it, so allocations made by the event loop
            // while waiting for the frame are not counted.
            const AllocationCounter counter;
            PlotRAWGraph();
            PlotVIDEOBarGraph();
            if (frame >= 10) // after the first frames every vector has its size
                allocations += counter.count();
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return chart->sampleValue(4, kRollSamples - 1) != drawn; }, 10000))
            << "frame " << frame;
    }
    EXPECT_EQ(allocations, 0);
}

TEST_F(DisplayOnPanels, ZoomToggleNarrowsTheYAxisFromTheNextSample)
{
    StripChart *chart = pPA->GRAPHRaw;
    parameter.upperTol = 20;
    parameter.lowerTol = 20;
    // The value lies outside the band of 480 to 520, and the zoomed axis from 460 to 620 has to
    // hold both.
    measureObject(560);
    PlotRAWGraph();
    EXPECT_EQ(chart->yMin(), 0.0);
    EXPECT_EQ(chart->yMax(), 2048.0);

    pPA->TOGGButtonZoom->click();
    EXPECT_EQ(chart->yMax(), 2048.0) << "switching alone changes nothing";
    PlotRAWGraph();
    EXPECT_EQ(chart->yMin(), 460.0);
    EXPECT_EQ(chart->yMax(), 620.0);

    pPA->TOGGButtonZoom->click();
    PlotRAWGraph();
    EXPECT_EQ(chart->yMin(), 0.0);
    EXPECT_EQ(chart->yMax(), 2048.0);
}

TEST_F(DisplayOnPanels, VideoGraphDrawsProfileAndThresholdWithoutAllocating)
{
    for (int i = 0; i < kVideoSamples; ++i) {
        adcbuf[i] = static_cast<uint16_t>(i);
        thdArrayEE[i] = 100;
        thdArray[i] = 80;
    }
    Graph *video = pPA->GRAPHVideo;
    PlotVIDEOCurve(adcbuf, thdArrayEE, xArray);
    // Each call replaces the curves of the one before: two calls leave two plots, a profile and a
    // threshold, not four.
    PlotVIDEOCurve(adcbuf, thdArray, xArray);
    EXPECT_EQ(video->plotCount(), 2);

    // Opened after the first two calls, which may still set up storage; from here on the same
    // sizes must be drawn from what is already there.
    const AllocationCounter counter;
    for (int i = 0; i < 50; ++i) {
        PlotVIDEOCurve(adcbuf, thdArrayEE, xArray);
        PlotVIDEOCurve(adcbuf, thdArray, xArray);
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(video->plotCount(), 2);
}

TEST_F(DisplayOnPanels, RawToggleOnFlattensBothThresholdLines)
{
    ADCMAX = 255;
    // Both are percentages of ADCMAX: 40 % of 255 is 102, and 70 % is 178.5, cut down to 178.
    parameter.vthdFix = 40;
    parameter.vthdAuto = 70;
    pPA->TOGGButtonRaw->click();
    ASSERT_EQ(CtrlValue(pPA->TOGGButtonRaw), 1);
    for (int i = 0; i < kThresholdEntries; ++i) {
        ASSERT_EQ(thdArray[i], 102) << i;
        ASSERT_EQ(thdArrayDYN[i], 178) << i;
    }

    // A 7 matches neither 102 nor 178, so a line written again when the toggle goes off would
    // show.
    thdArray[5] = 7;
    thdArrayDYN[5] = 7;
    pPA->TOGGButtonRaw->click();
    ASSERT_EQ(CtrlValue(pPA->TOGGButtonRaw), 0);
    EXPECT_EQ(thdArray[5], 7) << "switching off leaves the lines";
    EXPECT_EQ(thdArrayDYN[5], 7);
}

// At namespace scope so that the help handler, a lambda without captures, can record the control
// in it.
QWidget *helpShownFor = nullptr;

TEST_F(DisplayOnPanels, RightClickOnTheZoomToggleOrAGraphAsksForItsHelp)
{
    displayHelp = [](QWidget *control) { helpShownFor = control; };
    pPA->show();
    for (QWidget *control :
         {static_cast<QWidget *>(pPA->TOGGButtonZoom), static_cast<QWidget *>(pPA->GRAPHRaw),
          static_cast<QWidget *>(pPA->GRAPHVideo), static_cast<QWidget *>(pPA->GRAPHData)}) {
        // Cleared for each control, so the answer for the previous one cannot pass for this one.
        helpShownFor = nullptr;
        control->show();
        QTest::mousePress(control, Qt::RightButton);
        EXPECT_EQ(helpShownFor, control) << control->objectName().toStdString();
    }
    EXPECT_EQ(CtrlValue(pPA->TOGGButtonZoom), 0) << "a right click does not switch";
}

} // namespace
