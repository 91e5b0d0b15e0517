// The pixel bar graph beneath the video graph with the measured-value read-outs: object,
// tolerance band, evaluation window and measured position.
#pragma once

// Clears the bar graph and draws its start state: set point, evaluation window, tolerance band.
void InitBarGraph();
// Shows the last measurement: read-outs, input lamps, tolerance colours and the bar graph. While
// a PacedDisplay lives, they follow with the display's next frame, showing the newest sample.
void PlotVIDEOBarGraph();
// Whether the power slider shows the sensor's dynamic power instead of the record's power.
bool DynamicPowerShown();
