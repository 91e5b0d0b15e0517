// The parameter file: a record made of the input's bytes is written and read back into a record
// that starts otherwise; both sets come back as they were.

#include "check.h"

#include "data/parameters/inifile.h"
#include "data/parameters/parafile.h"
#include "data/parameters/record.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace
{

// A parameter file of the record, read back into a record that starts otherwise: both sets
// (power .. digitalOutMode, then the two slopes) come back as they were.
void roundTripRecord(const Parameter &record)
{
    const QByteArray written = parameterDocument(record).toText();
    FUZZ_CHECK(isIniText(written));
    Parameter back;
    std::memset(&back, 0xA5, sizeof back);
    applyParameterDocument(IniDocument::fromText(written), back);
    constexpr std::size_t words =
        offsetof(Parameter, digitalOutMode) + sizeof(uint16_t) - offsetof(Parameter, power);
    FUZZ_CHECK(std::memcmp(&back.power, &record.power, words) == 0);
    FUZZ_CHECK(back.umSlope == record.umSlope && back.umSlopeWidth == record.umSlopeWidth);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Parameter record = StartParameter();
    std::memcpy(&record, data, std::min(size, sizeof record));
    roundTripRecord(record);
    return 0;
}
