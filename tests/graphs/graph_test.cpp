// The graph control on the offscreen platform: where data lands, how plots,
// rectangles and cursors look, deleting plots, automatic ranges and storage reuse.
#include "allocationcounter.h"
#include "imageprobe.h"
#include "widgets/graphs/graph.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <tuple>
#include <vector>

namespace
{

// Colours are 0xRRGGBB without an alpha part, the form the graph's calls take; rgbOf makes them
// comparable with the pixels of an image.
constexpr int kRed = 0xFF0000;
constexpr int kGreen = 0x00C000;
constexpr int kBlue = 0x0000FF;
constexpr QRgb rgbOf(int rgb)
{
    // QImage::pixel returns opaque pixels with alpha 0xFF, so the same alpha is added here:
    // 0xFF0000 becomes 0xFFFF0000.
    return 0xFF000000u | static_cast<QRgb>(rgb);
}

// Gives each test a new graph of a fixed size and an independent reckoning of where a value should
// land, so the tests compare the graph's drawing with plain arithmetic on its corners.
class GraphTest : public ::testing::Test
{
  protected:
    GraphTest() { graph.resize(400, 300); }

    // Pixel of a data point, reckoned from the plot area's corners alone.
    QPointF expectedPixel(double x, double y)
    {
        // Area and ranges are read at the time of the call, so call this after the ranges are set.
        // The scale uses width - 1 because minimum and maximum fall on the first and last column:
        // in an area 101 pixels wide with a range of 0 to 100, x = 50 lands 50 columns from the
        // left.
        const QRect area = graph.plotArea();
        const double fx = (x - graph.axisMin(GraphAxis::X)) /
                          (graph.axisMax(GraphAxis::X) - graph.axisMin(GraphAxis::X));
        // Image rows count downwards, so the y fraction is taken off the bottom row below.
        const double fy = (y - graph.axisMin(GraphAxis::Y)) /
                          (graph.axisMax(GraphAxis::Y) - graph.axisMin(GraphAxis::Y));
        return QPointF(area.left() + fx * (area.width() - 1),
                       area.bottom() - fy * (area.height() - 1));
    }

    Graph graph;
};

// Columns (or rows) of one image line that hold exactly this colour.
std::vector<int> runsOf(const QImage &image, QRgb colour, int fixed, bool alongX)
{
    // `fixed` is the row when the scan runs along x and the column when it runs along y. The
    // result holds positions in rising order and is empty when the colour does not occur.
    std::vector<int> hits;
    const int length = alongX ? image.width() : image.height();
    for (int i = 0; i < length; ++i) {
        const QRgb pixel = alongX ? image.pixel(i, fixed) : image.pixel(fixed, i);
        // The alpha part is masked off, so only red, green and blue decide.
        if ((pixel & 0xFFFFFF) == (colour & 0xFFFFFF))
            hits.push_back(i);
    }
    return hits;
}

struct AxisCase {
    double min;
    double max;
    double fraction; // where along the axis the line is drawn
};

// The test framework finds this by argument lookup and prints the readable text for a failing
// parameter instead of its raw bytes.
void PrintTo(const AxisCase &c, std::ostream *os)
{
    *os << c.fraction << " of " << c.min << " .. " << c.max;
}

class GraphAxisMapping : public GraphTest, public ::testing::WithParamInterface<AxisCase>
{
};

TEST_P(GraphAxisMapping, LineAtAValueLandsOnItsColumnAndRow)
{
    const AxisCase c = GetParam();
    // For the range 1 to 2048 and a fraction of 0.25 this is 1 + 0.25 * 2047 = 512.75, a value
    // that lies between whole numbers.
    const double value = c.min + c.fraction * (c.max - c.min);

    // A vertical line at x = value over the whole y range.
    graph.setAxisRange(GraphAxis::X, c.min, c.max);
    graph.setAxisRange(GraphAxis::Y, 0.0, 1.0);
    const double xs[] = {value, value};
    const double ys[] = {0.0, 1.0};
    graph.plotXY(xs, ys, 2, PlotStyle::Line, kRed);
    QRect area = graph.plotArea();
    const double column = area.left() + c.fraction * (area.width() - 1);
    std::vector<int> hits = runsOf(shot(graph), rgbOf(kRed), area.center().y(), true);
    // Exactly one hit on the middle row means the line is one pixel wide and drawn once.
    ASSERT_EQ(hits.size(), 1u);
    // Half a pixel is what rounding to the nearest column may cost, so a mapping that is off by a
    // whole column fails.
    EXPECT_NEAR(hits[0], column, 0.5);

    // A horizontal line at y = value over the whole x range.
    graph.deleteAllPlots();
    graph.setAxisRange(GraphAxis::X, 0.0, 1.0);
    graph.setAxisRange(GraphAxis::Y, c.min, c.max);
    // The same two arrays with their roles swapped: x now runs from 0 to 1 and y stays at the
    // value.
    graph.plotXY(ys, xs, 2, PlotStyle::Line, kRed);
    // Read again because the new ranges may change the plot area.
    area = graph.plotArea();
    const double row = area.bottom() - c.fraction * (area.height() - 1);
    hits = runsOf(shot(graph), rgbOf(kRed), area.center().x(), false);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0], row, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Ranges, GraphAxisMapping,
                         ::testing::Values(AxisCase{0, 100, 0.0}, AxisCase{0, 100, 1.0},
                                           AxisCase{0, 100, 0.5}, AxisCase{1, 2048, 0.0},
                                           AxisCase{1, 2048, 1.0}, AxisCase{1, 2048, 0.25},
                                           AxisCase{-50, 50, 0.5}, AxisCase{-50, 50, 0.9}));

TEST_F(GraphTest, RangeEndsMayComeInEitherOrder)
{
    // The larger end is given first; the graph has to sort the two so that the minimum stays below
    // the maximum.
    graph.setAxisRange(GraphAxis::X, 1000, 1);
    EXPECT_EQ(graph.axisMin(GraphAxis::X), 1);
    EXPECT_EQ(graph.axisMax(GraphAxis::X), 1000);
}

TEST_F(GraphTest, DataOutsideAFixedRangeIsClippedToThePlotArea)
{
    graph.setAxisRange(GraphAxis::X, 0, 100);
    graph.setAxisRange(GraphAxis::Y, 0, 100);
    // Both points lie outside the range and only the line between them crosses it. Dropping points
    // outside the range would therefore leave nothing to see.
    const double xs[] = {-500, 500};
    const double ys[] = {50, 50};
    graph.plotXY(xs, ys, 2, PlotStyle::StepLine, kRed, 3);
    const QImage image = shot(graph);
    const QRect area = graph.plotArea();
    const std::vector<int> hits = runsOf(image, rgbOf(kRed), area.center().y(), true);
    ASSERT_FALSE(hits.empty());
    // First and last hit on the area's own border columns show both that the line spans the full
    // width and that none of it spills out on this row.
    EXPECT_EQ(hits.front(), area.left());
    EXPECT_EQ(hits.back(), area.right());
}

TEST_F(GraphTest, SixteenBitSamplesDrawLikeTheSameValuesAsDoubles)
{
    graph.setAxisRange(GraphAxis::X, 0, 3);
    const double xs[] = {0, 1, 2, 3};
    struct Case {
        double lo, hi;
        std::vector<double> values;
    };
    // The two cases cover the full unsigned and the full signed 16-bit range. 40000 and 65535 do
    // not fit a signed sample and -32768 does not fit an unsigned one, so reading either type as
    // the other changes the picture.
    for (const Case &c :
         {Case{0, 65535, {0, 40000, 65535, 1234}}, Case{-32768, 32767, {-32768, -5, 32767, 100}}}) {
        graph.setAxisRange(GraphAxis::Y, c.lo, c.hi);
        graph.deleteAllPlots();
        graph.plotXY(xs, c.values.data(), 4, PlotStyle::StepLine, kRed);
        const QImage fromDoubles = shot(graph);

        graph.deleteAllPlots();
        // The sign of the lower limit picks the sample type, and with it the plotXY overload under
        // test.
        if (c.lo >= 0) {
            quint16 samples[4];
            for (int i = 0; i < 4; ++i)
                samples[i] = static_cast<quint16>(c.values[i]);
            graph.plotXY(xs, samples, 4, PlotStyle::StepLine, kRed);
        } else {
            qint16 samples[4];
            for (int i = 0; i < 4; ++i)
                samples[i] = static_cast<qint16>(c.values[i]);
            graph.plotXY(xs, samples, 4, PlotStyle::StepLine, kRed);
        }
        // The whole images are compared, so axes and labels must agree as well as the curve.
        EXPECT_EQ(shot(graph), fromDoubles) << "range " << c.lo << " .. " << c.hi;
    }
}

// One place to look at in data coordinates, and whether the given style should have painted there.
struct ShapeProbe {
    PlotStyle style;
    double x, y;
    bool drawn;
};

void PrintTo(const ShapeProbe &p, std::ostream *os)
{
    *os << (p.style == PlotStyle::Line ? "line" : "step") << " at (" << p.x << ", " << p.y << ") "
        << (p.drawn ? "drawn" : "empty");
}

class GraphPlotShape : public GraphTest, public ::testing::WithParamInterface<ShapeProbe>
{
};

// Points (0,20) (50,80) (100,80): a step line holds each value until the next
// point and then rises; a line runs straight from point to point.
TEST_P(GraphPlotShape, StepHoldsEachValueLineRunsStraight)
{
    const ShapeProbe probe = GetParam();
    graph.setAxisRange(GraphAxis::X, 0, 100);
    graph.setAxisRange(GraphAxis::Y, 0, 100);
    const double xs[] = {0, 50, 100};
    const double ys[] = {20, 80, 80};
    graph.plotXY(xs, ys, 3, probe.style, kBlue);
    // Computed after the ranges are set, as expectedPixel depends on them.
    const QPointF at = expectedPixel(probe.x, probe.y);
    EXPECT_EQ(hasColourNear(shot(graph), qRound(at.x()), qRound(at.y()), rgbOf(kBlue)), probe.drawn)
        << (probe.style == PlotStyle::Line ? "line" : "step") << " at " << probe.x << ","
        << probe.y;
}

// The diagonal rises from 20 to 80 over x = 0 to 50, so at x = 25 the line is at 50. At x = 40 it
// has reached 68 and at x = 50 it is at 80, which is why the line probes at (40, 20) and (50, 50)
// must find nothing.
INSTANTIATE_TEST_SUITE_P(
    Probes, GraphPlotShape,
    ::testing::Values(ShapeProbe{PlotStyle::StepLine, 25, 20, true},  // holds 20 until x = 50
                      ShapeProbe{PlotStyle::StepLine, 50, 50, true},  // rises at x = 50
                      ShapeProbe{PlotStyle::StepLine, 25, 50, false}, // no diagonal
                      ShapeProbe{PlotStyle::StepLine, 75, 80, true},
                      ShapeProbe{PlotStyle::Line, 25, 50, true}, // halfway up the diagonal
                      ShapeProbe{PlotStyle::Line, 40, 20, false},
                      ShapeProbe{PlotStyle::Line, 50, 50, false},
                      ShapeProbe{PlotStyle::Line, 75, 80, true}));

// A step line one pixel wide paints what a one-pixel pen stroking its corners paints on the
// empty graph: rising and falling, level, steep, beyond the range, with gaps; a point alone
// between gaps is its own pixel. With more points than columns every point's pixel is painted
// as well, the tip of a one-column spike too.
TEST_F(GraphTest, ThinStepLinePaintsThePixelsOfItsStroke)
{
    graph.setAxisRange(GraphAxis::X, 0, 100);
    graph.setAxisRange(GraphAxis::Y, 0, 100);
    // A value that is not finite interrupts the curve; the points on its two sides are not joined.
    const double gap = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> walk(256), dense(1200);
    // A fixed seed gives the same curves in every run, so a failure can be repeated.
    unsigned seed = 12345;
    auto next = [&seed] {
        // Unsigned arithmetic wraps around by definition, which this generator relies on.
        seed = seed * 1103515245u + 12345u;
        // Bits above the lowest eight, reduced to a thousandth step: the results run from 0 to
        // 0.999.
        return static_cast<double>((seed >> 8) % 1000) / 1000.0;
    };
    // Each step moves the walk by at most 15 and the clamp lets it reach -20 and 120, so parts of
    // it leave the axis range of 0 to 100 on both sides.
    double level = 50;
    for (double &v : walk)
        v = level = std::clamp(level + (next() - 0.5) * 30, -20.0, 120.0);
    for (double &v : dense)
        v = next() * 100;
    // The dense case has 1200 points for a graph 400 pixels wide, so several share a column. It is
    // checked only for the points' own pixels, not against the stroked picture.
    const struct {
        const char *name;
        std::vector<double> ys;
        bool asStroked; // fewer points than columns
    } cases[] = {
        {"random walk beyond the range", walk, true},
        {"level", std::vector<double>(40, 50), true},
        {"one point", {30}, true},
        {"gaps and lone points", {gap, 10, 90, gap, 40, gap, gap, 70, 20, 20, gap, 60}, true},
        {"steep", {0, 100, 0, 100, 0, 100}, true},
        {"more points than columns", dense, false},
    };
    const QRgb red = rgbOf(kRed);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.ys.size());
        std::vector<double> xs(c.ys.size());
        std::vector<QPoint> pixels(c.ys.size());
        for (int i = 0; i < n; ++i) {
            // A single point is put in the middle, since spreading over n - 1 intervals would
            // divide by zero. Otherwise the points run evenly from 0 to 100.
            xs[i] = n == 1 ? 50 : 100.0 * i / (n - 1);
            // The entry in pixels keeps its default of (0, 0) and means nothing; the loops below
            // skip it by the same test.
            if (!std::isfinite(c.ys[i]))
                continue; // a gap has no pixel
            const QPointF at = expectedPixel(xs[i], c.ys[i]);
            pixels[i] =
                QPoint(static_cast<int>(std::round(at.x())), static_cast<int>(std::round(at.y())));
        }
        graph.deleteAllPlots();
        // The expected picture starts as the graph without plots, so frame, grid and labels match
        // and only the curve is painted by hand.
        QImage expected = shot(graph);
        {
            // Lives in its own block because the painter has to be finished with the image before
            // the image is compared.
            QPainter painter(&expected);
            // The walk leaves the range, and its parts outside the plot area must not show.
            painter.setClipRect(graph.plotArea());
            QPen pen(QColor::fromRgb(red), 1);
            // A square cap reaches half a pixel past the end point, so the first and last pixel of
            // a run are filled.
            pen.setCapStyle(Qt::SquareCap);
            pen.setJoinStyle(Qt::MiterJoin);
            painter.setPen(pen);
            std::vector<QPointF> corners;
            // Paints the run gathered so far and empties it for the next. With two gaps in a row
            // the list is already empty and nothing is drawn. A lone point needs the rectangle,
            // because a polyline of one point has no segment to stroke.
            auto stroke = [&] {
                if (corners.size() >= 2)
                    painter.drawPolyline(corners.data(), static_cast<int>(corners.size()));
                else if (corners.size() == 1)
                    painter.fillRect(QRectF(corners.front() - QPointF(0.5, 0.5), QSizeF(1, 1)),
                                     QColor::fromRgb(red));
                corners.clear();
            };
            for (int i = 0; i < n; ++i) {
                if (!std::isfinite(c.ys[i])) {
                    stroke();
                    continue;
                }
                // Half a pixel moves the corner to the pixel's centre, where a pen one pixel wide
                // covers just that pixel.
                const QPointF pixel = QPointF(pixels[i]) + QPointF(0.5, 0.5);
                // The step goes across at the old height first and then up or down: from (0, 10)
                // to (5, 3) it adds the corner (5, 10). The first point of a run has nothing to
                // come from and adds no corner.
                if (!corners.empty())
                    corners.emplace_back(pixel.x(), corners.back().y());
                corners.push_back(pixel);
            }
            // The last run has no gap behind it to trigger its painting.
            stroke();
        }
        graph.plotXY(xs.data(), c.ys.data(), n, PlotStyle::StepLine, kRed);
        const QImage painted = shot(graph);
        if (c.asStroked) {
            EXPECT_EQ(differingPixels(expected, painted), 0);
        }
        // Checked for the dense curve too, where drawing only some of the points in a column could
        // lose a spike. Points outside the plot area are clipped and do not count.
        int unpainted = 0;
        for (int i = 0; i < n; ++i)
            if (std::isfinite(c.ys[i]) && graph.plotArea().contains(pixels[i]))
                unpainted += painted.pixel(pixels[i]) != red;
        EXPECT_EQ(unpainted, 0) << "points whose own pixel is not painted";
    }
}

// Data and cursors on the plot area's very edges, in steps, lines, a wide pen and a filled
// rectangle, leave the frame line around the area as it is without them.
TEST_F(GraphTest, DataOnTheEdgesLeavesTheFrameLine)
{
    graph.setAxisRange(GraphAxis::X, 0, 100);
    graph.setAxisRange(GraphAxis::Y, 0, 100);
    // The reference for the frame line, taken with the same ranges, so that axes and labels are
    // equal in both pictures.
    const QImage empty = shot(graph);
    // A closed path along all four edges of the range, its corners exactly on the corner pixels of
    // the plot area.
    const double xs[] = {0, 0, 100, 100, 0};
    const double ys[] = {0, 100, 100, 0, 0};
    graph.plotXY(xs, ys, 5, PlotStyle::StepLine, kRed);
    // Five pixels wide and centred on the edge, so without clipping the pen would cover the frame
    // line.
    graph.plotXY(xs, ys, 5, PlotStyle::Line, kBlue, 5);
    graph.plotRectangle(-10, -10, 110, 3, kGreen, kGreen);
    // Crosshairs in two opposite corners put cursor lines on all four edges, and each marker would
    // reach past its corner if it were not cut off.
    graph.setCursorStyle(1, CursorStyle::Crosshair);
    graph.setCursorPosition(1, 0, 0);
    graph.setCursorStyle(2, CursorStyle::Crosshair);
    graph.setCursorPosition(2, 100, 100);
    const QImage painted = shot(graph);
    // One pixel outside the plot area on every side, which is where the frame line runs.
    const QRect ring = graph.plotArea().adjusted(-1, -1, 1, 1);
    int changed = 0;
    // The corner pixels are counted in both loops, which does not matter because the expected
    // count is zero.
    for (int x = ring.left(); x <= ring.right(); ++x)
        for (int y : {ring.top(), ring.bottom()})
            changed += painted.pixel(x, y) != empty.pixel(x, y);
    for (int y = ring.top(); y <= ring.bottom(); ++y)
        for (int x : {ring.left(), ring.right()})
            changed += painted.pixel(x, y) != empty.pixel(x, y);
    EXPECT_EQ(changed, 0) << "frame pixels the data changed";
    // Without this the test would also pass if nothing had been drawn at all.
    EXPECT_GT(differingPixels(empty, painted), 0) << "the data is drawn";
}

TEST_F(GraphTest, FilledRectangleCoversItsAreaWithOutlineAround)
{
    graph.setAxisRange(GraphAxis::X, 0, 100);
    graph.setAxisRange(GraphAxis::Y, 0, 1);
    graph.plotRectangle(25, 0.25, 75, 0.75, kBlue, kGreen);
    const QImage image = shot(graph);
    // Large y values are at the top of the image, so the top left corner pairs the smaller x with
    // the larger y.
    const QPointF topLeft = expectedPixel(25, 0.75);
    const QPointF bottomRight = expectedPixel(75, 0.25);
    const double width = bottomRight.x() - topLeft.x();
    const double height = bottomRight.y() - topLeft.y();

    // Fill inside the outline: (width - 1) x (height - 1) pixels, give or take a rounded edge.
    const int filled = countColour(image, image.rect(), rgbOf(kGreen));
    const double expected = (width - 1) * (height - 1);
    // A rounded edge may add or take a row and a column. For a rectangle of 100 by 50 the expected
    // fill is 99 * 49 = 4851, and one more row and column make 5000, a difference of 149 against
    // the 150 allowed.
    EXPECT_NEAR(filled, expected, width + height);
    const QPoint centre = ((topLeft + bottomRight) / 2).toPoint();
    EXPECT_EQ(image.pixel(centre) & 0xFFFFFF, static_cast<QRgb>(kGreen));
    EXPECT_EQ(image.pixel(qRound(topLeft.x()), centre.y()) & 0xFFFFFF, static_cast<QRgb>(kBlue));
    EXPECT_EQ(image.pixel(qRound(bottomRight.x()), centre.y()) & 0xFFFFFF,
              static_cast<QRgb>(kBlue));
    EXPECT_EQ(image.pixel(centre.x(), qRound(topLeft.y())) & 0xFFFFFF, static_cast<QRgb>(kBlue));
    // Nothing outside it.
    const QPointF left = expectedPixel(10, 0.5);
    const QPointF above = expectedPixel(50, 0.9);
    EXPECT_FALSE(hasColourNear(image, qRound(left.x()), qRound(left.y()), rgbOf(kGreen), 2, 0));
    EXPECT_FALSE(hasColourNear(image, qRound(above.x()), qRound(above.y()), rgbOf(kGreen), 2, 0));
}

TEST_F(GraphTest, LaterPlotsDrawOverEarlierOnes)
{
    // The bar graph's order: grey background, red object bar, green tolerance band.
    graph.setAxisRange(GraphAxis::X, 1, 2048);
    graph.setAxisRange(GraphAxis::Y, 0, 1);
    graph.plotRectangle(0, 0, 2048, 1.0, 0xA0A0A0, 0xA0A0A0);
    graph.plotRectangle(800, 0.25, 1200, 1.0, kRed, kRed);
    graph.plotRectangle(900, 0.0, 1100, 0.35, kGreen, kGreen);
    const QImage image = shot(graph);
    // Call this only for points well inside a shape, as it looks at a single rounded pixel.
    const auto colourAt = [&](double x, double y) {
        const QPointF p = expectedPixel(x, y);
        return image.pixel(qRound(p.x()), qRound(p.y())) & 0xFFFFFF;
    };
    EXPECT_EQ(colourAt(100, 0.5), 0xA0A0A0u);
    EXPECT_EQ(colourAt(850, 0.5), static_cast<QRgb>(kRed));
    // Bar and band overlap only between 0.25 and 0.35, so 0.3 is a height that shows which of them
    // is on top. At 0.1 the band lies over the grey alone.
    EXPECT_EQ(colourAt(1000, 0.3), static_cast<QRgb>(kGreen)); // band over bar
    EXPECT_EQ(colourAt(1000, 0.1), static_cast<QRgb>(kGreen));
    EXPECT_EQ(colourAt(1500, 0.1), 0xA0A0A0u);
}

TEST_F(GraphTest, CursorsAreHiddenUntilPlacedAndDrawInTheirOwnColours)
{
    graph.setAxisRange(GraphAxis::X, 0, 100);
    graph.setAxisRange(GraphAxis::Y, 0, 1);
    // Cursors are numbered from 1 and the array from 0, hence the c - 1 in the loops.
    const int colours[Graph::kCursorCount] = {0x0000FF, 0xFF00FF, 0xFF8000};
    for (int c = 1; c <= Graph::kCursorCount; ++c)
        graph.setCursorColor(c, colours[c - 1]);
    const QRect area = graph.plotArea();
    QImage image = shot(graph);
    // Colours alone must not make a cursor visible; it takes a position to do that.
    for (int colour : colours)
        EXPECT_EQ(countColour(image, area, rgbOf(colour)), 0);

    const double places[Graph::kCursorCount] = {20, 50, 80};
    for (int c = 1; c <= Graph::kCursorCount; ++c)
        graph.setCursorPosition(c, places[c - 1], 0.75);
    image = shot(graph);
    for (int c = 1; c <= Graph::kCursorCount; ++c) {
        // Only the column is wanted, so the y passed here has no influence.
        const int column = qRound(expectedPixel(places[c - 1], 0).x());
        // A vertical line over the whole plot area, top and bottom rows alike.
        EXPECT_EQ(image.pixel(column, area.top()) & 0xFFFFFF, static_cast<QRgb>(colours[c - 1]));
        EXPECT_EQ(image.pixel(column, area.bottom()) & 0xFFFFFF, static_cast<QRgb>(colours[c - 1]));
        // The position comes back in data coordinates as it was set, not rounded to the pixel it
        // is drawn on.
        EXPECT_EQ(graph.cursorPosition(c), QPointF(places[c - 1], 0.75));
    }

    // A moved cursor leaves its old place.
    graph.setCursorPosition(2, 30, 0.75);
    image = shot(graph);
    const int oldColumn = qRound(expectedPixel(50, 0).x());
    const int newColumn = qRound(expectedPixel(30, 0).x());
    // Looks at the top row, far from the marker at 0.75, so this pixel tells about the cursor's
    // line alone.
    EXPECT_NE(image.pixel(oldColumn, area.top()) & 0xFFFFFF, static_cast<QRgb>(colours[1]));
    EXPECT_EQ(image.pixel(newColumn, area.top()) & 0xFFFFFF, static_cast<QRgb>(colours[1]));

    graph.setCursorVisible(2, false);
    EXPECT_EQ(countColour(shot(graph), area, rgbOf(colours[1])), 0);
}

// Each cursor's marker, a smoothed diamond on its point, looks as the diamond drawn in place
// over the cursor's lines: in the middle, at the plot area's edges where it is cut off, and
// after a change of colour.
TEST_F(GraphTest, CursorMarkersLookAsDiamondsDrawnInPlace)
{
    graph.setAxisRange(GraphAxis::X, 0, 100);
    graph.setAxisRange(GraphAxis::Y, 0, 100);
    // The second and third place are at or near corners, where part of the diamond is cut off. The
    // last repeats the first cursor at the same point in another colour, so a marker kept from the
    // first round would give itself away.
    const struct {
        int cursor;
        double x, y;
        int rgb;
    } places[] = {
        {1, 37, 61, 0x0000FF}, {2, 0, 100, 0xFF00FF}, {3, 100, 3, 0xFF8000}, {1, 37, 61, 0x00A0A0}};
    for (const auto &p : places) {
        SCOPED_TRACE(p.rgb);
        // The graph is shared by all rounds, so cursors of earlier rounds are hidden first.
        // Setting the position below makes the wanted one visible again.
        for (int c = 1; c <= Graph::kCursorCount; ++c)
            graph.setCursorVisible(c, false);
        graph.setCursorColor(p.cursor, p.rgb);
        graph.setCursorStyle(p.cursor, CursorStyle::Crosshair);
        graph.setCursorPosition(p.cursor, p.x, p.y);
        const QImage placed = shot(graph);
        // The same graph without its cursor is the ground on which the expected one is painted.
        graph.setCursorVisible(p.cursor, false);
        QImage expected = shot(graph);
        {
            const QRect area = graph.plotArea();
            const QPointF at = expectedPixel(p.x, p.y);
            // Rounded to a whole pixel and moved to its centre, so the diamond is symmetric about
            // the cursor's lines; r is the distance from the centre to each tip.
            const double x = std::round(at.x()) + 0.5, y = std::round(at.y()) + 0.5, r = 4;
            const QColor colour = QColor::fromRgb(rgbOf(p.rgb));
            QPainter painter(&expected);
            painter.setClipRect(area);
            painter.setPen(QPen(colour, 1));
            // The lines come before smoothing is switched on and before the diamond: smoothing
            // could blend their pixels, and the marker has to lie on top of them.
            painter.drawLine(QPointF(x, area.top() + 0.5), QPointF(x, area.bottom() + 0.5));
            painter.drawLine(QPointF(area.left() + 0.5, y), QPointF(area.right() + 0.5, y));
            const QPointF diamond[4] = {{x, y - r}, {x + r, y}, {x, y + r}, {x - r, y}};
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(QPen(colour.darker(160), 1));
            painter.setBrush(colour);
            painter.drawPolygon(diamond, 4);
        }
        EXPECT_EQ(differingPixels(expected, placed), 0);
    }
}

TEST_F(GraphTest, CursorStyleChoosesVerticalHorizontalOrBothLines)
{
    graph.setAxisRange(GraphAxis::X, 0, 100);
    graph.setAxisRange(GraphAxis::Y, 0, 100);
    graph.setCursorColor(1, kBlue);
    graph.setCursorPosition(1, 30, 60);
    const QRect area = graph.plotArea();
    const QPointF at = expectedPixel(30, 60);
    struct Case {
        CursorStyle style;
        bool vertical, horizontal;
    };
    for (const Case &c :
         {Case{CursorStyle::Vertical, true, false}, Case{CursorStyle::Horizontal, false, true},
          Case{CursorStyle::Crosshair, true, true}}) {
        graph.setCursorStyle(1, c.style);
        const QImage image = shot(graph);
        // The point at (30, 60) is away from the borders, so its marker cannot reach them. Blue in
        // the top row can then only be the vertical line, and blue in the right column only the
        // horizontal one.
        const bool vertical = (image.pixel(qRound(at.x()), area.top()) & 0xFFFFFF) == kBlue;
        const bool horizontal = (image.pixel(area.right(), qRound(at.y())) & 0xFFFFFF) == kBlue;
        EXPECT_EQ(vertical, c.vertical) << static_cast<int>(c.style);
        EXPECT_EQ(horizontal, c.horizontal) << static_cast<int>(c.style);
    }
}

TEST_F(GraphTest, DeletingPlotsKeepsAxesAndCursors)
{
    graph.setAxisRange(GraphAxis::X, 1, 1024);
    graph.setAxisRange(GraphAxis::Y, 1, 256);
    graph.setCursorColor(1, kBlue);
    graph.setCursorPosition(1, 500, 100);
    // Taken with the cursor in place and before any plot; the comparison further down needs this
    // exact state.
    const QImage empty = shot(graph);

    std::vector<double> xs(256), ys(256), zs(256);
    for (int i = 0; i < 256; ++i) {
        xs[i] = 1 + 4 * i;
        ys[i] = 1 + i;
        zs[i] = 128;
    }
    const int rising = graph.plotXY(xs.data(), ys.data(), 256, PlotStyle::StepLine, kRed);
    const int flat = graph.plotXY(xs.data(), zs.data(), 256, PlotStyle::StepLine, kGreen);
    const int box = graph.plotRectangle(100, 10, 200, 50, kGreen, kGreen);
    // Handles are positive, which leaves 0 free as a value that names no plot.
    EXPECT_GT(rising, 0);
    EXPECT_NE(rising, flat);
    EXPECT_NE(flat, box);
    EXPECT_EQ(graph.plotCount(), 3);

    EXPECT_TRUE(graph.deletePlot(rising));
    // Deleting the same handle twice is refused and changes nothing, as the count of 2 further
    // down confirms.
    EXPECT_FALSE(graph.deletePlot(rising));
    EXPECT_FALSE(graph.deletePlot(0));
    QImage image = shot(graph);
    EXPECT_EQ(countColour(image, graph.plotArea(), rgbOf(kRed)), 0);
    // The flat curve and the box are both green, so this holds as long as at least one of them
    // survives.
    EXPECT_GT(countColour(image, graph.plotArea(), rgbOf(kGreen)), 0);
    EXPECT_EQ(graph.plotCount(), 2);

    graph.deleteAllPlots();
    EXPECT_EQ(graph.plotCount(), 0);
    EXPECT_EQ(shot(graph), empty); // same axes, labels, grid and cursor as before plotting

    // Handles of deleted plots stay dead when their storage is reused.
    const int again = graph.plotXY(xs.data(), ys.data(), 256, PlotStyle::StepLine, kRed);
    EXPECT_NE(again, rising);
    // This handle died with deleteAllPlots. If the new plot had taken over its number, the call
    // would remove that plot and the count would drop to 0.
    EXPECT_FALSE(graph.deletePlot(flat));
    EXPECT_EQ(graph.plotCount(), 1);
}

struct ExtentCase {
    std::vector<double> values;
};

void PrintTo(const ExtentCase &c, std::ostream *os)
{
    for (double v : c.values)
        *os << v << ' ';
}

// Runs the automatic range over sets of values that differ in size, offset and sign.
class GraphAutoScale : public GraphTest, public ::testing::WithParamInterface<ExtentCase>
{
};

TEST_P(GraphAutoScale, AutomaticAxesCoverTheDataSnugly)
{
    const std::vector<double> &ys = GetParam().values;
    std::vector<double> xs(ys.size());
    for (size_t i = 0; i < xs.size(); ++i)
        xs[i] = 3.0 + 0.5 * static_cast<double>(i);
    graph.plotXY(xs.data(), ys.data(), static_cast<int>(ys.size()), PlotStyle::Line, kRed);
    const auto [yLo, yHi] = std::minmax_element(ys.begin(), ys.end());
    const double xLo = xs.front();
    const double xHi = xs.back();

    for (const auto &[axis, lo, hi] :
         {std::tuple{GraphAxis::X, xLo, xHi}, std::tuple{GraphAxis::Y, *yLo, *yHi}}) {
        const double min = graph.axisMin(axis);
        const double max = graph.axisMax(axis);
        EXPECT_LE(min, lo);
        EXPECT_GE(max, hi);
        // Matters for the set of three equal values, where the data has no extent but the axis
        // still needs one to map by.
        EXPECT_LT(min, max);
        // With equal values the bound would be zero and no axis could meet it. Otherwise data from
        // 0 to 100 may get an axis at most 250 wide.
        if (hi > lo) { // not much wider than the data
            EXPECT_LE(max - min, 2.5 * (hi - lo));
        }
    }
    // The extreme points are drawn inside the plot area.
    const QImage image = shot(graph);
    for (size_t i : {size_t(0), ys.size() - 1}) {
        const QPointF p = expectedPixel(xs[i], ys[i]);
        EXPECT_TRUE(hasColourNear(image, qRound(p.x()), qRound(p.y()), rgbOf(kRed)));
        EXPECT_TRUE(graph.plotArea().contains(p.toPoint()));
    }
}

// Besides ordinary data the sets hold very small values around zero, a spread of 5 on top of a
// million, where a range starting at zero would be far too wide, and values without any spread.
INSTANTIATE_TEST_SUITE_P(Extents, GraphAutoScale,
                         ::testing::Values(ExtentCase{{0, 50, 100}}, ExtentCase{{3, 97, 41}},
                                           ExtentCase{{-0.003, 0.002, 0.0001}},
                                           ExtentCase{{1e6, 1e6 + 5, 1e6 + 2}},
                                           ExtentCase{{5, 5, 5}},
                                           ExtentCase{{-1200, 30, 4000, 800}}));

TEST_F(GraphTest, AutomaticRangeFollowsPlotsAndFixedRangeDoesNot)
{
    const double xs[] = {0, 10};
    const double small[] = {0, 10};
    const double large[] = {0, 1000};
    graph.plotXY(xs, small, 2, PlotStyle::Line, kRed);
    const double smallMax = graph.axisMax(GraphAxis::Y);
    const int big = graph.plotXY(xs, large, 2, PlotStyle::Line, kRed);
    EXPECT_GE(graph.axisMax(GraphAxis::Y), 1000);
    graph.deletePlot(big);
    // Exactly the earlier maximum: the range depends on the plots present now, not on the largest
    // value seen so far.
    EXPECT_EQ(graph.axisMax(GraphAxis::Y), smallMax);

    graph.setAxisRange(GraphAxis::Y, 0, 5);
    // The data reaches 1000, yet the range set by hand has to stay at 0 to 5.
    graph.plotXY(xs, large, 2, PlotStyle::Line, kRed);
    EXPECT_FALSE(graph.isAutoScale(GraphAxis::Y));
    EXPECT_EQ(graph.axisMin(GraphAxis::Y), 0);
    EXPECT_EQ(graph.axisMax(GraphAxis::Y), 5);
    graph.setAutoScale(GraphAxis::Y);
    // Switching back takes the plots already there into account, without a new one being added.
    EXPECT_GE(graph.axisMax(GraphAxis::Y), 1000);
}

// The video graph's cycle of profiles, with a cursor, a rectangle, a colour, a size and a part of
// the graph repainted on its own coming and going in between: after every step the graph shows
// what a graph given only the step's plots shows, nothing of any profile before.
TEST(GraphProfiles, EveryPaintShowsThePlotsOfNowAndNothingBefore)
{
    // Holds all that a step can vary in the picture. It is copied before each step so that show
    // can tell what changed.
    struct State {
        unsigned seed = 1;
        bool cursor = false;
        bool rectangle = false;
        int plotAreaRgb = 0xFFFFFF;
        QSize size{436, 150};
    };
    // The seed is taken by value and the walk starts at 500 each time, so one seed stands for one
    // profile. That is how the long-lived and the new graph get the same curve.
    const auto profile = [](unsigned seed, std::vector<double> &ys) {
        double level = 500;
        for (double &y : ys) {
            seed = seed * 1103515245u + 12345u;
            // Each step adds between -100 and 99 and the result is held within 0 to 1023. The 0
            // lies just below the axis, which starts at 1.
            y = level = std::clamp(level + static_cast<double>((seed >> 8) % 200) - 100, 0.0, 1023.0);
        }
    };
    // Sets what changed since `before` (everything for a new graph), as a program would.
    const auto show = [&profile](Graph &graph, const State &state, const State *before) {
        // The x values run from 1 to 1 + 8 * 255 = 2041, inside the axis range of 1 to 2048.
        std::vector<double> xs(256), video(256), threshold(256, 600);
        for (int i = 0; i < 256; ++i)
            xs[i] = 1 + 8 * i;
        profile(state.seed, video);
        if (!before) {
            graph.setAxisRange(GraphAxis::X, 1, 2048);
            graph.setAxisRange(GraphAxis::Y, 1, 1024);
        }
        // Size and colour are set only when they differ, because setting them each time could
        // force a full repaint and hide remains of an earlier profile.
        if (!before || before->size != state.size)
            graph.resize(state.size);
        if (!before || before->plotAreaRgb != state.plotAreaRgb)
            graph.setPlotAreaColor(state.plotAreaRgb);
        graph.deleteAllPlots();
        graph.plotXY(xs.data(), video.data(), 256, PlotStyle::StepLine, kRed);
        graph.plotXY(xs.data(), threshold.data(), 256, PlotStyle::StepLine, 0x008000);
        if (state.rectangle)
            graph.plotRectangle(100, 100, 900, 300, kGreen, kGreen);
        // Hidden first in every step, so a step without a cursor also takes away the one of the
        // step before.
        graph.setCursorVisible(1, false);
        if (state.cursor)
            graph.setCursorPosition(1, 1000, 500);
    };
    // The steps build on one another, since each changes the state its predecessor left. Most
    // changes are followed by a plain profile, which would show remains of what has just gone.
    const struct {
        const char *name;
        void (*change)(State &);
        bool partly; // the step repaints the left half of the graph first
    } steps[] = {
        {"first profile", [](State &) {}, false},
        {"next profile", [](State &s) { ++s.seed; }, false},
        {"another", [](State &s) { ++s.seed; }, false},
        {"a cursor", [](State &s) { s.cursor = true; }, false},
        {"profile under the cursor", [](State &s) { ++s.seed; }, false},
        {"the cursor goes", [](State &s) { s.cursor = false; }, false},
        {"profile", [](State &s) { ++s.seed; }, false},
        {"a rectangle", [](State &s) { s.rectangle = true; }, false},
        {"the rectangle goes", [](State &s) { s.rectangle = false; ++s.seed; }, false},
        {"half repainted, then all", [](State &s) { ++s.seed; }, true},
        {"profile after it", [](State &s) { ++s.seed; }, false},
        {"plot area colour", [](State &s) { s.plotAreaRgb = 0xF0F0E0; }, false},
        {"profile on it", [](State &s) { ++s.seed; }, false},
        {"larger", [](State &s) { s.size = {900, 400}; }, false},
        {"profile, larger", [](State &s) { ++s.seed; }, false},
    };
    Graph graph; // shown, as the program's is: a hidden widget is laid out anew for each picture
    graph.show();
    State state;
    bool first = true;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        const State before = state;
        step.change(state);
        show(graph, state, first ? nullptr : &before);
        first = false;
        // Painted at once, for the left half only. The full picture taken afterwards must not
        // trust that the right half is up to date as well.
        if (step.partly)
            graph.repaint(QRect(0, 0, graph.width() / 2, graph.height()));
        // A graph with no past, given the complete state, shows what the picture should be.
        Graph fresh;
        show(fresh, state, nullptr);
        EXPECT_EQ(differingPixels(shot(graph), shot(fresh)), 0);
    }
}

TEST_F(GraphTest, ReplottingTheSameSizesAllocatesNothing)
{
    // The video graph's cycle: delete all, then video and threshold, 256 points each.
    graph.setAxisRange(GraphAxis::X, 1, 2048);
    graph.setAxisRange(GraphAxis::Y, 1, 1024);
    double xs[256];
    quint16 video[256];
    qint16 threshold[256];
    for (int i = 0; i < 256; ++i) {
        xs[i] = 8.0 * i;
        video[i] = static_cast<quint16>(i * 4);
        threshold[i] = 400;
    }
    // The rectangle and the cursor move with n while the number of plots and points stays the
    // same, so each round brings new content of equal size.
    const auto cycle = [&](int n) {
        graph.deleteAllPlots();
        graph.plotXY(xs, video, 256, PlotStyle::StepLine, kRed);
        graph.plotXY(xs, threshold, 256, PlotStyle::StepLine, 0x008000);
        graph.plotRectangle(n, 0, n + 10, 1, kGreen, kGreen);
        graph.setCursorPosition(1, n, 0.75);
    };
    // The first round may allocate: it sets the sizes that the counted rounds then reuse.
    cycle(0);
    shot(graph); // the first paint may set up its own storage too
    AllocationCounter allocations;
    // No picture is taken between the rounds, so the count is about deleting, plotting and placing
    // the cursor.
    for (int n = 1; n <= 200; ++n)
        cycle(n);
    EXPECT_EQ(allocations.count(), 0);
}

} // namespace
