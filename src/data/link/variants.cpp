/*
 * Answers questions about sensor variants from fixed tables and simple rules, without keeping any
 * changeable state. The lookups report an unknown variant or pixel count as nullptr or 0 and leave
 * the fallback to the caller, while the full scale and the identity verdict always yield a usable
 * answer.
 */
#include "data/link/variants.h"

#include <cstring>
#include <iterator>

namespace {

// Texts exactly as the sensor's documentation prints them, blanks and dashes included.
constexpr VariantInfo catalogue[] = {
    {1, 20150,
     {"------- ORBEX-MX-C7 -------- ", "2084-subpixel;  resolution 7.5\u00b5m",
      "reference-distance = 50mm", "working-range = +/- 7.5mm"},
     1},
    {1, 20130,
     {"-------- ORBEX-MX-C9 --------", "2048-subpixel; resolution 15\u00b5m",
      "reference-distance = 120mm", "working-range = +/- 15mm"},
     1},
    {1, 11008,
     {"-------- ORBEX-VIS-H4 --------", "8192-subpixel;  resolution = +/- 0.125\u00b5m",
      "working range = 1.0 mm, ", "reference-distance = 75 mm"},
     4},
    {4, 20100,
     {"ORBEX-MX-D3", "2048-subpixel, resolution = +/- 5\u00b5m", "reference-distance = 33mm",
      "working-range = +/- 5.0mm"},
     3},
    {4, 20200,
     {"ORBEX-MX-D5", "2048-subpixel, resolution = +/- 10\u00b5m", "reference-distance = 55mm",
      "working-range = +/- 10.0mm"},
     3},
    {4, 20400,
     {"ORBEX-MX-D8", "2048-subpixel, resolution = +/- 20\u00b5m", "reference-distance = 100mm",
      "working-range = +/- 20.0mm"},
     3},
    {4, 10522,
     {"-------- ORBEX-VIS-G1 --------", "4096-subpixel;  resolution = +/- 0.8 \u00b5m",
      "working range = 3.0 mm, ", "reference-distance = 75 mm"},
     4},
    {4, 10524,
     {"-------- ORBEX-VIS-G2 --------", "4096-subpixel;  resolution = +/- 0.4 \u00b5m",
      "working range = 1.5 mm, ", "reference-distance = 75 mm"},
     4},
    {4, 10528,
     {"-------- ORBEX-VIS-G3 --------", "4096-subpixel;  resolution = +/- 0.2 \u00b5m",
      "working range = 0.75 mm, ", "reference-distance = 75 mm"},
     4},
};

struct Step {
    uint16_t pixels;
    int step;
};
// Listed, not computed, because a step is not always the pixel count divided by 256: 5120 / 256
// would be 20 but the step is 18, and 16384 shares step 32 with 8192.
constexpr Step steps[] = {
    {256, 1},   {512, 2},   {768, 3},   {1024, 4},  {1180, 5},  {1280, 5},
    {1536, 6},  {2048, 8},  {2360, 10}, {2560, 10}, {3072, 12}, {4096, 16},
    {4720, 18}, {5120, 18}, {6144, 24}, {8192, 32}, {16384, 32},
};

bool startsWith(const char *text, const char *prefix)
{
    // Compares only as many characters as the prefix has, so whatever follows it is ignored; a
    // text shorter than the prefix fails at its terminator.
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace

const VariantInfo *FindVariant(uint16_t ccdtype, uint16_t hwtype)
{
    // Both keys must match: hwtype 20100 is found in group 4 but gives nullptr in group 1.
    for (const VariantInfo &v : catalogue)
        if (v.ccdtype == ccdtype && v.hwtype == hwtype)
            return &v;
    return nullptr;
}

const VariantInfo *VariantCatalogue(int *count)
{
    *count = static_cast<int>(std::size(catalogue));
    // The rows are static, so the pointer stays valid for the whole run and must not be freed.
    return catalogue;
}

int PixelStep(uint16_t ccdvirtpixel)
{
    // Exact matches only: 1000 pixels gives 0, not the step of the nearest count. FillXArray
    // relies on that 0 to trigger its fallback.
    for (const Step &s : steps)
        if (s.pixels == ccdvirtpixel)
            return s.step;
    return 0;
}

uint16_t VideoFullScale(uint16_t ccdtype, uint16_t adcmax)
{
    // A reported value that is neither 256 nor 1024 gets the group's default: 0 becomes 256 in
    // group 1 and 1024 in any other.
    if (ccdtype == 1)
        return adcmax == 1024 ? 1024 : 256;
    return adcmax == 256 ? 256 : 1024;
}

IdentityOutcome ClassifyIdentity(const char *identity)
{
    // The name must start at the first character. Catalogue titles with leading dashes would not
    // pass, so they cannot stand in for the identity text.
    if (startsWith(identity, "ORBEX-MX") || startsWith(identity, "ORBEX-VIS"))
        return IdentityOutcome::Accepted;
    if (startsWith(identity, "ORBEX-QN"))
        return IdentityOutcome::RefusedQn;
    if (startsWith(identity, "ORBEX-WD"))
        return IdentityOutcome::RefusedWd;
    // An empty identity text also ends here.
    return IdentityOutcome::Refused;
}
