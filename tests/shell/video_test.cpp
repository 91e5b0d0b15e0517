// The video fetch and the video threshold against the simulated sensor.
#include "program_fixture.h"

#include "data/link/identify.h"
#include "data/link/status.h"
#include "data/measurement/measurement.h"
#include "data/measurement/runstate.h"
#include "data/parameters/record.h"
#include "shell/program.h"
#include "sim/optics.h"
#include "subsystems/panels/panels.h"
#include "subsystems/parameters/threshold.h"
#include "widgets/controls.h"
#include "widgets/textreadout.h"
#include "widgets/graphs/repaintpacer.h"
#include "protocol/waits.h"

#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Works the video button, the threshold slider and the save button, and judges the result from the
// frames the simulator logged, the program's global curves and the plots of the video graph. A
// test notes the number of logged frames before it acts, so that only later ones count. A click on
// the video button returns only when the fetch has ended, so whatever is to stop it from outside
// must be set up beforehand. adcbuf holds the profile; thdArray, thdArrayEE and thdArrayDYN hold
// the fixed, the stored and the candidate threshold. Which of these is drawn depends on the
// threshold mode and the RAW switch.
constexpr uint16_t kRun = 8;
constexpr uint16_t kBlock = 9;
constexpr uint16_t kSave = 13;

using Curve = std::array<uint16_t, kThresholdEntries>;

// Takes a snapshot of one of the program's global curves, which the next fetch may overwrite, and
// makes it comparable with == as a whole. The pointer must lead to at least kThresholdEntries
// values.
Curve copyOf(const uint16_t *curve)
{
    Curve c{};
    std::copy(curve, curve + kThresholdEntries, c.begin());
    return c;
}

// What a plot of the video graph shows, as 16-bit values.
Curve plotted(int plot)
{
    const Graph::PlotView view = pPA->GRAPHVideo->plotAt(plot);
    Curve c{};
    // A plot of another length comes back as all zeros instead of being copied past the end of c,
    // so a comparison with a real curve then fails.
    if (view.ys.size() != c.size())
        return c;
    std::transform(view.ys.begin(), view.ys.end(), c.begin(), [](double y) { return uint16_t(y); });
    return c;
}

// A still object without noise: every scan the same.
sim::SimOptions stillSensor(uint16_t thresholdMode = 0)
{
    sim::SimOptions options;
    // Noise and drift are both off, so samples from two separate fetches can be compared value by
    // value. Tests that predict a second fetch from the first depend on this.
    options.state.scene.noise = false;
    options.state.scene.driftPeriodS = 0;
    // Set in the simulator's RAM parameters before the start, so the program finds the mode there
    // when it reads them: 0 is the fixed threshold, 1 the automatic one.
    options.state.ram[0][sim::Para0::vthdMode] = thresholdMode;
    return options;
}

// The first block (word 0 of the payload names the source, the argument the first sample)
// of each block request from frame `from` on, as (first, source) pairs.
std::vector<std::pair<int, int>> blockRequests(const std::vector<sim::LoggedFrame> &frames, std::size_t from)
{
    // A block carries 64 words, so a full curve shows up as the pairs (0, s), (64, s), (128, s),
    // (192, s) for a source s. Frames with other codes are passed over, which is why callers that
    // care about them check the frame count as well.
    std::vector<std::pair<int, int>> requests;
    for (std::size_t i = from; i < frames.size(); ++i)
        if (frames[i].code == kBlock)
            requests.emplace_back(frames[i].arg, frames[i].payload[0]);
    return requests;
}

// Distinct levels in the three threshold arrays, so a plot tells which one it shows.
void markThresholdArrays()
{
    FillThreshold(thdArray, 11);
    FillThreshold(thdArrayEE, 22);
    FillThreshold(thdArrayDYN, 33);
}

void chooseThresholdMode(int mode)
{
    QComboBox *drop = pPara2->DROPvthdmode;
    SetCtrlValue(drop, mode);
    // Qt emits activated only when the user picks an item, not when code sets the index. It is
    // sent by hand, after the new value is in place, so that the panel's handler reads the new
    // mode.
    emit drop->activated(drop->currentIndex());
}

// Drags the slider's handle to a value and lets go.
void dragSlider(int value)
{
    QSlider *slider = pPara2->SLIDEVideoThreshold;
    // The order makes Qt treat this as a drag: the value changes while the handle counts as
    // pressed, and the release comes last as a signal of its own. Without the release the program
    // would see a movement that is never finished.
    slider->setSliderDown(true);
    slider->setValue(value);
    slider->setSliderDown(false);
}

} // namespace

TEST(Threshold, LevelsCandidateCurveAndRawTransform)
{
    EXPECT_EQ(102, ThresholdLevel(255, 40));
    // 1024 * 950 = 972800 no longer fits into 16 bits, while the result 9728 does, so the product
    // has to be formed in a wider type.
    EXPECT_EQ(9728, ThresholdLevel(1024, 950)) << "950 % of the 10-bit full scale still fits";
    uint16_t video[kThresholdEntries] = {};
    // An odd sample shows the rounding: 201 * 50 / 100 is 100.5 and is cut to 100. The
    // neighbouring entry stays 0.
    video[7] = 201;
    uint16_t candidate[kThresholdEntries];
    ScaleProfile(video, 50, candidate);
    EXPECT_EQ(100, candidate[7]);
    EXPECT_EQ(0, candidate[8]);

    struct Case {
        uint16_t sample, threshold, raw;
    };
    // A sample survives only if it is above the threshold and below full scale, and is then turned
    // over: 103 becomes 255 - 103 = 152. For 300 the difference would be -45, which in 16 bits
    // would turn into 65491, so it has to become 0 instead.
    const Case cases[] = {
        {102, 102, 0},       // equal: not above
        {103, 102, 255 - 103}, // one above: full scale minus the sample
        {20, 102, 0},        // below
        {255, 102, 0},       // at full scale
        {300, 102, 0},       // beyond full scale: never wraps
    };
    uint16_t threshold[kThresholdEntries];
    // The five cases repeat along the whole array, so the transform is checked at each position up
    // to the last one and not just at the start.
    for (int i = 0; i < kThresholdEntries; ++i) {
        const Case &c = cases[i % std::size(cases)];
        video[i] = c.sample;
        threshold[i] = c.threshold;
    }
    RawTransform(video, threshold, 255);
    for (int i = 0; i < kThresholdEntries; ++i)
        ASSERT_EQ(cases[i % std::size(cases)].raw, video[i]) << i;
}

using Video = ProgramFixture;

TEST_F(Video, FetchDrawsProfileAndThresholdUntilStop)
{
    startWith(stillSensor());
    const std::size_t before = server->frames().size();
    // Ten frames are two full cycles, so the fetch must have gone round by itself at least once
    // before it is stopped.
    StopWhen stop([this, before] { return server->frames().size() - before >= 10; });
    click(pPA->BTNVideo);

    EXPECT_FALSE(stop.guardFired()) << "the fetch goes on until STOP";
    EXPECT_TRUE(buttonsIdle());
    EXPECT_TRUE(pPA->GRAPHVideo->isVisible());
    EXPECT_TRUE(pPA->TOGGButtonRaw->isVisible());
    EXPECT_FALSE(pPA->GRAPHRaw->isVisible());
    EXPECT_FALSE(pPA->TOGGButtonZoom->isVisible());
    EXPECT_TRUE(pPA->RBTRam->isChecked());

    // Every cycle: one RUN exchange, then the four video blocks; STOP ends after a whole cycle.
    const auto frames = server->frames();
    const std::size_t sent = frames.size() - before;
    ASSERT_GE(sent, 10u);
    // A cycle is five frames. A remainder would mean that STOP had cut a cycle short and left a
    // profile made of two scans.
    EXPECT_EQ(0u, sent % 5);
    for (std::size_t i = before; i < frames.size(); i += 5) {
        ASSERT_EQ(kRun, frames[i].code) << i;
        const std::vector<std::pair<int, int>> expected = {{0, 0}, {64, 0}, {128, 0}, {192, 0}};
        ASSERT_EQ(expected, blockRequests({frames.begin() + i, frames.begin() + i + 5}, 0)) << i;
    }

    Curve scanned{};
    // The simulator's last scan is the reference: the same curve must arrive in the program's
    // buffer and in plot 0.
    server->inspect([&](const sim::SensorState &s) { std::copy(s.scan->video.begin(), s.scan->video.end(), scanned.begin()); });
    EXPECT_EQ(scanned, copyOf(adcbuf));
    EXPECT_EQ(scanned, plotted(0));
    EXPECT_EQ(copyOf(thdArray), plotted(1)) << "fixed threshold";
    EXPECT_EQ(1, pPA->GRAPHVideo->axisMin(GraphAxis::X));
    EXPECT_EQ(ccdvirtpixel, pPA->GRAPHVideo->axisMax(GraphAxis::X));
    EXPECT_EQ(ADCMAX, pPA->GRAPHVideo->axisMax(GraphAxis::Y));
    EXPECT_GT(Mvalue, 0) << "the RUN exchange refreshes the measured values";
}

// Every text of a fetch (its "Line Ok!" as well as its block texts) is one of the loop's progress
// texts: the status line changes at most every four frames' time, with one more at the start and
// one at the stop, however many texts the replies bring.
TEST_F(Video, TheStatusLineChangesAtMostEveryFourFramesTimeDuringAFetch)
{
    sim::SimOptions options = stillSensor();
    options.lineBaud = 115200; // a profile takes its wire time: about 60 ms
    startWith(options);
    int changes = 0;
    const QMetaObject::Connection counting = QObject::connect(
        pPA->TEXTStatus, &TextReadout::textChanged, [&changes] { ++changes; });
    const std::size_t before = server->frames().size();
    // Forty frames are eight cycles, enough texts to show whether the status line is being held
    // back.
    StopWhen stop([this, before] { return server->frames().size() - before >= 40; });
    const double start = Timer();
    click(pPA->BTNVideo);
    const double elapsedMs = (Timer() - start) * 1000;
    QObject::disconnect(counting);
    // The limit grows with the time the fetch took: a fetch of 40 frame times may change the text
    // 40 / 4 + 2 = 12 times. Tying it to the measured time keeps the check valid on a slow
    // machine.
    EXPECT_LE(changes, elapsedMs / (4 * FrameClock::kFrameIntervalMs) + 2)
        << changes << " texts in the status line in " << elapsedMs << " ms";
}

TEST_F(Video, RawDisplayComparesWithTheThresholdInForceAndDrawsByMode)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        startWith(stillSensor(uint16_t(mode)));
        stopAfter(150);
        click(pPA->BTNVideo);
        // The untransformed profile from a first fetch. As the scene is still, the second fetch
        // receives the same samples, and the expected RAW curve can be calculated from this copy.
        const Curve profile = copyOf(adcbuf);

        click(pPA->TOGGButtonRaw); // on: both lines go flat at their percentages
        ASSERT_EQ(1, CtrlValue(pPA->TOGGButtonRaw));
        // Filled only after the RAW switch, which flattens the lines itself and would overwrite
        // it. With an ADCMAX of 1024 the level is 1024 * 30 / 100 = 307.
        FillThreshold(thdArrayEE, ThresholdLevel(ADCMAX, 30));
        Curve expected = profile;
        // In automatic mode the samples are compared with the stored curve, while the plot shows
        // the candidate. The two uses must be kept apart when either is changed.
        RawTransform(expected.data(), mode == 0 ? thdArray : thdArrayEE, ADCMAX);
        stopAfter(150);
        click(pPA->BTNVideo);

        EXPECT_EQ(expected, copyOf(adcbuf));
        EXPECT_EQ(expected, plotted(0));
        EXPECT_EQ(copyOf(mode == 0 ? thdArray : thdArrayDYN), plotted(1));
        // Guards the check above it: with equal curves, plot 1 would match whichever of the two
        // had been drawn.
        EXPECT_NE(copyOf(thdArrayEE), copyOf(thdArrayDYN)) << "compared with one, drawn the other";
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(Video, ThresholdDrawnInEachSituation)
{
    startWith(stillSensor());
    struct Case {
        const char *situation;
        int mode;
        bool raw;
        const uint16_t *drawn;
    };
    const Case modeChanges[] = {
        {"fixed", 0, false, thdArray},
        {"fixed, RAW", 0, true, thdArray},
        {"automatic", 1, false, thdArrayEE},
        {"automatic, RAW", 1, true, thdArrayDYN},
    };
    for (const Case &c : modeChanges) {
        SCOPED_TRACE(c.situation);
        SetCtrlValue(pPA->TOGGButtonRaw, c.raw);
        // Marked after the RAW switch is set and before the mode change draws, so the plot's level
        // tells the array: 11 is thdArray, 22 thdArrayEE and 33 thdArrayDYN.
        markThresholdArrays();
        chooseThresholdMode(c.mode);
        EXPECT_EQ(copyOf(c.drawn), plotted(1));
        // Each mode has a percentage of its own, and the slider has to change over to it together
        // with the mode.
        EXPECT_EQ(c.mode == 0 ? parameter.vthdFix : parameter.vthdAuto, CtrlValue(pPara2->SLIDEVideoThreshold));
    }

    SetCtrlValue(pPA->TOGGButtonRaw, 0);
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // Set without the activated signal that chooseThresholdMode() sends, so the drawing
        // checked below comes from GetEEThreshold().
        SetCtrlValue(pPara2->DROPvthdmode, mode);
        markThresholdArrays();
        GetEEThreshold(); // the read-back draws what the sensor holds, or the fixed line
        EXPECT_EQ(copyOf(mode == 0 ? thdArray : thdArrayEE), plotted(1));
        // Profile and threshold only; the read-back must not leave a candidate curve in the graph.
        EXPECT_EQ(2, pPA->GRAPHVideo->plotCount());
    }
}

TEST_F(Video, SliderInFixedModeSendsNothingAndRedrawsTheLine)
{
    startWith(stillSensor());
    // The drag ends at 40 and the key adds one step, so both ways of moving the slider count
    // towards 41. With an ADCMAX of 1024 the level is 419, the fraction being cut off.
    const auto level = ThresholdLevel(ADCMAX, 41);
    const std::size_t before = server->frames().size();
    dragSlider(40);
    QTest::keyClick(pPara2->SLIDEVideoThreshold, Qt::Key_Right); // a step is a change and its commit
    EXPECT_EQ(0, framesBeforeMarker(*server, before)) << "nothing sent";
    EXPECT_EQ(41, CtrlValue(pPara2->SLIDEVideoThreshold));
    EXPECT_TRUE(std::all_of(thdArray, thdArray + kThresholdEntries, [&](uint16_t v) { return v == level; }));
    EXPECT_EQ(copyOf(thdArray), plotted(1));
    EXPECT_TRUE(pPA->GRAPHVideo->isVisible());
    EXPECT_FALSE(pPA->GRAPHRaw->isVisible());
}

TEST_F(Video, SliderInAutomaticModeFetchesTheProfileAndDrawsBothCurves)
{
    startWith(stillSensor(1));
    const std::size_t before = server->frames().size();
    dragSlider(50);

    const auto frames = server->frames();
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {64, 0}, {128, 0}, {192, 0}};
    EXPECT_EQ(expected, blockRequests(frames, before));
    // The frame count rules out a RUN exchange or a save, which blockRequests() would not show
    // because it looks at block frames only.
    EXPECT_EQ(before + 4, frames.size()) << "nothing but the four blocks";
    EXPECT_EQ(1, stop_flag);

    // Released: the stored curve as the threshold and the candidate (half the profile) over it.
    Curve half{};
    // The same whole-number arithmetic as the candidate itself: a sample of 201 gives 100.
    for (int i = 0; i < kThresholdEntries; ++i)
        half[i] = uint16_t(adcbuf[i] * 50 / 100);
    // Without this an empty profile would pass, since half of nothing equals a candidate that was
    // never filled.
    EXPECT_GT(*std::max_element(half.begin(), half.end()), 0);
    EXPECT_EQ(half, copyOf(thdArrayDYN));
    ASSERT_EQ(3, pPA->GRAPHVideo->plotCount());
    EXPECT_EQ(copyOf(thdArrayEE), plotted(1));
    EXPECT_EQ(half, plotted(2));
    EXPECT_EQ(PlotStyle::Line, pPA->GRAPHVideo->plotAt(2).style);
    EXPECT_EQ(0x008000, pPA->GRAPHVideo->plotAt(2).rgb);
}

TEST_F(Video, SliderMovedInAutomaticModeEndsARun)
{
    startWith(stillSensor(1));
    std::size_t atMove = 0;
    // The timer has to be set before the click, because the click does not return while the run
    // lasts; the slider is moved from inside the run. atMove is taken just before, so that only
    // requests after the move count.
    QTimer::singleShot(200, [&] {
        atMove = server->frames().size();
        dragSlider(50);
    });
    click(pPA->BTNRun); // returns when the slider has ended the run
    EXPECT_TRUE(buttonsIdle());
    EXPECT_EQ(1, stop_flag);
    // A RUN reply still on its way may spoil the first block; the fetch is asked for all the same.
    EXPECT_FALSE(blockRequests(server->frames(), atMove).empty());
}

TEST_F(Video, SecondBlockFailingSkipsTheRestAndTheNextCycleStartsAgain)
{
    sim::SimOptions options = stillSensor();
    // The start-up's frames (its replies and a dummy frame), then the first cycle's RUN and
    // block 0; block 1 is not answered.
    options.faults.noReplyToFrame = {kStartupReplies + 4};
    startWith(options);
    const std::size_t before = server->frames().size();
    // Confirms the count on which the chosen fault rests. With kStartupReplies + 1 frames already
    // logged, RUN is + 2, block 0 is + 3 and the unanswered block 1 is + 4. A start-up that sends
    // one frame more or less would shift the fault to another request.
    ASSERT_EQ(std::size_t(kStartupReplies + 1), before);
    std::vector<QString> shown;
    QObject::connect(pPA->TEXTStatus, &TextReadout::textChanged, [&](const QString &t) { shown.push_back(t); });
    // Nine frames are the broken cycle's three, one to bring the line back into step, and a full
    // cycle of five.
    StopWhen stop([this, before] { return server->frames().size() - before >= 9; });
    click(pPA->BTNVideo);
    EXPECT_FALSE(stop.guardFired()) << "the next cycle starts again";

    const auto frames = server->frames();
    ASSERT_GE(frames.size() - before, 9u);
    // After the time-out the next cycle first brings the line back into step.
    constexpr uint16_t kHardwareInfo = 10;
    const uint16_t codes[] = {kRun, kBlock, kBlock, kHardwareInfo, kRun,
                              kBlock, kBlock, kBlock, kBlock};
    for (std::size_t i = 0; i < std::size(codes); ++i)
        EXPECT_EQ(codes[i], frames[before + i].code) << i;
    // The unanswered request is the last of its cycle: blocks 128 and 192 are not asked for, and
    // the following cycle begins with a new RUN instead of filling the gap.
    EXPECT_EQ(64, frames[before + 2].arg);
    EXPECT_EQ(0, frames[before + 5].arg) << "the next cycle starts at block 0";
    EXPECT_NE(shown.end(), std::find(shown.begin(), shown.end(), "Timeout-RS-232 while reading 64 data-words!"));
    EXPECT_TRUE(buttonsIdle());
}

TEST_F(Video, SilentSensorEndsTheFetchWithTheButtonsBack)
{
    sim::SimOptions options = stillSensor();
    // The sensor answers the start-up and then nothing more. No stop is set up here, so the fetch
    // has to end by itself, unlike the single lost block in the test before, after which it goes
    // on.
    options.faults.silentAfter = kStartupReplies;
    startWith(options);
    click(pPA->BTNVideo);
    EXPECT_EQ("Timeout RS232-Line!", pPA->TEXTStatus->text());
    EXPECT_EQ(1, stop_flag);
    EXPECT_TRUE(buttonsIdle());
    EXPECT_TRUE(pPara2->ButtonTeach->isEnabled());
}

TEST_F(Video, StartupInAutomaticModeReadsTheStoredCurve)
{
    sim::SimOptions options = stillSensor(1);
    options.state.softversion = 316;
    startWith(options);
    // The store is read from the selector instead of being written down here, so the test follows
    // whatever target the start-up has chosen.
    const int store = CtrlValue(pPara2->RINGThdTarget);
    Curve stored{};
    server->inspect([&](const sim::SensorState &s) {
        const auto curve = sim::storedThreshold(s, uint16_t(store));
        std::copy(curve.begin(), curve.end(), stored.begin());
    });
    EXPECT_EQ(stored, copyOf(thdArrayEE));
    // The candidate starts out as a copy of the stored curve, so it holds a usable threshold
    // before the slider has been moved.
    EXPECT_EQ(stored, copyOf(thdArrayDYN));
    EXPECT_EQ(stored, plotted(1));
    EXPECT_TRUE(pPara2->CBTNSaveThreshold->isEnabled());
    EXPECT_TRUE(pPara2->RINGThdTarget->isEnabled());
    EXPECT_STREQ(szVersion, pPA->TEXTStatus->text().toLatin1().constData());
    // The start-up's own read, the parameter read's and the panel set-up's, all from the
    // store the target selector names.
    const auto requests = blockRequests(server->frames(), 0);
    // Three reads of four blocks each. Another read added to the start-up, or one saved, changes
    // this number.
    ASSERT_EQ(12u, requests.size());
    EXPECT_TRUE(std::all_of(requests.begin(), requests.end(), [&](auto r) { return r.second == store; }));
}

TEST_F(Video, ModeChangeDimsOrFreesTheSaveControlsByFirmware)
{
    for (uint16_t firmware : {310, 316}) {
        SCOPED_TRACE(firmware);
        startWith(sensor("MX-D5", firmware));
        // Goes to the fixed mode first, so that the second choice is a real change and the
        // controls have to be freed again, not merely left as they were.
        chooseThresholdMode(0);
        EXPECT_FALSE(pPara2->CBTNSaveThreshold->isEnabled());
        EXPECT_FALSE(pPara2->RINGThdTarget->isEnabled());
        chooseThresholdMode(1);
        EXPECT_TRUE(pPara2->CBTNSaveThreshold->isEnabled());
        // With firmware 310 the save button is freed but the choice of target is not; with 316
        // both are.
        EXPECT_EQ(firmware > 310, pPara2->RINGThdTarget->isEnabled());
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(Video, SaveStoresTheCandidateAndReadsBackWhatTheSensorKeeps)
{
    startWith(stillSensor(1));
    SetCtrlValue(pPara2->RINGThdTarget, 1); // the sensor's RAM
    // Moves the slider before the frames are counted, because in automatic mode the drag itself
    // fetches four blocks.
    dragSlider(60);
    const std::size_t before = server->frames().size();
    click(pPara2->CBTNSaveThreshold);

    ASSERT_FALSE(popups.empty());
    EXPECT_EQ("ATTENTION!", popups.back().title);
    EXPECT_EQ("Laser-Light measureing section must be uncovered!", popups.back().text);
    EXPECT_EQ(60, parameter.vthdAuto);
    const auto frames = server->frames();
    ASSERT_GT(frames.size(), before);
    // The save sends no curve. The frame's argument is the percentage, 60, word 0 is the target,
    // and the remaining words stay 0; the sensor makes the curve itself, which is why the program
    // must read it back.
    EXPECT_EQ(kSave, frames[before].code);
    EXPECT_EQ(60, frames[before].arg);
    EXPECT_EQ(1, frames[before].payload[0]);
    EXPECT_TRUE(std::all_of(frames[before].payload.begin() + 1, frames[before].payload.end(),
                            [](uint16_t w) { return w == 0; }));
    const std::vector<std::pair<int, int>> readBack = {{0, 1}, {64, 1}, {128, 1}, {192, 1}};
    EXPECT_EQ(readBack, blockRequests(frames, before));

    Curve kept{};
    server->inspect([&](const sim::SensorState &s) {
        // An ASSERT inside the lambda leaves only the lambda. The test goes on with kept still all
        // zero, and the comparisons below then have to fail as well.
        ASSERT_TRUE(s.ramThreshold.has_value());
        std::copy(s.ramThreshold->begin(), s.ramThreshold->end(), kept.begin());
    });
    // The program must end up with what the sensor kept, not with the candidate it had calculated
    // before the save.
    EXPECT_EQ(kept, copyOf(thdArrayEE));
    EXPECT_EQ(kept, plotted(1));
}

TEST_F(Video, DeclinedConfirmationChangesNothing)
{
    startWith(stillSensor(1));
    dragSlider(60);
    // Copied after the drag, so that the comparison covers just the declined save and not the
    // fetch the slider caused.
    const Curve stored = copyOf(thdArrayEE);
    const uint16_t vthdAuto = parameter.vthdAuto;
    const std::size_t before = server->frames().size();
    confirmAnswer = 0;
    click(pPara2->CBTNSaveThreshold);
    EXPECT_EQ(0, framesBeforeMarker(*server, before)) << "nothing sent";
    EXPECT_EQ(stored, copyOf(thdArrayEE));
    EXPECT_EQ(vthdAuto, parameter.vthdAuto);
    EXPECT_TRUE(pPA->GRAPHVideo->isVisible());
}

TEST_F(Video, ReadBackFromSourceZeroFillsTheProfileAndKeepsTheCandidate)
{
    startWith(stillSensor(1));
    SetCtrlValue(pPara2->RINGThdTarget, 0);
    dragSlider(60);
    const Curve candidate = copyOf(thdArrayDYN);
    // Source 0 is the profile, so this read-back lands in adcbuf and not in the threshold. The
    // buffer is cleared first, so that values found there later can only have come from the
    // read-back.
    std::fill(adcbuf, adcbuf + kThresholdEntries, 0);
    const std::size_t before = server->frames().size();
    click(pPara2->CBTNSaveThreshold);

    const std::vector<std::pair<int, int>> readBack = {{0, 0}, {64, 0}, {128, 0}, {192, 0}};
    EXPECT_EQ(readBack, blockRequests(server->frames(), before));
    // No stored curve comes back from source 0, so the candidate takes the place of thdArrayEE and
    // the program keeps the threshold it asked the sensor to save.
    EXPECT_EQ(candidate, copyOf(thdArrayEE));
    EXPECT_GT(*std::max_element(adcbuf, adcbuf + kThresholdEntries), 0) << "the blocks went to the profile";
}

TEST_F(Video, UnansweredSaveStillReadsBack)
{
    sim::SimOptions options = stillSensor(1);
    options.faults.noReplyTo = {kSave};
    startWith(options);
    std::vector<QString> shown;
    QObject::connect(pPA->TEXTStatus, &TextReadout::textChanged, [&](const QString &t) { shown.push_back(t); });
    const std::size_t before = server->frames().size();
    click(pPara2->CBTNSaveThreshold);
    // The time-out text is looked for among the texts collected, since the read-back that follows
    // writes its own over it.
    EXPECT_NE(shown.end(), std::find(shown.begin(), shown.end(), "Timeout-RS-232..."));
    // A missing answer does not tell whether the sensor has saved, so all four blocks are still
    // fetched to show what it holds.
    EXPECT_EQ(4u, blockRequests(server->frames(), before).size());
}
