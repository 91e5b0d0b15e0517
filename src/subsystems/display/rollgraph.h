// The roll graph: the last 100 measured values with the tolerance limits, the set point and the
// analog-output values, and the zoom toggle that narrows its y axis around the set point.
#pragma once

constexpr int kRollSamples = 100;
constexpr int kRollTraces = 6;

// History of the roll graph, oldest sample first: per sample upper limit, lower limit,
// set point, measured value and the two analog-output values.
extern double arrayNORM[kRollSamples * kRollTraces];

// Empties the history (all zeros), as at program start.
void InitRollHistory();
// Adds the last measurement to the history and redraws the roll graph and its read-outs (while a
// PacedDisplay lives, with the display's next frame).
void PlotRAWGraph();
