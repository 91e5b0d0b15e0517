// orbex-cli: identifies a sensor, backs up and restores its parameter sets, and streams its
// measured values and video profile as text, without a display.
#include "acquisition/curves.h"
#include "acquisition/measurement.h"
#include "acquisition/runstate.h"
#include "link/blocks.h"
#include "link/commands.h"
#include "link/exchange.h"
#include "link/identify.h"
#include "link/paraset.h"
#include "link/startup.h"
#include "link/status.h"
#include "link/variants.h"
#include "parameters/parafile.h"
#include "parameters/record.h"
#include "platform/serial.h"
#include "platform/ui.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{

// The exit numbers, baud rates, defaults and option names in this text are written by hand. They
// repeat the Exit values, the Options defaults and the checks in parseArguments, so a change there
// has to be made here too.
constexpr const char *kHelp =
    "Usage: orbex-cli [--port N | --device PATH] [--baud RATE] COMMAND ...\n"
    "\n"
    "Talks to an ORBEX-MX or ORBEX-VIS line sensor over RS-232 without a display.\n"
    "\n"
    "Commands:\n"
    "  identify                          identity text, firmware, variant and pixels\n"
    "  get [--from ram|eeprom] --out FILE both parameter sets into a parameter file, in the\n"
    "                                    layout ORBEX-MX-Tracer writes and loads\n"
    "  send FILE [--to ram|eeprom]       a parameter file into the sensor, read back and compared\n"
    "  measure --count N | --seconds S   measured values as CSV on standard output, one line\n"
    "                                    per reply: time_s,value,left_edge,right_edge,edges,um\n"
    "  video --out FILE                  one video profile and its threshold curve as CSV\n"
    "\n"
    "Options:\n"
    "  --port N       port number as ORBEX-MX-Tracer counts them (default 1): the link COMn\n"
    "                 beside the program, then ~/.config/ORBEX-MX-Tracer/ports/COMn,\n"
    "                 otherwise /dev/ttyS<n-1>\n"
    "  --device PATH  the serial device itself, e.g. /dev/ttyUSB0\n"
    "  --baud RATE    9600, 19200, 38400, 57600 or 115200 (default 19200)\n"
    "  --help         show this text and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Exit status: 0 done, 1 wrong usage, 2 port cannot be opened, 3 time-out, 4 firmware\n"
    "refused, 5 file cannot be read or written, 6 sensor holds other values than sent.\n";

// connectSensor and the commands return these values, and main hands them unchanged to the shell.
// The numbers are printed in kHelp, so renumbering one changes what calling scripts see.
enum Exit {
    kOk = 0,
    kUsage = 1,
    kNoPort = 2,
    kTimeout = 3,
    kRefused = 4,
    kBadFile = 5,
    kDiffers = 6
};

constexpr double kStepPause = 0.05; // between the steps of the start-up, as the program makes them
constexpr int kThresholdStore = 1;  // the curve store the program reads at start

// Filled by parseArguments and only read afterwards. An empty device means that the port number
// decides. A count or seconds of -1 means not given; since only positive values are accepted, the
// sign tells measure which limit applies.
struct Options {
    int port = 1;
    QString device;
    long baud = 19200;
    QString command;
    QString file;        // send: the file to send
    QString out;         // get, video: the file to write
    int memory = RAM;    // get --from, send --to
    long count = -1;     // measure --count
    double seconds = -1; // measure --seconds
};

// Returns the status it was given, so a caller can report and leave in one statement. Messages go
// to standard error and never mix with the CSV that measure writes on standard output.
int fail(int status, const QString &text)
{
    std::fprintf(stderr, "orbex-cli: %s\n", text.toLocal8Bit().constData());
    return status;
}

// The match is case-sensitive, and any other word leaves the target as it was.
bool parseMemory(const QString &text, int *memory)
{
    if (text == QLatin1String("ram"))
        *memory = RAM;
    else if (text == QLatin1String("eeprom"))
        *memory = EEPROM;
    else
        return false;
    return true;
}

// Reads the command line into options; an empty text on success, else what is wrong.
QString parseArguments(const QStringList &args, Options *o)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        // An option that stands last has no value, so its own branch is skipped and the "--"
        // branch below reports it. Whatever follows an option is taken as its value, even a word
        // that itself begins with dashes.
        const bool hasValue = i + 1 < args.size();
        const QString value = hasValue ? args[i + 1] : QString();
        bool ok = true;
        if (a == QLatin1String("--port") && hasValue) {
            o->port = value.toInt(&ok);
            // A text that is no number makes toInt clear ok, so it is refused here together with
            // numbers outside 1 to 255.
            ok = ok && o->port >= 1 && o->port <= 255;
            // Steps over the value, which would otherwise be read as a command or file in the next
            // round.
            ++i;
        } else if (a == QLatin1String("--device") && hasValue) {
            o->device = value;
            ++i;
        } else if (a == QLatin1String("--baud") && hasValue) {
            o->baud = value.toLong(&ok);
            ok = ok && (o->baud == 9600 || o->baud == 19200 || o->baud == 38400 ||
                        o->baud == 57600 || o->baud == 115200);
            ++i;
        } else if ((a == QLatin1String("--from") || a == QLatin1String("--to")) && hasValue) {
            ok = parseMemory(value, &o->memory);
            ++i;
        } else if (a == QLatin1String("--out") && hasValue) {
            o->out = value;
            ++i;
        } else if (a == QLatin1String("--count") && hasValue) {
            o->count = value.toLong(&ok);
            ok = ok && o->count > 0;
            ++i;
        } else if (a == QLatin1String("--seconds") && hasValue) {
            o->seconds = value.toDouble(&ok);
            ok = ok && o->seconds > 0;
            ++i;
        } else if (a.startsWith(QLatin1String("--"))) {
            return QStringLiteral("unknown option or missing value: ") + a;
        } else if (o->command.isEmpty()) {
            // The first word without dashes is the command, so options may stand before or after
            // it. A second such word is accepted only as the file of send.
            o->command = a;
        } else if (o->command == QLatin1String("send") && o->file.isEmpty()) {
            o->file = a;
        } else {
            return QStringLiteral("unexpected argument: ") + a;
        }
        // The branches have moved i on by now, but a and value still refer to the option and the
        // text it was given, so the message names the right pair.
        if (!ok)
            return QStringLiteral("bad value for ") + a + QStringLiteral(": ") + value;
    }
    static const QStringList commands = {QStringLiteral("identify"), QStringLiteral("get"),
                                         QStringLiteral("send"), QStringLiteral("measure"),
                                         QStringLiteral("video")};
    if (o->command.isEmpty())
        return QStringLiteral("no command given (try --help)");
    if (!commands.contains(o->command))
        return QStringLiteral("unknown command: ") + o->command;
    if ((o->command == QLatin1String("get") || o->command == QLatin1String("video")) &&
        o->out.isEmpty())
        return o->command + QStringLiteral(" needs --out FILE");
    if (o->command == QLatin1String("send") && o->file.isEmpty())
        return QStringLiteral("send needs a parameter file");
    // True when both limits or neither were given. With --count 5 and --seconds 2 it compares true
    // with true and refuses; with --count 5 alone it compares true with false and passes.
    if (o->command == QLatin1String("measure") && (o->count > 0) == (o->seconds > 0))
        return QStringLiteral("measure needs either --count N or --seconds S");
    return {};
}

// For messages only. With a port number it also shows the path that number leads to, so the user
// can see which device was tried.
QString portName(const Options &o)
{
    return o.device.isEmpty()
               ? QStringLiteral("port %1 (%2)").arg(o.port).arg(ComDevicePath(o.port))
               : o.device;
}

// The variant's name from the first line of its info box, without the dashes around it.
QString variantName()
{
    const VariantInfo *v = FindVariant(ccdtype, hwtype);
    if (!v)
        return QStringLiteral("unknown");
    // Strips dashes and blanks from both ends but keeps those inside: "--- AB-1 ---" becomes
    // "AB-1". The emptiness tests in the loops matter for a line made of nothing else, where front
    // and back would have no character to return.
    QString name = QString::fromUtf8(v->lines[0]);
    const auto filler = [](QChar c) { return c == QLatin1Char('-') || c.isSpace(); };
    while (!name.isEmpty() && filler(name.front()))
        name.remove(0, 1);
    while (!name.isEmpty() && filler(name.back()))
        name.chop(1);
    return name;
}

// Latin-1 gives every byte a character, so even the text of a foreign device can be quoted in the
// refusal message.
QString identityText()
{
    return QString::fromLatin1(szVersion).trimmed();
}

// Opens the line and identifies the sensor as the program's start-up does; kOk when the sensor
// runs a firmware this program speaks.
int connectSensor(const Options &o)
{
    // Lives until this function returns, on every path, so it spans the whole start-up and is gone
    // before a command runs.
    const StartupExchanges startup;
    // Cleared first and set only after the last check, so each early return leaves the sensor
    // marked as not accepted.
    sensorAccepted = false;
    const QByteArray device = o.device.toLocal8Bit();
    const int opened = OpenSensorPort(o.port, device.constData(), o.baud);
    if (opened < 0)
        return fail(
            kNoPort,
            QStringLiteral("cannot open %1: %2").arg(portName(o), QString::fromLatin1(szStatus)));
    WriteDummyFrame(rs232port);
    Delay(kStepPause);
    const int line = CheckComLine(rs232port);
    // Only 1 counts as an answer. A negative result is a time-out and anything else a wrong reply;
    // both end with kTimeout and differ only in the message.
    if (line != 1)
        return fail(kTimeout, QStringLiteral("no sensor answers on %1 at %2 baud (%3)")
                                  .arg(portName(o))
                                  .arg(o.baud)
                                  .arg(line < 0 ? QStringLiteral("time-out")
                                                : QStringLiteral("wrong reply")));
    Delay(kStepPause);
    if (GetVERSIONInfo() < kIdentitySize)
        return fail(
            kTimeout,
            QStringLiteral("time-out reading the firmware identity on %1").arg(portName(o)));
    // The identity text is judged before the hardware information is requested, so a foreign
    // device is turned away without further exchanges.
    if (ClassifyIdentity(szVersion) != IdentityOutcome::Accepted)
        return fail(kRefused, QStringLiteral("refused firmware: \"%1\" is no ORBEX-MX or ORBEX-VIS")
                                  .arg(identityText()));
    Delay(kStepPause);
    if (ReadHardwareInfo() == 0)
        return fail(
            kTimeout,
            QStringLiteral("time-out reading the hardware information on %1").arg(portName(o)));
    ApplyHardwareInfo();
    // Both bounds are inclusive. The message spells out the range as fixed text, so it has to
    // change along with the two constants.
    if (softversion < kOldestFirmware || softversion > kNewestFirmware)
        return fail(kRefused, QStringLiteral(
                                  "refused firmware: version %1 (this program speaks 3.10 to 3.16)")
                                  .arg(softversion));
    sensorAccepted = true;
    return kOk;
}

// Both sets of a memory into the record.
int readBothSets(int memory)
{
    // The pause falls between the two sets, not before the first. A time-out on set 1 returns
    // after set 0 has already been read, so callers must not use the record unless the result is
    // kOk.
    for (uint16_t set : {0, 1}) {
        if (set == 1)
            Delay(kStepPause);
        if (ReadParameterSet(static_cast<uint16_t>(memory), set) != 1)
            return fail(kTimeout, QStringLiteral("time-out reading parameter set %1").arg(set));
    }
    return kOk;
}

// Makes no exchange of its own: it prints what connectSensor left in the shared variables, and so
// must run after it.
int identify()
{
    std::printf("identity: %s\nfirmware: %u\nvariant: %s (ccdtype %u, hwtype %u)\npixels: %u\n",
                identityText().toLocal8Bit().constData(), unsigned(softversion),
                variantName().toLocal8Bit().constData(), unsigned(ccdtype), unsigned(hwtype),
                unsigned(ccdvirtpixel));
    return kOk;
}

// The file is written only once both sets have arrived, so a time-out leaves an existing file as
// it was.
int get(const Options &o)
{
    if (const int r = readBothSets(o.memory); r != kOk)
        return r;
    if (SendParaToFileI(o.out) != 1)
        return fail(kBadFile, QStringLiteral("cannot write the parameter file %1").arg(o.out));
    return kOk;
}

// Meant for results other than FileRead::Read; whatever has no case of its own is reported as a
// file that cannot be opened.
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

// Works through the one shared record: the sensor's sets are read, the file is laid over them, the
// result is repaired and written, then read back and compared. Nothing is written to the sensor
// until the file has been read successfully.
int send(const Options &o)
{
    // Keys the file lacks keep the sensor's values, as when the program loads a file.
    if (const int r = readBothSets(o.memory); r != kOk)
        return r;
    if (const FileRead read = ReadParaFromFileI(o.file); read != FileRead::Read)
        return fail(kBadFile, QStringLiteral("cannot read the parameter file %1: %2")
                                  .arg(o.file, fileReadText(read)));
    // What the panels would show of the file, and so what the program would send.
    parameter = RepairParameter(parameter, ccdvirtpixel);
    // The read-back below overwrites the record, so without this copy the comparison would set the
    // sensor's values against themselves. It is taken after the repair because the repaired values
    // are the ones sent.
    const Parameter sent = parameter;
    for (uint16_t set : {0, 1}) {
        Delay(kStepPause);
        // A time-out on set 1 comes after set 0 has been written, so the sensor may then hold a
        // mix of new and old values.
        if (WriteParameterSet(static_cast<uint16_t>(o.memory), set) != 1)
            return fail(kTimeout, QStringLiteral("time-out sending parameter set %1").arg(set));
    }
    Delay(kStepPause);
    if (const int r = readBothSets(o.memory); r != kOk)
        return r;
    // Both sides are compared as parameter file text, so a difference counts only if it shows in
    // what parameterDocument produces.
    const IniDocument want = parameterDocument(sent);
    const IniDocument have = parameterDocument(parameter);
    if (want.toText() != have.toText())
        return fail(kDiffers, QStringLiteral("the sensor holds other values than were sent"));
    return kOk;
}

int measure(const Options &o)
{
    if (const int r = readBothSets(RAM); r != kOk)
        return r;
    // Scales the um column: an umValue of 1234 is printed as 123.4 when HWTYPE is 4 and as 1234.0
    // otherwise.
    const double micrometresPerUnit = HWTYPE == 4 ? 0.1 : 1.0;
    std::fputs("time_s,value,left_edge,right_edge,edges,um\n", stdout);
    stop_flag = 0;
    const double start = Timer();
    // With --seconds the count is -1 and the first test always holds, so only the time check below
    // ends the loop. With --count 3, n runs through 0, 1 and 2.
    for (long n = 0; o.count < 0 || n < o.count; ++n) {
        // Checked only before a request. With --seconds 2, a request begun at 1.99 and answered at
        // 2.03 is still printed, so the last time can lie past the limit.
        if (o.seconds > 0 && Timer() - start >= o.seconds)
            break;
        CopyVarsToPP(0);
        if (PushGETRAW() != ReplyKind::Measurement) {
            std::fflush(stdout);
            return fail(kTimeout, QStringLiteral("time-out waiting for a measurement"));
        }
        // Taken right after the reply, so that copying and printing do not add to the time shown.
        const double at = Timer() - start;
        CopyPPtoRAW36();
        std::printf("%.6f,%u,%u,%u,%u,%.1f\n", at, unsigned(Mvalue), unsigned(Ledge),
                    unsigned(Redge), unsigned(edcnt), umValue * micrometresPerUnit);
        // Output into a pipe or file is normally held back in blocks; flushing hands each line on
        // as soon as it is measured.
        std::fflush(stdout);
    }
    return kOk;
}

int video(const Options &o)
{
    if (const int r = readBothSets(RAM); r != kOk)
        return r;
    stop_flag = 0;
    CopyVarsToPP(0);
    if (PushGETRAW() != ReplyKind::Measurement)
        return fail(kTimeout, QStringLiteral("time-out waiting for a measurement"));
    if (ReadDataBlocks(0) < 4)
        return fail(kTimeout, QStringLiteral("time-out reading the video profile"));
    // The mode comes from the sets just read. Only a non-zero mode needs the second transfer for
    // the curve; the same flag then selects the curve in DrawnThreshold.
    const bool automatic = parameter.vthdMode != 0;
    if (automatic && ReadDataBlocks(kThresholdStore) < 4)
        return fail(kTimeout, QStringLiteral("time-out reading the threshold curve"));
    FillThdArray();
    const uint16_t *curve = DrawnThreshold(automatic ? 1 : 0, false);

    // Opened after the last exchange, because "w" empties an existing file and a time-out should
    // not cost the user the old one.
    std::FILE *file = std::fopen(o.out.toLocal8Bit().constData(), "w");
    if (!file)
        return fail(kBadFile, QStringLiteral("cannot write %1: %2")
                                  .arg(o.out, QString::fromLocal8Bit(std::strerror(errno))));
    bool ok = std::fputs("sample,pixel,video,threshold\n", file) >= 0;
    for (int i = 0; i < kThresholdEntries && ok; ++i)
        ok = std::fprintf(file, "%d,%.0f,%u,%u\n", i, xArray[i], unsigned(adcbuf[i]),
                          unsigned(curve[i])) > 0;
    // fclose stands first so that it runs even after a failed write. Its result counts because
    // buffered data may reach the disk only here, for example when the disk is full.
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        return fail(kBadFile, QStringLiteral("cannot write %1").arg(o.out));
    return kOk;
}

} // namespace

// Settles the command line first, then prepares the shared state, connects, runs one command and
// closes the port. The commands return a status instead of exiting, so every path after connecting
// passes through CloseCom.
int main(int argc, char **argv)
{
    // Looked for in any position before all else, so help and version work without a sensor and
    // even when the rest of the command line is wrong.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return kOk;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("orbex-cli %s\n", ORBEX_VERSION);
            return kOk;
        }
    }
    // Qt's own event dispatcher, as the program uses: the reply waits cost less.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    // QT_NO_GLIB has to be set before this line, since Qt picks its event dispatcher while the
    // application object is built.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ORBEX-MX-Tracer"));

    Options options;
    if (const QString error = parseArguments(QCoreApplication::arguments(), &options);
        !error.isEmpty())
        return fail(kUsage, error);

    InitLinkState();
    InitParameterRecord();
    InitSensorIdentity();
    InitMeasuredValues();
    InitThresholdArrays();
    // Also holds the port number when --device is given; the number then only identifies the line
    // for the link functions, and the path decides what is opened.
    rs232port = options.port;

    int status = connectSensor(options);
    // The last branch can only mean video, because parseArguments lets just the five known
    // commands through. A new command needs an entry in that list and a branch here.
    if (status == kOk) {
        if (options.command == QLatin1String("identify"))
            status = identify();
        else if (options.command == QLatin1String("get"))
            status = get(options);
        else if (options.command == QLatin1String("send"))
            status = send(options);
        else if (options.command == QLatin1String("measure"))
            status = measure(options);
        else
            status = video(options);
    }
    CloseCom(rs232port);
    return status;
}
