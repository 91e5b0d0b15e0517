// The video graph: the CCD intensity profile with the video threshold.
#pragma once

#include <cstdint>

// Redraws the video graph with the profile and the fixed threshold line (thdArray).
void PlotVIDEOCurve(const int16_t *threshold);
// Redraws the video graph with the profile and a threshold curve (thdArrayEE or thdArrayDYN).
void PlotVIDEOCurve(const uint16_t *threshold);
