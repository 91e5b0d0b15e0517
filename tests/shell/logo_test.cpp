// The header of the main panel in its three brandings: band colour, logo picture, the
// supplier lines, the program's name and version with the build date as tooltip.
#include "program_fixture.h"

#include "shell/logo.h"
#include "subsystems/panels/panels.h"

#include <QApplication>
#include <QLabel>

#include <vector>

namespace
{

using Logo = ProgramFixture;

// The position doubles as the key by which textAt finds a label, so no two places of one branding
// may be equal.
struct TextPlace {
    int left;
    int top;
    int points;
};

// Colours are written as 0xRRGGBB without alpha, and logoAt counts only where logo is true.
struct BrandingCase {
    int branding;
    QRgb band;
    bool logo;
    QPoint logoAt;
    QRgb background;
    QRgb colour;
    // The order matters at the end: expectBranding takes the last two entries as name and version,
    // so there must be at least two.
    std::vector<TextPlace> texts; // supplier lines, then name and version
};

// Each entry's index equals its branding number; the start-up test relies on this when it picks
// kBrandings[1].
const BrandingCase kBrandings[] = {
    {0, 0xFFFFFF, false, {}, 0xFFFFFF, 0x808080, {{20, 20, 18}, {170, 26, 11}}},
    {1,
     0xFFFFFF,
     true,
     {700, 10},
     0xFFFFFF,
     0x000000,
     {{585, 10, 12}, {549, 26, 12}, {622, 41, 12}, {30, 25, 18}, {180, 32, 12}}},
    {2,
     0x0080FF,
     true,
     {300, 10},
     0x0080FF,
     0xFFFFFF,
     {{15, 10, 11}, {15, 25, 11}, {15, 40, 11}, {300, 35, 18}, {450, 42, 11}}},
};

// The texts the header made.
std::vector<QLabel *> headerTexts()
{
    std::vector<QLabel *> texts;
    // Labels with an object name, or nested deeper than the panel itself, are passed over.
    for (QLabel *label : pPA->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        if (label->objectName().isEmpty())
            texts.push_back(label);
    return texts;
}

// The header's text at that place; null: none.
QLabel *textAt(const TextPlace &place)
{
    for (QLabel *label : headerTexts())
        if (label->pos() == QPoint(place.left, place.top))
            return label;
    return nullptr;
}

// A failed ASSERT leaves only this function; the calling test carries on.
void expectBranding(const BrandingCase &c)
{
    SCOPED_TRACE(c.branding);
    // rgb() carries the alpha in its top byte, so the mask turns 0xFF0080FF into 0x0080FF before
    // the comparison.
    EXPECT_EQ(pPA->DECOHeader->palette().color(QPalette::Window).rgb() & 0xFFFFFF, c.band);
    EXPECT_EQ(!pPA->PICTLogo->isHidden(), c.logo);
    if (c.logo) {
        EXPECT_EQ(pPA->PICTLogo->pos(), c.logoAt);
        EXPECT_FALSE(pPA->PICTLogo->pixmap().isNull());
    }
    // With equal counts and each distinct place found below, no surplus text can go unnoticed.
    ASSERT_EQ(headerTexts().size(), c.texts.size());
    for (const TextPlace &place : c.texts) {
        SCOPED_TRACE(testing::Message() << place.left << "," << place.top);
        const QLabel *t = textAt(place);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->font().pointSize(), place.points);
        EXPECT_EQ(t->font().family(), QApplication::font().family());
        EXPECT_EQ(t->palette().color(QPalette::Window).rgb() & 0xFFFFFF, c.background);
        EXPECT_EQ(t->palette().color(QPalette::WindowText).rgb() & 0xFFFFFF, c.colour);
        EXPECT_FALSE(t->text().isEmpty());
        EXPECT_FALSE(t->isHidden());
    }
    // For branding 1, with five entries, this is index 3, the text at 30,25; the version is index
    // 4, at 180,32.
    const QLabel *name = textAt(c.texts[c.texts.size() - 2]);
    const QLabel *version = textAt(c.texts.back());
    ASSERT_TRUE(name && version);
    EXPECT_EQ(name->text(), QStringLiteral("ORBEX-MX-Tracer"));
    EXPECT_EQ(version->text(), QStringLiteral("Version 3.16"));
    EXPECT_LE(name->geometry().right(), version->x()) << "the name ends before the version";
    EXPECT_EQ(textIDver, version);
}

TEST_F(Logo, StartUpShowsBrandingOneWithTheBuildDateOnTheVersion)
{
    startWith(sensor("MX-D5"));
    expectBranding(kBrandings[1]);
    EXPECT_EQ(textIDver->toolTip(), QStringLiteral("Build-Date: 23/May/12"));
}

TEST_F(Logo, EachBrandingDrawsItsHeader)
{
    for (const BrandingCase &c : kBrandings) {
        ASSERT_EQ(LoadPanels(), 0);
        // The macro takes textIDver by reference, so it is compared as it stands after ShowLogo
        // has run.
        EXPECT_EQ(ShowLogo(c.branding), textIDver);
        expectBranding(c);
        DiscardPanels();
    }
}

TEST_F(Logo, AnotherNumberDrawsNothing)
{
    ASSERT_EQ(LoadPanels(), 0);
    // -1 and 3 lie just outside the table's 0 to 2.
    for (int branding : {-1, 3, 1000}) {
        EXPECT_EQ(ShowLogo(branding), nullptr);
        EXPECT_TRUE(headerTexts().empty());
    }
}

} // namespace
