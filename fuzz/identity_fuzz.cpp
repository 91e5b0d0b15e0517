// The identity text and the hardware information. The sensor's raw identity reply is kept as
// the connection keeps it (its first 72 bytes, zero-terminated) and judged; the words of a
// hardware-information reply are looked up in the catalogue, and the pixel step and video
// full scale derived from them stay within what the video graph can show; a whole reply frame
// is decoded and applied as the connection does.

#include "check.h"

#include "data/link/identify.h"
#include "data/link/variants.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The identity reply: only what fits in the text counts, and the judgement reads nothing
    // past its terminator.
    char version[kIdentitySize + 1] = {};
    std::memcpy(version, data, std::min<std::size_t>(size, kIdentitySize));
    const IdentityOutcome outcome = ClassifyIdentity(version);
    const std::string kept(version);
    FUZZ_CHECK(ClassifyIdentity(kept.c_str()) == outcome);
    if (outcome == IdentityOutcome::Accepted)
        FUZZ_CHECK(kept.rfind("ORBEX-MX", 0) == 0 || kept.rfind("ORBEX-VIS", 0) == 0);

    // The hardware-information words, as they follow the reply code.
    if (size < 22)
        return 0;
    uint16_t words[11];
    for (int i = 0; i < 11; ++i)
        words[i] = static_cast<uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
    const uint16_t ccdtype = words[0], ccdvirtpixel = words[4], hwtype = words[9],
                   adcmax = words[10];

    if (const VariantInfo *v = FindVariant(ccdtype, hwtype)) {
        FUZZ_CHECK(v->ccdtype == ccdtype && v->hwtype == hwtype);
        FUZZ_CHECK(v->HWTYPE == 1 || v->HWTYPE == 3 || v->HWTYPE == 4);
        for (const char *line : v->lines)
            FUZZ_CHECK(line != nullptr && std::strlen(line) < 64);
    }
    const int step = PixelStep(ccdvirtpixel);
    FUZZ_CHECK(step >= 0 && step <= 32);
    if (step > 0)
        FUZZ_CHECK(step * (kVideoSamples - 1) < 2 * ccdvirtpixel);
    const uint16_t fullScale = VideoFullScale(ccdtype, adcmax);
    FUZZ_CHECK(fullScale == 256 || fullScale == 1024);

    // The same bytes as a whole reply frame, decoded and applied as the connection does.
    if (size < 36)
        return 0;
    char frame[36];
    std::memcpy(frame, data, sizeof frame);
    DecodeHardwareInfo(frame);
    ApplyHardwareInfo();
    FUZZ_CHECK(ADCMAX == 256 || ADCMAX == 1024);
    FUZZ_CHECK(pixB == 1);
    for (int k = 1; k < kVideoSamples; ++k)
        FUZZ_CHECK(std::isfinite(xArray[k]) && xArray[k] >= xArray[k - 1]);
    return 0;
}
