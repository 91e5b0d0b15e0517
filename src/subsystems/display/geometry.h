// What the bar graph, the read-outs and the roll graph show for one measurement, as plain
// numbers and colours: no widget is touched here, the drawing code only paints the result.
#pragma once

#include "data/parameters/record.h"

#include <cstdint>

// Colours of the displays (0xRRGGBB).
namespace DisplayColour
{
constexpr int kRed = 0xFF0000;         // object bar, video samples, out of tolerance, Mvalue trace
constexpr int kDarkGreen = 0x008000;   // in tolerance, threshold, tolerance-limit traces
constexpr int kBrightGreen = 0x00FF00; // tolerance band
constexpr int kBlack = 0x000000;       // set-point trace
constexpr int kGrey = 0xC0C0C0;        // dark pixels above the trigger count
constexpr int kLightGrey = 0xE0E0E0;   // dark pixels at or below the trigger count
constexpr int kUnjudged = 0xC0C0C0;    // a value no tolerance judges: limits unknown, or no longer current
} // namespace DisplayColour

// The measured values of one sensor reply.
struct MeasuredValues {
    uint16_t Ledge = 0, Redge = 0, Mvalue = 0;
    uint32_t umValue = 0;
    uint16_t tol = 0, edcnt = 0, mvstart = 0, mvend = 0;
    uint16_t anaMax = 0, anaMin = 0, instate = 0, darkpix = 0;
    bool tolKnown = true; // false until a reply has told the sensor's tolerance
};

// What the sensor told of its line at identification.
struct LineGeometry {
    uint16_t ccdvirtpixel = 4096;
    uint16_t pixB = 1, pixE = 1024;
    uint16_t HWTYPE = 0;
};

// Tolerances in force (pixels): the sensor's tol or the set upper and lower tolerance.
struct Tolerances {
    int upper = 0;
    int lower = 0;
};

// A stretch of the pixel axis.
struct Span {
    double begin = 0;
    double end = 0;
};

// Everything one update of the bar graph and its read-outs shows.
struct BarGraphView {
    bool in0 = false, in1 = false; // input indicators
    int analogOut = 0;             // NUMAnaOut
    bool darkPixMarked = false;    // whether the internal trigger colours NUMDarkPix
    int darkPixBackground = 0;     // its colour when marked
    Tolerances tolerances;         // U and L in force
    bool tolerancesKnown = true;   // false: the sensor's are in force and no reply told them
    int upperLimit = 0;            // clamped to the line
    int lowerLimit = 0;
    bool outOfTolerance = false;
    int valueBackground = 0;         // NUMMvalue and NUMValueMM
    double valueMM = 0;              // NUMValueMM
    double tolUpMM = 0, tolLoMM = 0; // NUMTolUpMM, NUMTolLoMM
    int position = 1;                // cursor 1, clamped to the line
    bool objectShown = false;
    Span object;       // red bar, y 0.25 to 1.0
    int bandCount = 0; // 0, 1 or 2 tolerance bands, y 0 to 0.35
    Span bands[2];
};

// Upper and lower edge of the zoomed y axis of the roll graph.
struct ZoomWindow {
    int bottom = 0;
    int top = 0;
};

// Everything one update of the roll graph shows.
struct RollView {
    Tolerances tolerances;
    double tolUpMM = 0, tolLoMM = 0;
    int upperLimit = 0; // clamped to the line
    int lowerLimit = 0;
    ZoomWindow zoom; // clamped to the line
    bool outOfTolerance = false;
    int valueBackground = 0;
    double sample[6] = {}; // the six traces, in trace order
};

// Whether the sensor's tol replaces the set tolerances.
bool sensorToleranceInForce(const Parameter &p);
// The upper and lower tolerance in force.
Tolerances tolerancesInForce(const Parameter &p, uint16_t tol);
// Micrometres x 1024 per pixel for the evaluation mode: umSlopeWidth for width, else umSlope.
uint32_t slopeInForce(const Parameter &p);
// A tolerance in pixels as millimetres along the slope.
double toleranceMillimetres(uint32_t slope, int tolerance);
// The measured length in millimetres (ORBEX-VIS reports tenths of a micrometre).
double valueMillimetres(uint32_t umValue, uint16_t sensorClass);
// Lit input indicators IN0 and IN1 from the input bits.
void inputIndicators(uint16_t instate, bool &in0, bool &in1);
// The analog-output value for NUMAnaOut.
int analogOutValue(uint16_t analogOutMode, const MeasuredValues &m);
// Measured position of the evaluation mode, before clamping to the line.
int measuredPosition(uint16_t evalMode, uint16_t Ledge, uint16_t Redge);
// The measured position as the cursor shows it: inside the usable pixels and the axis.
int cursorPosition(int position, const LineGeometry &line);
// Whether the measured value lies outside the limits.
bool outOfTolerance(uint16_t Mvalue, int upperLimit, int lowerLimit);
// The zoomed y range around the set point that keeps the measured value in view (unclamped).
ZoomWindow zoomWindowFor(int teach, Tolerances t, uint16_t Mvalue);

// The bar graph and read-outs for one measurement.
BarGraphView barGraphFor(const MeasuredValues &m, const Parameter &p, const LineGeometry &line);
// The roll graph's new sample, limits and zoom window for one measurement.
RollView rollGraphFor(const MeasuredValues &m, const Parameter &p, const LineGeometry &line);
