// Teach: the sensor takes the position it measures now as its set point.
#pragma once

#include "widgets/events.h"

// Sends the teach command, reads both sets back and moves the set-point cursor.
int CC_ButtonTeach(Event event);
// Keeps a typed teach value within the sensor's pixel range.
int CC_NEDITTeach(Event event);
// Where the set-point cursor stands for a teach value: 1 for 0, at most the pixel range.
int TeachCursorX(int teachValue, int pixels);
// Connects the teach button and entry.
void ConnectTeachHandlers();
