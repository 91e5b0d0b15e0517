// The simulated sensor's measurements, video blocks and threshold curves:
// what a RUN, a record request, a block request and a threshold save answer.
#include "sim/model.h"
#include "sim/optics.h"
#include "tests/sim/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

using namespace simtest;
using sim::Command;
using sim::Curve;
using sim::Measurement;
namespace Para0 = sim::Para0;
namespace Para1 = sim::Para1;
using sim::SensorState;

namespace
{

// Width over which a shadow edge goes from light to dark, as the sensor's optics blur it.
double blurOf(const SensorState &state)
{
    // Serves only as a margin for comparisons. A line of 1024 pixels gives 1024 / 256 = 4 pixels;
    // at 512 pixels or fewer the floor of 2 applies, so short lines still leave room for jitter
    // and rounding.
    return std::max(2.0, state.variant.ccdvirtpixel / 256.0);
}

uint16_t fixedThreshold(const SensorState &state)
{
    // The cast comes first so that the product is formed in 32 unsigned bits. The division
    // truncates: an adcmax of 1024 at 40 percent gives 40960 / 100 = 409.
    return uint16_t(uint32_t(state.variant.adcmax) * state.ram[1][Para1::vthdFix] / 100);
}

} // namespace

// Each preset and seed gets a fresh state, so held values or a scan from an earlier round cannot
// leak into the next. The RUN reply is checked against the scan that the sensor model itself kept,
// not against fixed pixel numbers.
TEST(SimMeasurement, RunReplyDescribesTheShadowOfEachVariant)
{
    for (const sim::NamedVariant &preset : sim::variantPresets()) {
        for (const uint64_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(preset.name) + " seed " + std::to_string(seed));
            SensorState state;
            state.variant = preset.variant;
            state.scene.seed = seed;
            // Seeds 1, 2 and 3 are scanned at 3.7, 7.4 and 11.1 s, so the rounds also differ in
            // how far the shadow has drifted.
            state.timeS = 3.7 * double(seed);

            const Bytes reply = ask(state, uint16_t(Command::Run));
            ASSERT_EQ(reply.size(), sim::kFrameSize);
            EXPECT_EQ(wordAt(reply, 0), 0x00AA);
            EXPECT_EQ(wordAt(reply, 2), 8);
            const Measurement m = measurementOf(reply);
            // The scan is there only because the RUN above made it, so this must stay below the
            // request.
            const sim::Scan &scan = *state.scan;

            // The start window is pixels 1 to 1024; the object lies inside it.
            EXPECT_EQ(m.edcnt, 2);
            EXPECT_GE(m.ledge, 1);
            EXPECT_LT(m.ledge, m.redge);
            EXPECT_LE(m.redge, 1024);
            EXPECT_NEAR(m.ledge, scan.leftShadow, blurOf(state));
            EXPECT_NEAR(m.redge, scan.rightShadow, blurOf(state));
            EXPECT_EQ(m.mvstart, m.ledge);
            EXPECT_EQ(m.mvend, m.redge);
            EXPECT_EQ(m.darkpix, m.redge - m.ledge);

            // Start values: right edge, 1 µm per pixel, set point 512, tolerance 100, dynamic
            // power.
            const uint32_t unit = sim::reportsTenthMicrometres(preset.variant) ? 10 : 1;
            // Variants that report tenths of a micrometre send ten times the number: right edge
            // 600 reads 600 on one kind and 6000 on the other, both at the start slope.
            EXPECT_EQ(m.mvalue, m.redge);
            EXPECT_EQ(m.umValue, m.mvalue * unit);
            EXPECT_EQ(m.teachValue, 512);
            EXPECT_EQ(m.tol, 100);
            EXPECT_NEAR(m.dynpow, 533, 4);
            // Nothing was held before this first scan, so maximum and minimum both start at its
            // own value.
            EXPECT_EQ(m.anaMax, m.mvalue);
            EXPECT_EQ(m.anaMin, m.mvalue);
            EXPECT_EQ(m.instate, 0);

            // The clock has not moved since the RUN, so the blocks show that same scan and can be
            // compared with it word for word.
            const Curve video = readBlocks(state, 0);
            EXPECT_EQ(video, scan.video);
            EXPECT_EQ(m.videoMax, *std::max_element(video.begin(), video.end()));
            EXPECT_LT(m.videoMax, preset.variant.adcmax);
            EXPECT_GT(m.videoMax, preset.variant.adcmax / 2);
        }
    }
}

TEST(SimMeasurement, MeasuredValueAndLengthFollowTheEvaluationMode)
{
    // The probe supplies the edge positions from which the expected values are built. This works
    // only because every still sensor finds the same edges.
    SensorState probe = stillSensor();
    const Measurement edges = run(probe);
    const uint16_t l = edges.ledge;
    const uint16_t r = edges.redge;
    struct Case {
        uint16_t evalMode;
        uint16_t mvalue;
        uint32_t umPerPixel; // umSlope 2 µm/pixel, umSlopeWidth 3 µm/pixel
    };
    // With edges at 400 and 600 the modes give 400, 600, 200, 500 and 500; the centre is cut to a
    // whole pixel. Only mode 2, the width, uses the width slope, so its length is 200 * 3 = 600 µm
    // while mode 0 gives 400 * 2 = 800 µm.
    const Case cases[] = {
        {0, l, 2},
        {1, r, 2},
        {2, uint16_t(r - l), 3},
        {3, uint16_t((l + r) / 2), 2},
        {4, uint16_t((l + r) / 2), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("evalMode " + std::to_string(c.evalMode));
        SensorState state = stillSensor();
        // Slopes are stored in 1024ths of a µm per pixel: 2048 / 1024 = 2 and 3072 / 1024 = 3. The
        // two slopes differ so that a mode using the wrong one shows up.
        setRamWord(state, 1, Para1::umSlopeLow, 2048);
        setRamWord(state, 1, Para1::umSlopeWidthLow, 3072);
        setRamWord(state, 0, Para0::evalMode, c.evalMode);
        const Measurement m = run(state);
        EXPECT_EQ(m.mvalue, c.mvalue);
        EXPECT_EQ(m.umValue, c.mvalue * c.umPerPixel);
    }

    // A 32-bit slope: 65536 + 1024 per 1024 is 65 µm per pixel.
    SensorState state = stillSensor();
    // Only the high word is written. The low word keeps its start value of 1024, which supplies
    // the last 1 of the 65. A right edge at 600 then reads 39000 µm.
    setRamWord(state, 1, Para1::umSlopeHigh, 1);
    EXPECT_EQ(run(state).umValue, uint32_t(r) * 65);
}

TEST(SimMeasurement, EdgesAreSoughtInsideTheEvaluationWindowOnly)
{
    // Shadow from about 400 to about 600.
    SensorState probe = stillSensor();
    const Measurement whole = run(probe);
    // The windows below cut at 500 and 700 and rely on the shadow lying here, so a shadow
    // elsewhere ends the test at once.
    ASSERT_NEAR(whole.ledge, 400, 2);
    ASSERT_NEAR(whole.redge, 600, 2);
    const uint16_t l = whole.ledge;
    const uint16_t r = whole.redge;

    struct Case {
        const char *what;
        uint16_t begin;
        uint16_t end;
        uint16_t vthdFix;
        uint16_t edcnt;
        uint16_t ledge;
        uint16_t redge;
        uint16_t darkpix;
        bool shadowRightOfEdge; // single edge: mvstart < mvend
    };
    // A single edge is reported as both ledge and redge. The dark count includes the first dark
    // pixel but not the first light one: with edges at 400 and 600, a window ending at 500 holds
    // 500 - 400 + 1 = 101 dark pixels, and one beginning at 500 holds 600 - 500 = 100. An end past
    // the line is limited to the line, and a reversed window finds nothing. Without edges the
    // count tells all dark (1024) from all light (0).
    const Case cases[] = {
        {"shadow inside", 1, 1024, 40, 2, l, r, uint16_t(r - l), false},
        {"window ends in the shadow", 1, 500, 40, 1, l, l, uint16_t(500 - l + 1), true},
        {"window begins in the shadow", 500, 1024, 40, 1, r, r, uint16_t(r - 500), false},
        {"window beyond the shadow", 700, 1024, 40, 0, 0, 0, 0, false},
        {"window end past the line", 1, 60000, 40, 2, l, r, uint16_t(r - l), false},
        {"window end before its begin", 900, 100, 40, 0, 0, 0, 0, false},
        {"threshold above all light", 1, 1024, 95, 0, 0, 0, 1024, false},
        {"threshold below the shadow's core", 1, 1024, 3, 0, 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SensorState state = stillSensor();
        setRamWord(state, 0, Para0::evalBegin, c.begin);
        setRamWord(state, 0, Para0::evalEnd, c.end);
        setRamWord(state, 1, Para1::vthdFix, c.vthdFix);
        const Measurement m = run(state);
        EXPECT_EQ(m.edcnt, c.edcnt);
        EXPECT_EQ(m.ledge, c.ledge);
        EXPECT_EQ(m.redge, c.redge);
        EXPECT_EQ(m.darkpix, c.darkpix);
        // With two edges mvstart and mvend are simply left and right, and with none there is no
        // direction, so the flag has a meaning only for a single edge.
        if (c.edcnt == 1) {
            EXPECT_EQ(m.mvstart < m.mvend, c.shadowRightOfEdge);
        }
    }

    // A higher threshold finds the shadow's edges further out in its blurred border.
    SensorState low = stillSensor();
    setRamWord(low, 1, Para1::vthdFix, 20);
    SensorState high = stillSensor();
    setRamWord(high, 1, Para1::vthdFix, 60);
    const Measurement atLow = run(low);
    const Measurement atHigh = run(high);
    EXPECT_LT(atHigh.ledge, atLow.ledge);
    EXPECT_GT(atHigh.redge, atLow.redge);
}

TEST(SimMeasurement, ShadowDriftsSlowlyAndJitters)
{
    SensorState state;
    state.scene.seed = 7;
    std::set<uint16_t> lefts;
    uint16_t previous = 0;
    for (int step = 0; step <= 400; ++step) {
        state.timeS = step * 0.05; // 20 s: one period of the drift
        const Measurement m = run(state);
        ASSERT_EQ(m.edcnt, 2) << "at " << state.timeS << " s";
        // Zero marks that there is no earlier scan yet. A drift of 8 pixels each way covers about
        // 32 pixels in 400 steps, under a tenth of a pixel per step, so the limit of 3 is nearly
        // all room for jitter.
        if (previous != 0) {
            EXPECT_LE(std::abs(int(m.ledge) - int(previous)), 3) << "at " << state.timeS << " s";
        }
        previous = m.ledge;
        lefts.insert(m.ledge);
    }
    // MX-D5: drift of 8 pixels each way, edge jitter of about a pixel.
    const int span = *lefts.rbegin() - *lefts.begin();
    // The drift alone spans 2 * 8 = 16 pixels; the limits allow for jitter and rounding at both
    // ends.
    EXPECT_GE(span, 14);
    EXPECT_LE(span, 20);

    // Standing still, the edges still jitter by a pixel now and then, unless the noise is off.
    for (const bool noise : {true, false}) {
        SensorState still;
        // A period of 0 stops the drift. The clock is not advanced either, so any spread among the
        // 50 runs comes from noise that differs from scan to scan.
        still.scene.driftPeriodS = 0;
        still.scene.noise = noise;
        std::set<uint16_t> seen;
        for (int i = 0; i < 50; ++i)
            seen.insert(run(still).redge);
        // One check covers both rounds: with noise more than one position must turn up, without it
        // exactly one.
        EXPECT_EQ(seen.size() > 1, noise) << "noise " << noise;
        EXPECT_LE(*seen.rbegin() - *seen.begin(), 2);
    }
}

TEST(SimMeasurement, SameSeedAndTimesGiveTheSameAnswers)
{
    // Every call begins with a new state, so two sessions share nothing but the seed and the
    // times.
    auto session = [](uint64_t seed) {
        SensorState state;
        state.scene.seed = seed;
        Bytes all;
        for (int i = 0; i < 20; ++i) {
            state.timeS = i * 0.3;
            for (uint16_t code : {8, 18}) {
                const Bytes reply = ask(state, code);
                all.insert(all.end(), reply.begin(), reply.end());
            }
            const Curve video = readBlocks(state, 0);
            all.insert(all.end(), video.begin(), video.end());
        }
        return all;
    };
    EXPECT_EQ(session(11), session(11));
    EXPECT_NE(session(11), session(12));
}

TEST(SimMeasurement, HeldMaximumAndMinimumLastUntilReset)
{
    // Right edge measured; the object moves between the scans.
    struct Step {
        const char *what;
        double center; // < 0: reset instead of a scan
        uint16_t anaMax;
        uint16_t anaMin;
    };
    // The object is 200 pixels wide, so the right edge lies 100 beyond the centre: 520 gives 620
    // and raises the maximum, 480 gives 580 and lowers the minimum. After the reset the next scan
    // must set both values anew; if the cleared 0 counted as a minimum, it would stay 0 instead of
    // becoming 590.
    const Step steps[] = {
        {"first scan holds itself", 500, 600, 600},
        {"moves right", 520, 620, 600},
        {"moves left", 480, 620, 580},
        {"back inside", 500, 620, 580},
        {"reset", -1, 0, 0},
        {"first scan after reset", 490, 590, 590},
        {"moves right after reset", 510, 610, 590},
    };
    // One state runs through all steps, because the held values live in it; the order of the table
    // matters.
    SensorState state = stillSensor();
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        if (step.center < 0) {
            EXPECT_EQ(ask(state, uint16_t(Command::ResetMaxMin)),
                      hex("00 AA 000B 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 "
                          "0000 0000 0000 0000 0000"));
            continue;
        }
        state.scene.center = step.center;
        const Measurement m = run(state);
        EXPECT_NEAR(m.anaMax, step.anaMax, 1);
        EXPECT_NEAR(m.anaMin, step.anaMin, 1);
        // The positions above may be a pixel off, but the held range must enclose the current
        // value exactly.
        EXPECT_LE(m.anaMin, m.mvalue);
        EXPECT_GE(m.anaMax, m.mvalue);
    }
}

TEST(SimMeasurement, ToleranceInputsAndLightFollowTheSensorSettings)
{
    struct Case {
        const char *what;
        uint16_t toleranceMode;
        uint16_t teachValue;
        uint16_t powerMode;
        uint16_t power;
        uint16_t inputs;
        uint16_t tol;
        uint16_t dynpow;
    };
    // The upper tolerance is 77 throughout and counts only while toleranceMode is 0. Otherwise the
    // mode is a percentage: 10 percent of 500 is 50, while 1 percent of 50 would be cut to 0 and
    // is raised to 1. In the last row the set power of 100 is ignored and the sensor reports the
    // 533 it settled at.
    const Case cases[] = {
        {"set tolerance", 0, 500, 0, 300, 0, 77, 300},
        {"automatic tolerance: percent of the set point", 10, 500, 0, 300, 1, 50, 300},
        {"automatic tolerance never below 1", 1, 50, 0, 300, 2, 1, 300},
        {"dynamic power settles by itself", 0, 500, 1, 100, 3, 77, 533},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SensorState state = stillSensor();
        state.scene.inputs = c.inputs;
        setRamWord(state, 0, Para0::upperTol, 77);
        setRamWord(state, 0, Para0::teachValue, c.teachValue);
        setRamWord(state, 0, Para0::powerMode, c.powerMode);
        setRamWord(state, 0, Para0::power, c.power);
        setRamWord(state, 1, Para1::toleranceMode, c.toleranceMode);
        const Measurement m = run(state);
        EXPECT_EQ(m.teachValue, c.teachValue);
        EXPECT_EQ(m.tol, c.tol);
        EXPECT_EQ(m.dynpow, c.dynpow);
        EXPECT_EQ(m.instate, c.inputs);
    }

    // More transmitter power, more light, up to the converter's full scale.
    uint16_t previous = 0;
    for (const uint16_t power : {100, 200, 400, 600, 1000}) {
        SensorState state = stillSensor();
        setRamWord(state, 0, Para0::powerMode, 0);
        setRamWord(state, 0, Para0::power, power);
        const uint16_t videoMax = run(state).videoMax;
        // Equal values are allowed, because once the converter is at full scale more power adds
        // nothing.
        EXPECT_GE(videoMax, previous) << "power " << power;
        EXPECT_LT(videoMax, state.variant.adcmax) << "power " << power;
        previous = videoMax;
    }
    EXPECT_EQ(previous, 1023);
}

TEST(SimRecord, RecordReplyCarriesTheShortPayload)
{
    for (const bool code19 : {false, true}) {
        SCOPED_TRACE(code19 ? "code 19" : "code 18");
        SensorState state = stillSensor();
        // With the right edge near 600 the length is about 77000, so the upper of its two words is
        // 1 and a reply that dropped it would be noticed.
        setRamWord(state, 1, Para1::umSlopeHigh, 2); // 128 µm per pixel: lengths above 65535
        const Measurement m = run(state);
        // The switch may change only the code in the reply. The request follows the run without
        // the clock moving, so the record must repeat that measurement.
        state.recordCode19 = code19;
        const Bytes reply = ask(state, uint16_t(Command::Record));
        ASSERT_EQ(reply.size(), sim::kFrameSize);
        EXPECT_EQ(wordAt(reply, 0), 0x00AA);
        EXPECT_EQ(wordAt(reply, 2), code19 ? 19 : 18);
        const sim::Body expected = {
            m.mvalue, m.ledge, m.redge, uint16_t(m.umValue & 0xFFFF), uint16_t(m.umValue >> 16),
            m.edcnt};
        EXPECT_EQ(bodyOf(reply), expected);
        EXPECT_GT(m.umValue >> 16, 0u);
    }
}

TEST(SimVideo, ProfileDipsWhereTheEdgesAre)
{
    struct Step {
        uint16_t pixels;
        uint16_t step;
    };
    for (const sim::NamedVariant &preset : sim::variantPresets()) {
        SCOPED_TRACE(std::string(preset.name));
        SensorState state;
        state.variant = preset.variant;
        state.scene.seed = 5;
        const Measurement m = run(state);
        const Curve video = readBlocks(state, 0);
        const uint16_t step = sim::sampleStep(preset.variant.ccdvirtpixel);
        // Samples within the blur of an edge, plus one pixel for rounding, may fall on either side
        // of the threshold and are left unchecked.
        const double margin = blurOf(state) + 1;
        const uint16_t threshold = fixedThreshold(state);
        std::size_t darkest = 0;
        for (std::size_t i = 0; i < video.size(); ++i) {
            const double x = double(i * step);
            EXPECT_LT(video[i], preset.variant.adcmax);
            if (x > m.ledge + margin && x < m.redge - margin) {
                EXPECT_LT(video[i], threshold) << "sample " << i << " in the shadow";
            }
            if (x < m.ledge - margin || x > m.redge + margin) {
                EXPECT_GT(video[i], threshold) << "sample " << i << " in the light";
            }
            if (video[i] < video[darkest])
                darkest = i;
        }
        // Sample indices become pixels through the step before they are compared with the edges.
        EXPECT_GE(double(darkest * step), m.ledge);
        EXPECT_LE(double(darkest * step), m.redge);
    }

    // The pixel step between samples follows the line length.
    const Step steps[] = {{2048, 8},  {4096, 16},  {8192, 32}, {1024, 4},
                          {5120, 18}, {16384, 32}, {1000, 4}};
    // Four of the lengths are simply divided by 256, as 2048 / 256 = 8. The others are not: 16384
    // stays at 32 instead of 64, 1000 gives 4 although the division truncates to 3, and 5120 gives
    // 18 rather than 20. Code that needs the step should therefore call sampleStep.
    for (const Step &s : steps)
        EXPECT_EQ(sim::sampleStep(s.pixels), s.step) << s.pixels << " pixels";
}

TEST(SimVideo, BlockRequestsReturn64WordsFromTheirFirstIndex)
{
    SensorState state;
    run(state);
    const Curve video = state.scan->video;
    sim::Payload request{};
    // 32 and 224 are not multiples of the block size, so any first index is accepted. A block from
    // 224 would reach index 287, past the end of the curve, and the words beyond it must be 0.
    for (const uint16_t first : {0, 64, 128, 192, 32, 224}) {
        SCOPED_TRACE("first index " + std::to_string(first));
        const Bytes block = ask(state, uint16_t(Command::ReadBlock), first, request);
        // The reply is 64 bare words without a frame header; the size is asserted before wordAt
        // reads from it.
        ASSERT_EQ(block.size(), 128u);
        for (std::size_t i = 0; i < sim::kBlockWords; ++i) {
            const std::size_t index = first + i;
            EXPECT_EQ(wordAt(block, 2 * i), index < video.size() ? video[index] : 0) << i;
        }
    }
    EXPECT_TRUE(sim::answersRaw(uint16_t(Command::ReadBlock)));
}

TEST(SimVideo, BlocksShowAFreshScanOnceTheLatestIsOld)
{
    SensorState state;
    run(state);
    const uint32_t scans = state.scans;
    state.timeS = sim::kScanHoldS / 2;
    readBlocks(state, 0);
    EXPECT_EQ(state.scans, scans) << "a recent scan is shown as it is";
    state.timeS = 2 * sim::kScanHoldS;
    readBlocks(state, 0);
    // All the blocks of the curve together cost one scan, so a profile is never pieced together
    // from two.
    EXPECT_EQ(state.scans, scans + 1) << "an old scan is replaced";
    // The clock stands still from here on, so only the changed parameter can cause the second new
    // scan.
    setRamWord(state, 0, Para0::power, 300);
    readBlocks(state, 0);
    EXPECT_EQ(state.scans, scans + 2) << "new parameters need a new scan";
}

TEST(SimThreshold, SavedCurveIsThePercentageOfTheProfile)
{
    struct Case {
        uint16_t target;
        uint16_t percent;
        bool inEeprom;
    };
    const Case cases[] = {{1, 70, false}, {2, 50, true}, {2, 950, true}, {3, 10, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE("target " + std::to_string(c.target) + ", " + std::to_string(c.percent) +
                     " %");
        SensorState state;
        // Read before the save, since it is the reference for what the EEPROM must still hold when
        // the target is not 2.
        const Curve factory = readBlocks(state, 1);
        const Curve video = readBlocks(state, 0);
        sim::Payload save{};
        save[0] = c.target;
        // The sensor acknowledges by echoing code 13, the percentage and the payload.
        EXPECT_EQ(ask(state, uint16_t(Command::SaveAutoThreshold), c.percent, save),
                  sim::replyFrame(13, c.percent, save));

        Curve expected{};
        // Truncated per sample and not limited to the converter's range: at 950 percent a sample
        // of 1000 becomes 9500.
        for (std::size_t i = 0; i < expected.size(); ++i)
            expected[i] = uint16_t(video[i] * c.percent / 100);
        EXPECT_EQ(readBlocks(state, c.target), expected);
        EXPECT_EQ(readBlocks(state, 1), expected) << "the sensor works with the saved curve";
        EXPECT_EQ(readBlocks(state, sim::kThresholdEeprom), c.inEeprom ? expected : factory);
        EXPECT_EQ(state.eepromWrites, c.inEeprom ? 1u : 0u);
    }
}

TEST(SimThreshold, FactoryCurveLiesBetweenShadowAndLight)
{
    SensorState state;
    state.scene.seed = 3;
    const Measurement m = run(state);
    const Curve video = readBlocks(state, 0);
    const Curve curve = readBlocks(state, 1);
    // On a fresh sensor the working curve and target 2 hold the same values.
    EXPECT_EQ(readBlocks(state, 2), curve);
    const uint16_t step = sim::sampleStep(state.variant.ccdvirtpixel);
    const double margin = blurOf(state) + 1;
    for (std::size_t i = 0; i < curve.size(); ++i) {
        const double x = double(i * step);
        if (x > m.ledge + margin && x < m.redge - margin) {
            EXPECT_GT(curve[i], video[i]) << "sample " << i << " in the shadow";
        }
        if (x < m.ledge - margin || x > m.redge + margin) {
            EXPECT_LT(curve[i], video[i]) << "sample " << i << " in the light";
        }
    }
}

TEST(SimThreshold, AutomaticThresholdFindsTheObjectOnTheSavedCurve)
{
    // The curve is saved with the light section uncovered, as the operator is asked to.
    SensorState state;
    // Width 0 takes the object away. If it stood there during the save, its shadow would dip the
    // curve as well, and later scans at that place would be compared with a lowered threshold.
    state.scene.width = 0;
    state.scene.driftPeriodS = 0;
    sim::Payload save{};
    save[0] = 1;
    ask(state, uint16_t(Command::SaveAutoThreshold), 60, save);
    // From here the saved curve replaces the fixed percentage. At 60 percent of the empty profile
    // every lit sample stays above it, so no edge is found.
    setRamWord(state, 0, Para0::vthdMode, 1);
    EXPECT_EQ(run(state).edcnt, 0) << "nothing in the light section";

    struct Case {
        double center;
        double width;
    };
    // The expected edges are the centre less and plus half the width: 400 and 600, 750 and 850,
    // 280 and 320. The same curve serves all three, so it must work anywhere along the line.
    for (const Case &c : {Case{500, 200}, Case{800, 100}, Case{300, 40}}) {
        SCOPED_TRACE("object at " + std::to_string(c.center));
        state.scene.center = c.center;
        state.scene.width = c.width;
        const Measurement m = run(state);
        EXPECT_EQ(m.edcnt, 2);
        EXPECT_NEAR(m.ledge, c.center - c.width / 2, blurOf(state));
        EXPECT_NEAR(m.redge, c.center + c.width / 2, blurOf(state));
    }
}
