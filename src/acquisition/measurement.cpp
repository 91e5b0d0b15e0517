/*
 * Holds the latest measurement's values as globals and resets them together.
 */
#include "acquisition/measurement.h"

uint16_t Ledge, Redge, Mvalue;
uint32_t umValue;
uint16_t tol, edcnt, mvstart, mvend, dynpow, anaMax, anaMin, instate, videoMax, darkpix;

void InitMeasuredValues()
{
    Ledge = Redge = Mvalue = 0;
    umValue = 0;
    tol = edcnt = mvstart = mvend = dynpow = anaMax = anaMin = instate = darkpix = 0;
    // Until this runs, videoMax is 0 from static initialisation.
    videoMax = 1;
}
