// The video graph: the CCD intensity profile with the video threshold, and the RAW toggle.
#pragma once

#include "widgets/events.h"

#include <cstdint>

// Redraws the video graph: 256 video samples in red and a threshold curve in dark green over x.
void PlotVIDEOCurve(const uint16_t *video, const uint16_t *threshold, const double *x);
// RAW toggle switched on: both threshold lines go flat at their set percentages of full scale.
int CC_TOGGButtonRaw(Event event);
