// The video fetch: the sensor's intensity profile, refreshed until STOP.
#pragma once

#include "widgets/events.h"

// The fetch loop: a RUN exchange and the four video blocks per cycle; returns when it has ended.
void PushVIDEO();

int CC_BTNVideo(Event event);

// Connects VIDEO to its handler.
void ConnectVideoHandlers();
