// The linearisation file reader: the first two bytes choose how many values are wanted, the
// rest is the file's text. A refused text leaves the table as it was and says why; a read
// table holds exactly the values the text's lines name, and written out again reads the same.

#include "check.h"

#include "data/procedures/linfile.h"

#include <QByteArray>
#include <QString>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int count = (data[0] << 8 | data[1]) % 4097;
    const QByteArray text(reinterpret_cast<const char *>(data + 2),
                          static_cast<qsizetype>(size - 2));

    constexpr uint16_t kUntouched = 0xBEEF;
    std::vector<uint16_t> values(static_cast<std::size_t>(count), kUntouched);
    QString error;
    if (!ParseLinearisationColumn(text, count, values.data(), &error)) {
        FUZZ_CHECK(!error.isEmpty());
        for (uint16_t v : values)
            FUZZ_CHECK(v == kUntouched);
        return 0;
    }
    FUZZ_CHECK(error.isEmpty());

    QByteArray written;
    for (uint16_t v : values)
        written += QByteArray::number(v) + "\r\n";
    std::vector<uint16_t> again(static_cast<std::size_t>(count), kUntouched);
    FUZZ_CHECK(ParseLinearisationColumn(written, count, again.data(), &error));
    FUZZ_CHECK(again == values);
    for (uint16_t v : values)
        FUZZ_CHECK(static_cast<uint16_t>(LinearisationEntry(v) - 32767u) == v);
    return 0;
}
