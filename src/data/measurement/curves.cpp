/*
 * Computes threshold curves and the RAW view over arrays of 256 samples. ThresholdLevel is the
 * single rounding rule behind both the flat fixed line and the curve scaled from the video
 * profile, so the two stay comparable. DrawnThreshold picks which of the shared arrays the graph
 * shows.
 */
#include "data/measurement/curves.h"

#include "data/link/identify.h"
#include "data/parameters/record.h"

#include <algorithm>
#include <cstring>
#include <iterator>

uint16_t thdArray[kThresholdEntries];
uint16_t thdArrayEE[kThresholdEntries];
uint16_t thdArrayDYN[kThresholdEntries];
uint16_t adcbuf[kThresholdEntries];
int src_flag = 0;

uint16_t ThresholdLevel(int fullScale, int percent)
{
    // Multiplying before dividing keeps the fraction until the end: 1024 x 35 / 100 gives 358,
    // whereas 35 / 100 alone would be 0.
    return static_cast<uint16_t>(fullScale * percent / 100);
}

void FillThreshold(uint16_t *curve, uint16_t level)
{
    std::fill(curve, curve + kThresholdEntries, level);
}

void ScaleProfile(const uint16_t *video, int percent, uint16_t *curve)
{
    for (int i = 0; i < kThresholdEntries; ++i)
        curve[i] = ThresholdLevel(video[i], percent);
}

void RawTransform(uint16_t *video, const uint16_t *threshold, int fullScale)
{
    for (int i = 0; i < kThresholdEntries; ++i) {
        const int sample = video[i];
        // Both comparisons are strict. With full scale 256 and threshold 100, a sample of 156
        // becomes 100, while samples of 100 and 256 both become 0.
        video[i] = sample > threshold[i] && sample < fullScale
                       ? static_cast<uint16_t>(fullScale - sample)
                       : 0;
    }
}

const uint16_t *DrawnThreshold(int mode, bool raw)
{
    if (mode == 0)
        return thdArray;
    return raw ? thdArrayDYN : thdArrayEE;
}

void FillThdArray()
{
    FillThreshold(thdArray, ThresholdLevel(ADCMAX, parameter.vthdFix));
}

void InitThresholdArrays()
{
    // Goes first because the stored curve is copied from this line; ADCMAX and vthdFix must
    // already be set.
    FillThdArray();
    std::copy(std::begin(thdArray), std::end(thdArray), thdArrayEE);
    std::memset(thdArrayDYN, 0, sizeof thdArrayDYN);
    std::memset(adcbuf, 0, sizeof adcbuf);
}
