/*
 * Holds the threshold curves and sample buffer; their start values need ADCMAX and
 * parameter.vthdFix set beforehand.
 */
#include "acquisition/threshold.h"

#include "link/identify.h"
#include "parameters/record.h"

#include <algorithm>
#include <iterator>
#include <cstring>

int16_t thdArray[kThresholdEntries];
uint16_t thdArrayEE[kThresholdEntries];
uint16_t thdArrayDYN[kThresholdEntries];
uint16_t adcbuf[kThresholdEntries];

void FillThdArray()
{
    // The division truncates: ADCMAX 1024 at 30 per cent gives 307.
    const int level = static_cast<int>(ADCMAX) * static_cast<int>(parameter.vthdFix) / 100;
    std::fill(std::begin(thdArray), std::end(thdArray), static_cast<int16_t>(level));
}

void InitThresholdArrays()
{
    // Must come first, since thdArrayEE is filled from thdArray[0].
    FillThdArray();
    std::fill(std::begin(thdArrayEE), std::end(thdArrayEE), static_cast<uint16_t>(thdArray[0]));
    std::memset(thdArrayDYN, 0, sizeof thdArrayDYN);
    std::memset(adcbuf, 0, sizeof adcbuf);
}
