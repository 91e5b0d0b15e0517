// The parameter record: both parameter sets of the sensor, and the payload
// array through which a set travels to and from a frame.
#pragma once

#include <cstdint>

struct Parameter {
    uint16_t frameStart; // frame start word, always 85 (0x55)
    uint16_t cmd;        // command code of the frame being built
    uint16_t arg;        // argument word of the frame being built
    // Parameter set PARA0
    uint16_t power;
    uint16_t powerMode;
    uint16_t polarity;
    uint16_t evalMode;
    uint16_t evalBegin;
    uint16_t evalEnd;
    uint16_t teachValue;
    uint16_t upperTol;
    uint16_t lowerTol;
    uint16_t average;
    uint16_t extInputMode;
    uint16_t analogOutMode;
    uint16_t ccdOpMode;
    uint16_t hardwareMode;
    uint16_t vthdMode;
    // Parameter set PARA1
    uint16_t vthdFix;
    uint16_t vthdAuto;
    uint16_t rs232Mode;
    uint16_t rs232Baudrate;
    uint16_t filterType;
    uint16_t analogZoomMode;
    uint16_t integrationTime;
    uint16_t toleranceMode;
    uint16_t intTriggerMode;
    uint16_t triggerPixel;
    uint16_t digitalOutMode;
    uint32_t umSlope;      // um per pixel x 1024
    uint32_t umSlopeWidth; // the same for width measurement
};

extern Parameter parameter;
extern uint16_t pp[16];
// The record holds values read from the sensor or a file, or already sent to the sensor;
// false while it holds the program's start values.
extern bool recordKnown;
// The record as the panels last showed it or took it from their controls. A control that shows
// what the sensor decides (the tolerances under an automatic window, the power under dynamic
// power control) no longer shows its field: SEND writes the field as the panels held it, also
// when a GET that ended half-way has changed the record behind them.
extern Parameter panelRecord;

// The record as the program starts with it, before anything is read from a sensor.
Parameter StartParameter();
// Puts the start values into parameter and clears pp.
void InitParameterRecord();

// Copies set 0 (PARA0) or any other value (PARA1) from the record into pp words 0-14.
void CopyVarsToPP(uint16_t set);
// Copies pp words 0-14 into set 0 (PARA0) or any other value (PARA1) of the record.
void CopyPPtoVars(uint16_t set);

// Replaces stored values that are out of range, as they are shown; returns the repaired record.
Parameter RepairParameter(Parameter p, uint16_t ccdvirtpixel);
