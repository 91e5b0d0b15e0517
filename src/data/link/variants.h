// What the program knows of each sensor variant: its info lines, its class,
// the pixel step of the video samples and the video full scale.
#pragma once

#include <cstdint>

struct VariantInfo {
    uint16_t ccdtype;
    uint16_t hwtype;
    const char *lines[4]; // the four lines of the sensor info box
    uint16_t HWTYPE;      // 1 or 3: ORBEX-MX classes, 4: ORBEX-VIS
};

// The catalogue row of a variant, looked up within its own ccdtype group; nullptr if unknown.
const VariantInfo *FindVariant(uint16_t ccdtype, uint16_t hwtype);
// Every catalogue row.
const VariantInfo *VariantCatalogue(int *count);
// Pixel step between two of the 256 video samples; 0 when the pixel count is not a known one.
int PixelStep(uint16_t ccdvirtpixel);
// Video full scale for a reported adcmax: 256 or 1024 depending on the variant group.
uint16_t VideoFullScale(uint16_t ccdtype, uint16_t adcmax);

enum class IdentityOutcome {
    Accepted,     // ORBEX-MX or ORBEX-VIS
    RefusedQn,    // ORBEX-QN: refused with a message box
    RefusedWd,    // ORBEX-WD: refused with a message box
    Refused,      // anything else: refused silently
};
// Judges the firmware identity text by its prefix (case-sensitive).
IdentityOutcome ClassifyIdentity(const char *identity);

// Firmware versions this program speaks: 3.10 to 3.16.
constexpr uint16_t kOldestFirmware = 310;
constexpr uint16_t kNewestFirmware = 316;
