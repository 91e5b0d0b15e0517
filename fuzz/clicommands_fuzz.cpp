// orbex-cli's start-up and commands against a sensor whose replies are the fuzzer's bytes: each
// frame the command line sends lets the next chunk of the input arrive, cut as it comes. Every
// run ends with one of the exit statuses the help text lists, and nothing the replies hold
// overruns, loops for ever or breaks an invariant of the sanitizers.
//
// The input: one byte picks the command line, then one reply per frame sent: a byte whose low
// bit asks for a reply frame to the command just sent (sync word and the command's code, then
// 32 bytes of the input as its body) or for raw bytes (as many as the byte's upper bits say: an
// identity text, a data block, noise).

#include "check.h"
#include "fakeline.h"

#include "cli/clipublish.h"
#include "protocol/serial/serial.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

// orbex-cli's main, compiled under this name for the target.
int orbexCliMain(int argc, char **argv);

// publish needs a broker; the other commands are what is fuzzed here.
void takePasswordFromEnvironment() {}
void keepSecretsFromCoreDumps() {}
int prepareBroker(const Options &, BrokerSetup *)
{
    return kUsage;
}
int publish(const Options &, BrokerSetup)
{
    return kUsage;
}

// The port services the line has no use for here.
int OpenComConfig(int port, const char *, long, int, int, int, int, int)
{
    return port;
}
int CloseCom(int)
{
    return 0;
}
QString ComOpenFailureReason(int)
{
    return {};
}
long ComBaudRate(int)
{
    return 19200;
}
LowLatency ComLowLatency(int)
{
    return {};
}
ComLink ComLinkKind(int)
{
    return ComLink::Serial;
}
int SetComBaudRate(int, long)
{
    return 0;
}
void SetComGiveUp(bool (*)()) {}
long ComErrorReportCount()
{
    return 0;
}

namespace
{

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString path(const char *name)
{
    return folder().filePath(QLatin1String(name));
}

// The files the commands read: a parameter file and a linearisation table.
void writeInputs()
{
    QFile ini(path("p.ini"));
    if (ini.open(QIODevice::WriteOnly))
        ini.write("[PARA0]\r\nPower = 1500\r\nAverage = 4\r\n[PARA1]\r\nVideo-Thd-Fix = 45\r\n");
    QFile table(path("table.dat"));
    if (table.open(QIODevice::WriteOnly))
        for (int i = 0; i < 2048; ++i)
            table.write(QByteArray::number((i * 977 + 13) % 65536) + "\n");
}

const std::vector<QStringList> &commandLines()
{
    static const std::vector<QStringList> lines = {
        {"identify"},
        {"get", "--from", "eeprom", "--out", path("got.ini")},
        {"send", path("p.ini"), "--to", "ram"},
        {"measure", "--count", "3"},
        {"video", "--out", path("video.csv")},
        {"teach", "--value", "700"},
        {"threshold", "--fixed", "45", "--to", "eeprom"},
        {"threshold", "--auto", "60", "--to", "ram"},
        {"flash", path("table.dat")},
    };
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    writeInputs();
    // What the commands print goes into a file of the target's own, emptied for each input.
    if (!std::freopen(path("stdout").toLocal8Bit().constData(), "w", stdout))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const QStringList &line = commandLines()[in.ConsumeIntegralInRange<std::size_t>(
        0, commandLines().size() - 1)];
    fakeline::reset();
    // Each frame that goes out lets its reply arrive while the command waits.
    fakeline::setWriteHook([&in](const char *frame, int count) {
        if (in.remaining_bytes() == 0)
            return;
        const uint8_t kind = in.ConsumeIntegral<uint8_t>();
        std::vector<uint8_t> reply;
        if (kind & 1) {
            reply = {0x00, 0xAA, count >= 4 ? uint8_t(frame[2]) : uint8_t(0),
                     count >= 4 ? uint8_t(frame[3]) : uint8_t(0)};
            std::vector<uint8_t> body = in.ConsumeBytes<uint8_t>(32);
            body.resize(32, 0);
            reply.insert(reply.end(), body.begin(), body.end());
        } else {
            reply = in.ConsumeBytes<uint8_t>(kind >> 1);
        }
        // Now and then the reply comes in two pieces.
        if (reply.size() > 1 && (kind & 2)) {
            const std::size_t cut = reply.size() / 2;
            fakeline::pending().emplace_back(reply.begin(), reply.begin() + std::ptrdiff_t(cut));
            fakeline::pending().emplace_back(reply.begin() + std::ptrdiff_t(cut), reply.end());
        } else {
            fakeline::pending().push_back(std::move(reply));
        }
    });
    std::fflush(stdout);
    [[maybe_unused]] const int truncated = ::ftruncate(::fileno(stdout), 0);
    std::rewind(stdout);

    std::vector<std::string> words = {"orbex-cli", "--device", path("tty").toStdString()};
    for (const QString &word : line)
        words.push_back(word.toStdString());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int status = orbexCliMain(int(words.size()), argv.data());
    fakeline::setWriteHook(nullptr);
    FUZZ_CHECK(status >= kOk && status <= kDiffers);
    return 0;
}
