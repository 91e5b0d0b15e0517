/*
 * Unpacks sensor replies from pp into shared globals, so pp must already hold a reply of the
 * matching layout when either decoder runs.
 */
#include "data/measurement/measurement.h"

#include "data/parameters/record.h"

uint16_t Ledge, Redge, Mvalue;
uint32_t umValue;
uint16_t tol, edcnt, mvstart, mvend, dynpow, anaMax, anaMin, instate, videoMax, darkpix;
bool tolReported = false;

void InitMeasuredValues()
{
    Ledge = Redge = Mvalue = 0;
    umValue = 0;
    tol = edcnt = mvstart = mvend = dynpow = anaMax = anaMin = instate = darkpix = 0;
    videoMax = 1;
    tolReported = false;
}

void CopyPPtoRAW36()
{
    Ledge = pp[0];
    Redge = pp[1];
    Mvalue = pp[2];
    // Low word first: pp[3] = 1 and pp[4] = 2 give 131073.
    umValue = pp[3] + 65536u * pp[4];
    parameter.teachValue = pp[5];
    tol = pp[6];
    tolReported = true;
    edcnt = pp[7];
    mvstart = pp[8];
    mvend = pp[9];
    dynpow = pp[10];
    anaMax = pp[11];
    anaMin = pp[12];
    instate = pp[13];
    videoMax = pp[14];
    darkpix = pp[15];
}

// The order differs from the full reply, and values not carried here, such as tol, keep their
// previous contents.
void CopyPPtoRAW18()
{
    Mvalue = pp[0];
    Ledge = pp[1];
    Redge = pp[2];
    umValue = pp[3] + 65536u * pp[4];
    edcnt = pp[5];
}
