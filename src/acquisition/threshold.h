// The video threshold curves drawn over the video profile.
#pragma once

#include <cstdint>

constexpr int kThresholdEntries = 256;

extern int16_t thdArray[kThresholdEntries];    // fixed threshold line
extern uint16_t thdArrayEE[kThresholdEntries]; // curve stored in the sensor
extern uint16_t thdArrayDYN[kThresholdEntries]; // automatic curve shown with the profile
extern uint16_t adcbuf[kThresholdEntries];     // the video samples

// Fills the fixed threshold line: every entry ADCMAX x vthdFix / 100.
void FillThdArray();
// Start values: both the fixed line and the stored curve at the fixed threshold.
void InitThresholdArrays();
