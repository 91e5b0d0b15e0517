// The displays of the main panel at program start.
#pragma once

// Gives the graphs their fixed look, empties the roll history and draws the start bar graph.
void InitDisplays();
