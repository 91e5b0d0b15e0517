/*
 * Checks how the global parameter record travels through the sixteen-word exchange array pp, and
 * how out-of-range values are repaired. Set 0 (PARA0) runs from power to vthdMode; any other set
 * number means PARA1, from vthdFix to digitalOutMode followed by the two 32-bit slopes as word
 * pairs. The copy tests share the globals parameter and pp, and each one fills what it reads, so
 * they do not depend on their order. The repair tests work on local records instead.
 */
#include "data/parameters/record.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Fills every field with a distinct value so a copy that touches the wrong
// field shows.
Parameter distinctRecord(uint16_t base)
{
    // The record is written as an array of words, which holds only while the fields up to
    // digitalOutMode are 16 bits wide and lie without gaps. A wider field inserted among them
    // would break the numbering.
    Parameter p{};
    auto *words = reinterpret_cast<uint16_t *>(&p);
    // The offset divided by two is the index of digitalOutMode; the added one turns it into a
    // count that includes that field.
    const size_t n = offsetof(Parameter, digitalOutMode) / sizeof(uint16_t) + 1;
    for (size_t i = 0; i < n; ++i)
        words[i] = static_cast<uint16_t>(base + i);
    // The slopes get different high words, 1 and 2, so exchanging them shows. With base 100 the
    // first is 65636, that is low word 100 and high word 1.
    p.umSlope = 0x00010000u + base;
    p.umSlopeWidth = 0x00020000u + base;
    return p;
}

bool samePara0(const Parameter &a, const Parameter &b)
{
    // The range stops just before vthdFix, so it relies on PARA0 standing directly ahead of PARA1
    // in the struct.
    return std::memcmp(&a.power, &b.power,
                       offsetof(Parameter, vthdFix) - offsetof(Parameter, power)) == 0;
}

bool samePara1(const Parameter &a, const Parameter &b)
{
    // The size of digitalOutMode is added to take that last field in. The slopes are compared by
    // value, which keeps any padding in front of them out of the result.
    return std::memcmp(&a.vthdFix, &b.vthdFix,
                       offsetof(Parameter, digitalOutMode) + sizeof(uint16_t) -
                           offsetof(Parameter, vthdFix)) == 0 &&
           a.umSlope == b.umSlope && a.umSlopeWidth == b.umSlopeWidth;
}

} // namespace

TEST(ParameterRecord, StartValues)
{
    InitParameterRecord();
    const Parameter &p = parameter;
    EXPECT_EQ(85, p.frameStart);
    EXPECT_EQ(1, p.cmd);
    EXPECT_EQ(500, p.power);
    EXPECT_EQ(1, p.powerMode);
    EXPECT_EQ(1, p.polarity);
    EXPECT_EQ(1, p.evalMode);
    EXPECT_EQ(1, p.evalBegin);
    EXPECT_EQ(1024, p.evalEnd);
    EXPECT_EQ(512, p.teachValue);
    EXPECT_EQ(100, p.upperTol);
    EXPECT_EQ(100, p.lowerTol);
    EXPECT_EQ(1, p.average);
    EXPECT_EQ(1, p.hardwareMode);
    EXPECT_EQ(40, p.vthdFix);
    EXPECT_EQ(70, p.vthdAuto);
    EXPECT_EQ(1, p.rs232Baudrate);
    EXPECT_EQ(1024u, p.umSlope);
    EXPECT_EQ(1024u, p.umSlopeWidth);
    EXPECT_EQ(0, p.digitalOutMode);
}

TEST(ParameterRecord, CopyIntoPpFollowsTheWordTable)
{
    parameter = distinctRecord(100);
    CopyVarsToPP(0);
    EXPECT_EQ(parameter.power, pp[0]);
    EXPECT_EQ(parameter.evalEnd, pp[5]);
    EXPECT_EQ(parameter.teachValue, pp[6]);
    EXPECT_EQ(parameter.vthdMode, pp[14]);

    for (uint16_t set : {1, 2, 0xFFFF}) {
        SCOPED_TRACE(set);
        // PARA1 starts again at pp[0], so its words overwrite those PARA0 left there.
        CopyVarsToPP(set); // any set other than 0 is PARA1
        EXPECT_EQ(parameter.vthdFix, pp[0]);
        EXPECT_EQ(parameter.triggerPixel, pp[9]);
        EXPECT_EQ(parameter.digitalOutMode, pp[10]);
    }
}

TEST(ParameterRecord, SlopesTravelAsLowWordThenHighWord)
{
    struct Case {
        uint32_t slope;
        uint16_t low, high;
    };
    // 70000 splits into 4464 and 1, since 65536 + 4464 = 70000. The last two rows have the top bit
    // set and would expose a signed conversion.
    for (const Case c : {Case{1536, 1536, 0}, Case{65536 + 4464, 4464, 1},
                         Case{0xFFFFFFFFu, 0xFFFF, 0xFFFF}, Case{0x80000000u, 0, 0x8000}}) {
        SCOPED_TRACE(c.slope);
        parameter.umSlope = c.slope;
        // The complement differs from the slope in every bit, so no word of one slope can pass for
        // the matching word of the other.
        parameter.umSlopeWidth = ~c.slope;
        CopyVarsToPP(1);
        EXPECT_EQ(c.low, pp[11]);
        EXPECT_EQ(c.high, pp[12]);
        EXPECT_EQ(static_cast<uint16_t>(~c.slope & 0xFFFF), pp[13]);
        EXPECT_EQ(static_cast<uint16_t>(~c.slope >> 16), pp[14]);

        // Cleared first, so the values checked below can only have come back out of pp.
        parameter.umSlope = 0;
        parameter.umSlopeWidth = 0;
        CopyPPtoVars(1);
        EXPECT_EQ(c.slope, parameter.umSlope);
        EXPECT_EQ(~c.slope, parameter.umSlopeWidth);
    }
}

TEST(ParameterRecord, CopyFromPpChangesOnlyTheChosenSet)
{
    // Fields numbered from 100 cannot be confused with the 9000s in pp, so a field shows whether
    // it was copied or kept.
    const Parameter before = distinctRecord(100);
    for (int i = 0; i < 16; ++i)
        pp[i] = static_cast<uint16_t>(9000 + i);

    parameter = before;
    CopyPPtoVars(0);
    EXPECT_TRUE(samePara1(before, parameter)) << "PARA0 copy touched PARA1";
    // These three belong to neither set, so a copy out of pp must leave them alone.
    EXPECT_EQ(before.frameStart, parameter.frameStart);
    EXPECT_EQ(before.cmd, parameter.cmd);
    EXPECT_EQ(before.arg, parameter.arg);
    EXPECT_EQ(9000, parameter.power);
    EXPECT_EQ(9014, parameter.vthdMode);

    parameter = before;
    CopyPPtoVars(1);
    EXPECT_TRUE(samePara0(before, parameter)) << "PARA1 copy touched PARA0";
    EXPECT_EQ(9000, parameter.vthdFix);
    EXPECT_EQ(9010, parameter.digitalOutMode);
    // pp[11] is the low half and pp[12] the high half.
    EXPECT_EQ(9011u + 65536u * 9012u, parameter.umSlope);
    EXPECT_EQ(before.cmd, parameter.cmd);
}

TEST(ParameterRecord, RoundTripThroughPpKeepsBothSets)
{
    const Parameter original = distinctRecord(7);
    parameter = original;
    for (uint16_t set : {0, 1}) {
        CopyVarsToPP(set);
        // Wiping the record between the two copies makes sure the compared values really went
        // through pp.
        parameter = StartParameter();
        parameter.frameStart = original.frameStart;
        CopyPPtoVars(set);
        if (set == 0)
            EXPECT_TRUE(samePara0(original, parameter));
        else
            EXPECT_TRUE(samePara1(original, parameter));
        // The wipe also reset the other set; without this the second pass would send start values
        // instead of the original PARA1.
        parameter = original;
    }
}

TEST(ParameterRecord, RepairTable)
{
    struct Case {
        const char *field;
        // A pointer to member lets one loop store into and read back whichever field the row
        // names.
        uint16_t Parameter::*member;
        uint16_t stored;
        uint16_t ccdvirtpixel;
        uint16_t shown;
    };
    using P = Parameter;
    // Repair takes one of three forms. Some fields fall back to a fixed value (power 1001 becomes
    // 500, not 1000), some are held to the nearest bound (vthdFix 951 becomes 950 and 9 becomes
    // 10), and some pass unchanged. The two ends of the evaluation range differ: with 2048 pixels,
    // evalBegin 2049 returns to 1, while evalEnd 3000 stops at 2048. upperTol is limited by the
    // pixel count, lowerTol only against zero.
    const Case cases[] = {
        {"power", &P::power, 1001, 2048, 500},
        {"power in range", &P::power, 1000, 2048, 1000},
        {"powerMode", &P::powerMode, 2, 2048, 0},
        {"polarity", &P::polarity, 7, 2048, 1},
        {"evalMode", &P::evalMode, 5, 2048, 4},
        {"evalBegin", &P::evalBegin, 2049, 2048, 1},
        {"evalBegin at end", &P::evalBegin, 2048, 2048, 2048},
        {"evalEnd", &P::evalEnd, 3000, 2048, 2048},
        {"evalEnd zero", &P::evalEnd, 0, 2048, 256},
        {"teachValue untouched", &P::teachValue, 65535, 2048, 65535},
        {"upperTol", &P::upperTol, 5000, 1024, 1024},
        {"upperTol zero", &P::upperTol, 0, 1024, 1},
        {"lowerTol zero", &P::lowerTol, 0, 1024, 1},
        {"lowerTol large untouched", &P::lowerTol, 60000, 1024, 60000},
        {"average", &P::average, 257, 2048, 256},
        {"extInputMode", &P::extInputMode, 6, 2048, 0},
        {"analogOutMode", &P::analogOutMode, 4, 2048, 0},
        {"ccdOpMode untouched", &P::ccdOpMode, 9, 2048, 9},
        {"hardwareMode", &P::hardwareMode, 4, 2048, 3},
        {"vthdMode", &P::vthdMode, 2, 2048, 0},
        {"vthdFix high", &P::vthdFix, 951, 2048, 950},
        {"vthdFix low", &P::vthdFix, 9, 2048, 10},
        {"vthdFix 95 kept", &P::vthdFix, 95, 2048, 95},
        {"vthdAuto high", &P::vthdAuto, 1000, 2048, 950},
        {"vthdAuto low", &P::vthdAuto, 0, 2048, 10},
        {"rs232Mode", &P::rs232Mode, 5, 2048, 0},
        {"rs232Mode 4 kept", &P::rs232Mode, 4, 2048, 4},
        {"rs232Baudrate", &P::rs232Baudrate, 5, 2048, 1},
        {"filterType", &P::filterType, 65, 2048, 2},
        {"analogZoomMode", &P::analogZoomMode, 8, 2048, 0},
        {"integrationTime", &P::integrationTime, 21, 2048, 20},
        {"toleranceMode", &P::toleranceMode, 61, 2048, 60},
        {"intTriggerMode", &P::intTriggerMode, 2, 2048, 0},
        {"triggerPixel", &P::triggerPixel, 4097, 4096, 4096},
        {"digitalOutMode untouched", &P::digitalOutMode, 999, 2048, 999},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        // Each row starts from a fresh start record, so the named field is the only one altered.
        Parameter p = StartParameter();
        p.*c.member = c.stored;
        const Parameter repaired = RepairParameter(p, c.ccdvirtpixel);
        EXPECT_EQ(c.shown, repaired.*c.member);
    }
}

TEST(ParameterRecord, StartRecordNeedsNoRepair)
{
    // The repair table builds on this record, so a start value that repair changed would blur its
    // rows.
    const Parameter start = StartParameter();
    const Parameter repaired = RepairParameter(start, 4096);
    EXPECT_TRUE(samePara0(start, repaired));
    EXPECT_TRUE(samePara1(start, repaired));
}
