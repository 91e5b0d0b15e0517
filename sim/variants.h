// The sensor variants of the ORBEX-MX and ORBEX-VIS lines: the CCD line, the
// board and the video converter each reports in its hardware information.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace sim
{

// The words a sensor variant reports in its hardware information.
struct Variant {
    uint16_t ccdtype = 0;
    uint16_t ccdmaxpixel = 0;
    uint16_t ccdresolution = 0;
    uint16_t pcbtype = 0;
    uint16_t ccdvirtpixel = 0;
    uint16_t ccdsubpixel = 0;
    uint16_t ccdpixB = 0;
    uint16_t ccdpixE = 0;
    uint16_t hwtype = 0;
    uint16_t adcmax = 0;
    bool operator==(const Variant &) const = default;
};

struct NamedVariant {
    std::string_view name; // as in the sensor's type name after "ORBEX-", e.g. "MX-D5"
    Variant variant;
};

// Every variant of the ORBEX-MX and ORBEX-VIS lines.
std::span<const NamedVariant> variantPresets();
// The variant of that name ("MX-D5", "VIS-G1" ...), if there is one.
std::optional<Variant> findVariant(std::string_view name);
// The name of a variant (matched by ccdtype and hwtype); empty for a custom one.
std::string_view variantName(const Variant &variant);
// The variant a sensor is unless told otherwise: MX-D5.
Variant defaultVariant();

} // namespace sim
