/*
 * Defines the calibration's shared flag, which is false at program start.
 */
#include "data/procedures/calibstate.h"

bool calibrationAnswered = false;
