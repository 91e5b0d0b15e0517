/*
 * Turns the argument list into a checked Options record and takes a broker URL apart; an empty
 * text means success, any other text says what is wrong. parseArguments looks up each option in
 * the kValueOptions table, whose take function stores the value and judges it, and the first
 * refusal ends the reading. What the chosen command needs is checked after the whole list has been
 * read, since options may stand before or after the command. parseBrokerUrl serves twice:
 * parseArguments uses it only to test the URL, and prepareBroker calls it again for the host, port
 * and TLS flag.
 */
#include "cli/clioptions.h"

#include "protocol/sensor/paraset.h"
#include "protocol/serial/netlink.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{

// "bad value for --opt: VALUE", the value shown as far as it may be: a broker URL without its
// user and password, a device name's reason when it is a network address.
QString badValue(const QString &shown, const QString &value)
{
    QString text = QStringLiteral("bad value for ") + shown + QStringLiteral(": ");
    if (shown == QLatin1String("--broker"))
        return text + shownUrl(value);
    text += value;
    // `shown` is the option as it was typed, so both spellings are tested. The address is parsed
    // again just for its reason text, hence the null target.
    if ((shown == QLatin1String("--device") || shown == QLatin1String("-d")) &&
        IsNetDeviceName(value))
        text += QStringLiteral(" (") + ParseNetDevice(value, nullptr) + QLatin1Char(')');
    return text;
}

// The words of the command line, in any letter case.
bool sameWord(const QString &text, const char *word)
{
    return text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// Leaves *memory as it was when the word is unknown.
bool parseMemory(const QString &text, int *memory)
{
    if (sameWord(text, "ram"))
        *memory = RAM;
    else if (sameWord(text, "eeprom"))
        *memory = EEPROM;
    else
        return false;
    return true;
}

// An empty value, as in `--user=`, is stored but refused.
bool takeText(const QString &v, QString *into)
{
    *into = v;
    return !v.isEmpty();
}

// Seconds: finite, not negative, and at most `most`.
bool takeSeconds(const QString &v, double *into, double most)
{
    bool ok = false;
    *into = v.toDouble(&ok);
    return ok && *into >= 0 && std::isfinite(*into) && *into <= most;
}

// Topic levels a publisher may use: no wildcard, no empty level, no control character, and
// no first level of the broker's own ($SYS and the like, which the broker denies a client).
bool isTopicLevels(const QString &v)
{
    // An empty text passes this test, so callers run takeText first. The limit of 1024 counts
    // UTF-8 bytes, not characters. "plant/line4" passes, "plant//line4" and "/plant" do not.
    if (v.startsWith(QLatin1Char('$')) || v.startsWith(QLatin1Char('/')) ||
        v.endsWith(QLatin1Char('/')) ||
        v.contains(QLatin1String("//")) || v.toUtf8().size() > 1024)
        return false;
    return std::none_of(v.begin(), v.end(), [](QChar c) {
        return c == QLatin1Char('+') || c == QLatin1Char('#') ||
               c.category() == QChar::Other_Control;
    });
}

// An option that takes a value, by its long and its short name (0: the long name alone).
struct ValueOption {
    const char *name;
    char letter;
    // Stores the value in its field of the options and returns whether it is acceptable. The field
    // may already hold the bad value when this returns false.
    bool (*take)(const QString &value, Options *o);
};

// Letters are case-sensitive: -f is --from, -F is --fixed. A new entry needs a name and a letter
// not yet used, because the lookup runs through the whole table and the last match wins.
const ValueOption kValueOptions[] = {
    {"port", 'p',
     [](const QString &v, Options *o) {
         bool ok = false;
         o->port = v.toInt(&ok);
         return ok && o->port >= 1 && o->port <= 255;
     }},
    {"device", 'd',
     [](const QString &v, Options *o) {
         o->device = v;
         // A network address must parse; any other name that is not empty is accepted as it
         // stands.
         return !v.isEmpty() && (!IsNetDeviceName(v) || ParseNetDevice(v, nullptr).isEmpty());
     }},
    {"baud", 'b',
     [](const QString &v, Options *o) {
         bool ok = false;
         o->baud = v.toLong(&ok);
         return ok && (o->baud == 9600 || o->baud == 19200 || o->baud == 38400 ||
                       o->baud == 57600 || o->baud == 115200);
     }},
    {"from", 'f', [](const QString &v, Options *o) { return parseMemory(v, &o->memory); }},
    {"to", 't', [](const QString &v, Options *o) { return parseMemory(v, &o->memory); }},
    {"out", 'o',
     [](const QString &v, Options *o) {
         o->out = v;
         return !v.isEmpty();
     }},
    {"count", 'n',
     [](const QString &v, Options *o) {
         bool ok = false;
         o->count = v.toLong(&ok);
         // Zero is refused, so a count above 0 later means that --count was given; the default is
         // -1. A number too large for a long clears ok.
         return ok && o->count > 0;
     }},
    {"fixed", 'F',
     [](const QString &v, Options *o) {
         bool ok = false;
         o->fixed = v.toInt(&ok);
         return ok && o->fixed >= kThresholdLeast && o->fixed <= kThresholdMost;
     }},
    {"auto", 'A',
     [](const QString &v, Options *o) {
         bool ok = false;
         o->automatic = v.toInt(&ok);
         return ok && o->automatic >= kThresholdLeast && o->automatic <= kThresholdMost;
     }},
    {"value", 'v',
     [](const QString &v, Options *o) {
         bool ok = false;
         o->teachValue = v.toInt(&ok);
         return ok && o->teachValue >= 0 && o->teachValue <= 65535;
     }},
    {"seconds", 's',
     [](const QString &v, Options *o) {
         // takeSeconds lets 0 through, but the check for measure reads a value above 0 as "given".
         return takeSeconds(v, &o->seconds, kMaxMeasureS) && o->seconds > 0;
     }},
    // publish: the long names alone.
    {"broker", 0, [](const QString &v, Options *o) { return takeText(v, &o->broker); }},
    {"topic", 0,
     [](const QString &v, Options *o) { return takeText(v, &o->topic) && isTopicLevels(v); }},
    {"name", 0,
     [](const QString &v, Options *o) {
         // The name is exactly one topic level, while --topic may have several, such as
         // "plant/line4".
         return takeText(v, &o->name) && isTopicLevels(v) && !v.contains(QLatin1Char('/'));
     }},
    {"qos", 0,
     [](const QString &v, Options *o) {
         bool ok = false;
         o->qos = v.toInt(&ok);
         return ok && (o->qos == 0 || o->qos == 1);
     }},
    {"interval", 0,
     [](const QString &v, Options *o) { return takeSeconds(v, &o->interval, kMaxPauseS); }},
    {"retry", 0,
     [](const QString &v, Options *o) {
         // publish pauses this long after each sensor failure; the lower bound keeps the attempts
         // from following one another without a wait.
         return takeSeconds(v, &o->retry, kMaxPauseS) && o->retry >= 0.1;
     }},
    {"keepalive", 0,
     [](const QString &v, Options *o) {
         bool ok = false;
         o->keepalive = v.toInt(&ok);
         return ok && o->keepalive >= 5 && o->keepalive <= 3600;
     }},
    {"user", 0, [](const QString &v, Options *o) { return takeText(v, &o->user); }},
    {"password-file", 0,
     [](const QString &v, Options *o) { return takeText(v, &o->passwordFile); }},
    {"cafile", 0, [](const QString &v, Options *o) { return takeText(v, &o->caFile); }},
    {"cert", 0, [](const QString &v, Options *o) { return takeText(v, &o->certFile); }},
    {"key", 0, [](const QString &v, Options *o) { return takeText(v, &o->keyFile); }},
};

const char *const kCommands[] = {"identify", "get",       "send",  "measure", "video",
                                 "teach",    "threshold", "flash", "publish"};

} // namespace

QString parseArguments(const QStringList &args, Options *o)
{
    bool optionsEnded = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (!optionsEnded && a == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // A lone "-" is no option but an ordinary argument. After "--" the same holds for
        // everything, so `send -- -x.par` names the file "-x.par".
        if (!optionsEnded && a.size() > 1 && a.startsWith(QLatin1Char('-'))) {
            // --name=value, --name value, -xvalue or -x value.
            const bool isLong = a.startsWith(QLatin1String("--"));
            const qsizetype equals = isLong ? a.indexOf(QLatin1Char('=')) : -1;
            // For "--count=5" the sign is at 7, so mid(2, 5) gives "count"; a length of -1 takes
            // the rest. Only the first '=' divides, so a value may contain more of them.
            const QString name = isLong ? a.mid(2, equals < 0 ? -1 : equals - 2) : a.mid(1, 1);
            const ValueOption *option = nullptr;
            for (const ValueOption &candidate : kValueOptions) {
                if (isLong ? name == QLatin1String(candidate.name)
                           : candidate.letter != 0 && name == QChar::fromLatin1(candidate.letter))
                    option = &candidate;
            }
            const QString shown = isLong ? QStringLiteral("--") + name : QStringLiteral("-") + name;
            if (!option)
                return QStringLiteral("unknown option: ") + shown;
            // The following argument is taken even when it begins with '-', which lets `--out -`
            // work and sends `--fixed -5` to the range check. A short option has no '=' form:
            // `-p=5` yields the value "=5", which is refused.
            QString value;
            if (equals >= 0)
                value = a.mid(equals + 1);
            else if (!isLong && a.size() > 2)
                value = a.mid(2);
            else if (i + 1 < args.size())
                value = args[++i];
            else
                return QStringLiteral("missing value for ") + shown;
            // A repeated option simply overwrites the earlier value. After an error the options
            // are partly filled.
            if (!option->take(value, o))
                return badValue(shown, value);
        } else if (o->command.isEmpty()) {
            // Kept as typed at first, so that an unknown command can be named in the message. A
            // match puts the table's spelling in its place: "GET" becomes "get", and the exact
            // comparisons further down hold.
            o->command = a;
            for (const char *command : kCommands) {
                if (sameWord(a, command))
                    o->command = QLatin1String(command);
            }
        } else if ((o->command == QLatin1String("send") || o->command == QLatin1String("flash")) &&
                   o->file.isEmpty()) {
            o->file = a;
        } else {
            return QStringLiteral("unexpected argument: ") + a;
        }
    }
    if (o->command.isEmpty())
        return QStringLiteral("no command given (try --help)");
    if (std::none_of(std::begin(kCommands), std::end(kCommands),
                     [o](const char *c) { return o->command == QLatin1String(c); }))
        return QStringLiteral("unknown command: ") + o->command;
    if ((o->command == QLatin1String("get") || o->command == QLatin1String("video")) &&
        o->out.isEmpty())
        return o->command + QStringLiteral(" needs --out FILE");
    if (o->command == QLatin1String("send") && o->file.isEmpty())
        return QStringLiteral("send needs a parameter file");
    if (o->command == QLatin1String("flash") && o->file.isEmpty())
        return QStringLiteral("flash needs a linearisation file");
    // The two sides are equal when both options are given or neither is, so one test refuses both
    // cases. With --fixed 50 alone it compares true with false and passes.
    if (o->command == QLatin1String("threshold") && (o->fixed >= 0) == (o->automatic >= 0))
        return QStringLiteral("threshold needs either --fixed N or --auto PERCENT");
    if (o->command == QLatin1String("measure") && (o->count > 0) == (o->seconds > 0))
        return QStringLiteral("measure needs either --count N or --seconds S");
    if (o->command == QLatin1String("publish") && o->broker.isEmpty())
        return QStringLiteral("publish needs --broker mqtt://HOST[:PORT]");
    // The parsed address is dropped here; the call is made for its error text, so that a bad URL
    // is told before publish begins.
    if (o->command == QLatin1String("publish")) {
        BrokerAddress address;
        if (const QString wrong = parseBrokerUrl(o->broker, &address); !wrong.isEmpty())
            return wrong;
    }
    return {};
}


QString shownUrl(const QString &url)
{
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    const qsizetype start = scheme < 0 ? 0 : scheme + 3;
    const qsizetype end = url.indexOf(QLatin1Char('/'), start);
    const qsizetype at = url.lastIndexOf(QLatin1Char('@'), end < 0 ? -1 : end);
    if (at < start)
        return url;
    return url.left(start) + QStringLiteral("***") + url.mid(at);
}

// Works on a local copy and writes *address only at the end, so a refused URL leaves it unchanged.
// A null address just tests the URL.
QString parseBrokerUrl(const QString &url, BrokerAddress *address)
{
    const QString usage = QStringLiteral("bad value for --broker: %1 (mqtt://HOST[:PORT] or "
                                         "mqtts://HOST[:PORT])")
                              .arg(shownUrl(url));
    BrokerAddress a;
    QString rest;
    if (url.startsWith(QLatin1String("mqtt://"), Qt::CaseInsensitive)) {
        rest = url.mid(7);
    } else if (url.startsWith(QLatin1String("mqtts://"), Qt::CaseInsensitive)) {
        rest = url.mid(8);
        a.tls = true;
    } else {
        return usage;
    }
    if (rest.contains(QLatin1Char('@')))
        return QStringLiteral("bad value for --broker: %1 (no user or password in the URL: "
                              "--user, and --password-file or ORBEX_MQTT_PASSWORD)")
            .arg(shownUrl(url));
    // HOST, [IPv6], HOST:PORT or [IPv6]:PORT, nothing after: checked as a device server's
    // address is, with the scheme's port where none is given.
    const bool bracketed = rest.startsWith(QLatin1Char('['));
    const qsizetype close = bracketed ? rest.indexOf(QLatin1Char(']')) : -1;
    // Colons inside brackets belong to the IPv6 address, so only one right after ']' starts a
    // port. "[::1]" has none and becomes "[::1]:1883", while "[::1]:1884" stays as it is. Without
    // brackets any colon counts as a port's.
    const bool hasPort = bracketed ? close >= 0 && rest.mid(close + 1).startsWith(QLatin1Char(':'))
                                   : rest.contains(QLatin1Char(':'));
    // 1883 and 8883 are the registered MQTT ports, without and with TLS. ParseNetDevice thus gets
    // a port in either case.
    const QString withPort =
        hasPort ? rest : rest + QLatin1Char(':') + QString::number(a.tls ? 8883 : 1883);
    NetTarget target;
    const bool blank = std::any_of(rest.begin(), rest.end(), [](QChar c) { return c.isSpace(); });
    if (rest.isEmpty() || blank || !ParseNetDevice(QStringLiteral("socket://") + withPort, &target).isEmpty())
        return usage;
    a.host = target.host.toUtf8();
    a.port = target.port;
    if (address)
        *address = a;
    return {};
}
