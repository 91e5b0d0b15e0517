/*
 * Simulates one read-out of the CCD line and evaluates it as the sensor would. takeScan builds a
 * Line from the variant, the transmitter power and the scene, samples it into the video curve,
 * searches it for edges against a fixed or automatic threshold, and turns the edges into the
 * measurement words. Its noise is computed from seed, scan number and channel, so no generator
 * state is kept. It advances the scan counter and the held extremes in SensorState and stores the
 * scan there; recentScan reuses that scan while it is fresh. The body functions lay a measurement
 * out as reply words.
 */
#include "sim/optics.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace sim
{

namespace
{

constexpr double kFullPower = 600;        // transmitter power that lights the line to ...
constexpr double kLightAtFullPower = 0.9; // ... this share of the video full scale
constexpr double kDynamicLight = 0.8;     // share the dynamic power control settles on
constexpr double kShadowLight = 0.05;     // light left in the core of a shadow
constexpr double kEnvelopeFall = 0.25;    // light lost towards the ends of the line
constexpr double kEdgeJitter = 0.8;       // pixels
constexpr double kVideoNoise = 0.012;     // share of the video full scale
constexpr double kPowerRipple = 4;        // of the dynamic power control
constexpr uint16_t kMaxAverage = 256;

// Noise channels of one scan.
constexpr uint32_t kLeftJitter = 0;
constexpr uint32_t kRightJitter = 1;
constexpr uint32_t kPowerNoise = 2;
// Video sample i draws from channel 16 + i, so a new single-value channel must stay below 16.
constexpr uint32_t kFirstVideoNoise = 16;

// The light section as one scan sees it.
struct Line {
    int pixels = 1024;
    double fullScale = 1024;
    double peak = 0;
    bool object = false;
    double left = 0; // shadow edges, pixels
    double right = 0;
    double blur = 2; // width over which a shadow edge goes from light to dark
};

// The curve and its step, the pixels between two samples, count only when automatic is set;
// otherwise fixed holds for the whole line.
struct Threshold {
    bool automatic = false;
    double fixed = 0;
    Curve curve{};
    double step = 4;
};

// The SplitMix64 step: it maps different inputs to different outputs and spreads small changes
// over all bits, so neighbouring scans and channels look unrelated.
uint64_t mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

double uniform(uint64_t seed, uint32_t scan, uint32_t channel)
{
    // Scan and channel fill separate halves of the word, so no two pairs collide.
    const uint64_t h = mix(seed ^ mix(uint64_t(scan) << 32 | channel));
    // The upper 53 bits fit a double exactly; scaled by 2^-53 they give a value from 0 up to but
    // not including 1.
    return double(h >> 11) * 0x1.0p-53;
}

// Noise in (-1, 1), most often near 0; always 0 with the scene's noise off.
double noise(const SensorState &state, uint32_t scan, uint32_t channel)
{
    if (!state.scene.noise)
        return 0;
    const uint64_t seed = state.scene.seed;
    // Each channel uses two draws, 2c and 2c + 1, so channels share none. The sum of two even
    // draws is what makes values near 0 the likeliest.
    return uniform(seed, scan, 2 * channel) + uniform(seed, scan, 2 * channel + 1) - 1;
}

int pixelsOf(const Variant &variant)
{
    return variant.ccdvirtpixel ? variant.ccdvirtpixel : 1024;
}

double fullScaleOf(const Variant &variant)
{
    // At least 2, so that the highest video value, full scale - 1, stays above zero.
    return std::max<int>(variant.adcmax, 2);
}

uint32_t slope(const Payload &para1, std::size_t low, std::size_t high)
{
    return uint32_t(para1[low]) | uint32_t(para1[high]) << 16;
}

// The power the transmitter runs at: the set power, or what the dynamic control
// chose, with the ripple of its control loop during a scan.
uint16_t transmitterPower(const SensorState &state, std::optional<uint32_t> scan)
{
    const Payload &para0 = state.ram[0];
    if (para0[Para0::powerMode] != 1)
        return para0[Para0::power];
    // 600 * 0.8 / 0.9 is about 533.3; the ripple moves the result between 529 and 537. Without a
    // scan number it is a steady 533.
    const double settled = kFullPower * kDynamicLight / kLightAtFullPower;
    const double ripple = scan ? kPowerRipple * noise(state, *scan, kPowerNoise) : 0;
    return uint16_t(std::lround(settled + ripple));
}

// The line without an object; takeScan adds the shadow, while factoryThreshold uses it as it is.
Line bareLine(const SensorState &state, uint16_t power)
{
    Line line;
    line.pixels = pixelsOf(state.variant);
    line.fullScale = fullScaleOf(state.variant);
    // Light grows with power until the video saturates: with a full scale of 1024, power 600 gives
    // 921.6 and power 667 already hits the cap of 1023.
    line.peak =
        std::min(line.fullScale * kLightAtFullPower * power / kFullPower, line.fullScale - 1);
    line.blur = std::max(2.0, line.pixels / 256.0);
    return line;
}

double lightAt(const Line &line, double x)
{
    const double half = line.pixels / 2.0;
    const double r = (x - half) / half;
    // r runs from -1 to 1 across the line, so the light falls to 75 % of the peak at both ends.
    const double lit = line.peak * std::max(0.0, 1 - kEnvelopeFall * r * r);
    if (!line.object)
        return lit;
    // Depth into the shadow from the nearer edge, in blur widths: 0 half a blur outside the edge,
    // 0.5 on it, 1 half a blur inside. A shadow narrower than the blur therefore never gets fully
    // dark.
    const double intoShadow =
        std::min(x - (line.left - line.blur / 2), line.right + line.blur / 2 - x) / line.blur;
    return lit * (1 - (1 - kShadowLight) * std::clamp(intoShadow, 0.0, 1.0));
}

// Between two samples the automatic threshold runs straight from one to the next.
double thresholdAt(const Threshold &threshold, double x)
{
    if (!threshold.automatic)
        return threshold.fixed;
    const double position = x / threshold.step;
    // With step 4, pixel 10 lies at position 2.5, halfway between samples 2 and 3. Pixels past the
    // last sample take its value, which also keeps i + 1 inside the curve.
    const std::size_t i = std::min(std::size_t(position), kVideoSamples - 1);
    if (i + 1 >= kVideoSamples)
        return threshold.curve[kVideoSamples - 1];
    const double fraction = position - double(i);
    return threshold.curve[i] * (1 - fraction) + threshold.curve[i + 1] * fraction;
}

Curve sampleLine(const Line &line, uint16_t step, const SensorState &state, uint32_t scan,
                 double calm)
{
    Curve video{};
    for (std::size_t i = 0; i < kVideoSamples; ++i) {
        // The noise is scaled by the full scale, not by the local light, so dark samples vary as
        // much as bright ones; the clamp keeps them in range.
        const double noisy = lightAt(line, double(i * step)) +
                             kVideoNoise * line.fullScale * calm *
                                 noise(state, scan, kFirstVideoNoise + uint32_t(i));
        video[i] = uint16_t(std::lround(std::clamp(noisy, 0.0, line.fullScale - 1)));
    }
    return video;
}

// Searches the evaluation window for edges: an edge is the first pixel after a
// change between light and dark. Fills the edge words of the measurement.
void findEdges(const Line &line, const Threshold &threshold, const Payload &para0, Measurement &m)
{
    // Pixels count from 1 here. If the window is empty after the limits, the loop does not run and
    // the edge words stay 0.
    const int begin = std::max<int>(1, para0[Para0::evalBegin]);
    const int end = std::min<int>(line.pixels, para0[Para0::evalEnd]);
    int edges = 0;
    int first = 0;
    int last = 0;
    bool firstFalls = false;
    int dark = 0;
    bool previous = false;
    for (int x = begin; x <= end; ++x) {
        // Compares the light without video noise, so noisy samples cannot add false edges; the
        // edges move from scan to scan through the jitter, the drift and the threshold.
        const bool isDark = lightAt(line, x) < thresholdAt(threshold, x);
        dark += isDark;
        // The first pixel of the window has no predecessor, so a window that starts in the dark
        // does not count that as an edge.
        if (x > begin && isDark != previous) {
            if (edges == 0) {
                first = x;
                firstFalls = isDark;
            }
            // Only the outermost edges are kept; those between them just raise the count. With a
            // single edge first and last are the same pixel.
            last = x;
            ++edges;
        }
        previous = isDark;
    }
    m.ledge = uint16_t(first);
    m.redge = uint16_t(last);
    m.edcnt = uint16_t(edges);
    m.darkpix = uint16_t(dark);
    // mvstart below mvend: the shadow lies right of a single edge.
    if (edges >= 2) {
        m.mvstart = m.ledge;
        m.mvend = m.redge;
    } else if (edges == 1) {
        m.mvstart = m.ledge;
        // In a window of 1 to 1024 a single edge at 700 that turns dark gives 700 and 1024; one
        // that turns light gives 700 and 1.
        m.mvend = uint16_t(firstFalls ? end : begin);
    }
}

// Edges at 430 and 494 give a width of 64 and a centre of 462. A width needs two edges; with one
// edge the centre is that edge, with none it is 0.
uint16_t measuredValue(const Measurement &m, uint16_t evalMode)
{
    switch (evalMode) {
    case 0:
        return m.ledge;
    case 1:
        return m.redge;
    case 2:
        return m.edcnt >= 2 ? uint16_t(m.redge - m.ledge) : 0;
    default: // centre
        return m.edcnt > 0 ? uint16_t((m.ledge + m.redge) / 2) : 0;
    }
}

} // namespace

uint16_t sampleStep(uint16_t ccdvirtpixel)
{
    struct Row {
        uint16_t pixels;
        uint16_t step;
    };
    // A table, because the step is not always pixels / 256: 5120 pixels use 18, not 20.
    static constexpr Row kSteps[] = {
        {256, 1},   {512, 2},   {768, 3},   {1024, 4},  {1180, 5},   {1280, 5},
        {1536, 6},  {2048, 8},  {2360, 10}, {2560, 10}, {3072, 12},  {4096, 16},
        {4720, 18}, {5120, 18}, {6144, 24}, {8192, 32}, {16384, 32},
    };
    for (const Row &row : kSteps) {
        if (row.pixels == ccdvirtpixel)
            return row.step;
    }
    return 4;
}

// For these hardware types takeScan multiplies umValue by ten.
bool reportsTenthMicrometres(const Variant &variant)
{
    switch (variant.hwtype) {
    case 11008:
    case 10522:
    case 10524:
    case 10528:
        return true;
    default:
        return false;
    }
}

// Takes a new scan on every call, even at an unchanged time. The returned reference points into
// state.scan, so use it before that scan is reset or replaced.
const Scan &takeScan(SensorState &state)
{
    const Payload &para0 = state.ram[0];
    const Payload &para1 = state.ram[1];
    const Scene &scene = state.scene;
    Scan scan;
    // The number selects this scan's noise, so each scan has to use it up exactly once.
    scan.number = state.scans++;
    scan.timeS = state.timeS;

    const uint16_t power = transmitterPower(state, scan.number);
    Line line = bareLine(state, power);
    // Capped at 1024 so that the default object stays near the start of long lines. 1024 pixels
    // give a width of 64 and a centre of 460.8; 8192 pixels give a width of 256.
    const double base = std::min(line.pixels, 1024);
    const double width = scene.width >= 0 ? scene.width : std::min(line.pixels / 16.0, base / 4);
    const double drift = scene.drift >= 0 ? scene.drift : line.pixels / 256.0;
    double center = scene.center >= 0 ? scene.center : 0.45 * base;
    if (scene.driftPeriodS > 0)
        center += drift * std::sin(2 * std::numbers::pi * state.timeS / scene.driftPeriodS);
    // The sensor averages over its ring buffer of scans, which calms every noise.
    const double calm =
        1 / std::sqrt(double(std::clamp<uint16_t>(para0[Para0::average], 1, kMaxAverage)));
    line.object = width > 0;
    line.left = center - width / 2 + kEdgeJitter * calm * noise(state, scan.number, kLeftJitter);
    line.right = center + width / 2 + kEdgeJitter * calm * noise(state, scan.number, kRightJitter);
    scan.leftShadow = line.left;
    scan.rightShadow = line.right;

    const uint16_t step = sampleStep(state.variant.ccdvirtpixel);
    scan.video = sampleLine(line, step, state, scan.number, calm);

    Threshold threshold;
    threshold.automatic = para0[Para0::vthdMode] == 1;
    // A percentage of the full scale, rounded down: 35 % of 1024 gives 358.
    threshold.fixed = double(uint32_t(line.fullScale) * para1[Para1::vthdFix] / 100);
    threshold.curve = storedThreshold(state, 1);
    threshold.step = step;

    Measurement &m = scan.values;
    findEdges(line, threshold, para0, m);
    // Calibration measures the width whatever mode is set, and the mode chosen here also picks the
    // slope below.
    const uint16_t evalMode = state.calibrating ? 2 : para0[Para0::evalMode];
    m.mvalue = measuredValue(m, evalMode);
    const uint32_t umPerPixel1024 =
        evalMode == 2 ? slope(para1, Para1::umSlopeWidthLow, Para1::umSlopeWidthHigh)
                      : slope(para1, Para1::umSlopeLow, Para1::umSlopeHigh);
    const uint64_t unit = reportsTenthMicrometres(state.variant) ? 10 : 1;
    // The slope is micrometres per pixel times 1024: value 64 with slope 10240 gives 640, or 6400
    // in tenths. The product is formed in 64 bits because it can outgrow 32.
    m.umValue = uint32_t(uint64_t(m.mvalue) * umPerPixel1024 * unit / 1024);
    m.teachValue = para0[Para0::teachValue];
    const uint16_t toleranceMode = para1[Para1::toleranceMode];
    // A mode above 0 is a percentage of the set point, at least 1: 5 % of 450 gives 22. Mode 0
    // takes the tolerance from the parameter set.
    m.tol = toleranceMode > 0
                ? uint16_t(std::max<uint32_t>(1, uint32_t(m.teachValue) * toleranceMode / 100))
                : para0[Para0::upperTol];
    m.dynpow = power;
    // The first scan after a reset sets both extremes; starting from 0 would hold the minimum
    // there.
    if (!state.heldValid) {
        state.heldValid = true;
        state.heldMax = state.heldMin = m.mvalue;
    }
    state.heldMax = std::max(state.heldMax, m.mvalue);
    state.heldMin = std::min(state.heldMin, m.mvalue);
    m.anaMax = state.heldMax;
    m.anaMin = state.heldMin;
    m.instate = scene.inputs & 3;
    m.videoMax = *std::max_element(scan.video.begin(), scan.video.end());

    state.scan = scan;
    return *state.scan;
}

// A stored scan is reused up to kScanHoldS old. A clock that was set back also forces a new one,
// since the age would be negative. Code that changes what a scan depends on has to reset
// state.scan, or the old values are reported until then.
const Scan &recentScan(SensorState &state)
{
    if (!state.scan || state.timeS < state.scan->timeS ||
        state.timeS - state.scan->timeS > kScanHoldS)
        return takeScan(state);
    return *state.scan;
}

// Falls back from the RAM curve to the EEPROM curve to the factory curve; asking for the EEPROM
// skips the RAM curve.
Curve storedThreshold(const SensorState &state, uint16_t storage)
{
    if (storage != kThresholdEeprom && state.ramThreshold)
        return *state.ramThreshold;
    if (state.eepromThreshold)
        return *state.eepromThreshold;
    return factoryThreshold(state);
}

// Derived on each call from the current variant and RAM parameters. It leaves out object, noise
// and ripple, so the curve stays put from scan to scan while those do not change.
Curve factoryThreshold(const SensorState &state)
{
    const Line line = bareLine(state, transmitterPower(state, std::nullopt));
    const uint16_t step = sampleStep(state.variant.ccdvirtpixel);
    Curve light{};
    for (std::size_t i = 0; i < kVideoSamples; ++i)
        light[i] = uint16_t(std::lround(lightAt(line, double(i * step))));
    return autoThreshold(light, state.ram[1][Para1::vthdAuto]);
}

Curve autoThreshold(const Curve &video, uint16_t percent)
{
    Curve curve{};
    // A video value of 900 at 50 percent gives 450. The product of two 16-bit values fits 32 bits;
    // the cap matters for percentages above 100.
    for (std::size_t i = 0; i < kVideoSamples; ++i)
        curve[i] = uint16_t(std::min<uint32_t>(uint32_t(video[i]) * percent / 100, 0xFFFF));
    return curve;
}

// The order is the reply's word layout. umValue takes two words, low one first: 70000 goes out as
// 4464 and 1.
Body measurementBody(const Measurement &m)
{
    return {m.ledge,
            m.redge,
            m.mvalue,
            uint16_t(m.umValue & 0xFFFF),
            uint16_t(m.umValue >> 16),
            m.teachValue,
            m.tol,
            m.edcnt,
            m.mvstart,
            m.mvend,
            m.dynpow,
            m.anaMax,
            m.anaMin,
            m.instate,
            m.videoMax,
            m.darkpix};
}

// Puts the measured value ahead of the edges, unlike the measurement reply; the words after the
// edge count are zero.
Body recordBody(const Measurement &m)
{
    return {m.mvalue, m.ledge, m.redge, uint16_t(m.umValue & 0xFFFF), uint16_t(m.umValue >> 16),
            m.edcnt};
}

} // namespace sim
