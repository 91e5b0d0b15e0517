// The measurement run: RUN polls measured values until STOP or a time-out.
#pragma once

#include "data/measurement/measurement.h"
#include "widgets/events.h"

// The run loop; returns when the run has ended.
void PushRUN();
// Ends a run or video fetch and gives the operator the buttons back.
void PushSTOP();

int CC_BTNRun(Event event);
int CC_BTNStop(Event event);
int CC_ButtonReset(Event event);

// Connects RUN, STOP and the max/min reset to their handlers.
void ConnectRunHandlers();
