// The sensor's optics: the light section as the CCD line sees it, the search
// for edges against the video threshold, and the threshold curves.
//
// The line is lit with a broad bell of light; the object throws a shadow with
// blurred edges; the sensor finds edges where the light crosses the threshold
// inside its evaluation window. Everything here is a function of the sensor
// state (its RAM parameters, variant, scene and clock) and the scan number.
#pragma once

#include "sim/model.h"

namespace sim
{

// A scan younger than this is what a video block shows; an older one is read anew.
constexpr double kScanHoldS = 0.5;

// Pixel step between two of the 256 video samples for a line of that many pixels.
uint16_t sampleStep(uint16_t ccdvirtpixel);
// Whether the variant reports lengths in tenths of a micrometre (the ORBEX-VIS cameras).
bool reportsTenthMicrometres(const Variant &variant);
// Reads the CCD line anew at the state's time; keeps the scan as the latest and
// moves the held analog maximum and minimum.
const Scan &takeScan(SensorState &state);
// The latest scan; a new one when there is none or it is older than kScanHoldS.
const Scan &recentScan(SensorState &state);
// The threshold curve held in a storage (kThresholdEeprom, or any other number: RAM).
Curve storedThreshold(const SensorState &state, uint16_t storage);
// The curve a sensor leaves the factory with: vthdAuto percent of its unobstructed light.
Curve factoryThreshold(const SensorState &state);
// The automatic threshold: a percentage of each video sample.
Curve autoThreshold(const Curve &video, uint16_t percent);
// The 16 words of a measurement reply.
Body measurementBody(const Measurement &values);
// The 16 words of a record reply: measured value, edges, length, edge count.
Body recordBody(const Measurement &values);

} // namespace sim
