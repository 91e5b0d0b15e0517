// The video samples and threshold curves as arrays, and the rules that fill and transform them.
#pragma once

#include <cstdint>

constexpr int kThresholdEntries = 256;

extern uint16_t thdArray[kThresholdEntries];    // fixed threshold line
extern uint16_t thdArrayEE[kThresholdEntries];  // curve the sensor holds
extern uint16_t thdArrayDYN[kThresholdEntries]; // candidate automatic curve
extern uint16_t adcbuf[kThresholdEntries];      // the video samples
// Where block reads fetch from: 0 the video samples, otherwise the sensor's threshold curve.
extern int src_flag;

// Full scale x percent / 100, integer arithmetic truncating.
uint16_t ThresholdLevel(int fullScale, int percent);
// Every entry of a curve at one level.
void FillThreshold(uint16_t *curve, uint16_t level);
// The candidate curve: each video sample x percent / 100.
void ScaleProfile(const uint16_t *video, int percent, uint16_t *curve);
// The RAW display, in place: a sample above its threshold entry becomes fullScale - sample
// (never below 0), any other sample 0.
void RawTransform(uint16_t *video, const uint16_t *threshold, int fullScale);
// The curve the video graph draws as the threshold, by mode (0 fixed) and RAW toggle.
const uint16_t *DrawnThreshold(int mode, bool raw);

// Fills the fixed threshold line: every entry ADCMAX x vthdFix / 100.
void FillThdArray();
// Start values: both the fixed line and the stored curve at the fixed threshold.
void InitThresholdArrays();
