// The video threshold's controls: they set, show and store the fixed line, the sensor's
// automatic curve and the candidate shown with the profile (the curves: acquisition/curves.h).
#pragma once

#include "data/measurement/curves.h"
#include "widgets/events.h"

#include <cstdint>

// Puts the video graph on view in place of the roll and data graphs.
void ShowVideoGraph();

// Reads the sensor's threshold curve (from the store RINGThdTarget names) into thdArrayEE
// and redraws the video graph. Returns 0.
int GetEEThreshold();
// The same, and the curve read becomes the candidate curve as well.
void GetEEThresholdAsCandidate();

int CC_SLIDEVideoThreshold(Event event);
int CC_DROPvthdmode(Event event);
int CC_CBTNSaveThreshold(Event event);

// Connects the threshold slider, mode drop-down, save button and target selector.
void ConnectThresholdHandlers();
