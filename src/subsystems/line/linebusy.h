// The controls that talk to the sensor, dimmed while an operation owns the line.
#pragma once

// While an operation that is no loop owns the line (GET, SEND, teach, the start-up ...), every
// control that would talk to the sensor is dimmed; a run, video fetch or recording dims by its
// own rules and hands the line over to what may act during it.
void ConnectLineBusyDimming();
