/*
 * Holds the global parameter record and carries its two sets to and from the payload array pp.
 * InitParameterRecord puts the start values in place; CopyVarsToPP and CopyPPtoVars then move one
 * set at a time through the same field tables, so both directions agree on the word order.
 * RepairParameter works on a copy and leaves the global record alone.
 */
#include "data/parameters/record.h"

#include <cstring>
#include <initializer_list>

bool recordKnown = false;
Parameter parameter;
Parameter panelRecord;
// Both sets share this array, so it holds only the set copied last. The sets use words 0 to 14;
// word 15 is only cleared at the start.
uint16_t pp[16];

namespace {

using Field = uint16_t Parameter::*;

// Payload word i of each set, in order; PARA1 words 11-14 are the two slopes.
constexpr Field para0Fields[15] = {
    &Parameter::power,        &Parameter::powerMode,   &Parameter::polarity,
    &Parameter::evalMode,     &Parameter::evalBegin,   &Parameter::evalEnd,
    &Parameter::teachValue,   &Parameter::upperTol,    &Parameter::lowerTol,
    &Parameter::average,      &Parameter::extInputMode, &Parameter::analogOutMode,
    &Parameter::ccdOpMode,    &Parameter::hardwareMode, &Parameter::vthdMode,
};
// Eleven words come from this table; the copy functions add the slopes behind them as four more.
constexpr Field para1Fields[11] = {
    &Parameter::vthdFix,        &Parameter::vthdAuto,        &Parameter::rs232Mode,
    &Parameter::rs232Baudrate,  &Parameter::filterType,      &Parameter::analogZoomMode,
    &Parameter::integrationTime, &Parameter::toleranceMode,  &Parameter::intTriggerMode,
    &Parameter::triggerPixel,   &Parameter::digitalOutMode,
};

} // namespace

Parameter StartParameter()
{
    Parameter p{};
    p.frameStart = 85;
    p.cmd = 1;
    p.arg = 0;
    p.power = 500;
    p.powerMode = 1;
    p.polarity = 1;
    p.evalMode = 1;
    p.evalBegin = 1;
    p.evalEnd = 1024;
    p.teachValue = 512;
    p.upperTol = 100;
    p.lowerTol = 100;
    p.average = 1;
    p.extInputMode = 0;
    p.analogOutMode = 0;
    p.ccdOpMode = 0;
    p.hardwareMode = 1;
    p.vthdMode = 0;
    p.vthdFix = 40;
    p.vthdAuto = 70;
    p.rs232Mode = 0;
    p.rs232Baudrate = 1;
    p.filterType = 0;
    p.analogZoomMode = 0;
    p.integrationTime = 0;
    p.toleranceMode = 0;
    p.intTriggerMode = 0;
    p.triggerPixel = 0;
    p.digitalOutMode = 0;
    // 1024 stands for 1 um per pixel, as the slopes are stored times 1024.
    p.umSlope = 1024;
    p.umSlopeWidth = 1024;
    return p;
}

void InitParameterRecord()
{
    recordKnown = false;
    parameter = StartParameter();
    panelRecord = parameter;
    std::memset(pp, 0, sizeof pp);
}

void CopyVarsToPP(uint16_t set)
{
    if (set == 0) {
        for (int i = 0; i < 15; ++i)
            pp[i] = parameter.*para0Fields[i];
        return;
    }
    for (int i = 0; i < 11; ++i)
        pp[i] = parameter.*para1Fields[i];
    // The low word goes first: a slope of 70000 becomes 4464 in word 11 and 1 in word 12.
    pp[11] = static_cast<uint16_t>(parameter.umSlope & 0xFFFF);
    pp[12] = static_cast<uint16_t>(parameter.umSlope >> 16);
    pp[13] = static_cast<uint16_t>(parameter.umSlopeWidth & 0xFFFF);
    pp[14] = static_cast<uint16_t>(parameter.umSlopeWidth >> 16);
}

// Overwrites only the fields of the chosen set, so pp must hold that same set when this is called.
void CopyPPtoVars(uint16_t set)
{
    if (set == 0) {
        for (int i = 0; i < 15; ++i)
            parameter.*para0Fields[i] = pp[i];
        return;
    }
    for (int i = 0; i < 11; ++i)
        parameter.*para1Fields[i] = pp[i];
    // The cast comes before the shift because a 16-bit word would otherwise be widened to a signed
    // int, and a high word from 32768 up would reach its sign bit.
    parameter.umSlope = pp[11] | (static_cast<uint32_t>(pp[12]) << 16);
    parameter.umSlopeWidth = pp[13] | (static_cast<uint32_t>(pp[14]) << 16);
}

Parameter RepairParameter(Parameter p, uint16_t ccdvirtpixel)
{
    // The replacement need not be the limit: a power of 1200 becomes 500, while an average of 300
    // becomes 256.
    auto above = [](uint16_t &field, unsigned limit, uint16_t replacement) {
        if (field > limit)
            field = replacement;
    };
    above(p.power, 1000, 500);
    above(p.powerMode, 1, 0);
    above(p.polarity, 1, 1);
    above(p.evalMode, 4, 4);
    above(p.evalBegin, ccdvirtpixel, 1);
    above(p.evalEnd, ccdvirtpixel, ccdvirtpixel);
    if (p.evalEnd == 0)
        p.evalEnd = 256;
    above(p.upperTol, ccdvirtpixel, ccdvirtpixel);
    if (p.upperTol == 0)
        p.upperTol = 1;
    if (p.lowerTol == 0)
        p.lowerTol = 1;
    above(p.average, 256, 256);
    above(p.extInputMode, 5, 0);
    above(p.analogOutMode, 3, 0);
    above(p.hardwareMode, 3, 3);
    above(p.vthdMode, 1, 0);
    // Holds both thresholds within 10 to 950: 5 becomes 10 and 2000 becomes 950.
    for (uint16_t *thd : {&p.vthdFix, &p.vthdAuto}) {
        above(*thd, 950, 950);
        if (*thd < 10)
            *thd = 10;
    }
    above(p.rs232Mode, 4, 0);
    above(p.rs232Baudrate, 4, 1);
    above(p.filterType, 64, 2);
    above(p.analogZoomMode, 7, 0);
    above(p.integrationTime, 20, 20);
    above(p.toleranceMode, 60, 60);
    above(p.intTriggerMode, 1, 0);
    above(p.triggerPixel, ccdvirtpixel, ccdvirtpixel);
    return p;
}
