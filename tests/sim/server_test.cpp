// The simulated sensor over a real pseudo-terminal, opened through its COM link
// the way a serial port is opened.
#include "sim/server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace
{

// Guards against a hang only; nothing here measures speed.
constexpr int kPatienceMs = 5000;

// One end of the serial line, as a program opens it.
class Line
{
  public:
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal, whose
    // hang-up would otherwise signal the tests. A failed open does not throw: fd_ stays negative
    // and the caller has to ask isOpen().
    explicit Line(const std::string &path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY))
    {
        termios settings;
        // Frames are binary, so the line must be raw. In the default mode the terminal would echo
        // replies back, translate line ends and swallow control bytes such as the 0x11 that one
        // test injects.
        if (fd_ >= 0 && ::tcgetattr(fd_, &settings) == 0) {
            ::cfmakeraw(&settings);
            ::tcsetattr(fd_, TCSANOW, &settings);
        }
    }
    ~Line()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // The assertion returns from send() alone. A short or failed write marks the test as failed,
    // but the caller carries on and then usually runs into an empty receive().
    void send(const Bytes &bytes)
    {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // A bare number such as send(5) lands here and not in the overload above, because a vector's
    // constructor from a size is explicit. Argument and payload default to zeros.
    void send(uint16_t code, uint16_t arg = 0, const sim::Payload &payload = {})
    {
        const sim::Frame frame = sim::encodeCommand({code, arg, payload});
        send(Bytes(frame.begin(), frame.end()));
    }

    // Reads exactly count bytes; fewer if the line stays quiet for kPatienceMs.
    Bytes receive(std::size_t count)
    {
        Bytes bytes;
        uint8_t buffer[256];
        // A terminal may hand over a reply in several pieces, so reading goes on until count is
        // reached. The patience applies to each wait anew, not to the whole reply.
        while (bytes.size() < count) {
            pollfd pfd = {fd_, POLLIN, 0};
            if (::poll(&pfd, 1, kPatienceMs) <= 0 || !(pfd.revents & POLLIN))
                break;
            // Reading no more than what is still missing leaves the following bytes on the line
            // for the next call. With 36 of 40 bytes held, at most 4 are taken.
            const ssize_t size = ::read(fd_, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (size <= 0)
                break;
            bytes.insert(bytes.end(), buffer, buffer + size);
        }
        return bytes;
    }

  private:
    int fd_;
};

// Words travel high byte first: 0x00 0xAA gives 0x00AA. at() throws on an offset past the end, so
// a short reply becomes a test failure instead of a stray read.
uint16_t wordAt(const Bytes &bytes, std::size_t offset)
{
    return uint16_t(bytes.at(offset) << 8 | bytes.at(offset + 1));
}

// A file that cannot be opened gives an empty string, so a comparison with expected text fails
// without a separate check.
std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets a fresh directory for its COM links, logs and memory files, so port numbers can
// repeat between tests without clashing.
class SimServerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp writes the unique name over the X characters in place, hence a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/orbex-sim-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // remove_all deletes a symbolic link itself and does not follow it, so a link left behind
    // cannot lead the clean-up to the device.
    void TearDown() override { fs::remove_all(dir_); }

    std::string dir_;
};

} // namespace

TEST_F(SimServerTest, AnswersThroughTheLinkAcrossReopens)
{
    sim::SimServer server;
    std::string error;
    ASSERT_TRUE(server.start(dir_, 1, &error)) << error;
    EXPECT_EQ(server.linkPath(), dir_ + "/COM1");
    EXPECT_EQ(fs::read_symlink(server.linkPath()).string(), server.devicePath());

    {
        Line line(server.linkPath());
        ASSERT_TRUE(line.isOpen());
        line.send(0); // the dummy frame gets no answer
        line.send(5);
        // The first 36 bytes must already belong to command 5. Had the dummy frame been answered,
        // its reply would stand here and the code word would differ.
        const Bytes reply = line.receive(36);
        ASSERT_EQ(reply.size(), 36u);
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), (Bytes{0x00, 0xAA, 0x00, 0x05}));
    }

    // The program closed its port; the sensor must still be there when it reopens.
    server.update([](sim::SensorState &state) { state.softversion = 309; });
    // This second open goes through the same link after the first Line was closed at the end of
    // its block. The changed version number in the reply shows that the same server, with its live
    // state, is answering.
    Line line(server.linkPath());
    ASSERT_TRUE(line.isOpen());
    line.send(10);
    const Bytes info = line.receive(36);
    ASSERT_EQ(info.size(), 36u);
    EXPECT_EQ(wordAt(info, 2), 10);
    EXPECT_EQ(wordAt(info, 20), 309);

    Bytes injected(40, 0x11);
    server.injectRaw(injected);
    EXPECT_EQ(line.receive(40), injected);
    // Only the answers to commands 5 and 10 count; the dummy frame got none and injected bytes are
    // not a reply.
    EXPECT_EQ(server.repliesSent(), 2);
}

TEST_F(SimServerTest, ExtraBytesArriveWithTheirReplyAndNoMore)
{
    sim::SimOptions options;
    options.faults.extraBytes = 4;
    options.replyDelayS = 0.002;
    sim::SimServer server(options);
    std::string error;
    ASSERT_TRUE(server.start(dir_, 2, &error)) << error;
    Line line(server.linkPath());
    ASSERT_TRUE(line.isOpen());

    line.send(5);
    // 40 bytes are the 36 of the reply plus the 4 extra ones, which the fault fills with 0xEE.
    const Bytes first = line.receive(40);
    ASSERT_EQ(first.size(), 40u);
    EXPECT_EQ(wordAt(first, 0), 0x00AA);
    EXPECT_EQ(Bytes(first.end() - 4, first.end()), Bytes(4, 0xEE));

    line.send(2, 1);
    const Bytes second = line.receive(40);
    ASSERT_EQ(second.size(), 40u);
    // The header standing right at the start proves that exactly four extra bytes followed the
    // first reply. A fifth would still be on the line and shift everything here by one. The third
    // word repeats the argument.
    EXPECT_EQ(Bytes(second.begin(), second.begin() + 6),
              (Bytes{0x00, 0xAA, 0x00, 0x02, 0x00, 0x01}));
}

TEST_F(SimServerTest, AnAdaptersLatencyTimerHoldsEachReplyToItsNextTick)
{
    sim::SimOptions options;
    options.latencyTimerMs = 50;
    sim::SimServer server(options);
    std::string error;
    ASSERT_TRUE(server.start(dir_, 2, &error)) << error;
    Line line(server.linkPath());
    ASSERT_TRUE(line.isOpen());
    // Four exchanges one after another cannot pass in fewer than three whole ticks.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) {
        line.send(5);
        ASSERT_EQ(line.receive(36).size(), 36u);
    }
    // The first reply may be ready just before a tick and wait hardly at all, so it is not
    // counted. Each of the other three commands is sent after a tick and must wait for the next: 3
    // x 50 ms = 150 ms. Only a lower bound is checked, so a slow machine cannot fail it.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST_F(SimServerTest, FrameLogShowsWhatTheProgramSent)
{
    sim::SimOptions options;
    options.logPath = dir_ + "/frames.log";
    sim::SimServer server(options);
    std::string error;
    ASSERT_TRUE(server.start(dir_, 3, &error)) << error;
    Line line(server.linkPath());
    ASSERT_TRUE(line.isOpen());

    sim::Payload para1 = sim::startValues(1);
    // A value with a leading zero digit shows that the log writes payload words as four
    // hexadecimal digits.
    para1[0] = 0x0123;
    line.send(Bytes{0xFF, 0x00, 0x12}); // line noise before the frame
    line.send(0);
    line.send(3, 1, para1);
    // The dummy frame has no reply to wait for. The reply to the later command 3 shows that both
    // frames have been taken in, so the log can be read now.
    ASSERT_EQ(line.receive(36).size(), 36u);

    const std::string written = "cmd=3 arg=1 payload=0123 0046 0000 0001 0000 0000 0000 0000 "
                                "0000 0000 0000 0400 0000 0400 0000";
    EXPECT_EQ(readFile(options.logPath),
              "cmd=0 arg=0 payload=0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 "
              "0000 0000 0000\n" +
                  written + "\n");

    const std::vector<sim::LoggedFrame> frames = server.frames();
    // The three noise bytes are no frame: they appear neither in this list nor in the raw bytes of
    // the frame compared below.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].code, 3);
    EXPECT_EQ(frames[1].arg, 1);
    EXPECT_EQ(frames[1].payload, para1);
    EXPECT_EQ(frames[1].raw, sim::encodeCommand({3, 1, para1}));
}

TEST_F(SimServerTest, VanishedPortTakesItsLinkAndHangsUp)
{
    sim::SimOptions options;
    options.faults.vanishAfter = 1;
    sim::SimServer server(options);
    std::string error;
    ASSERT_TRUE(server.start(dir_, 4, &error)) << error;
    Line line(server.linkPath());
    ASSERT_TRUE(line.isOpen());

    line.send(5);
    ASSERT_EQ(line.receive(36).size(), 36u);
    pollfd pfd = {line.fd(), POLLIN, 0};
    // poll reports a hang-up even though only POLLIN was requested, so this waits for the port's
    // end without sending anything.
    ASSERT_EQ(::poll(&pfd, 1, kPatienceMs), 1);
    EXPECT_TRUE(pfd.revents & POLLHUP);
    // symlink_status looks at the link itself. A plain exists() on the path would follow it and
    // report a dangling link as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(server.linkPath())));
    // Stopping must also work once the port has already disappeared.
    server.stop();
}

TEST_F(SimServerTest, ReplacesAStaleLinkButNothingElse)
{
    // The target does not exist, as with a link left over from a server that died without cleaning
    // up.
    fs::create_symlink("/dev/pts/nonexistent", dir_ + "/COM5");
    {
        sim::SimServer server;
        std::string error;
        ASSERT_TRUE(server.start(dir_, 5, &error)) << error;
        EXPECT_EQ(fs::read_symlink(dir_ + "/COM5").string(), server.devicePath());
    }
    // Leaving the block destroyed the server, which has to take its link along without an explicit
    // stop().
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ + "/COM5")));

    // The temporary stream is destroyed at the end of this statement, so the text is on disk
    // before the server looks at the path.
    std::ofstream(dir_ + "/COM6") << "not a link";
    sim::SimServer server;
    std::string error;
    EXPECT_FALSE(server.start(dir_, 6, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readFile(dir_ + "/COM6"), "not a link");
}

TEST_F(SimServerTest, ProgramServesUntilSigtermThenRemovesItsLink)
{
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The program's standard output goes into the pipe, from which the announcement is read below.
    // The child closes its copy of the reading end.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // A spawned program inherits the signal mask. If SIGTERM were blocked here, the later kill
    // would stay pending and waitpid would hang, so the child starts with nothing blocked.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    std::string binary = ORBEX_SIM_BINARY;
    std::vector<std::string> args = {binary, "--dir", dir_, "--port", "7", "--variant", "VIS-G2"};
    std::vector<char *> argv;
    // argv holds pointers into the strings of args, so args must be complete before this loop and
    // stay unchanged until the spawn.
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno, so zero is success.
    ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, &attributes, argv.data(), environ), 0);
    ::close(out[1]);
    struct Reaper { // a failed check below must not leave the program running
        pid_t pid;
        ~Reaper()
        {
            // The check matters: kill() with pid 0 would signal the test's whole process group.
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reaper{pid};

    // The program announces its link once it serves.
    std::string announcement;
    char c = 0;
    pollfd pfd = {out[0], POLLIN, 0};
    // Reading byte by byte stops exactly at the line end. The poll before each read gives up if
    // the program says nothing, and a closed pipe ends the loop as well.
    while (announcement.find('\n') == std::string::npos && ::poll(&pfd, 1, kPatienceMs) == 1 &&
           ::read(out[0], &c, 1) == 1)
        announcement += c;
    ::close(out[0]);
    const std::string link = dir_ + "/COM7";
    EXPECT_NE(announcement.find(link + " -> /dev/pts/"), std::string::npos) << announcement;

    {
        Line line(link);
        ASSERT_TRUE(line.isOpen());
        line.send(7);
        // The identity reply is 72 bytes long, twice the usual 36, and begins with the text
        // directly, without a header.
        const Bytes identity = line.receive(72);
        ASSERT_EQ(identity.size(), 72u);
        EXPECT_EQ(std::string(identity.begin(), identity.begin() + 17), "ORBEX-VIS-G2 V3.1");
    }

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The process has been collected, and the system may give its number to another one. Clearing
    // it keeps the Reaper from killing a stranger.
    reaper.pid = 0;
    // Death by the signal itself would fail here: the program has to catch SIGTERM and exit
    // normally with 0, which is also what lets it remove its link.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
}

TEST_F(SimServerTest, VideoBlocksOverTheLineShowTheScanOfTheMeasurement)
{
    sim::SimOptions options;
    // A fixed seed makes the scene repeatable from run to run.
    options.state.scene.seed = 9;
    sim::SimServer server(options);
    std::string error;
    ASSERT_TRUE(server.start(dir_, 8, &error)) << error;
    Line line(server.linkPath());
    ASSERT_TRUE(line.isOpen());

    line.send(8);
    const Bytes run = line.receive(36);
    ASSERT_EQ(run.size(), 36u);
    EXPECT_EQ(wordAt(run, 2), 8);
    const uint16_t ledge = wordAt(run, 4);
    const uint16_t redge = wordAt(run, 6);

    sim::Curve video{};
    sim::Payload source{}; // 0: video samples
    // Four reads, at samples 0, 64, 128 and 192, make up the 256 samples of the curve.
    for (uint16_t first = 0; first < 256; first += 64) {
        line.send(9, first, source);
        // A block has no header: its 128 bytes are 64 words from offset 0, so sample i sits at
        // byte 2 * i.
        const Bytes block = line.receive(128);
        ASSERT_EQ(block.size(), 128u);
        for (std::size_t i = 0; i < 64; ++i)
            video[first + i] = wordAt(block, 2 * i);
    }
    const std::size_t darkest = std::min_element(video.begin(), video.end()) - video.begin();
    // The index of the darkest sample times 8 is its pixel: sample 100 stands for pixel 800, which
    // must lie between the two edges measured by the run.
    EXPECT_GE(darkest * 8, ledge); // MX-D5: a sample every 8 pixels
    EXPECT_LE(darkest * 8, redge);
    server.inspect([&](const sim::SensorState &state) {
        ASSERT_TRUE(state.scan.has_value());
        // Comparing the whole curve shows that the blocks came from the stored scan of this run
        // and were not made afresh for each read. The assertion above leaves only the lambda if it
        // fails.
        EXPECT_EQ(state.scan->video, video);
        EXPECT_EQ(state.scan->values.ledge, ledge);
    });
}

TEST_F(SimServerTest, TriggerModeSendsRecordsUnaskedUntilADummyFrame)
{
    sim::SimOptions options;
    options.triggerPeriodS = 0.002;
    options.state.quietResumeS = 1000; // once silenced it stays so for this test
    sim::SimServer server(options);
    std::string error;
    ASSERT_TRUE(server.start(dir_, 9, &error)) << error;
    Line line(server.linkPath());
    ASSERT_TRUE(line.isOpen());

    sim::Payload para1 = sim::startValues(1);
    para1[sim::Para1::rs232Mode] = 1;
    line.send(1, 1, para1);
    // The acknowledgement must come before any record, although the mode it confirms already makes
    // the sensor send by itself.
    const Bytes ack = line.receive(36);
    ASSERT_EQ(ack.size(), 36u);
    EXPECT_EQ(wordAt(ack, 2), 1);
    for (int i = 0; i < 3; ++i) { // nothing asked, yet records arrive
        const Bytes record = line.receive(36);
        ASSERT_EQ(record.size(), 36u);
        EXPECT_EQ(wordAt(record, 2), 18);
    }

    // Records already on their way may arrive before the line check's reply; none after it.
    line.send(0);
    line.send(5);
    Bytes reply;
    // The limit keeps an unsilenced sensor from looping forever. If it is reached, reply still
    // holds a record with code 18 and the check after the loop fails.
    for (int frames = 0; frames < 1000; ++frames) {
        reply = line.receive(36);
        ASSERT_EQ(reply.size(), 36u);
        if (wordAt(reply, 2) != 18)
            break;
    }
    EXPECT_EQ(wordAt(reply, 2), 5);
    // A record sent in spite of the silence would be read in place of one of these replies and
    // show code 18 instead of 2.
    for (int i = 0; i < 3; ++i) {
        line.send(2, 0);
        const Bytes read = line.receive(36);
        ASSERT_EQ(read.size(), 36u);
        EXPECT_EQ(wordAt(read, 2), 2) << "a silenced sensor only answers";
    }
}

TEST_F(SimServerTest, EepromFileOutlivesTheServer)
{
    sim::SimOptions options;
    options.eepromPath = dir_ + "/eeprom.txt";
    sim::Payload para0 = sim::startValues(0);
    // 777 is 0x0309, the form in which the file check below looks for it.
    para0[sim::Para0::power] = 777;
    {
        // The block ends this server before the second one starts, so the value can reach the
        // second only through the file.
        sim::SimServer server(options);
        std::string error;
        ASSERT_TRUE(server.start(dir_, 10, &error)) << error;
        EXPECT_FALSE(fs::exists(options.eepromPath)) << "nothing written yet";
        Line line(server.linkPath());
        ASSERT_TRUE(line.isOpen());
        line.send(3, 0, para0);
        ASSERT_EQ(line.receive(36).size(), 36u);
        // The file is written before the reply leaves.
        EXPECT_NE(readFile(options.eepromPath).find("PARA0 0309 "), std::string::npos);
    }

    sim::SimServer server(options);
    std::string error;
    ASSERT_TRUE(server.start(dir_, 10, &error)) << error;
    Line line(server.linkPath());
    ASSERT_TRUE(line.isOpen());
    for (const uint16_t code : {4, 2}) { // EEPROM, and the RAM copied from it at power-up
        line.send(code, 0);
        const Bytes reply = line.receive(36);
        ASSERT_EQ(reply.size(), 36u);
        // The reply carries header, code and argument in its first six bytes, so the first word of
        // the set starts at byte 6.
        EXPECT_EQ(wordAt(reply, 6), 777) << "command " << code;
    }
    server.stop();

    // Opening the stream for writing empties the file first, so nothing valid is left for the next
    // start to read.
    std::ofstream(options.eepromPath) << "not an eeprom\n";
    sim::SimServer refused(options);
    EXPECT_FALSE(refused.start(dir_, 11, &error));
    EXPECT_NE(error.find("unknown item"), std::string::npos) << error;
}

TEST_F(SimServerTest, ProgramRefusesBadSceneOptions)
{
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // The first case takes many options at once, some at their limits: a width of 0, a drift
    // period of 0 and inputs of 3 are accepted, while -3, -1 and 4 are refused. Refusal means exit
    // status 2.
    const Case cases[] = {
        {{"--object-center",
          "300.5",
          "--object-width",
          "0",
          "--no-noise",
          "--seed",
          "42",
          "--inputs",
          "3",
          "--trigger-period-ms",
          "50",
          "--record-code19",
          "--drift",
          "2",
          "--drift-period-s",
          "0",
          "--quiet-resume-ms",
          "10",
          "--eeprom",
          "e.txt"},
         0},
        {{"--object-width", "-3"}, 2},
        {{"--inputs", "4"}, 2},
        {{"--seed", "x"}, 2},
        {{"--trigger-period-ms", "-1"}, 2},
        {{"--drift-period-s", "-1"}, 2},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {ORBEX_SIM_BINARY};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("--list-variants"); // stops after the options were taken
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // What it says goes to a file of the test's own.
        const std::string said = dir_ + "/said.txt";
        // The file is emptied at each spawn, so it holds the output of the latest case only.
        // Standard error is opened second and appends.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, said.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, said.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // It should end at once; one that serves instead is stopped, not waited for.
        int status = 0;
        pid_t ended = 0;
        const auto giveUp =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (ended == 0 && std::chrono::steady_clock::now() < giveUp) {
            // With WNOHANG the call returns 0 while the program still runs, its process id once it
            // has ended, and -1 on an error, which also ends the loop.
            ended = ::waitpid(pid, &status, WNOHANG);
            if (ended == 0)
                ::usleep(10000);
        }
        if (ended == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "still running with " << c.args[0];
            // The killed program did not exit normally, so the assertion below would end the whole
            // test. Skipping it lets the remaining cases run.
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args[0];
    }
}

namespace
{
// Opens the device as the user in a child process, holds it for exclusive use when asked, and
// tells through `told` whether the open worked (a byte: 0, or the error number); a holder then
// waits to be killed.
pid_t openAsUser(const std::string &device, uid_t uid, bool hold, int told)
{
    // The parent returns at once with the child's id and has to collect it. The child does not
    // return from this function: each of its paths ends in _exit or waits in pause().
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    // The group has to change first, because after setuid the process no longer has the right to
    // change it. _exit skips the exit handlers and buffered output copied from the test process.
    if (::setgid(uid) != 0 || ::setuid(uid) != 0)
        ::_exit(1);
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const char result = static_cast<char>(fd < 0 ? errno : 0);
    // The exclusive flag is set before the result byte is written, so whoever reads that byte
    // knows that the terminal is already held.
    if (fd >= 0 && hold)
        ::ioctl(fd, TIOCEXCL);
    (void)::write(told, &result, 1);
    if (fd >= 0 && hold)
        for (;;)
            ::pause();
    ::_exit(0);
}

// Gives 0 if the open worked, the error number if it was refused, and -1 if there is no result.
// The child is collected before returning, so its descriptor is closed by then.
int childOpens(const std::string &device, uid_t uid)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return -1;
    const pid_t child = openAsUser(device, uid, false, ends[1]);
    char result = -1;
    const bool read = ::read(ends[0], &result, 1) == 1;
    ::close(ends[0]);
    ::close(ends[1]);
    ::waitpid(child, nullptr, 0);
    return read ? result : -1;
}
} // namespace

// A program that holds the terminal for exclusive use and is killed takes that use with it, as
// on a real port: the next program opens the terminal. While it lives, others are refused.
TEST_F(SimServerTest, AKilledProgramsExclusiveUseEndsWithIt)
{
    // Root is needed to switch the children to another user. Those children must not be root
    // themselves, since the exclusive flag does not stop a privileged process.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a user without root's right to open a port in use";
    sim::SimServer server;
    std::string error;
    ASSERT_TRUE(server.start(dir_, 1, &error)) << error;
    const std::string device = server.devicePath();
    // Without these permissions the other user would be refused for lack of access, and the
    // refusal would say nothing about exclusive use.
    ASSERT_EQ(0, ::chmod(device.c_str(), 0666));
    const uid_t user = 61999; // no account's; only this test's children act as it

    int ends[2];
    ASSERT_EQ(0, ::pipe(ends));
    const pid_t holder = openAsUser(device, user, true, ends[1]);
    char opened = -1;
    ASSERT_EQ(1, ::read(ends[0], &opened, 1));
    ::close(ends[0]);
    ::close(ends[1]);
    ASSERT_EQ(0, opened) << std::strerror(opened);
    EXPECT_EQ(EBUSY, childOpens(device, user)) << "a port held for exclusive use";

    ::kill(holder, SIGKILL);
    ASSERT_EQ(holder, ::waitpid(holder, nullptr, 0));
    // The simulated sensor hears of the close on its own thread.
    const int own = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // The test itself is still root, so this open works even while the exclusive flag is set, and
    // gives a descriptor through which the flag can be watched.
    ASSERT_GE(own, 0);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Starting from 1 means that a failing query leaves the value set, so the check after the loop
    // fails instead of passing by accident.
    int exclusive = 1;
    while (::ioctl(own, TIOCGEXCL, &exclusive) == 0 && exclusive &&
           std::chrono::steady_clock::now() < giveUp)
        ::usleep(1000);
    ::close(own);
    EXPECT_EQ(0, exclusive) << "the killed program's exclusive use outlived it";
    EXPECT_EQ(0, childOpens(device, user)) << "the next program cannot open the port";
}

TEST(SimProgram, VersionAndHelpAnswerAndExit)
{
    for (const char *option : {"--version", "--help"}) {
        SCOPED_TRACE(option);
        const std::string command = std::string(ORBEX_SIM_BINARY) + " " + option;
        FILE *pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(nullptr, pipe);
        std::string out;
        char buffer[512];
        // Reading to the end before pclose keeps the program from being cut off while it is still
        // writing.
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        // pclose returns the wait status, which is 0 only after a normal exit with code 0.
        EXPECT_EQ(0, ::pclose(pipe));
        // rfind with position 0 can match only at the very start, so this tests for a prefix. The
        // help text may hold its match anywhere.
        if (std::string(option) == "--version")
            EXPECT_EQ(0u, out.rfind("orbex-sensor-sim ", 0)) << out;
        else
            EXPECT_NE(std::string::npos, out.find("  --version ")) << out;
    }
}
