// The record-file line writers: every header and data line is whole Latin-1 text ending in
// CR LF, its fields are tab-separated and read back as the values written.

#include "check.h"

#include "data/recorder/recfile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

QList<QByteArray> fieldsOfLine(const QByteArray &line)
{
    FUZZ_CHECK(line.endsWith("\r\n"));
    // The first LF must be the last character, which rules out a second line hidden inside the
    // text.
    FUZZ_CHECK(line.indexOf('\n') == line.size() - 1);
    return line.chopped(2).split('\t');
}

// A real as written: digits with at most one decimal point, no exponent, reading back exactly.
template <class Real> void checkReal(Real value)
{
    const QByteArray text = RecordReal(value);
    // RecordReal has already run, so NaN and infinities still exercise the writer; only their text
    // is left unjudged.
    if (!std::isfinite(value))
        return;
    FUZZ_CHECK(!text.isEmpty());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        FUZZ_CHECK((c >= '0' && c <= '9') || c == '.' || (c == '-' && i == 0));
    }
    const std::string s = text.toStdString();
    // A float is parsed straight to float, because going through double and then narrowing could
    // round twice and miss the exact value.
    if constexpr (std::is_same_v<Real, float>)
        FUZZ_CHECK(std::strtof(s.c_str(), nullptr) == value);
    else
        FUZZ_CHECK(std::strtod(s.c_str(), nullptr) == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const auto mvalue = in.ConsumeIntegral<uint16_t>();
    const auto ledge = in.ConsumeIntegral<uint16_t>();
    const auto redge = in.ConsumeIntegral<uint16_t>();
    const auto edges = in.ConsumeIntegral<uint16_t>();
    const auto um = in.ConsumeIntegral<uint32_t>();

    const QList<QByteArray> integers =
        fieldsOfLine(IntegerRecordLine(mvalue, ledge, redge, edges, um));
    FUZZ_CHECK(integers.size() == 5);
    FUZZ_CHECK(integers[0].toUInt() == mvalue && integers[1].toUInt() == ledge &&
               integers[2].toUInt() == redge && integers[3].toUInt() == edges &&
               integers[4].toUInt() == um);

    const QList<QByteArray> camera =
        fieldsOfLine(CameraRecordLine(mvalue, ledge, redge, edges, um));
    FUZZ_CHECK(camera.size() == 5);
    // The camera line writes these words as signed 16-bit numbers: 65535 has to read back as -1,
    // where the integer line keeps 65535.
    FUZZ_CHECK(camera[0].toInt() == int16_t(mvalue) && camera[1].toInt() == int16_t(ledge) &&
               camera[2].toInt() == int16_t(redge) && camera[3].toInt() == int16_t(edges));
    const double mm = camera[4].toDouble();
    // The last field is scaled and rounded, so it is compared with a tolerance that grows with the
    // value: um = 1024000 gives 1.0 and may be off by less than 0.002.
    FUZZ_CHECK(std::fabs(mm - um / 1024000.0) < 1e-3 * (1 + um / 1024000.0));

    RecordHeader header;
    header.written = QDateTime::fromMSecsSinceEpoch(
        in.ConsumeIntegralInRange<qint64>(0, 253402300799999), Qt::UTC);
    header.mode = in.ConsumeIntegralInRange<uint16_t>(0, 3);
    header.incrementS = in.ConsumeFloatingPoint<double>();
    header.samples = in.ConsumeIntegral<uint16_t>();
    header.umSlope = in.ConsumeIntegral<uint32_t>();
    header.umSlopeWidth = in.ConsumeIntegral<uint32_t>();
    const QByteArray text = RecordHeaderText(header);
    FUZZ_CHECK(text.endsWith("\r\n"));
    // Equal counts mean that no LF stands without its CR, and they fix the header at seven lines.
    FUZZ_CHECK(text.count("\r\n") == 7 && text.count('\n') == 7);

    checkReal(header.incrementS);
    // The slope is held in 1024ths, so 1536 is checked as 1.5, in float precision.
    checkReal(static_cast<float>(header.umSlope / 1024.0));
    checkReal(in.ConsumeFloatingPoint<float>());
    // ConsumeFloatingPoint yields finite numbers only; raw bits also reach NaN, infinities and
    // subnormals. The copy by memcpy keeps the bit pattern without breaking aliasing rules.
    uint64_t bits = in.ConsumeIntegral<uint64_t>();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    checkReal(any);
    return 0;
}
