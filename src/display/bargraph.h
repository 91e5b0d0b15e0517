// The pixel bar graph beneath the video graph: set point, evaluation window, tolerance band.
#pragma once

// Clears the bar graph and draws its initial state from the parameter record.
void InitBarGraph();
