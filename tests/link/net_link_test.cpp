// The link through a serial device server: the simulated sensor's own TCP port (raw) and a real
// ser2net in its RFC 2217 mode in front of the sensor's terminal.
#include "link_fixture.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/identify.h"
#include "data/link/status.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/exchange/sensorport.h"
#include "protocol/serial/netlink.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "sim/ser2net.h"
#include "sim/tcprelay.h"
#include "sim/terminal.h"

#include <QTimer>

#include <atomic>
#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace
{

enum class Front { Raw, Rfc2217 };

const char *nameOf(Front front) { return front == Front::Raw ? "raw TCP" : "RFC 2217 (ser2net)"; }

int lostCalls = 0;
std::string lostText;
bool giveUpNow = false;

// A TCP socket listening on a free loopback port with a queue of `backlog` places; `address`
// tells where.
int listenOnLoopback(int backlog, sockaddr_in *address)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    *address = {};
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof *address;
    ::bind(fd, reinterpret_cast<sockaddr *>(address), sizeof *address);
    ::listen(fd, backlog);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(address), &length);
    return fd;
}

// A listening socket whose one-place queue is taken: a further connection attempt gets no
// answer at all, as from an address where no host answers.
struct SilentListener {
    int listenFd = -1;
    int fillers[2] = {-1, -1};
    int port = 0;
    SilentListener()
    {
        sockaddr_in address;
        listenFd = listenOnLoopback(0, &address);
        port = ntohs(address.sin_port);
        for (int &fd : fillers) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        }
    }
    ~SilentListener()
    {
        for (int fd : fillers)
            ::close(fd);
        ::close(listenFd);
    }
};

// A peer that sends without end from the moment a client connects, and never negotiates
// anything: a faulty converter, or something else listening on the port.
struct FloodServer {
    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::atomic<long long> sent{0};
    std::thread thread;
    FloodServer()
    {
        sockaddr_in address;
        listenFd = listenOnLoopback(1, &address);
        port = ntohs(address.sin_port);
        thread = std::thread([this] {
            const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            char chunk[4096];
            std::memset(chunk, 0x5A, sizeof chunk);
            while (!stop) {
                const ssize_t n = ::send(client, chunk, sizeof chunk, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
            ::close(client);
        });
    }
    ~FloodServer()
    {
        stop = true;
        ::shutdown(listenFd, SHUT_RDWR);
        thread.join();
        ::close(listenFd);
    }
};

class NetLinkTest : public LinkFixture
{
  protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        lostCalls = 0;
        lostText.clear();
        giveUpNow = false;
        SetComLostHandler([](int, const char *text) {
            ++lostCalls;
            lostText = text;
        });
        SetComGiveUp([] { return giveUpNow; });
    }
    void TearDown() override
    {
        CloseCom(kPort);
        relay.stop();
        ser2net.stop();
        SetComLostHandler(nullptr);
        SetComGiveUp(nullptr);
        LinkFixture::TearDown();
    }

    // Starts the sensor on its terminal (not opened by the program) and the front before it;
    // returns the device name that reaches it, empty when ser2net is missing.
    std::string startBehind(Front front, sim::SimOptions options = {})
    {
        sensor = std::make_unique<sim::SimServer>(std::move(options));
        std::string error;
        EXPECT_TRUE(sensor->start(dir.path().toStdString(), kPort, &error)) << error;
        rs232port = kPort;
        if (front == Front::Raw) {
            EXPECT_TRUE(relay.start(sensor->devicePath(), 0, &error)) << error;
            return "socket://127.0.0.1:" + std::to_string(relay.port());
        }
        if (!sim::Ser2net::installed())
            return {};
        EXPECT_TRUE(ser2net.start(dir.path().toStdString(), sensor->devicePath(), &error)) << error;
        return ser2net.url();
    }

    // Runs `check` with the port open through each front in turn (the RFC 2217 one only where
    // ser2net is installed), each time with a sensor of its own.
    void forEachFront(const std::function<void(Front)> &check)
    {
        for (Front front : {Front::Raw, Front::Rfc2217}) {
            SCOPED_TRACE(nameOf(front));
            const std::string device = startBehind(front);
            if (device.empty())
                continue;
            ASSERT_EQ(0, OpenSensorPort(kPort, device.c_str(), 115200)) << szStatus;
            check(front);
            CloseCom(kPort);
            relay.stop();
            ser2net.stop();
            sensor.reset();
        }
    }

    sim::TcpRelay relay;
    sim::Ser2net ser2net;
};

#define SKIP_WITHOUT_SER2NET()                                                                     \
    if (!sim::Ser2net::installed())                                                                \
    GTEST_SKIP() << sim::Ser2net::kProgram << " is not installed (Debian package ser2net)"

TEST_F(NetLinkTest, TheStartUpExchangesRunOverBothForms)
{
    forEachFront([this](Front front) {
        EXPECT_EQ(front == Front::Raw ? ComLink::RawTcp : ComLink::Rfc2217, ComLinkKind(kPort));
        EXPECT_EQ(115200, ComBaudRate(kPort));
        EXPECT_NE(nullptr, std::strstr(szStatus, "Connected to "));
        EXPECT_EQ(1, CheckComLine(kPort));
        EXPECT_GE(GetVERSIONInfo(), kIdentitySize);
        EXPECT_NE(nullptr, std::strstr(szVersion, "ORBEX-MX-D5")) << szVersion;
        EXPECT_EQ(1, ReadHardwareInfo());
        EXPECT_EQ(0, lostCalls);
    });
}

// 0xFF bytes are doubled on an RFC 2217 link and pass as they are on a raw one; either way the
// program and the sensor see the bytes that were sent.
TEST_F(NetLinkTest, BytesOf0xFFPassBothWays)
{
    forEachFront([this](Front) {
        EXPECT_EQ(1, CheckComLine(kPort));

        // A frame whose argument is 0xFFFF reaches the sensor whole.
        const std::size_t before = sensor->frames().size();
        FillTxBuf(Cmd::ResetMaxMin, 0xFFFF, pp);
        WriteFrame(kPort);
        ASSERT_TRUE(waitForFrames(before + 1));
        EXPECT_EQ(0xFFFF, sensor->frames().back().arg);
        ASSERT_TRUE(WaitUntil(Timer(), 2.0, [this] { return sensor->repliesOwed() == 0; }));
        WaitUntil(Timer(), 0.2, [] { return false; });

        RemoveRxNotification(kPort);
        FlushInQ(kPort);
        const std::vector<uint8_t> sent = {0xFF, 0x00, 0xFF, 0xFF, 0xF0, 0xFA, 0xFF};
        sensor->injectRaw(sent);
        char got[16] = {};
        SetComTime(kPort, 2.0);
        ASSERT_EQ(static_cast<int>(sent.size()), ComRd(kPort, got, static_cast<int>(sent.size())));
        EXPECT_EQ(0, std::memcmp(sent.data(), got, sent.size()));
    });
}

// A read that waits in vain (bytes that never come) ends with its time-out; the connection is
// not taken for lost.
TEST_F(NetLinkTest, AReadThatTimesOutKeepsTheConnection)
{
    forEachFront([](Front) {
        RemoveRxNotification(kPort);
        SetComTime(kPort, 0.1);
        char buffer[16];
        EXPECT_EQ(0, ComRd(kPort, buffer, static_cast<int>(sizeof buffer)));
        EXPECT_FALSE(WaitComReadable(kPort, 0.05));
        EXPECT_TRUE(ComIsOpen(kPort));
        EXPECT_EQ(0, lostCalls) << lostText;
        InstallRxNotification(kPort);
        EXPECT_EQ(1, CheckComLine(kPort));
    });
}

// A wait on the link alone ends as soon as a reply arrives, also when the receive notification
// takes the bytes out at once, as it does for every frame: the in-step request's wait is as
// short as the sensor's answer over TCP as on a cable.
TEST_F(NetLinkTest, AWaitOnTheLinkEndsWhenTheReplyArrives)
{
    forEachFront([](Front) {
        EXPECT_EQ(1, CheckComLine(kPort));
        FillTxBuf(Cmd::LineCheck, 0, pp);
        ASSERT_EQ(kFrameSize, ComWrt(kPort, szWriteBuf, kFrameSize));
        // Only a hang reaches this limit; the answer comes within milliseconds.
        EXPECT_TRUE(WaitComReadable(kPort, 20.0)) << "the wait saw the bytes the notification took";
        EXPECT_TRUE(ComIsOpen(kPort));
        EXPECT_EQ(0, GetInQLen(kPort));
    });
}

TEST_F(NetLinkTest, TheConvertersRateIsSetOverRfc2217Only)
{
    SKIP_WITHOUT_SER2NET();
    const std::string device = startBehind(Front::Rfc2217);
    ASSERT_EQ(0, OpenSensorPort(kPort, device.c_str(), 19200)) << szStatus;
    EXPECT_EQ(19200, sim::terminalBaudRate(sensor->devicePath())) << "set at the connection";
    EXPECT_EQ(1, CheckComLine(kPort));
    EXPECT_EQ(0, SetComBaudRate(kPort, 38400));
    EXPECT_EQ(38400, ComBaudRate(kPort));
    EXPECT_EQ(38400, sim::terminalBaudRate(sensor->devicePath()));
    EXPECT_EQ(1, CheckComLine(kPort)) << "the line works on";
    CloseCom(kPort);
    ser2net.stop();
    sensor.reset();

    const std::string raw = startBehind(Front::Raw);
    ASSERT_EQ(0, OpenSensorPort(kPort, raw.c_str(), 19200)) << szStatus;
    EXPECT_EQ(kComUnsupported, SetComBaudRate(kPort, 38400));
    EXPECT_EQ(1, CheckComLine(kPort));
}

// The connection dropped by the far end is a vanished device: closed, told once, no error
// storm; a new open recovers.
TEST_F(NetLinkTest, ADroppedConnectionIsALostDeviceAndReopeningRecovers)
{
    forEachFront([this](Front front) {
        lostCalls = 0;
        EXPECT_EQ(1, CheckComLine(kPort));
        const long errorsBefore = ComErrorReportCount();
        if (front == Front::Raw)
            relay.dropClient();
        else
            ser2net.stop();
        EXPECT_TRUE(WaitUntil(Timer(), 5.0, [] { return lostCalls > 0; }));
        WaitUntil(Timer(), 0.2, [] { return false; }); // anything that would follow, comes
        EXPECT_EQ(1, lostCalls);
        EXPECT_NE(std::string::npos, lostText.find("Connection lost")) << lostText;
        EXPECT_FALSE(ComIsOpen(kPort));
        EXPECT_LE(ComErrorReportCount() - errorsBefore, 2);
        EXPECT_EQ(-1, CheckComLine(kPort)) << "no line, no answer";

        std::string error;
        if (front == Front::Rfc2217) {
            ASSERT_TRUE(ser2net.start(dir.path().toStdString(), sensor->devicePath(), &error)) << error;
        }
        const std::string again = front == Front::Raw
                                      ? "socket://127.0.0.1:" + std::to_string(relay.port())
                                      : ser2net.url();
        ASSERT_EQ(0, OpenSensorPort(kPort, again.c_str(), 115200)) << szStatus;
        EXPECT_EQ(1, CheckComLine(kPort));
    });
}

TEST_F(NetLinkTest, FailedConnectionsSayWhy)
{
    const int nobody = sim::freeLoopbackPort();
    const struct {
        const char *what;
        std::string device;
        int code;
        const char *reason;
    } cases[] = {
        {"nothing listens", "socket://127.0.0.1:" + std::to_string(nobody), kComCannotOpen,
         "nothing listens on port"},
        {"unknown host", "socket://no-such-host.invalid:4001", kComCannotOpen, "not found"},
        {"bare IPv6 address", "socket://::1:4001", kComInvalidParameter, "brackets"},
        {"port 0", "rfc2217://127.0.0.1:0", kComInvalidParameter, "1 to 65535"},
        {"no port", "socket://127.0.0.1", kComInvalidParameter, "1 to 65535"},
        {"bad host", "socket://bad_host!:4001", kComInvalidParameter, "no host name"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.code, OpenSensorPort(kPort, c.device.c_str(), 19200));
        EXPECT_FALSE(ComIsOpen(kPort));
        EXPECT_TRUE(ComOpenFailureReason(kPort).contains(QLatin1String(c.reason)))
            << ComOpenFailureReason(kPort).toStdString();
        EXPECT_NE(nullptr, std::strstr(szStatus, OpenErrorMessage(c.code))) << szStatus;
    }
}

// A connection without an answer ends after its time, and can be given up before; the event
// loop runs all the while.
TEST_F(NetLinkTest, AnUnansweredConnectionEndsAndCanBeGivenUp)
{
    SilentListener silent;
    const std::string device = "socket://127.0.0.1:" + std::to_string(silent.port);

    bool ticked = false;
    QTimer::singleShot(50, [&ticked] {
        ticked = true;
        giveUpNow = true;
    });
    EXPECT_EQ(kComCannotOpen, OpenComConfig(kPort, device.c_str(), 19200, 0, 8, 1, 4096, 4096));
    EXPECT_TRUE(ticked) << "events were handled while connecting";
    EXPECT_TRUE(ComOpenFailureReason(kPort).contains(QLatin1String("given up")))
        << ComOpenFailureReason(kPort).toStdString();

    giveUpNow = false;
    EXPECT_EQ(kComCannotOpen, OpenComConfig(kPort, device.c_str(), 19200, 0, 8, 1, 4096, 4096));
    EXPECT_TRUE(ComOpenFailureReason(kPort).contains(QLatin1String("no answer from 127.0.0.1")))
        << ComOpenFailureReason(kPort).toStdString();
    EXPECT_FALSE(ComIsOpen(kPort));
}

// Whatever a peer sends, the link keeps no more than its input limit unread: an RFC 2217 server
// that sends data instead of negotiating, and a raw one whose data nobody reads.
TEST_F(NetLinkTest, APeerThatSendsWithoutEndFillsNoMoreThanTheInputLimit)
{
    for (NetKind kind : {NetKind::Rfc2217, NetKind::Raw}) {
        SCOPED_TRACE(kind == NetKind::Raw ? "raw" : "RFC 2217");
        FloodServer flood;
        NetLink link;
        qint64 most = 0;
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout,
                         [&] { most = std::max(most, link.bytesAvailable()); });
        sample.start(1);
        const QString failure = link.connectTo(
            {kind, QStringLiteral("127.0.0.1"), static_cast<quint16>(flood.port)}, 19200, 20.0, {});
        if (kind == NetKind::Rfc2217) {
            EXPECT_TRUE(failure.contains(QLatin1String("does not answer as an RFC 2217 server")))
                << failure.toStdString();
        } else {
            ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
            // Far more than any socket buffer holds: most of it has reached the link.
            EXPECT_TRUE(
                WaitUntil(Timer(), 20.0, [&] { return flood.sent > 256 * NetLink::kInputLimit; }));
            EXPECT_TRUE(link.isOpen());
        }
        most = std::max(most, link.bytesAvailable());
        EXPECT_LE(most, NetLink::kInputLimit);
        link.close();
    }
}

// Given up while the converter has yet to answer the COM-PORT option: the attempt says so, not
// that the converter is no RFC 2217 server.
TEST_F(NetLinkTest, AnRfc2217AttemptGivenUpDuringItsNegotiationSaysGivenUp)
{
    FloodServer silentOnTheOption;
    NetLink link;
    bool giveUp = false;
    QTimer::singleShot(20, [&giveUp] { giveUp = true; });
    const QString failure = link.connectTo(
        {NetKind::Rfc2217, QStringLiteral("127.0.0.1"), static_cast<quint16>(silentOnTheOption.port)},
        19200, 20.0, [&giveUp] { return giveUp; });
    EXPECT_TRUE(giveUp);
    EXPECT_TRUE(failure.contains(QLatin1String("given up"))) << failure.toStdString();
    EXPECT_FALSE(failure.contains(QLatin1String("does not answer"))) << failure.toStdString();
    EXPECT_FALSE(link.isOpen());
}

// A converter that passes bytes through, opened as RFC 2217, is told apart: it never answers
// the COM-PORT option.
TEST_F(NetLinkTest, ARawConverterOpenedAsRfc2217IsToldApart)
{
    const std::string raw = startBehind(Front::Raw);
    const std::string asTelnet = "rfc2217" + raw.substr(raw.find("://"));
    EXPECT_EQ(kComCannotOpen, OpenSensorPort(kPort, asTelnet.c_str(), 19200));
    EXPECT_TRUE(ComOpenFailureReason(kPort).contains(QLatin1String("raw TCP")))
        << ComOpenFailureReason(kPort).toStdString();
    EXPECT_FALSE(ComIsOpen(kPort));
}

} // namespace
