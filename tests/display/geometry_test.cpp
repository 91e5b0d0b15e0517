// What the bar graph, its read-outs and the roll graph show for a measurement, checked as
// numbers: positions, limits, bands, zoom windows, colours and millimetres.
#include "subsystems/display/geometry.h"

#include <gtest/gtest.h>

namespace
{

using namespace DisplayColour;

// Baseline record for the tests: set point 500 with tolerances +20 and -30, so the limits come out
// at 520 and 470. The p{} value-initialises the record, so a field not set here starts from a
// defined value instead of leftover stack contents.
Parameter parameters()
{
    Parameter p{};
    p.teachValue = 500;
    p.upperTol = 20;
    p.lowerTol = 30;
    // With a slope of 1024 one pixel counts as 0.001 mm, since the read-outs follow slope * pixels
    // / 1024000. The width slope is twice that, so using the wrong one doubles or halves a result.
    p.umSlope = 1024;
    p.umSlopeWidth = 2048;
    return p;
}

// The start record with another set point and tolerance band.
Parameter band(uint16_t teach, uint16_t upperTol, uint16_t lowerTol)
{
    Parameter p = parameters();
    p.teachValue = teach;
    p.upperTol = upperTol;
    p.lowerTol = lowerTol;
    return p;
}

// Sets the measured value alone and leaves the other fields to the default construction of
// MeasuredValues. It serves the tests in which the tolerances come from the parameters and no
// edges matter.
MeasuredValues measuredAt(uint16_t Mvalue)
{
    MeasuredValues m;
    m.Mvalue = Mvalue;
    return m;
}

// By default the axis is 4096 pixels long and all of it is usable. The axis length (ccdvirtpixel)
// and the usable range (pixB to pixE) are separate arguments, because some limits follow the one
// and some the other.
LineGeometry line(uint16_t ccdvirtpixel = 4096, uint16_t pixB = 1, uint16_t pixE = 4096)
{
    LineGeometry g;
    g.ccdvirtpixel = ccdvirtpixel;
    g.pixB = pixB;
    g.pixE = pixE;
    return g;
}

TEST(InputIndicators, LampsFollowTheInputBits)
{
    // The lamps depend on the whole word, not on a mask of its low bits: 0xFFFF has both low bits
    // set and still expects both lamps off. Testing instate & 1 and instate & 2 would pass the
    // first five rows and fail the last.
    struct Case {
        uint16_t instate;
        bool in0, in1;
    } cases[] = {{0, false, false}, {1, true, false},  {2, false, true},
                 {3, true, true},   {4, false, false}, {0xFFFF, false, false}};
    for (const Case &c : cases) {
        MeasuredValues m;
        m.instate = c.instate;
        const BarGraphView v = barGraphFor(m, parameters(), line());
        EXPECT_EQ(v.in0, c.in0) << "instate " << c.instate;
        EXPECT_EQ(v.in1, c.in1) << "instate " << c.instate;
    }
}

TEST(AnalogOutReadout, FollowsTheAnalogOutputMode)
{
    // Mvalue 77, maximum 300 and minimum 120 are all different, so the number shown reveals its
    // source. Mode 1 shows the maximum, mode 2 the minimum, and mode 3 their difference, 300 - 120
    // = 180. Modes 0, 4 and 9 fall back to the measured value.
    struct Case {
        uint16_t mode;
        int shown;
    } cases[] = {{0, 77}, {1, 300}, {2, 120}, {3, 180}, {4, 77}, {9, 77}};
    MeasuredValues m;
    m.Mvalue = 77;
    m.anaMax = 300;
    m.anaMin = 120;
    for (const Case &c : cases) {
        Parameter p = parameters();
        p.analogOutMode = c.mode;
        EXPECT_EQ(barGraphFor(m, p, line()).analogOut, c.shown) << "mode " << c.mode;
    }
}

TEST(DarkPixelReadout, MarksTheInternalTriggerOnlyWhenItIsOn)
{
    // The trigger pixel is 10 in all rows. The comparison is strict: 11 dark pixels give grey,
    // while exactly 10 still give light grey. An intTriggerMode of 2 counts as on just as 1 does,
    // so the switch is a test for non-zero.
    struct Case {
        uint16_t intTriggerMode, darkpix;
        bool marked;
        int colour;
    } cases[] = {{1, 11, true, kGrey},
                 {1, 10, true, kLightGrey},
                 {1, 0, true, kLightGrey},
                 {2, 400, true, kGrey},
                 {0, 400, false, 0}};
    for (const Case &c : cases) {
        Parameter p = parameters();
        p.intTriggerMode = c.intTriggerMode;
        p.triggerPixel = 10;
        MeasuredValues m;
        m.darkpix = c.darkpix;
        const BarGraphView v = barGraphFor(m, p, line());
        EXPECT_EQ(v.darkPixMarked, c.marked) << c.intTriggerMode << "/" << c.darkpix;
        // The colour has a meaning only when the read-out is marked; the 0 in the unmarked row is
        // not an expectation.
        if (c.marked) {
            EXPECT_EQ(v.darkPixBackground, c.colour) << c.intTriggerMode << "/" << c.darkpix;
        }
    }
}

TEST(MeasuredPosition, FollowsTheEvaluationModeAndStaysOnTheUsablePixels)
{
    // The centre is an integer division: (200 + 301) / 2 is 250. A missing edge must not be
    // averaged in, as 0 and 300 would give a plausible 150; the result drops to position 1
    // instead, and the clamp to the usable pixels then lifts it to 16.
    struct Case {
        uint16_t evalMode, Ledge, Redge;
        LineGeometry line;
        int cursor;
    } cases[] = {
        {0, 200, 300, line(), 200},
        {1, 200, 300, line(), 300},
        {2, 200, 301, line(), 250},
        {7, 200, 301, line(), 250},      // unknown modes measure the centre
        {2, 0, 300, line(4096, 16), 16}, // no left edge: position 1, raised to pixB
        {2, 200, 0, line(4096, 16), 16}, // no right edge likewise
        {0, 5, 300, line(4096, 16), 16}, // left of the usable pixels
        {1, 200, 2000, line(4096, 1, 1024), 1024},
        {1, 200, 3000, line(2048, 1, 3000), 2048}, // pixE beyond the axis: the axis wins
        {0, 0, 0, line(4096, 0, 4096), 1},         // never left of pixel 1
    };
    for (const Case &c : cases) {
        Parameter p = parameters();
        p.evalMode = c.evalMode;
        MeasuredValues m;
        m.Ledge = c.Ledge;
        m.Redge = c.Redge;
        EXPECT_EQ(barGraphFor(m, p, c.line).position, c.cursor)
            << "mode " << c.evalMode << " edges " << c.Ledge << "/" << c.Redge;
    }
}

TEST(Millimetres, MeasuredValueInMillimetresByTheSensorClass)
{
    // For HWTYPE 1 and 3 the raw value counts thousandths of a millimetre, for 4 ten-thousandths,
    // so 1234567 reads as 1234.567 or 123.4567. If 0xFFFFFFFF went through a signed 32-bit integer
    // it would come out as -0.001.
    struct Case {
        uint32_t umValue;
        uint16_t HWTYPE;
        double mm;
    } cases[] = {{1234567, 1, 1234.567},
                 {1234567, 3, 1234.567},
                 {1234567, 4, 123.4567},
                 {0xFFFFFFFFu, 1, 4294967.295}, // unsigned, never negative
                 {0, 4, 0.0}};
    for (const Case &c : cases) {
        MeasuredValues m;
        m.umValue = c.umValue;
        LineGeometry g = line();
        g.HWTYPE = c.HWTYPE;
        EXPECT_DOUBLE_EQ(barGraphFor(m, parameters(), g).valueMM, c.mm)
            << c.umValue << " HWTYPE " << c.HWTYPE;
    }
}

// The tolerances in force, and the millimetre read-outs that follow them, for both displays.
TEST(Tolerances, SensorToleranceReplacesTheSetOnesAndTheSlopeFollowsTheMode)
{
    // The sensor's own tolerance of 10 takes over on both sides when hardwareMode is 1 or 3, or
    // when toleranceMode is set; hardwareMode 2 keeps the set values. The slope that should not be
    // used is 9999, so picking it would show at once. For the width row, 100 * 2048 / 1024000
    // gives 0.2 mm above and half of that below.
    struct Case {
        uint16_t hardwareMode, toleranceMode, evalMode;
        uint32_t umSlope, umSlopeWidth;
        int upper, lower;
        double upMM, loMM;
    } cases[] = {
        // upperTol 100, lowerTol 50, sensor tol 10
        {0, 0, 0, 1024, 9999, 100, 50, 0.1, 0.05},
        {2, 0, 1, 1024, 9999, 100, 50, 0.1, 0.05},
        {1, 0, 0, 1024, 9999, 10, 10, 0.01, 0.01},
        {3, 0, 0, 1024, 9999, 10, 10, 0.01, 0.01},
        {0, 1, 0, 1024, 9999, 10, 10, 0.01, 0.01},
        {0, 0, 2, 9999, 2048, 100, 50, 0.2, 0.1}, // width uses its own slope
        {0, 0, 2, 0xFFFFFFFFu, 0xFFFFFFFFu, 100, 50, 4294967295.0 * 100 / 1024000,
         4294967295.0 * 50 / 1024000}, // slope taken unsigned
    };
    for (const Case &c : cases) {
        Parameter p = parameters();
        p.upperTol = 100;
        p.lowerTol = 50;
        p.hardwareMode = c.hardwareMode;
        p.toleranceMode = c.toleranceMode;
        p.evalMode = c.evalMode;
        p.umSlope = c.umSlope;
        p.umSlopeWidth = c.umSlopeWidth;
        MeasuredValues m;
        m.tol = 10;
        const BarGraphView bar = barGraphFor(m, p, line());
        const RollView roll = rollGraphFor(m, p, line());
        // The << chain returns a reference to the temporary Message, and auto makes a copy of it.
        // Binding a reference here would leave it dangling after this statement, while the copy
        // can be streamed into all the checks below.
        const auto where = ::testing::Message()
                           << "hardwareMode " << c.hardwareMode << " toleranceMode "
                           << c.toleranceMode << " evalMode " << c.evalMode;
        EXPECT_EQ(bar.tolerances.upper, c.upper) << where;
        EXPECT_EQ(bar.tolerances.lower, c.lower) << where;
        EXPECT_EQ(roll.tolerances.upper, c.upper) << where;
        EXPECT_EQ(roll.tolerances.lower, c.lower) << where;
        EXPECT_DOUBLE_EQ(bar.tolUpMM, c.upMM) << where;
        EXPECT_DOUBLE_EQ(bar.tolLoMM, c.loMM) << where;
        EXPECT_DOUBLE_EQ(roll.tolUpMM, c.upMM) << where;
        EXPECT_DOUBLE_EQ(roll.tolLoMM, c.loMM) << where;
    }
}

// Limits and the read-out colour: both displays clamp the limits to the line first.
TEST(ToleranceLimits, ClampedLimitsDecideRedOrGreen)
{
    // The limits themselves are within tolerance: 50 is green and 51 red, 470 is green and 469
    // red. Clamping comes before the comparison and changes the outcome. With teach 30 and
    // lowerTol 50 the raw limit is -20, which would accept a value of 0, but the clamped limit 1
    // rejects it. In the same way 4000 + 200 would accept 4096, yet the limit held at 4095 does
    // not.
    struct Case {
        uint16_t teach, upperTol, lowerTol, Mvalue;
        int upper, lower;
        bool out;
    } cases[] = {
        {30, 20, 50, 0, 50, 1, true}, // a lower limit of -20 counts as 1
        {30, 20, 50, 1, 50, 1, false},
        {30, 20, 50, 5, 50, 1, false},
        {30, 20, 50, 50, 50, 1, false},
        {30, 20, 50, 51, 50, 1, true},
        {500, 20, 30, 469, 520, 470, true},
        {500, 20, 30, 470, 520, 470, false},
        {4000, 200, 0, 4095, 4095, 4000, false}, // upper limit beyond the line: the last pixel
        {4000, 200, 0, 4096, 4095, 4000, true},
    };
    for (const Case &c : cases) {
        const Parameter p = band(c.teach, c.upperTol, c.lowerTol);
        const MeasuredValues m = measuredAt(c.Mvalue);
        const BarGraphView bar = barGraphFor(m, p, line());
        const RollView roll = rollGraphFor(m, p, line());
        const int colour = c.out ? kRed : kDarkGreen;
        const auto where = ::testing::Message() << "T " << c.teach << " +" << c.upperTol << " -"
                                                << c.lowerTol << " Mvalue " << c.Mvalue;
        EXPECT_EQ(bar.upperLimit, c.upper) << where;
        EXPECT_EQ(bar.lowerLimit, c.lower) << where;
        EXPECT_EQ(bar.outOfTolerance, c.out) << where;
        EXPECT_EQ(bar.valueBackground, colour) << where;
        EXPECT_EQ(roll.upperLimit, c.upper) << where;
        EXPECT_EQ(roll.lowerLimit, c.lower) << where;
        EXPECT_EQ(roll.valueBackground, colour) << where;
        // The first two roll traces are the clamped limits, so the drawn lines agree with the
        // limits that decide the colour.
        EXPECT_EQ(roll.sample[0], c.upper) << where;
        EXPECT_EQ(roll.sample[1], c.lower) << where;
    }
}

TEST(ObjectBar, SpansTheEdgesOrTheSideOfASingleEdge)
{
    // With a single edge, the order of mvstart and mvend tells the side on which the object lies.
    // 10 before 20 puts it to the right, from the edge at 300 up to 1000; otherwise, and also when
    // both are equal, it runs from 1 to 300. From two edges on, the bar spans 300 to 700 and these
    // two fields no longer count.
    struct Case {
        uint16_t edcnt, mvstart, mvend;
        bool shown;
        double begin, end;
    } cases[] = {
        {0, 0, 0, false, 0, 0},    {1, 10, 20, true, 300, 1000}, // object right of the edge, to
                                                                 // pixE
        {1, 20, 10, true, 1, 300},                               // object left of the edge
        {1, 15, 15, true, 1, 300}, {2, 0, 0, true, 300, 700},    {5, 0, 0, true, 300, 700},
    };
    for (const Case &c : cases) {
        MeasuredValues m;
        m.Ledge = 300;
        m.Redge = 700;
        m.edcnt = c.edcnt;
        m.mvstart = c.mvstart;
        m.mvend = c.mvend;
        // The usable pixels end at 1000 on an axis of 4096, so a bar drawn to the end of the axis
        // by mistake would be noticed.
        const BarGraphView v = barGraphFor(m, parameters(), line(4096, 1, 1000));
        const auto where = ::testing::Message() << "edcnt " << c.edcnt << " mvstart " << c.mvstart
                                                << " mvend " << c.mvend;
        EXPECT_EQ(v.objectShown, c.shown) << where;
        if (c.shown) {
            EXPECT_EQ(v.object.begin, c.begin) << where;
            EXPECT_EQ(v.object.end, c.end) << where;
        }
    }
}

TEST(ToleranceBand, OneBandAroundTheSetPointClampedToTheLine)
{
    // The two ends are treated differently. A start below 0 becomes 1, as with 30 - 50 = -20, but
    // 50 - 50 = 0 stays 0. An end up to 4095 is kept, as with 4090 + 5, and from 4096 on it is
    // held at 4096, the axis length. This end can therefore lie one past the clamped upper limit,
    // which stops at 4095.
    struct Case {
        uint16_t evalMode, teach, upperTol, lowerTol;
        double begin, end;
    } cases[] = {
        {0, 500, 20, 30, 470, 520},   {1, 500, 20, 30, 470, 520},
        {5, 500, 20, 30, 470, 520},   {0, 30, 20, 50, 1, 50}, // start left of the line raised to 1
        {0, 50, 20, 50, 0, 70},      // a start of exactly 0 is drawn as it is
        {0, 4090, 5, 0, 4090, 4095}, // ends on the last pixel
        {0, 4090, 6, 0, 4090, 4096}, // beyond it: drawn to the axis end
        {0, 4090, 60, 0, 4090, 4096},
    };
    for (const Case &c : cases) {
        Parameter p = band(c.teach, c.upperTol, c.lowerTol);
        p.evalMode = c.evalMode;
        MeasuredValues m;
        // Two edges are reported, yet outside evalMode 2 there is still a single band, and it lies
        // around the set point rather than around the edges.
        m.edcnt = 2;
        const BarGraphView v = barGraphFor(m, p, line());
        const auto where = ::testing::Message() << "mode " << c.evalMode << " T " << c.teach << " +"
                                                << c.upperTol << " -" << c.lowerTol;
        // A wrong count ends the test here, before bands that may not have been filled in are
        // compared.
        ASSERT_EQ(v.bandCount, 1) << where;
        EXPECT_EQ(v.bands[0].begin, c.begin) << where;
        EXPECT_EQ(v.bands[0].end, c.end) << where;
    }
}

TEST(ToleranceBand, WidthShowsOneBandAroundEachEdgeOfTheMeasuredObject)
{
    // The bands lie where the edges of an object of the set width would be, around the measured
    // centre. For edges 400 and 600 the centre is 500 and T/2 is 100, giving nominal edges 400 and
    // 600. The upper tolerance points outward and the lower inward: 400 - 10 to 400 + 5 on the
    // left, 600 - 5 to 600 + 10 on the right. With centre 20 and T/2 50 the left edge is -30, so
    // its band runs from 1 to -25; a span can thus end before it begins.
    struct Case {
        uint16_t edcnt, Ledge, Redge, teach, upperTol, lowerTol;
        int bands;
        Span left, right;
    } cases[] = {
        // centre 500, T/2 100, U/2 10, L/2 5
        {2, 400, 600, 200, 20, 10, 2, {390, 405}, {595, 610}},
        {1, 400, 600, 200, 21, 11, 2, {390, 405}, {595, 610}}, // halves truncate
        {0, 400, 600, 200, 20, 10, 0, {}, {}},                 // no edge, no band
        // centre 20: the left band's start is raised to 1, its end stays left of it
        {2, 10, 30, 100, 20, 10, 2, {1, -25}, {65, 80}},
        // centre 4095: the left band's end is held at the axis end, the right band is not
        {2, 4094, 4096, 0, 20, 10, 2, {4085, 4096}, {4090, 4105}},
    };
    for (const Case &c : cases) {
        Parameter p = band(c.teach, c.upperTol, c.lowerTol);
        p.evalMode = 2;
        MeasuredValues m;
        m.edcnt = c.edcnt;
        m.Ledge = c.Ledge;
        m.Redge = c.Redge;
        const BarGraphView v = barGraphFor(m, p, line());
        const auto where = ::testing::Message() << "edcnt " << c.edcnt << " edges " << c.Ledge
                                                << "/" << c.Redge << " T " << c.teach;
        ASSERT_EQ(v.bandCount, c.bands) << where;
        if (c.bands == 2) {
            EXPECT_EQ(v.bands[0].begin, c.left.begin) << where;
            EXPECT_EQ(v.bands[0].end, c.left.end) << where;
            EXPECT_EQ(v.bands[1].begin, c.right.begin) << where;
            EXPECT_EQ(v.bands[1].end, c.right.end) << where;
        }
    }
}

TEST(RollTraces, AnalogOutputTracesFollowTheMode)
{
    // With Mvalue 700 and maximum 900, trace 5 is the minimum in modes 2 and 3 and the measured
    // value in modes 0 and 1. Trace 6 is the maximum in modes 1 and 3 and the measured value in
    // modes 0 and 2. An unknown mode sends the two traces to opposite ends of the line, 2047 and
    // 1.
    struct Case {
        uint16_t mode, anaMin;
        double trace5, trace6;
    } cases[] = {
        {0, 100, 700, 700},   {1, 100, 700, 900}, {2, 100, 100, 700},
        {2, 2047, 1, 700},    // a held minimum at the top pixel is drawn at 1
        {3, 2047, 2047, 900}, // but not in mode 3
        {3, 100, 100, 900},   {4, 100, 2047, 1},  {99, 100, 2047, 1},
    };
    for (const Case &c : cases) {
        Parameter p = parameters();
        p.analogOutMode = c.mode;
        MeasuredValues m;
        m.Mvalue = 700;
        m.anaMax = 900;
        m.anaMin = c.anaMin;
        // A line of 2048 pixels makes 2047 its last pixel, the value that the special case for a
        // held minimum depends on.
        const RollView v = rollGraphFor(m, p, line(2048));
        EXPECT_EQ(v.sample[2], p.teachValue) << "mode " << c.mode;
        EXPECT_EQ(v.sample[3], 700) << "mode " << c.mode;
        // The traces are counted from one and the samples from zero, so trace 5 is sample[4].
        EXPECT_EQ(v.sample[4], c.trace5) << "mode " << c.mode << " anaMin " << c.anaMin;
        EXPECT_EQ(v.sample[5], c.trace6) << "mode " << c.mode << " anaMin " << c.anaMin;
    }
}

TEST(ZoomWindow, HalfWindowAndMarginSwitchAtAToleranceOfForty)
{
    // Below a tolerance of 40 a side reaches 40 pixels from the set point, and from 40 on twice
    // its tolerance: 500 - 40 = 460 against 500 - 2 * 40 = 420. A value outside that window moves
    // the nearer side to the value plus or minus the margin, as in 560 + 60 = 620, and leaves the
    // other side alone. Clamping to 1 and 4095 comes last: 10 - 60 = -50 ends at 1.
    struct Case {
        uint16_t teach, upperTol, lowerTol, Mvalue;
        int bottom, top;
    } cases[] = {
        {500, 20, 20, 560, 460, 620}, // above the window: margin 60
        {500, 50, 50, 505, 400, 600}, // wide tolerances: twice the tolerance
        {500, 39, 39, 500, 460, 540},
        {500, 40, 40, 500, 420, 580},
        {500, 39, 39, 400, 340, 540}, // below: margin 60 under 40
        {500, 40, 40, 400, 300, 580}, // margin 100 from 40
        {500, 39, 39, 600, 460, 660},
        {500, 40, 40, 600, 420, 700},
        {500, 39, 40, 500, 420, 540}, // each side by its own tolerance
        {500, 40, 39, 500, 460, 580},
        {500, 39, 39, 460, 460, 540}, // on the window's edge: no margin
        {500, 39, 39, 540, 460, 540},
        {20, 20, 20, 20, 1, 60},          // bottom clamped to pixel 1
        {100, 20, 20, 10, 1, 140},        // far below: 10 - 60, clamped
        {4080, 20, 20, 4080, 4040, 4095}, // top clamped to the last pixel
    };
    for (const Case &c : cases) {
        const Parameter p = band(c.teach, c.upperTol, c.lowerTol);
        const MeasuredValues m = measuredAt(c.Mvalue);
        const RollView v = rollGraphFor(m, p, line());
        const auto where = ::testing::Message() << "T " << c.teach << " +" << c.upperTol << " -"
                                                << c.lowerTol << " Mvalue " << c.Mvalue;
        EXPECT_EQ(v.zoom.bottom, c.bottom) << where;
        EXPECT_EQ(v.zoom.top, c.top) << where;
    }
}

TEST(ZoomWindow, SensorToleranceSetsBothSides)
{
    // The set tolerances of 5 would give the narrow window, 460 to 540. A sensor tolerance of 40
    // in force widens it to 500 - 80 and 500 + 80, which proves the replacement on both sides at
    // once. The row with 39 checks just the threshold, since both tolerances lead to the same
    // window there.
    struct Case {
        uint16_t hardwareMode, toleranceMode, tol;
        int bottom, top;
    } cases[] = {
        {1, 0, 39, 460, 540}, {1, 0, 40, 420, 580}, {3, 0, 40, 420, 580},
        {0, 2, 40, 420, 580}, {0, 0, 40, 460, 540}, // set tolerances 5 and 5 in force
    };
    for (const Case &c : cases) {
        Parameter p = parameters();
        p.upperTol = 5;
        p.lowerTol = 5;
        p.hardwareMode = c.hardwareMode;
        p.toleranceMode = c.toleranceMode;
        MeasuredValues m;
        m.Mvalue = 500;
        m.tol = c.tol;
        const RollView v = rollGraphFor(m, p, line());
        const auto where = ::testing::Message()
                           << "hardwareMode " << c.hardwareMode << " toleranceMode "
                           << c.toleranceMode << " tol " << c.tol;
        EXPECT_EQ(v.zoom.bottom, c.bottom) << where;
        EXPECT_EQ(v.zoom.top, c.top) << where;
    }
}

} // namespace
