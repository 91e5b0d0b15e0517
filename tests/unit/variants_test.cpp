/*
 * Checks the tables and small rules that depend on the connected device. A catalogue row is found
 * by group and hardware type together and carries the text lines and a type number. The other
 * functions derive a pixel step, a video full scale and the verdict on an identity text from their
 * arguments alone. Much of what is pinned here is how unknown input is handled.
 */
#include "data/link/variants.h"

#include <gtest/gtest.h>

TEST(Variants, CatalogueRowsAreFoundOnlyInTheirOwnGroup)
{
    struct Case {
        uint16_t ccdtype, hwtype;
        const char *line0; // nullptr: not in the catalogue
        uint16_t HWTYPE;
    };
    const Case cases[] = {
        {1, 20150, "------- ORBEX-MX-C7 -------- ", 1},
        {1, 20130, "-------- ORBEX-MX-C9 --------", 1},
        {1, 11008, "-------- ORBEX-VIS-H4 --------", 4},
        {4, 20100, "ORBEX-MX-D3", 3},
        {4, 20200, "ORBEX-MX-D5", 3},
        {4, 20400, "ORBEX-MX-D8", 3},
        {4, 10522, "-------- ORBEX-VIS-G1 --------", 4},
        {4, 10524, "-------- ORBEX-VIS-G2 --------", 4},
        {4, 10528, "-------- ORBEX-VIS-G3 --------", 4},
        {1, 20100, nullptr, 0}, // a row of group 4 asked for in group 1
        {4, 20150, nullptr, 0},
        {7, 20200, nullptr, 0},
        {4, 80, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ccdtype << "/" << c.hwtype);
        const VariantInfo *v = FindVariant(c.ccdtype, c.hwtype);
        // A null line0 marks a pair that must not be found, so there is no row to compare.
        if (!c.line0) {
            EXPECT_EQ(nullptr, v);
            continue;
        }
        // Has to be an ASSERT, because the pointer is dereferenced right below.
        ASSERT_NE(nullptr, v);
        EXPECT_STREQ(c.line0, v->lines[0]);
        EXPECT_EQ(c.HWTYPE, v->HWTYPE);
    }
    int count = 0;
    VariantCatalogue(&count);
    // The table above finds nine rows, so this count fails when a row is added without a case for
    // it.
    EXPECT_EQ(9, count);
}

TEST(Variants, InfoLinesKeepTheirExactSpelling)
{
    const VariantInfo *c7 = FindVariant(1, 20150);
    ASSERT_NE(nullptr, c7);
    // Spelling includes the doubled blank here and the trailing one in the line checked below.
    EXPECT_STREQ("2084-subpixel;  resolution 7.5\u00b5m", c7->lines[1]);
    const VariantInfo *g3 = FindVariant(4, 10528);
    ASSERT_NE(nullptr, g3);
    EXPECT_STREQ("working range = 0.75 mm, ", g3->lines[2]);
    EXPECT_STREQ("reference-distance = 75 mm", g3->lines[3]);
}

TEST(Variants, PixelStepTable)
{
    // The steps are not simply the width divided by 256: 5120 would give 20 but has 18, and 16384
    // stays at 32. An unlisted width yields 0, with which a loop stepping by it would never
    // advance.
    const std::pair<uint16_t, int> cases[] = {
        {256, 1},   {512, 2},   {768, 3},   {1024, 4},  {1180, 5},  {1280, 5},
        {1536, 6},  {2048, 8},  {2360, 10}, {2560, 10}, {3072, 12}, {4096, 16},
        {4720, 18}, {5120, 18}, {6144, 24}, {8192, 32}, {16384, 32}, {1000, 0},
        {0, 0},     {65535, 0},
    };
    for (const auto &[pixels, step] : cases)
        EXPECT_EQ(step, PixelStep(pixels)) << pixels;
}

TEST(Variants, VideoFullScaleByGroup)
{
    // Both groups know 256 and 1024 but differ for anything else: 1000 falls back to 256 in group
    // 1 and to 1024 in group 4.
    EXPECT_EQ(1024, VideoFullScale(1, 1024));
    EXPECT_EQ(256, VideoFullScale(1, 256));
    EXPECT_EQ(256, VideoFullScale(1, 1000));
    EXPECT_EQ(256, VideoFullScale(4, 256));
    EXPECT_EQ(1024, VideoFullScale(4, 1024));
    EXPECT_EQ(1024, VideoFullScale(4, 1000));
}

TEST(Variants, IdentityPrefixes)
{
    // Only the beginning of the text counts, so longer names pass, but case and a leading blank
    // matter. Two families are turned away with outcomes of their own, which lets a caller tell
    // them from unknown devices.
    const std::pair<const char *, IdentityOutcome> cases[] = {
        {"ORBEX-MX-D5 V3.16", IdentityOutcome::Accepted},
        {"ORBEX-MXPLUS", IdentityOutcome::Accepted},
        {"ORBEX-VIS", IdentityOutcome::Accepted},
        {"ORBEX-VISION-G1", IdentityOutcome::Accepted},
        {"orbex-mx-d5", IdentityOutcome::Refused},
        {"ORBEX-M", IdentityOutcome::Refused},
        {"ORBEX-QN-12", IdentityOutcome::RefusedQn},
        {"ORBEX-WD", IdentityOutcome::RefusedWd},
        {" ORBEX-MX", IdentityOutcome::Refused},
        {"", IdentityOutcome::Refused},
    };
    for (const auto &[text, outcome] : cases)
        EXPECT_EQ(outcome, ClassifyIdentity(text)) << '"' << text << '"';
}
