/*
 * Keeps what the connected sensor reports of itself and derives the video geometry from it.
 * DecodeHardwareInfo stores the reply's words in the globals, and ApplyHardwareInfo then works
 * from those globals, so the decode has to come first. InitSensorIdentity supplies usable values
 * until then.
 */
#include "data/link/identify.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/variants.h"

#include <cstring>

uint16_t ccdtype, ccdmaxpixel, ccdresolution, pcbtype, ccdvirtpixel, ccdsubpixel, ccdpixB, ccdpixE,
    softversion, hwtype, adcmax;
uint16_t HWTYPE, pixB, pixE, ADCMAX;
double xArray[kVideoSamples];
char szVersion[kIdentitySize + 1];

void InitSensorIdentity()
{
    ccdtype = ccdmaxpixel = ccdresolution = pcbtype = ccdsubpixel = ccdpixB = ccdpixE = 0;
    softversion = 0;
    adcmax = 0;
    ccdvirtpixel = 4096;
    hwtype = 80;
    HWTYPE = 0;
    pixB = 1;
    pixE = 1024;
    ADCMAX = 255;
    std::memset(szVersion, 0, sizeof szVersion);
    for (int i = 0; i < kVideoSamples; ++i)
        xArray[i] = 4.0 * i;
}

void FillXArray()
{
    int step = PixelStep(ccdvirtpixel);
    // The fallback is written back to ccdvirtpixel itself, so later users see 1024 pixels,
    // matching the step of 4 (last sample at 255 x 4 = 1020).
    if (step == 0) {
        ccdvirtpixel = 1024;
        step = 4;
    }
    for (int i = 0; i < kVideoSamples; ++i)
        xArray[i] = static_cast<double>(i * step);
}

bool DecodeHardwareInfo(const char *reply)
{
    // The words are taken before the reply code is looked at.
    uint16_t *const words[] = {&ccdtype,      &ccdmaxpixel, &ccdresolution, &pcbtype,
                               &ccdvirtpixel, &ccdsubpixel, &ccdpixB,       &ccdpixE,
                               &softversion,  &hwtype,      &adcmax};
    // The pointer table is in wire order: entry i is read from byte 4 + 2i, so adcmax, the last,
    // comes from bytes 24 and 25.
    for (int i = 0; i < 11; ++i)
        *words[i] = WordAt(reply, 4 + 2 * i);
    return WordAt(reply, 2) == Cmd::HardwareInfo;
}

void ApplyHardwareInfo()
{
    // Runs first because it may replace ccdvirtpixel, which pixE copies further down.
    FillXArray();
    if (ccdtype != 1 && ccdtype != 4) {
        pixB = 1;
        pixE = 2048;
        ADCMAX = 1024;
        return;
    }
    if (const VariantInfo *v = FindVariant(ccdtype, hwtype))
        HWTYPE = v->HWTYPE;
    if (HWTYPE == 1 || HWTYPE == 3 || HWTYPE == 4) {
        pixB = 1;
        pixE = ccdvirtpixel;
    }
    ADCMAX = VideoFullScale(ccdtype, adcmax);
}
