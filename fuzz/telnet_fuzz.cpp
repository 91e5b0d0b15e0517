// The Telnet side of an RFC 2217 link. Received bytes give the same data, answers and reported
// rate however they are cut into pieces; the data never outgrows the bytes; and data escaped for
// sending decodes to itself with nothing to answer.

#include "check.h"

#include "protocol/serial/telnet.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const auto length = static_cast<qint64>(size);

    telnet::Decoder whole;
    QByteArray wholeData, wholeReply;
    whole.feed(bytes, length, wholeData, wholeReply);
    FUZZ_CHECK(wholeData.size() <= length);

    // The first byte chooses where to cut.
    const qint64 cut = size > 0 ? data[0] % (length + 1) : 0;
    telnet::Decoder split;
    QByteArray splitData, splitReply;
    split.feed(bytes, cut, splitData, splitReply);
    split.feed(bytes + cut, length - cut, splitData, splitReply);
    FUZZ_CHECK(splitData == wholeData);
    FUZZ_CHECK(splitReply == wholeReply);
    FUZZ_CHECK(split.reportedBaudRate() == whole.reportedBaudRate());
    FUZZ_CHECK(split.comPortAgreed() == whole.comPortAgreed());

    const QByteArray escaped = telnet::escape(bytes, length);
    telnet::Decoder back;
    QByteArray backData, backReply;
    back.feed(escaped.constData(), escaped.size(), backData, backReply);
    FUZZ_CHECK(backData.size() == length && std::memcmp(backData.constData(), bytes, size) == 0);
    FUZZ_CHECK(backReply.isEmpty());
    return 0;
}
