// The operator's side of the displays: the RAW and zoom toggles and the graphs' help.
#pragma once

#include "widgets/events.h"

class QWidget;

// Shows or hides a control's help text; installed by the context help, none until then.
extern void (*displayHelp)(QWidget *control);
// A right click shows the control's help; any other event does nothing. Returns 0.
int HelpOnRightClick(Event event, QWidget *control);

// Zoom toggle: the next roll-graph update reads it; a right click shows its help.
int CC_TOGGButtonZoom(Event event);
// Right click on the roll graph: its help.
int CC_GRAPHRaw(Event event);
// Right click on the video graph: its help.
int CC_GRAPHVideo(Event event);
// Right click on the data graph: its help.
int CC_GRAPHData(Event event);
// Connects the RAW and zoom toggles and the three graphs of the main panel to their handlers.
void ConnectDisplayHandlers();
