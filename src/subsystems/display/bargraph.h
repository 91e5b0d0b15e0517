// The pixel bar graph beneath the video graph with the measured-value read-outs: object,
// tolerance band, evaluation window and measured position.
#pragma once

// Clears the bar graph and draws its start state: set point, evaluation window, tolerance band.
void InitBarGraph();
// Shows the last measurement: read-outs, input lamps, tolerance colours and the bar graph. While
// a PacedDisplay lives, they follow with the display's next frame, showing the newest sample.
void PlotVIDEOBarGraph();
// The measured values are no longer the sensor's present ones (the line is lost): the value
// read-outs lose their tolerance colour until the next measurement.
void ShowValuesUnjudged();
// The colour of the value read-outs: the given one, or the unjudged grey after a lost line.
int JudgedValueBackground(int rgb);
// Whether the power slider shows the sensor's dynamic power instead of the record's power.
bool DynamicPowerShown();
