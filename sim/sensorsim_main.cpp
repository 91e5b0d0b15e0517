// orbex-sensor-sim: a simulated ORBEX sensor on a pseudo-terminal, linked as
// <dir>/COM<n>, for demos and for trying the program without hardware.
#include "sim/server.h"
#include "sim/tcprelay.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <pthread.h>
#include <set>
#include <string>
#include <string_view>
#include <sys/signalfd.h>
#include <unistd.h>

namespace
{

// Printed with fputs, not printf, so the percent signs in the text need no doubling. The defaults
// it names are plain text: they have to be changed by hand along with the initial values in main,
// Scene and SensorState.
constexpr const char *kUsage = R"(Usage: orbex-sensor-sim [options]

Serves a simulated ORBEX-MX/VIS sensor on a pseudo-terminal and links it as
DIR/COM<N>, where the program finds its serial port N. Runs until SIGTERM or
SIGINT, then removes the link. It answers every command the program sends:
parameter sets, identity and hardware information, measurements of an object
whose shadow drifts slowly across the line, video and threshold blocks, teach,
max/min reset, width calibration, the automatic threshold, record requests,
the linearisation flash and the baud-rate change.

Line:
  --dir DIR              directory of the COM link (default: current directory)
  --port N               port number of the link (default: 1)
  --tcp-port N           serve on this TCP port of the loopback instead, as a serial
                         device server in raw mode does: the relay then holds the
                         terminal (0: a free port, printed at start)
  --reply-delay-ms N     delay of each reply after its command, ms
  --line-baud N          also delay each reply by the wire time at this baud rate
  --latency-timer MS     hand each reply over at the next tick of a USB adapter's timer
  --log FILE             append one line per received frame to FILE
Sensor:
  --variant NAME         sensor variant (default MX-D5; see --list-variants)
  --ccdtype N --hwtype N --ccdvirtpixel N --ccdsubpixel N --adcmax N
                         override single words of the hardware information
  --firmware N           firmware version (default 316)
  --identity TEXT        identity text (default: ORBEX-<variant> V<firmware> ...)
  --full-identity        send all of an identity text longer than 72 bytes
  --record-code19        answer record requests with reply code 19 instead of 18
  --eeprom FILE          keep the EEPROM in FILE: loaded at start (the RAM starts as
                         a copy of it), saved after every write to the EEPROM
Light section:
  --object-center PX     centre of the object's shadow, pixels
                         (default: 45 % into the first 1024 pixels)
  --object-width PX      width of the shadow, pixels; 0: no object
                         (default: a sixteenth of the line, at most 256)
  --drift PX             amplitude of the object's slow drift, pixels (default: line / 256)
  --drift-period-s S     period of the drift, seconds; 0: the object stands still (default 20)
  --no-noise             no edge jitter, video noise or power-control ripple
  --seed N               seed of the noise (default 1); the same seed gives the same answers
  --inputs N             digital inputs: 1 IN0 high, 2 IN1 high, 3 both (default 0)
Output of its own (RS-232 mode 1 in the sensor's RAM, trigger on IN0):
  --trigger-period-ms N  a trigger edge every N ms, each answered with a record reply
                         (default 0: no trigger)
  --quiet-resume-ms N    after a dummy frame stay silent until no command came for
                         N ms (default 2000)
Faults:
  --silent               never reply
  --silent-after N       reply to the first N commands, then fall silent
  --bad-sync             reply frames start 00 00 instead of 00 AA
  --extra-bytes N        append N bytes 0xEE to each reply
  --short-reply N        send only the first N bytes of each reply
  --no-reply-to LIST     never reply to these command codes, e.g. 4,9
  --vanish-after N       after N replies remove the port, like a pulled adapter
Other:
  --list-variants        list the known variants and exit
  --help                 show this text and exit
  --version              show the version and exit
)";

// Succeeds only when the whole text is one decimal number in int range. "12x" fails because the
// parse stops before the end, but it has already stored 12, so the value counts only after true. A
// minus sign is accepted; callers that need a lower bound check it themselves.
bool parseInt(std::string_view text, int *value)
{
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, *value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// Works like parseInt, for floating point. std::from_chars ignores the locale, so the decimal
// separator is a point on every system. Text such as "nan" parses too, which matters to the range
// check in pixelOption.
bool parseDouble(std::string_view text, double *value)
{
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, *value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// Goes through int so that a value too large for a word is refused rather than wrapped: 70000
// would otherwise become 4464. The target changes only on success.
bool parseWord(std::string_view text, uint16_t *word)
{
    int value = 0;
    if (!parseInt(text, &value) || value < 0 || value > 0xFFFF)
        return false;
    *word = uint16_t(value);
    return true;
}

// Takes one piece up to the next comma per round: "4,9" inserts 4, leaves "9", inserts 9 and
// leaves nothing. An empty list or a trailing comma passes, while "4,,9" fails on its empty middle
// piece. Codes ahead of a bad piece stay in the set.
bool parseCodes(std::string_view text, std::set<int> *codes)
{
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        int code = 0;
        if (!parseInt(text.substr(0, comma), &code))
            return false;
        codes->insert(code);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return true;
}

void listVariants()
{
    std::printf("%-8s %7s %6s %12s %11s %6s\n", "name", "ccdtype", "hwtype", "ccdvirtpixel",
                "ccdsubpixel", "adcmax");
    for (const sim::NamedVariant &preset : sim::variantPresets()) {
        const sim::Variant &v = preset.variant;
        // The precision in %-8.*s bounds the name by its size, so printing does not rely on a
        // terminating zero. The cast is needed because printf expects an int for the star.
        std::printf("%-8.*s %7u %6u %12u %11u %6u\n", int(preset.name.size()), preset.name.data(),
                    v.ccdtype, v.hwtype, v.ccdvirtpixel, v.ccdsubpixel, v.adcmax);
    }
}

// Returns the exit status so that main can report and leave in one statement. Status 2 marks a bad
// command line; failures while starting up give 1.
int usageError(const std::string &message)
{
    std::fprintf(stderr, "orbex-sensor-sim: %s (see --help)\n", message.c_str());
    return 2;
}

} // namespace

// Settings are gathered first, then the variant and its overrides are resolved, the signals
// blocked, the server and the optional relay started, and the main thread sleeps until a signal
// asks for the shutdown.
int main(int argc, char **argv)
{
    sim::SimOptions options;
    std::string dir = ".";
    int port = 1;
    int tcpPort = -1; // < 0: no TCP port
    double replyDelayMs = 0;
    std::string variantName = "MX-D5";
    // Held back until the variant is known, because choosing a variant replaces all its words.
    // That way --adcmax works the same before or after --variant.
    std::map<std::string, uint16_t> overrides;

    using Setter = std::function<bool(std::string_view)>;
    // The setters made by these helpers keep a pointer to their target, so each target has to
    // outlive the option table. All of them are locals of main or members of options.
    auto intOption = [](int *target) {
        return Setter([target](std::string_view v) { return parseInt(v, target); });
    };
    // Also used for plain non-negative numbers such as the drift period. The comparison refuses
    // negatives, which Scene reserves for "use the default", and NaN, for which it is false.
    auto pixelOption = [](double *target) {
        return Setter(
            [target](std::string_view v) { return parseDouble(v, target) && *target >= 0; });
    };
    // The option is in whole milliseconds and the target in seconds: 2000 stores 2.0. A bad value
    // leaves the target as it was.
    auto millisecondOption = [](double *seconds) {
        return Setter([seconds](std::string_view v) {
            int ms = 0;
            if (!parseInt(v, &ms) || ms < 0)
                return false;
            *seconds = ms / 1000.0;
            return true;
        });
    };
    // The map entry is created before the text is parsed, so a bad value leaves a zero behind.
    // That has no effect, since main exits on it before the overrides are applied.
    auto wordOption = [&overrides](const char *name) {
        return Setter(
            [&overrides, name](std::string_view v) { return parseWord(v, &overrides[name]); });
    };
    // These two refer into options, so they are of use only until options is moved into the
    // server.
    sim::Faults &faults = options.faults;
    sim::Scene &scene = options.state.scene;
    // A setter returns false to reject its value. The path and name options assign first and then
    // test for empty, so an empty value is an error there. An empty --identity is accepted: the
    // optional counts as set even when its string is empty.
    const std::map<std::string_view, Setter> valued = {
        {"--dir", [&](std::string_view v) { return !(dir = v).empty(); }},
        {"--port", intOption(&port)},
        {"--tcp-port", intOption(&tcpPort)},
        {"--variant", [&](std::string_view v) { return !(variantName = v).empty(); }},
        {"--ccdtype", wordOption("ccdtype")},
        {"--hwtype", wordOption("hwtype")},
        {"--ccdvirtpixel", wordOption("ccdvirtpixel")},
        {"--ccdsubpixel", wordOption("ccdsubpixel")},
        {"--adcmax", wordOption("adcmax")},
        {"--firmware",
         [&](std::string_view v) { return parseWord(v, &options.state.softversion); }},
        {"--identity", [&](std::string_view v) { return bool(options.state.identity = v); }},
        {"--reply-delay-ms",
         [&](std::string_view v) {
             int ms = 0;
             if (!parseInt(v, &ms) || ms < 0)
                 return false;
             replyDelayMs = ms;
             return true;
         }},
        {"--line-baud", intOption(&options.lineBaud)},
        {"--latency-timer", pixelOption(&options.latencyTimerMs)},
        {"--eeprom", [&](std::string_view v) { return !(options.eepromPath = v).empty(); }},
        {"--object-center", pixelOption(&scene.center)},
        {"--object-width", pixelOption(&scene.width)},
        {"--drift", pixelOption(&scene.drift)},
        {"--drift-period-s", pixelOption(&scene.driftPeriodS)},
        {"--seed",
         [&](std::string_view v) {
             // The seed is an unsigned 64-bit number, which parseInt cannot hold. For an unsigned
             // target std::from_chars also refuses a minus sign.
             const char *end = v.data() + v.size();
             const auto result = std::from_chars(v.data(), end, scene.seed);
             return !v.empty() && result.ec == std::errc() && result.ptr == end;
         }},
        {"--inputs",
         [&](std::string_view v) { return parseWord(v, &scene.inputs) && scene.inputs <= 3; }},
        {"--trigger-period-ms", millisecondOption(&options.triggerPeriodS)},
        {"--quiet-resume-ms", millisecondOption(&options.state.quietResumeS)},
        {"--log", [&](std::string_view v) { return !(options.logPath = v).empty(); }},
        {"--silent-after", intOption(&faults.silentAfter)},
        {"--extra-bytes", intOption(&faults.extraBytes)},
        {"--short-reply", intOption(&faults.shortReply)},
        {"--no-reply-to", [&](std::string_view v) { return parseCodes(v, &faults.noReplyTo); }},
        {"--vanish-after", intOption(&faults.vanishAfter)},
    };
    // The flag table can only switch a bool to true, while this option has to switch scene.noise
    // off; the value is turned round after the loop.
    bool noNoise = false;
    const std::map<std::string_view, bool *> flags = {
        {"--no-noise", &noNoise},
        {"--full-identity", &options.fullIdentity},
        {"--record-code19", &options.state.recordCode19},
        {"--silent", &faults.silent},
        {"--bad-sync", &faults.badSync},
    };

    // Arguments take effect from left to right. A repeated option keeps its last value, except
    // --no-reply-to, whose lists add up. --help and its like leave at once, so a mistake after
    // them goes unreported, but one before them is reported first.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version" || arg == "-V") {
            std::printf("orbex-sensor-sim %s\n", ORBEX_VERSION);
            return 0;
        }
        if (arg == "--list-variants") {
            listVariants();
            return 0;
        }
        // Looked up before any "=" is split off, so "--silent=1" is no flag and ends as an unknown
        // option.
        if (const auto flag = flags.find(arg); flag != flags.end()) {
            *flag->second = true;
            continue;
        }
        std::string_view value;
        // Tells "--dir=" with an empty value from "--dir" without one; only the latter takes the
        // next argument.
        bool hasValue = false;
        // Splits at the first equals sign, so "--identity=a=b" yields "a=b". The value has to be
        // cut out before arg is shortened.
        if (const std::size_t equals = arg.find('='); equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
            hasValue = true;
        }
        const auto option = valued.find(arg);
        if (option == valued.end())
            return usageError("unknown option " + std::string(arg));
        if (!hasValue) {
            if (i + 1 >= argc)
                return usageError(std::string(arg) + " needs a value");
            // The next argument is taken whatever it looks like, even with leading dashes, and the
            // increment keeps the loop from reading it again as an option.
            value = argv[++i];
        }
        if (!option->second(value))
            return usageError("bad value for " + std::string(arg) + ": " + std::string(value));
    }

    const auto variant = sim::findVariant(variantName);
    if (!variant)
        return usageError("unknown variant " + variantName);
    sim::Variant &v = options.state.variant;
    v = *variant;
    // The keys have to match the names given to wordOption above: at() throws for a name that is
    // not listed here.
    const std::map<std::string, uint16_t *> words = {
        {"ccdtype", &v.ccdtype},         {"hwtype", &v.hwtype}, {"ccdvirtpixel", &v.ccdvirtpixel},
        {"ccdsubpixel", &v.ccdsubpixel}, {"adcmax", &v.adcmax},
    };
    for (const auto &[name, value] : overrides)
        *words.at(name) = value;
    options.replyDelayS = replyDelayMs / 1000.0;
    if (noNoise)
        scene.noise = false;

    // SIGTERM and SIGINT are taken from a signalfd; blocked before the serving
    // thread starts, so that thread never sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // A signal has to be blocked to be read from a signalfd; otherwise its default action would
    // end the process with no orderly stop. One that arrives during start-up stays pending and is
    // read below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalFd < 0) {
        std::perror("orbex-sensor-sim: signalfd");
        return 1;
    }

    // Taken before options is moved away, and after the variant and firmware are final. Firmware
    // 316 shows as V3.16 unless --identity set the text.
    const std::string identity = sim::identityText(options.state);
    sim::SimServer server(std::move(options));
    std::string error;
    if (!server.start(dir, port, &error)) {
        std::fprintf(stderr, "orbex-sensor-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("orbex-sensor-sim: %s -> %s (%s)\n", server.linkPath().c_str(),
                server.devicePath().c_str(), identity.c_str());
    sim::TcpRelay relay;
    // Zero counts as a request too: it asks for a free port, and relay.port() then tells which one
    // to print. The relay needs the device path, so the server has to be running first.
    if (tcpPort >= 0) {
        if (!relay.start(server.devicePath(), tcpPort, &error)) {
            std::fprintf(stderr, "orbex-sensor-sim: %s\n", error.c_str());
            server.stop();
            return 1;
        }
        std::printf("orbex-sensor-sim: socket://127.0.0.1:%d\n", relay.port());
    }
    // Output to a pipe or file is buffered, and the process now sleeps; without the flush a script
    // waiting for the path or port would see nothing until exit.
    std::fflush(stdout);

    signalfd_siginfo info;
    // Blocks until SIGTERM or SIGINT arrives, and starts over only when the read was interrupted.
    // Which signal came is not looked at, and another read error also leads to the shutdown.
    while (read(signalFd, &info, sizeof info) < 0 && errno == EINTR) {
    }
    // Stopped in the reverse order of starting, since the relay works on the server's terminal.
    relay.stop();
    server.stop();
    close(signalFd);
    return 0;
}
