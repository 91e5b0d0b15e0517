// The strip chart on the offscreen platform: interleaved traces, scrolling
// order, points per screen, automatic y range and storage reuse.
#include "allocationcounter.h"
#include "imageprobe.h"
#include "widgets/graphs/stripchart.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

constexpr int kRed = 0xFF0000;
constexpr int kBlue = 0x0000FF;

class StripChartTest : public ::testing::Test
{
  protected:
    StripChartTest()
    {
        chart.resize(400, 300);
        chart.setTraceCount(2);
        chart.setPointsPerScreen(5);
        chart.setYRange(0, 100);
        chart.setTraceColor(1, kRed);
        chart.setTraceColor(2, kBlue);
    }

    // Pixel of a value in screen place `place` (0 = left edge, pointsPerScreen - 1 = right edge).
    QPoint pixelOf(int place, double value)
    {
        const QRect area = chart.plotArea();
        const double x = area.left() + place * (area.width() - 1.0) / (chart.pointsPerScreen() - 1);
        const double y = area.bottom() - (value - chart.yMin()) / (chart.yMax() - chart.yMin()) *
                                             (area.height() - 1.0);
        return QPoint(qRound(x), qRound(y));
    }

    // Sample k of two traces: trace 1 rises by 10, trace 2 falls from 95.
    static std::vector<double> samples(int first, int count)
    {
        std::vector<double> values;
        for (int k = first; k < first + count; ++k) {
            values.push_back(10.0 * (k + 1));
            values.push_back(95.0 - 10.0 * k);
        }
        return values;
    }

    bool traceAt(const QImage &image, int colour, int place, double value)
    {
        const QPoint p = pixelOf(place, value);
        return hasColourNear(image, p.x(), p.y(), 0xFF000000u | colour);
    }

    StripChart chart;
};

TEST_F(StripChartTest, NewSamplesEnterAtTheRightInTheirTraces)
{
    std::vector<double> values = samples(0, 3);
    chart.plot(values.data(), static_cast<int>(values.size()));
    ASSERT_EQ(chart.sampleCount(), 3);
    EXPECT_EQ(chart.sampleValue(1, 0), 10);
    EXPECT_EQ(chart.sampleValue(2, 0), 95);
    EXPECT_EQ(chart.sampleValue(1, 2), 30);

    QImage image = shot(chart);
    // Newest sample at the right edge, the two before it to its left.
    for (int k = 0; k < 3; ++k) {
        const int place = 2 + k;
        EXPECT_TRUE(traceAt(image, kRed, place, 10.0 * (k + 1))) << "sample " << k;
        EXPECT_TRUE(traceAt(image, kBlue, place, 95.0 - 10.0 * k)) << "sample " << k;
    }
    // The two places not reached yet are empty.
    const QRect area = chart.plotArea();
    const QRect empty(area.left(), area.top(), pixelOf(1, 0).x() - area.left() + 1, area.height());
    EXPECT_EQ(countColour(image, empty, 0xFF000000u | kRed), 0);
    EXPECT_EQ(countColour(image, empty, 0xFF000000u | kBlue), 0);

    // Four more: seven samples on a five-point screen, the oldest two scrolled out.
    values = samples(3, 4);
    chart.plot(values.data(), static_cast<int>(values.size()));
    ASSERT_EQ(chart.sampleCount(), 5);
    EXPECT_EQ(chart.sampleValue(1, 0), 30);
    EXPECT_EQ(chart.sampleValue(2, 4), 35);
    image = shot(chart);
    for (int place = 0; place < 5; ++place) {
        const int k = place + 2;
        EXPECT_TRUE(traceAt(image, kRed, place, 10.0 * (k + 1))) << "place " << place;
        EXPECT_TRUE(traceAt(image, kBlue, place, 95.0 - 10.0 * k)) << "place " << place;
    }
}

TEST_F(StripChartTest, HowSamplesAreSplitIntoCallsDoesNotMatter)
{
    chart.setTraceCount(6);
    chart.setPointsPerScreen(101);
    chart.setYRange(0, 4096);
    std::vector<double> values;
    for (int s = 0; s < 250; ++s) {
        for (int t = 0; t < 6; ++t)
            values.push_back(500.0 * t + (s * 37 % 400));
    }
    const int total = static_cast<int>(values.size());
    QImage reference;
    for (int chunkSamples : {250, 100, 7, 1}) {
        chart.clear();
        for (int at = 0; at < total; at += chunkSamples * 6)
            chart.plot(values.data() + at, std::min(chunkSamples * 6, total - at));
        EXPECT_EQ(chart.sampleCount(), 101);
        EXPECT_EQ(chart.sampleValue(4, 100), values[249 * 6 + 3]);
        EXPECT_EQ(chart.sampleValue(1, 0), values[149 * 6]);
        const QImage image = shot(chart);
        if (reference.isNull())
            reference = image;
        EXPECT_EQ(image, reference) << chunkSamples << " samples per call";
    }
}

TEST_F(StripChartTest, WholeHistoryPerUpdateShowsItWithOneOlderSample)
{
    // The roll graph's update: 100 samples of 6 traces each time on a 101-point screen.
    chart.setTraceCount(6);
    chart.setPointsPerScreen(101);
    std::vector<double> history(600);
    for (int update = 1; update <= 2; ++update) {
        for (int s = 0; s < 100; ++s) {
            for (int t = 0; t < 6; ++t)
                history[s * 6 + t] = update * 1000 + s * 6 + t;
        }
        chart.plot(history.data(), 600);
    }
    ASSERT_EQ(chart.sampleCount(), 101);
    EXPECT_EQ(chart.sampleValue(1, 0), 1000 + 99 * 6); // newest of the first update
    for (int s = 0; s < 100; ++s) {
        for (int t = 0; t < 6; ++t)
            ASSERT_EQ(chart.sampleValue(t + 1, s + 1), 2000 + s * 6 + t);
    }
}

TEST_F(StripChartTest, RepeatedSettingsKeepTheSamples)
{
    const std::vector<double> values = samples(0, 5);
    chart.plot(values.data(), 10);
    chart.setTraceCount(2);
    chart.setPointsPerScreen(5);
    EXPECT_EQ(chart.sampleCount(), 5);

    // Fewer points per screen keep the newest samples; more keep them all.
    chart.setPointsPerScreen(3);
    ASSERT_EQ(chart.sampleCount(), 3);
    EXPECT_EQ(chart.sampleValue(1, 0), 30);
    EXPECT_EQ(chart.sampleValue(1, 2), 50);
    chart.setPointsPerScreen(10);
    ASSERT_EQ(chart.sampleCount(), 3);
    EXPECT_EQ(chart.sampleValue(2, 0), 75);
    const std::vector<double> more = samples(5, 1);
    chart.plot(more.data(), 2);
    EXPECT_EQ(chart.sampleCount(), 4);
    EXPECT_EQ(chart.sampleValue(1, 3), 60);

    // Another trace count regroups the values, so the chart starts empty.
    chart.setTraceCount(3);
    EXPECT_EQ(chart.sampleCount(), 0);
}

TEST_F(StripChartTest, AutomaticYRangeFollowsTheSamplesOnScreen)
{
    chart.setYAutoScale();
    const double peak[] = {900, 100};
    chart.plot(peak, 2);
    EXPECT_LE(chart.yMin(), 100);
    EXPECT_GE(chart.yMax(), 900);
    EXPECT_LE(chart.yMax() - chart.yMin(), 2.5 * 800);

    // Once the peak has scrolled out, the range shrinks to what is left.
    const double quiet[] = {10, 12, 11, 13, 12, 14, 10, 11, 13, 12};
    chart.plot(quiet, 10);
    EXPECT_LE(chart.yMin(), 10);
    EXPECT_GE(chart.yMax(), 14);
    EXPECT_LT(chart.yMax(), 100);
    const QImage image = shot(chart);
    EXPECT_TRUE(traceAt(image, kRed, 4, 13));
    EXPECT_TRUE(traceAt(image, kBlue, 4, 12));

    chart.setYRange(-5, 5);
    EXPECT_FALSE(chart.isYAutoScale());
    EXPECT_EQ(chart.yMin(), -5);
    EXPECT_EQ(chart.yMax(), 5);
}

TEST_F(StripChartTest, RollingUpdatesAllocateNothing)
{
    std::vector<double> history(600, 0.0);
    const auto update = [&](int n) {
        history[594 + 3] = n;
        chart.setPointsPerScreen(101);
        chart.setTraceCount(6);
        chart.setYRange(0, 4096);
        for (int t = 1; t <= 6; ++t)
            chart.setTraceColor(t, t == 4 ? kRed : 0x008000);
        chart.plot(history.data(), 600);
    };
    update(0);
    shot(chart);
    AllocationCounter allocations;
    for (int n = 1; n <= 200; ++n)
        update(n);
    EXPECT_EQ(allocations.count(), 0);
    EXPECT_EQ(chart.sampleValue(4, 100), 200);
}

} // namespace
