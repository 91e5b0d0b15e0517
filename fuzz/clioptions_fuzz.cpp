// The command line of orbex-cli and the broker URL under arbitrary words. A command line that is
// accepted holds only values within their ranges; a publish's broker URL is one a connection can
// be made to; no text about a URL shows the user or password it carried.

#include "check.h"

#include "cli/clioptions.h"

#include <QString>
#include <QStringList>

#include <cmath>

namespace
{

void checkAccepted(const Options &o)
{
    FUZZ_CHECK(o.port >= 1 && o.port <= 255);
    FUZZ_CHECK(o.baud == 9600 || o.baud == 19200 || o.baud == 38400 || o.baud == 57600 ||
               o.baud == 115200);
    FUZZ_CHECK(o.memory == RAM || o.memory == EEPROM);
    FUZZ_CHECK(!o.command.isEmpty());
    FUZZ_CHECK(o.qos == 0 || o.qos == 1);
    FUZZ_CHECK(std::isfinite(o.interval) && o.interval >= 0 && o.interval <= kMaxPauseS);
    FUZZ_CHECK(std::isfinite(o.retry) && o.retry >= 0.1 && o.retry <= kMaxPauseS);
    FUZZ_CHECK(o.seconds == -1 || (o.seconds > 0 && o.seconds <= kMaxMeasureS));
    FUZZ_CHECK(o.keepalive >= 5 && o.keepalive <= 3600);
    FUZZ_CHECK(o.fixed == -1 || (o.fixed >= kThresholdLeast && o.fixed <= kThresholdMost));
    FUZZ_CHECK(o.automatic == -1 ||
               (o.automatic >= kThresholdLeast && o.automatic <= kThresholdMost));
    FUZZ_CHECK(o.teachValue >= -1 && o.teachValue <= 65535);
    FUZZ_CHECK(!o.topic.startsWith(QLatin1Char('$')));
    if (o.command == QLatin1String("publish")) {
        BrokerAddress address;
        FUZZ_CHECK(parseBrokerUrl(o.broker, &address).isEmpty());
        FUZZ_CHECK(!address.host.isEmpty() && address.port >= 1 && address.port <= 65535);
    }
}

void checkUrl(const QString &url)
{
    BrokerAddress address;
    const QString wrong = parseBrokerUrl(url, &address);
    const QString shown = shownUrl(url);
    if (wrong.isEmpty()) {
        FUZZ_CHECK(!address.host.isEmpty() && address.port >= 1 && address.port <= 65535);
        FUZZ_CHECK(!url.contains(QLatin1Char('@')));
        FUZZ_CHECK(address.tls == url.startsWith(QLatin1String("mqtts://"), Qt::CaseInsensitive));
    } else {
        // The URL is shown masked, and what stood before its '@' never shows: the message is
        // the one the masked URL itself gets, word for word (a user name that happens to be a
        // word of the message, such as "--broker", is no leak).
        FUZZ_CHECK(wrong.contains(shown));
        BrokerAddress masked;
        FUZZ_CHECK(parseBrokerUrl(shown, &masked) == wrong);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Words of the command line, split at zero bytes; the first also stands as a broker URL.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList args{QStringLiteral("orbex-cli")};
    for (const QByteArray &word : bytes.split('\0'))
        args << QString::fromUtf8(word);
    checkUrl(args.value(1));
    Options o;
    if (parseArguments(args, &o).isEmpty())
        checkAccepted(o);
    return 0;
}
