// Handlers of the parameter controls: they keep values inside their limits,
// dependent controls dimmed or shown, and read-outs and cursors in step.
// None of them talks to the sensor; SEND reads the panels.
#pragma once

#include "widgets/events.h"

#include <cstdint>

int CC_NEDITEdgeLeft(Event event);
int CC_NEDITEdgeRight(Event event);
int CC_NEDITToleranceUP(Event event);
int CC_NEDITToleranceLO(Event event);
int CC_DROPtolerancemode(Event event);
int CC_DROPhardware(Event event);
int CC_DROPintrgMode(Event event);
int CC_DROPanaMode(Event event);
int CC_DROP_PowerMode(Event event);
int CC_DROPrs232mode(Event event);

// Limits of an upper tolerance above the set point, and of a lower one below it.
uint16_t LimitUpperTolerance(uint16_t value, uint16_t teachValue, uint16_t ccdvirtpixel);
uint16_t LimitLowerTolerance(uint16_t value, uint16_t teachValue);

// Connects the handlers to their controls.
void ConnectParameterHandlers();
