/*
 * Rebuilds the pixel bar graph from scratch: old plots go, the X axis is fitted to ccdvirtpixel,
 * and three cursors and the tolerance rectangle are placed from the parameter record.
 */
#include "display/bargraph.h"

#include "link/identify.h"
#include "panels/panels.h"
#include "parameters/record.h"

namespace {
constexpr int kToleranceGreen = 0x00C000;
} // namespace

void InitBarGraph()
{
    Graph *bar = pPA->GRAPHBar;
    bar->deleteAllPlots();
    bar->setAxisRange(GraphAxis::X, 1, ccdvirtpixel);
    bar->setAxisRange(GraphAxis::Y, 0, 1);
    bar->setAxisLabelsVisible(GraphAxis::Y, false);
    bar->setCursorPosition(1, parameter.teachValue, 1.0);
    bar->setCursorPosition(2, parameter.evalBegin, 1.0);
    bar->setCursorPosition(3, parameter.evalEnd, 1.0);
    // Computed as double, so a tolerance larger than the set point gives a negative left edge: 100
    // - 150 is -50.
    const double low = static_cast<double>(parameter.teachValue) - parameter.lowerTol;
    const double high = static_cast<double>(parameter.teachValue) + parameter.upperTol;
    bar->plotRectangle(low, 0.0, high, 0.25, kToleranceGreen, kToleranceGreen);
}
