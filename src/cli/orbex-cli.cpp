// orbex-cli: identifies a sensor, backs up and restores its parameter sets, and streams its
// measured values and video profile as text, without a display.
#include "cli/clicommands.h"
#include "cli/clicommon.h"
#include "cli/clioptions.h"
#include "cli/clipublish.h"
#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/identify.h"
#include "data/link/status.h"
#include "data/link/variants.h"
#include "data/measurement/curves.h"
#include "data/measurement/measurement.h"
#include "data/measurement/runstate.h"
#include "data/parameters/filestore.h"
#include "data/parameters/inifile.h"
#include "data/parameters/parafile.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/exchange/operation.h"
#include "protocol/exchange/sensorport.h"
#include "protocol/sensor/acceptance.h"
#include "protocol/sensor/sensorapi.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

namespace
{

// Runs one sensor command per process. After argument and file checks, main opens the line, has
// the sensor accepted, runs the command's function and closes the line; publish is handed the line
// to connect by itself. The functions share global state: reading the sets fills the record
// `parameter`, a measurement fills the measured values, and the sensor's identity lies in globals
// as well, so connecting comes first and a later read overwrites an earlier one. Each step returns
// an exit status, with kOk meaning go on, and the step that fails writes its own reason to
// standard error.
constexpr const char *kHelp =
    "Usage: orbex-cli [OPTION]... COMMAND [FILE]\n"
    "\n"
    "Talks to an ORBEX-MX or ORBEX-VIS line sensor over RS-232 without a display.\n"
    "\n"
    "Commands:\n"
    "  identify               identity text, firmware, variant and pixels\n"
    "  get --out FILE         both parameter sets (of --from) into a parameter file,\n"
    "                         in the layout ORBEX-MX-Tracer writes and loads\n"
    "  send FILE              a parameter file into the sensor (--to), read back and\n"
    "                         compared; a value out of range is repaired as the\n"
    "                         program would, and named on standard error\n"
    "  measure -n N | -s S    measured values as CSV on standard output, one line\n"
    "                         per reply: time_s,value,left_edge,right_edge,edges,um\n"
    "  video --out FILE       one video profile and its threshold curve as CSV\n"
    "  teach [--value N]      the position measured now becomes the set point, as\n"
    "                         the Teach button makes it; prints the set point\n"
    "  threshold --fixed N    the fixed video threshold, N per cent of the video\n"
    "                         full scale (10-950), into both parameter sets (--to)\n"
    "  threshold --auto P     the automatic video threshold, P per cent (10-950)\n"
    "                         of the present profile, kept by the sensor in --to\n"
    "  flash FILE             a linearisation file (one value a line) into the\n"
    "                         sensor's flash memory; progress on standard error\n"
    "  publish --broker URL   measurements, state and parameter sets to an MQTT\n"
    "                         broker until SIGINT or SIGTERM (see below)\n"
    "\n"
    "Options (also written --opt=VALUE, and -xVALUE for the short ones):\n"
    "  -p, --port N         port number as ORBEX-MX-Tracer counts them (default 1):\n"
    "                       the link COMn beside the program, then\n"
    "                       ~/.config/ORBEX-MX-Tracer/ports/COMn, else /dev/ttyS<n-1>\n"
    "  -d, --device PATH    the serial device itself, e.g. /dev/ttyUSB0, or a serial\n"
    "                       device server: socket://HOST:PORT passes bytes as they\n"
    "                       are, rfc2217://HOST:PORT also sets the converter's rate\n"
    "                       (an IPv6 address in brackets: socket://[::1]:4001)\n"
    "  -b, --baud RATE      9600, 19200, 38400, 57600 or 115200 (default 19200)\n"
    "  -f, --from MEMORY    where get reads: ram (default) or eeprom\n"
    "  -t, --to MEMORY      where send and threshold write: ram (default) or eeprom\n"
    "  -o, --out FILE       the file get or video writes, - for standard output;\n"
    "                       only a regular file is replaced, once all is written\n"
    "  -n, --count N        measure this many replies\n"
    "  -s, --seconds S      measure for this many seconds\n"
    "  -F, --fixed N        threshold: the fixed threshold in per cent\n"
    "  -A, --auto P         threshold: the automatic threshold in per cent\n"
    "  -v, --value N        teach: the teach value sent with the command (the\n"
    "                       sensor replaces it when it sees an object)\n"
    "      --broker URL     publish: mqtt://HOST[:PORT] (default port 1883) or\n"
    "                       mqtts://HOST[:PORT] for TLS (default port 8883)\n"
    "      --topic PREFIX   publish: first topic level(s) (default orbex)\n"
    "      --name NAME      publish: the sensor's topic level (default the host's\n"
    "                       name and the port, e.g. line4-COM1)\n"
    "      --qos 0|1        publish: QoS of the measurements (default 0)\n"
    "      --interval S     publish: one measurement every S seconds (default 0:\n"
    "                       each one, as fast as the line gives them)\n"
    "      --retry S        publish: seconds between tries of a lost sensor (3)\n"
    "      --keepalive S    publish: seconds of silence after which the broker is\n"
    "                       asked for a sign of life; none for as long again and\n"
    "                       the connection is given up (5-3600, default 30)\n"
    "      --user NAME      publish: broker user (else $ORBEX_MQTT_USER)\n"
    "      --password-file  publish: the file whose first line is the broker\n"
    "                       password (else $ORBEX_MQTT_PASSWORD); no option takes\n"
    "                       the password itself\n"
    "      --cafile FILE    publish, mqtts: the certificate authorities (default\n"
    "                       the system's)\n"
    "      --cert FILE      publish, mqtts: this client's certificate, for a\n"
    "                       broker that wants one (with --cafile)\n"
    "      --key FILE       publish, mqtts: the private key of --cert\n"
    "  -h, --help           show this text and exit\n"
    "  -V, --version        show the version and exit\n"
    "      --               the words after it are no options\n"
    "Commands and memory names may be written in any letter case.\n"
    "\n"
    "publish sends, under PREFIX/NAME/: measurement, each measurement as JSON\n"
    "{\"seq\",\"time\",\"value\",\"left_edge\",\"right_edge\",\"edges\",\"length\",\"unit\"}\n"
    "(dropped, and counted on standard error, while the broker is away); state,\n"
    "retained: {\"state\": online, time-out, lost or offline, \"identity\",\n"
    "\"firmware\", \"variant\", \"pixels\", ...}, set offline by the last will when\n"
    "the publisher dies; parameters, retained: both parameter sets of the RAM, sent\n"
    "after each connection to the sensor. A lost sensor is tried again every\n"
    "--retry seconds; SIGINT and SIGTERM end publish with the state offline.\n"
    "\n"
    "Exit status: 0 done, 1 wrong usage, 2 port cannot be opened, 3 time-out or wrong\n"
    "reply, 4 firmware refused, 5 a file or standard output cannot be read or\n"
    "written, 6 sensor holds other values than sent.\n";

// Passed to ReadCurve by video for the threshold curve; store 0 there is the video profile.
constexpr int kThresholdStore = 1;  // the curve store the program reads at start

} // namespace

// Works on UTF-16 units: below 0x20, and from 0x7F to 0x9F, a unit becomes \x and two hex digits,
// so ESC turns into \x1b and a line feed into \x0a. The backslash itself passes unchanged, so the
// result is for reading and not for decoding. For the same reason a second pass changes nothing,
// which lets callers escape a part that warn then escapes again.
QString printable(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            shown += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

// One line on standard error. Whatever it names (a device path, a file's value, the sensor's
// identity) reaches the terminal without a control character of its own.
void warn(const QString &text)
{
    // Escaping covers line feeds too, so one call gives exactly one line. The temporary byte array
    // lives until fprintf has returned, which keeps constData valid.
    std::fprintf(stderr, "orbex-cli: %s\n", printable(text).toLocal8Bit().constData());
}

// Hands the status back unchanged, so a caller can report and leave in one return statement.
int fail(int status, const QString &text)
{
    warn(text);
    return status;
}

// Standard output. Every write is flushed and checked: a full disk or a reader that has gone
// ends the command at once.
namespace
{
// Set once and not cleared again: the first failure is the one reported, and putOut refuses to
// write after it.
int outputError = 0; // errno of the write that failed, 0 while all went out
} // namespace

// Once a write has failed, later calls return false without touching stdout, so no text can follow
// a gap. The caller is expected to end with outputFailed, which turns the stored errno into the
// message.
bool putOut(QByteArrayView bytes)
{
    if (outputError != 0)
        return false;
    // Cleared first because a stdio failure need not set errno; a leftover value from an earlier
    // call would otherwise be reported as the reason.
    errno = 0;
    // The order matters: fflush runs only after a complete fwrite, so it cannot overwrite the
    // errno of a short write.
    const bool ok =
        std::fwrite(bytes.data(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size()) &&
        std::fflush(stdout) == 0 && !std::ferror(stdout);
    // EIO stands in when no reason was given, since outputError must be non-zero for the failure
    // to be remembered.
    if (!ok)
        outputError = errno != 0 ? errno : EIO;
    return ok;
}

// To be called only after outputError has been set; at 0 the message would carry the system's text
// for no error.
int outputFailed()
{
    return fail(kBadFile, QStringLiteral("cannot write to standard output: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(outputError))));
}

namespace
{

bool isStandardOutput(const QString &out)
{
    return out == QLatin1String("-");
}

// Prints globals, so it has meaning only after connectSensor has returned kOk.
int identify()
{
    // The six texts go through one arg call, which fills all places in a single pass. With chained
    // calls, a %2 inside the sensor's identity would be taken for a place of its own.
    const QString text = QStringLiteral("identity: %1\nfirmware: %2\nvariant: %3 (ccdtype %4, "
                                        "hwtype %5)\npixels: %6\n")
                             .arg(identityText(), QString::number(softversion), variantName(),
                                  QString::number(ccdtype), QString::number(hwtype),
                                  QString::number(ccdvirtpixel));
    return putOut(text.toLocal8Bit()) ? kOk : outputFailed();
}

// Why a file was not written: the system's reason, or the rule that refused it.
QString fileWriteText(FileWrite written, const QString &why)
{
    // The result begins with its own colon because callers append it straight to the file's name.
    // `why` is used only when the refusal is something other than NotAFile.
    return written == FileWrite::NotAFile
               ? QStringLiteral(": not a regular file, left as it is (- is standard output)")
               : QStringLiteral(": ") + why;
}

// Puts bytes into the file --out names through the program's safe writer, or onto standard
// output for "-". `what` names the file in the error text.
int writeOut(const Options &o, const QString &what, QByteArrayView bytes)
{
    // The dash is tested first, so it does not reach replaceFile as a file name.
    if (isStandardOutput(o.out))
        return putOut(bytes) ? kOk : outputFailed();
    QString why;
    const FileWrite written = replaceFile(o.out, bytes, &why);
    if (written != FileWrite::Written)
        return fail(kBadFile,
                    QStringLiteral("cannot write %1%2").arg(what, fileWriteText(written, why)));
    return kOk;
}

// checkOut and get both name the file through here, so an early refusal and a late failure read
// the same.
QString outName(const Options &o)
{
    return o.command == QLatin1String("get") ? QStringLiteral("the parameter file ") + o.out
                                             : o.out;
}

// Before the sensor is touched: an --out that is no regular file, or that cannot be written
// (a missing folder, a link that is not followed), is refused.
int checkOut(const Options &o)
{
    // An empty name passes, as main calls this for commands that write no file too.
    if (o.out.isEmpty() || isStandardOutput(o.out))
        return kOk;
    // Nothing is written here; FileWrite::Written only means that it could be. The file can still
    // change before the command ends, so writeOut judges the result of the real write again.
    QString why;
    const FileWrite possible = checkReplaceable(o.out, &why);
    if (possible != FileWrite::Written)
        return fail(kBadFile, QStringLiteral("cannot write %1%2")
                                  .arg(outName(o), fileWriteText(possible, why)));
    return kOk;
}

// The sets arrive in the global `parameter` and are turned into text from there. If reading fails,
// it returns before the output file is touched.
int get(const Options &o)
{
    if (const int r = readBothSets(o.memory); r != kOk)
        return r;
    return writeOut(o, outName(o), parameterDocument(parameter).toText());
}

// Meant for failed reads only: the default branch would also call FileRead::Read a file that
// cannot be opened.
QString fileReadText(FileRead read)
{
    switch (read) {
    case FileRead::NotAFile:
        return QStringLiteral("not a regular file");
    case FileRead::TooLarge:
        return QStringLiteral("file too large");
    case FileRead::NotText:
        return QStringLiteral("not an 8-bit text file");
    default:
        return QStringLiteral("file cannot be opened");
    }
}

// The number (from 1) of the line of an INI text that gives `key` in `section` first, as the
// reader finds it; 0 when none does.
int iniLineOf(QByteArrayView text, const QString &section, const QString &key)
{
    // Counts every line, including blank ones and those outside the section, so the number matches
    // what an editor shows for ordinary line ends.
    int number = 0;
    bool inSection = false;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = at;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != '\0')
            ++end;
        const QString line = QString::fromLatin1(text.sliced(at, end - at)).trimmed();
        ++number;
        // One line end: CR, LF, CR LF, LF CR or a zero byte.
        if (end < text.size()) {
            // A second character is swallowed only if it is the other one of CR and LF. So CR LF
            // is one line end, LF LF is two, and a zero byte followed by LF is two as well.
            const char first = text[end++];
            if (end < text.size() && first != '\0' && text[end] != first &&
                (text[end] == '\r' || text[end] == '\n'))
                ++end;
        }
        // Each round consumes at least one character, either of the line or its line end, so the
        // loop comes to its end on any input.
        at = end;
        // The name runs up to the first closing bracket and the rest of the line is ignored. Each
        // header sets the flag anew, so another section switches the search off and a repeated one
        // switches it on again.
        if (line.startsWith(QLatin1Char('[')) && line.contains(QLatin1Char(']'))) {
            inSection = sameIniName(line.mid(1, line.indexOf(QLatin1Char(']')) - 1), section);
            continue;
        }
        // Above 0 and not merely found: a line that begins with the equals sign has no key.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inSection && equals > 0 && sameIniName(line.left(equals), key))
            return number;
    }
    return 0;
}

// Reads the file to send before the sensor is touched. A value of the parameter sets that is
// no whole number (16abc, 1.0, 4O) fails it, naming its line: the sensor would otherwise keep
// another value than the file's without a word.
int readSendFile(const Options &o, IniDocument *document)
{
    // Gives every refusal the same opening and status, so the caller only supplies the reason.
    const auto cannot = [&o](const QString &why) {
        return fail(kBadFile,
                    QStringLiteral("cannot read the parameter file %1: %2").arg(o.file, why));
    };
    if (const FileRead read = readIniFile(o.file, *document); read != FileRead::Read)
        return cannot(fileReadText(read));
    // A default record serves as the list of known sections and keys; its values are not used.
    // Keys in the file that are not in this list are therefore not checked.
    const IniDocument keys = parameterDocument(Parameter{});
    for (const IniSection &section : keys.sections()) {
        for (const IniItem &item : section.items) {
            // The null pointer asks for the verdict alone. Anything but NotInteger passes, and
            // range is left to send, where RepairParameter deals with it.
            if (document->intItem(section.name, item.key, nullptr) != IniLookup::NotInteger)
                continue;
            // The text is read a second time only to find the line number. If it can no longer be
            // opened, iniLineOf gets an empty text and gives 0, but the message still names
            // section, key and value.
            QFile file(o.file);
            const QByteArray text =
                file.open(QIODevice::ReadOnly) ? file.read(kMaxIniFileSize) : QByteArray();
            const int line = iniLineOf(text, section.name, item.key);
            return cannot(QStringLiteral("line %1: [%2] %3 = %4 is no whole number; nothing sent")
                              .arg(QString::number(line), section.name, item.key,
                                   printable(document->stringValue(section.name, item.key)
                                                 .value_or(QString())
                                                 .trimmed())));
        }
    }
    return kOk;
}

// Names each value that goes to the sensor other than the file (or, for a key the file lacks,
// the sensor) gave it: out of range, repaired as the panels would show it.
void nameRepairs(const IniDocument &file, const Parameter &given, const Parameter &sent)
{
    // Compares as numbers, not as text, so a value written differently but equal is not reported.
    // The file's own number has precedence over the record's, so a change is named whether it came
    // from applying the file or from the repair.
    const IniDocument before = parameterDocument(given);
    const IniDocument after = parameterDocument(sent);
    for (const IniSection &section : after.sections()) {
        for (const IniItem &item : section.items) {
            const std::optional<uint32_t> now = after.unsignedValue(section.name, item.key);
            const std::optional<uint32_t> fromFile = file.unsignedValue(section.name, item.key);
            const std::optional<uint32_t> was =
                fromFile ? fromFile : before.unsignedValue(section.name, item.key);
            // Two missing numbers are equal as well, so an entry that is no unsigned number in
            // either place is passed over.
            if (now == was)
                continue;
            // For instance, a file value of 2000 sent as 950 reads "2000 in the file is out of
            // range, 950 sent instead"; without the key in the file, the sensor's own value is
            // named as the source.
            const QString source =
                fromFile ? QStringLiteral("%1 in the file")
                               .arg(file.stringValue(section.name, item.key)->trimmed())
                         : QStringLiteral("%1 held by the sensor")
                               .arg(before.stringValue(section.name, item.key).value_or(QString()));
            warn(QStringLiteral("[%1] %2: %3 is out of range, %4 sent instead")
                     .arg(section.name, item.key, source, item.value));
        }
    }
}

// The global `parameter` plays three parts in turn: the sensor's present sets, those sets with the
// file laid over them, and at the end what the sensor gave back. The copies `given` and `sent`
// hold the stages that are needed later.
int send(const Options &o, const IniDocument &file)
{
    // Keys the file lacks keep the sensor's values, as when the program loads a file.
    if (const int r = readBothSets(o.memory); r != kOk)
        return r;
    applyParameterDocument(file, parameter);
    // What the panels would show of the file, and so what the program would send.
    const Parameter given = parameter;
    // The repair takes the sensor's pixel count, so it cannot be done in readSendFile, before the
    // sensor is connected.
    parameter = RepairParameter(parameter, ccdvirtpixel);
    nameRepairs(file, given, parameter);
    // This copy must be taken before the write: reading back overwrites `parameter`, and comparing
    // the record with itself would find no difference.
    const Parameter sent = parameter;
    if (const int r = writeBothSetsAndReadBack(o.memory); r != kOk)
        return r;
    const IniDocument want = parameterDocument(sent);
    const IniDocument have = parameterDocument(parameter);
    // Both records pass through the same conversion, so equal texts mean equal values in
    // everything a parameter file holds.
    if (want.toText() != have.toText())
        return fail(kDiffers, QStringLiteral("the sensor holds other values than were sent"));
    return kOk;
}

// Ends at whichever limit is met first. A negative count means no count limit, and seconds of 0 or
// less mean no time limit; a count of 3 gives n = 0, 1 and 2.
int measure(const Options &o)
{
    if (const int r = readBothSets(RAM); r != kOk)
        return r;
    // The header follows the first exchange, so a time-out there leaves standard output empty.
    if (!putOut("time_s,value,left_edge,right_edge,edges,um\n"))
        return outputFailed();
    stop_flag = 0;
    const double start = Timer();
    char line[128];
    for (long n = 0; o.count < 0 || n < o.count; ++n) {
        // Looked at only between measurements: one that began before the limit is still printed,
        // even if its time_s lies beyond it.
        if (o.seconds > 0 && Timer() - start >= o.seconds)
            break;
        Measurement m;
        if (!takeMeasurement(start, &m))
            return fail(kTimeout, QStringLiteral("time-out waiting for a measurement"));
        // snprintf returns the length the full text would have had, or a negative number on error.
        // The clamp keeps the view between 0 and 127 bytes, inside the buffer.
        const int length = std::snprintf(line, sizeof line, "%.6f,%u,%u,%u,%u,%.1f\n", m.at,
                                         m.value, m.leftEdge, m.rightEdge, m.edges, m.um);
        if (!putOut(QByteArrayView(line, std::clamp(length, 0, int(sizeof line) - 1))))
            return outputFailed();
    }
    return kOk;
}

// The rows are collected in memory and written only once every read has succeeded, so a time-out
// leaves no partial CSV.
int video(const Options &o)
{
    if (const int r = readBothSets(RAM); r != kOk)
        return r;
    stop_flag = 0;
    if (!Measure().answered)
        return fail(kTimeout, QStringLiteral("time-out waiting for a measurement"));
    if (const BlockSeriesOutcome profile = ReadCurve(0); !profile.complete())
        return blockFailed("video profile", profile);
    // Any mode other than 0 counts as automatic. Only then is the threshold curve read from the
    // sensor.
    const bool automatic = parameter.vthdMode != 0;
    if (automatic) {
        if (const BlockSeriesOutcome curve = ReadCurve(kThresholdStore); !curve.complete())
            return blockFailed("threshold curve", curve);
    }
    // Comes after the reads and before DrawnThreshold, so the curve is prepared from this run's
    // data.
    FillThdArray();
    const uint16_t *curve = DrawnThreshold(automatic ? 1 : 0, false);

    QByteArray csv = "sample,pixel,video,threshold\n";
    char line[96];
    // Indexes xArray, adcbuf and the curve together, so each of them must hold at least
    // kThresholdEntries values.
    for (int i = 0; i < kThresholdEntries; ++i) {
        const int length = std::snprintf(line, sizeof line, "%d,%.0f,%u,%u\n", i, xArray[i],
                                         unsigned(adcbuf[i]), unsigned(curve[i]));
        csv.append(line, std::clamp(length, 0, int(sizeof line) - 1));
    }
    return writeOut(o, o.out, csv);
}

} // namespace

// A device path given by the user wins over the port number, which is then left out of the
// messages.
QString portName(const Options &o)
{
    return o.device.isEmpty()
               ? QStringLiteral("port %1 (%2)").arg(o.port).arg(ComDevicePath(o.port))
               : o.device;
}

// Takes the first line of the variant's entry and strips dashes and white space from both ends;
// those inside stay, so "- AB-CD -" becomes "AB-CD". A pair of types not in the table gives
// "unknown".
QString variantName()
{
    const VariantInfo *v = FindVariant(ccdtype, hwtype);
    if (!v)
        return QStringLiteral("unknown");
    QString name = QString::fromUtf8(v->lines[0]);
    const auto filler = [](QChar c) { return c == QLatin1Char('-') || c.isSpace(); };
    while (!name.isEmpty() && filler(name.front()))
        name.remove(0, 1);
    while (!name.isEmpty() && filler(name.back()))
        name.chop(1);
    return name;
}

// Latin-1 gives every byte a character, so no reply fails to decode. Trimming comes before
// escaping, or a trailing line end would show up as \x0d\x0a.
QString identityText()
{
    return printable(QString::fromLatin1(szVersion).trimmed());
}

// Leaves the port open on success and also when the sensor is refused after opening; closing is
// the caller's part, as main does at its end. With `report` false the same statuses come back
// without a word on standard error.
int connectSensor(const Options &o, bool report)
{
    // Hides the function of the same name on purpose of `report`: every failure below passes
    // through it, so none can print when silence was asked for.
    const auto fail = [report](int status, const QString &text) {
        if (report)
            warn(text);
        return status;
    };
    // Cleared before the port is opened, so an acceptance from an earlier connection does not
    // outlive a failed try.
    sensorAccepted = false;
    const QByteArray device = o.device.toLocal8Bit();
    const int opened = OpenSensorPort(o.port, device.constData(), o.baud);
    if (opened < 0)
        return fail(
            kNoPort,
            QStringLiteral("cannot open %1: %2").arg(portName(o), QString::fromLatin1(szStatus)));
    // The sensor API judges the sensor as the program's start-up does.
    const AcceptanceOutcome outcome = AcceptSensor(rs232port, kStepPause);
    switch (outcome.verdict) {
    case Acceptance::NoLine:
        // Silence and a wrong reply share the status kTimeout, as the help text says for status 3;
        // only the text tells them apart, by the sign of lineCheck.
        return fail(kTimeout, QStringLiteral("no sensor answers on %1 at %2 baud (%3)")
                                  .arg(portName(o), QString::number(o.baud),
                                       outcome.lineCheck < 0 ? QStringLiteral("time-out")
                                                             : QStringLiteral("wrong reply")));
    case Acceptance::IdentityMissing:
        return fail(
            kTimeout,
            QStringLiteral("time-out reading the firmware identity on %1").arg(portName(o)));
    case Acceptance::IdentityRefused:
        return fail(kRefused, QStringLiteral("refused firmware: \"%1\" is no ORBEX-MX or ORBEX-VIS")
                                  .arg(identityText()));
    case Acceptance::HardwareInfoMissing:
        // A reply that came, but with another code than the request's, is no time-out.
        if (outcome.strayCode != 0 && outcome.strayCode != Cmd::HardwareInfo)
            return fail(kTimeout, QStringLiteral("wrong reply to the hardware information "
                                                 "request on %1: reply code %2 instead of %3")
                                      .arg(portName(o), QString::number(outcome.strayCode),
                                           QString::number(Cmd::HardwareInfo)));
        return fail(
            kTimeout,
            QStringLiteral("time-out reading the hardware information on %1").arg(portName(o)));
    case Acceptance::FirmwareTooOld:
    case Acceptance::FirmwareTooNew:
        return fail(kRefused, QStringLiteral(
                                  "refused firmware: version %1 (this program speaks 3.10 to 3.16)")
                                  .arg(softversion));
    case Acceptance::Accepted:
        break;
    }
    return kOk;
}

// Both sets of a memory into the record.
int readBothSets(int memory)
{
    // The number of sets read so far is also the number, from 0, of the one that failed: after
    // none the message names set 0, after one it names set 1.
    const GetOutcome got = GetParameterSets(memory, kStepPause);
    if (!got.complete())
        return fail(kTimeout,
                    QStringLiteral("time-out reading parameter set %1").arg(got.setsRead));
    return kOk;
}

// On success `parameter` no longer holds what was sent but what the sensor returned, so a caller
// that wants to compare must keep its own copy.
int writeBothSetsAndReadBack(int memory)
{
    Delay(kStepPause);
    const SendOutcome sent = SendParameterSets(memory, kStepPause);
    if (!sent.complete())
        return fail(kTimeout,
                    QStringLiteral("time-out sending parameter set %1").arg(sent.setsAnswered));
    Delay(kStepPause);
    return readBothSets(memory);
}

// Returns false without having touched *m when no reply comes. Otherwise it copies the globals at
// once, before the next measurement overwrites them.
bool takeMeasurement(double start, Measurement *m)
{
    if (!Measure().answered)
        return false;
    // Read after the reply, so the time includes the wait for it; `start` must come from the same
    // Timer.
    m->at = Timer() - start;
    // For hardware type 4 the raw length counts in tenths: 123 becomes 12.3, and 123.0 with any
    // other type.
    const double micrometresPerUnit = HWTYPE == 4 ? 0.1 : 1.0;
    m->value = Mvalue;
    m->leftEdge = Ledge;
    m->rightEdge = Redge;
    m->edges = edcnt;
    m->um = umValue * micrometresPerUnit;
    return true;
}

// An overlong block gets its own wording but the same status as a time-out.
int blockFailed(const char *what, const BlockSeriesOutcome &read)
{
    if (read.tooLong)
        return fail(kTimeout, QStringLiteral("wrong reply reading the %1: a data block longer "
                                             "than 128 bytes")
                                  .arg(QLatin1String(what)));
    return fail(kTimeout, QStringLiteral("time-out reading the %1").arg(QLatin1String(what)));
}

// Each check before the line is opened returns directly, as there is no port to close yet. From
// connecting onwards a failure only sets `status`, so that CloseCom is still reached.
int main(int argc, char **argv)
{
    takePasswordFromEnvironment();
    // A reader that has gone is told on standard error like any other failed write, not by a
    // silent death, whatever the caller left SIGPIPE at.
    std::signal(SIGPIPE, SIG_IGN);
    // Done before Qt starts and before the arguments are parsed, so help and version work beside a
    // faulty option too. The search stops at "--", after which -h is an ordinary word.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return putOut(kHelp) ? kOk : outputFailed();
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0)
            return putOut(QByteArray("orbex-cli ") + ORBEX_VERSION + '\n') ? kOk : outputFailed();
    }
    // Qt's own event dispatcher, as the program uses: the reply waits cost less.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    // Qt builds per-application configuration folders from this name, and the help text places the
    // port links under ~/.config/ORBEX-MX-Tracer.
    QCoreApplication::setApplicationName(QStringLiteral("ORBEX-MX-Tracer"));

    Options options;
    // File names stay the system's bytes, UTF-8 or not.
    if (const QString error = parseArguments(argumentsFromNative(argc, argv), &options);
        !error.isEmpty())
        return fail(kUsage, error);

    // The files are looked at before the sensor is touched.
    IniDocument sendFile;
    if (options.command == QLatin1String("send")) {
        if (const int r = readSendFile(options, &sendFile); r != kOk)
            return r;
    }
    FlashFile flashFile;
    if (options.command == QLatin1String("flash")) {
        if (const int r = readFlashFile(options, &flashFile); r != kOk)
            return r;
    }
    if (const int r = checkOut(options); r != kOk)
        return r;
    BrokerSetup broker;
    if (options.command == QLatin1String("publish")) {
        if (const int r = prepareBroker(options, &broker); r != kOk)
            return r;
    }

    // The shared state gets its starting values here, before anything uses the line; publish
    // relies on it as much as the other commands.
    InitLinkState();
    InitParameterRecord();
    InitSensorIdentity();
    InitMeasuredValues();
    InitThresholdArrays();
    rs232port = options.port;

    // One command owns the line from its start to its end.
    const LineOperation command(LineOp::Command);
    int status = kOk;
    if (options.command == QLatin1String("publish"))
        status = publish(options, std::move(broker));
    else
        status = connectSensor(options);
    // publish has connected and finished by itself by now, so it is kept out of this chain. The
    // last branch takes every name not listed above it as video, so a new command needs a branch
    // of its own before it.
    if (status == kOk && options.command != QLatin1String("publish")) {
        if (options.command == QLatin1String("identify"))
            status = identify();
        else if (options.command == QLatin1String("get"))
            status = get(options);
        else if (options.command == QLatin1String("send"))
            status = send(options, sendFile);
        else if (options.command == QLatin1String("measure"))
            status = measure(options);
        else if (options.command == QLatin1String("teach"))
            status = teach(options);
        else if (options.command == QLatin1String("threshold"))
            status = threshold(options);
        else if (options.command == QLatin1String("flash"))
            status = flash(flashFile);
        else
            status = video(options);
    }
    CloseCom(rs232port);
    // A last look for output still held back or an error not yet noticed. It is made only when all
    // went well, so that the status of an earlier failure is not replaced.
    if (status == kOk && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
        outputError = errno != 0 ? errno : EIO;
        status = outputFailed();
    }
    return status;
}
