/*
 * Copies the measurement and line globals into plain structs, so the geometry code reads no
 * globals.
 */
#include "subsystems/display/current.h"

#include "data/link/identify.h"
#include "data/measurement/measurement.h"

MeasuredValues currentMeasuredValues()
{
    MeasuredValues m;
    m.Ledge = Ledge;
    m.Redge = Redge;
    m.Mvalue = Mvalue;
    m.umValue = umValue;
    m.tol = tol;
    m.edcnt = edcnt;
    m.mvstart = mvstart;
    m.mvend = mvend;
    m.anaMax = anaMax;
    m.anaMin = anaMin;
    m.instate = instate;
    m.darkpix = darkpix;
    // When false with the sensor's tolerance in force, barGraphFor shows no bands and no
    // judgement.
    m.tolKnown = tolReported;
    return m;
}

LineGeometry currentLineGeometry()
{
    LineGeometry line;
    line.ccdvirtpixel = ccdvirtpixel;
    line.pixB = pixB;
    line.pixE = pixE;
    // Class 4 makes valueMillimetres divide by 10000 instead of 1000.
    line.HWTYPE = HWTYPE;
    return line;
}
