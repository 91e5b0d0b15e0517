// The width calibration's progress, as the calibration and the live width on the bar graph
// share it.
#pragma once

// The sensor answered the start of its calibration mode; Accept waits for this and for a
// width measured in that mode.
extern bool calibrationAnswered;
