// The video threshold: the fixed line, the sensor's automatic curve and the candidate shown
// with the profile, and the controls that set, show and store them.
#pragma once

#include "platform/events.h"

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

// Puts the video graph on view in place of the roll and data graphs.
void ShowVideoGraph();
// Fills the fixed threshold line: every entry ADCMAX x vthdFix / 100.
void FillThdArray();
// Start values: both the fixed line and the stored curve at the fixed threshold.
void InitThresholdArrays();

// Reads the sensor's threshold curve (from the store RINGThdTarget names) into thdArrayEE
// and redraws the video graph. Returns 0.
int GetEEThreshold();
// The same, and the curve read becomes the candidate curve as well.
void GetEEThresholdAsCandidate();
// Tells the sensor to compute its automatic threshold at `percent` of the present profile
// and to keep it in `target`; waits for the reply. Returns 0.
int ActivateAutoThdSave(uint16_t percent, uint16_t target);

int CC_SLIDEVideoThreshold(Event event);
int CC_DROPvthdmode(Event event);
int CC_CBTNSaveThreshold(Event event);

// Connects the threshold slider, mode drop-down, save button and target selector.
void ConnectThresholdHandlers();
