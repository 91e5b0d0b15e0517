// Width calibration: with a reference object of known diameter the sensor learns
// how many micrometres one pixel of measured width is.
#pragma once

#include "widgets/events.h"

#include <cstdint>

extern int calib_flag;    // 1 once an activation has been started, 0 after an answered exit
extern uint16_t oldemode; // evaluation mode before the calibration mode
extern double pixel;      // width in pixels of the last accepted reference object
extern double umeter;     // its diameter in micrometres
extern double slopeval;   // the width slope computed from them, micrometres per pixel

// A slope in micrometres per pixel as the sensor keeps it: times 1024, cut toward zero to 32 bits.
uint32_t SlopeWord(double micrometresPerPixel);
// Start values of the calibration state.
void InitCalibration();

// Mouse-down: ends a running loop. Commit: ticked, starts the calibration mode.
int CC_CheckStep1(Event event);
// Starts the sensor's calibration mode and shows the live width until a stop request.
int ActivateCalibration();
// Takes the measured width as the reference object's width and computes the slope.
int CC_ButtonAcceptObject1(Event event);
// Sends both slopes into the sensor's RAM.
int CC_ButtonSaveCalValues(Event event);
// Ends the calibration mode without saving and goes back to parameter set I.
int CC_DiscardCalibration(Event event);
// Connects the calibration panel's controls.
void ConnectCalibrationHandlers();
