#include "subsystems/display/geometry.h"

#include <algorithm>

namespace
{

// The zoom window keeps a fixed 40-pixel half-window for narrow tolerances, and twice the
// tolerance for wide ones; a measured value outside it gets a margin so it is not on the frame.
constexpr int kNarrowTolerance = 40;
constexpr int kNarrowHalfWindow = 40;
constexpr int kNarrowMargin = 60;
constexpr int kWideMargin = 100;

// Slope units: micrometres x 1024 per pixel, shown in millimetres.
constexpr double kSlopePerMillimetre = 1024000.0;

// The evaluation mode that measures the object's width.
constexpr uint16_t kWidthMode = 2;

int valueBackground(bool out)
{
    return out ? DisplayColour::kRed : DisplayColour::kDarkGreen;
}

// A band's start may not lie left of the line, its end not beyond it.
Span clampedToLine(int begin, int end, int ccdvirtpixel)
{
    if (begin < 0)
        begin = 1;
    if (end > ccdvirtpixel - 1)
        end = ccdvirtpixel;
    return {static_cast<double>(begin), static_cast<double>(end)};
}

void analogTraces(const MeasuredValues &m, uint16_t analogOutMode, int ccdvirtpixel, double &first,
                  double &second)
{
    switch (analogOutMode) {
    case 0:
        first = m.Mvalue;
        second = m.Mvalue;
        break;
    case 1:
        first = m.Mvalue;
        second = m.anaMax;
        break;
    case 2:
        // The sensor holds a minimum of the top pixel when nothing has been measured yet.
        first = m.anaMin == ccdvirtpixel - 1 ? 1 : m.anaMin;
        second = m.Mvalue;
        break;
    case 3:
        first = m.anaMin;
        second = m.anaMax;
        break;
    default:
        first = ccdvirtpixel - 1;
        second = 1;
        break;
    }
}

} // namespace

bool sensorToleranceInForce(const Parameter &p)
{
    return p.hardwareMode == 1 || p.hardwareMode == 3 || p.toleranceMode > 0;
}

Tolerances tolerancesInForce(const Parameter &p, uint16_t tol)
{
    // The sensor sends a single tol, which then serves for both sides.
    if (sensorToleranceInForce(p))
        return {tol, tol};
    return {p.upperTol, p.lowerTol};
}

uint32_t slopeInForce(const Parameter &p)
{
    return p.evalMode == kWidthMode ? p.umSlopeWidth : p.umSlope;
}

double toleranceMillimetres(uint32_t slope, int tolerance)
{
    // The cast keeps the product out of 32-bit integer arithmetic, where it could wrap. A slope of
    // 10240 (10 micrometres per pixel) and 50 pixels give 512000 / 1024000 = 0.5 mm.
    return static_cast<double>(slope) * tolerance / kSlopePerMillimetre;
}

double valueMillimetres(uint32_t umValue, uint16_t sensorClass)
{
    // ORBEX-VIS sensors report tenths of a micrometre.
    return umValue / (sensorClass == 4 ? 10000.0 : 1000.0);
}

void inputIndicators(uint16_t instate, bool &in0, bool &in1)
{
    // 1 lights IN0, 2 lights IN1 and 3 lights both; a value above 3 lights neither.
    in0 = instate == 1 || instate == 3;
    in1 = instate == 2 || instate == 3;
}

int analogOutValue(uint16_t analogOutMode, const MeasuredValues &m)
{
    switch (analogOutMode) {
    case 1:
        return m.anaMax;
    case 2:
        return m.anaMin;
    case 3:
        // The subtraction is done in int, so anaMax 100 and anaMin 300 give -200 instead of
        // wrapping.
        return m.anaMax - m.anaMin;
    default:
        return m.Mvalue;
    }
}

int measuredPosition(uint16_t evalMode, uint16_t Ledge, uint16_t Redge)
{
    switch (evalMode) {
    case 0:
        return Ledge;
    case 1:
        return Redge;
    default:
        // An edge of 0 counts as missing and gives position 1. Otherwise the midpoint is cut to a
        // whole pixel: edges 1000 and 1201 give 1100.
        return Ledge != 0 && Redge != 0 ? (Ledge + Redge) / 2 : 1;
    }
}

int cursorPosition(int position, const LineGeometry &line)
{
    // The usable pixels are applied first and the axis last, so the axis wins: a pixE beyond
    // ccdvirtpixel still ends at ccdvirtpixel.
    position = std::max(position, static_cast<int>(line.pixB));
    position = std::min(position, static_cast<int>(line.pixE));
    position = std::max(position, 1);
    return std::min(position, static_cast<int>(line.ccdvirtpixel));
}

bool outOfTolerance(uint16_t Mvalue, int upperLimit, int lowerLimit)
{
    return Mvalue > upperLimit || Mvalue < lowerLimit;
}

ZoomWindow zoomWindowFor(int teach, Tolerances t, uint16_t Mvalue)
{
    const bool narrowLower = t.lower < kNarrowTolerance;
    const bool narrowUpper = t.upper < kNarrowTolerance;
    ZoomWindow w;
    // Each side is judged on its own. With teach 2000, a lower tolerance of 30 puts the bottom at
    // 1960 and one of 100 puts it at 1800; a measured value of 1700 then moves it on to 1600. The
    // result may be negative, so the caller has to clamp it.
    w.bottom = narrowLower ? teach - kNarrowHalfWindow : teach - 2 * t.lower;
    if (Mvalue < w.bottom)
        w.bottom = Mvalue - (narrowLower ? kNarrowMargin : kWideMargin);
    w.top = narrowUpper ? teach + kNarrowHalfWindow : teach + 2 * t.upper;
    if (Mvalue > w.top)
        w.top = Mvalue + (narrowUpper ? kNarrowMargin : kWideMargin);
    return w;
}

BarGraphView barGraphFor(const MeasuredValues &m, const Parameter &p, const LineGeometry &line)
{
    BarGraphView v;
    const int lineEnd = line.ccdvirtpixel;

    inputIndicators(m.instate, v.in0, v.in1);
    v.darkPixMarked = p.intTriggerMode != 0;
    v.darkPixBackground =
        m.darkpix > p.triggerPixel ? DisplayColour::kGrey : DisplayColour::kLightGrey;
    v.analogOut = analogOutValue(p.analogOutMode, m);

    const int teach = p.teachValue;
    v.tolerances = tolerancesInForce(p, m.tol);
    const Tolerances t = v.tolerances;
    v.valueMM = valueMillimetres(m.umValue, line.HWTYPE);
    v.tolUpMM = toleranceMillimetres(slopeInForce(p), t.upper);
    v.tolLoMM = toleranceMillimetres(slopeInForce(p), t.lower);

    v.upperLimit = std::min(teach + t.upper, lineEnd - 1);
    v.lowerLimit = std::max(teach - t.lower, 1);
    v.outOfTolerance = outOfTolerance(m.Mvalue, v.upperLimit, v.lowerLimit);
    v.valueBackground = valueBackground(v.outOfTolerance);
    // The sensor sets the window and has not told it (the recorder's replies leave it out): the
    // value is not judged against a window of zero.
    v.tolerancesKnown = m.tolKnown || !sensorToleranceInForce(p);
    if (!v.tolerancesKnown) {
        v.outOfTolerance = false;
        v.valueBackground = DisplayColour::kUnjudged;
    }

    v.position = cursorPosition(measuredPosition(p.evalMode, m.Ledge, m.Redge), line);

    if (m.edcnt == 1) {
        v.objectShown = true;
        // A single edge: mvstart and mvend tell on which side of it the object lies.
        v.object = m.mvstart < m.mvend ? Span{double(m.Ledge), double(line.pixE)}
                                       : Span{1.0, double(m.Ledge)};
    } else if (m.edcnt >= 2) {
        v.objectShown = true;
        v.object = {double(m.Ledge), double(m.Redge)};
    }

    if (p.evalMode == kWidthMode) {
        // Width: one band around each edge of an object of the set width, centred on it.
        if (m.edcnt > 0) {
            const int centre = v.position;
            const int halfTeach = teach / 2;
            const int halfUpper = t.upper / 2;
            const int halfLower = t.lower / 2;
            v.bands[0] = clampedToLine(centre - halfTeach - halfUpper,
                                       centre - halfTeach + halfLower, lineEnd);
            v.bands[1] = {double(centre + halfTeach - halfLower),
                          double(centre + halfTeach + halfUpper)};
            v.bandCount = 2;
        }
    } else {
        v.bands[0] = clampedToLine(teach - t.lower, teach + t.upper, lineEnd);
        v.bandCount = 1;
    }
    if (!v.tolerancesKnown)
        v.bandCount = 0;
    return v;
}

RollView rollGraphFor(const MeasuredValues &m, const Parameter &p, const LineGeometry &line)
{
    RollView v;
    const int lineEnd = line.ccdvirtpixel;
    const int teach = p.teachValue;
    v.tolerances = tolerancesInForce(p, m.tol);
    const Tolerances t = v.tolerances;
    v.tolUpMM = toleranceMillimetres(slopeInForce(p), t.upper);
    v.tolLoMM = toleranceMillimetres(slopeInForce(p), t.lower);

    // The limits are 16-bit signed on the sensor's side; keep that width here.
    const int upper = static_cast<int16_t>(teach + t.upper);
    const int lower = static_cast<int16_t>(teach - t.lower);
    v.zoom = zoomWindowFor(teach, t, m.Mvalue);

    v.upperLimit = std::min(upper, lineEnd - 1);
    v.lowerLimit = std::max(lower, 1);
    // Clamped only after the margin is added: teach 4050, upper 30 and a value of 4092 give a top
    // of 4152, which a line of 4096 pixels cuts to 4095.
    v.zoom.top = std::min(v.zoom.top, lineEnd - 1);
    v.zoom.bottom = std::max(v.zoom.bottom, 1);

    v.outOfTolerance = outOfTolerance(m.Mvalue, v.upperLimit, v.lowerLimit);
    v.valueBackground = valueBackground(v.outOfTolerance);

    // The order is fixed: the roll graph copies these six values into its history as they stand
    // and colours the traces by the same index.
    v.sample[0] = v.upperLimit;
    v.sample[1] = v.lowerLimit;
    v.sample[2] = teach;
    v.sample[3] = m.Mvalue;
    analogTraces(m, p.analogOutMode, lineEnd, v.sample[4], v.sample[5]);
    return v;
}
