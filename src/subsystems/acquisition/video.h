// The video fetch: the sensor's intensity profile, refreshed until STOP.
#pragma once

#include "widgets/events.h"

// The fetch loop: a RUN exchange and the four video blocks per cycle; returns when it has ended.
void PushVIDEO();

int CC_BTNVideo(Event event);

// While a video fetch reads the line, a button's commit waits for the end of the profile being
// read and is handled there, once however often it was pressed. Returns true when the commit was
// put off; false when no fetch holds the line, or this commit's turn has come, and the caller
// goes on at once.
bool CommitAfterProfile(Handler handler);

// Connects VIDEO to its handler.
void ConnectVideoHandlers();
