#include "sim/variants.h"

namespace sim
{

namespace
{

// Geometry per variant. The MX-C rows carry an 8-bit video converter, all
// others a 10-bit one. ccdresolution is the nominal resolution in 0.1 µm.
// clang-format off
constexpr NamedVariant kPresets[] = {
    // name       ccdtype maxpix  res  pcb  virtpix subpix pixB pixE   hwtype adcmax
    {"MX-C7",    {1,      2048,   75,  1,   2048,   2048,  1,   2048,  20150, 256}},
    {"MX-C9",    {1,      2048,   150, 1,   2048,   2048,  1,   2048,  20130, 256}},
    {"VIS-H4",   {1,      2048,   1,   2,   8192,   8192,  1,   2048,  11008, 1024}},
    {"MX-D3",    {4,      1024,   50,  4,   2048,   2048,  1,   1024,  20100, 1024}},
    {"MX-D5",    {4,      1024,   100, 4,   2048,   2048,  1,   1024,  20200, 1024}},
    {"MX-D8",    {4,      1024,   200, 4,   2048,   2048,  1,   1024,  20400, 1024}},
    {"VIS-G1",   {4,      2048,   8,   5,   4096,   4096,  1,   2048,  10522, 1024}},
    {"VIS-G2",   {4,      2048,   4,   5,   4096,   4096,  1,   2048,  10524, 1024}},
    {"VIS-G3",   {4,      2048,   2,   5,   4096,   4096,  1,   2048,  10528, 1024}},
};
// clang-format on

} // namespace

std::span<const NamedVariant> variantPresets()
{
    return kPresets;
}

std::optional<Variant> findVariant(std::string_view name)
{
    for (const NamedVariant &preset : kPresets) {
        if (preset.name == name)
            return preset.variant;
    }
    return std::nullopt;
}

std::string_view variantName(const Variant &variant)
{
    for (const NamedVariant &preset : kPresets) {
        if (preset.variant.ccdtype == variant.ccdtype && preset.variant.hwtype == variant.hwtype)
            return preset.name;
    }
    return {};
}

Variant defaultVariant()
{
    return *findVariant("MX-D5");
}

} // namespace sim
