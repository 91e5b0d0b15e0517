// The program-wide measured values and line geometry, gathered for the display geometry.
#pragma once

#include "subsystems/display/geometry.h"

// The measured values of the last decoded reply.
MeasuredValues currentMeasuredValues();
// The line geometry of the identified sensor.
LineGeometry currentLineGeometry();
