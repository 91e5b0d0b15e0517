// Port numbers, devices and error codes of the serial services.
#include "link_fixture.h"

#include "protocol/exchange/exchange.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "sim/terminal.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <string>
#include <vector>

class SerialPort : public LinkFixture
{
  protected:
    static constexpr int kOwnPort = 6;

    // A pseudo-terminal whose other end the test holds, open as COM6 at 115200 baud.
    void openOwnTerminal()
    {
        std::string error;
        ASSERT_TRUE(sim::openPseudoTerminal(terminal, false, &error)) << error;
        ASSERT_TRUE(sim::placeLink(terminal.device, dir.filePath("COM6").toStdString(), &error))
            << error;
        ASSERT_EQ(0, OpenComConfig(kOwnPort, "", 115200, 0, 8, 1, 4096, 4096));
    }
    void TearDown() override
    {
        CloseCom(kOwnPort);
        if (terminal.master >= 0)
            sim::closePseudoTerminal(terminal);
        LinkFixture::TearDown();
    }

    sim::PseudoTerminal terminal;
};

TEST_F(SerialPort, PortNumbersMapToLinksOrTtyS)
{
    EXPECT_EQ("/dev/ttyS0", ComDevicePath(1));
    EXPECT_EQ("/dev/ttyS254", ComDevicePath(255));
    ASSERT_TRUE(QFile::link("/dev/null", dir.filePath("COM7")));
    EXPECT_EQ(dir.filePath("COM7"), ComDevicePath(7));
    EXPECT_EQ("/dev/ttyS7", ComDevicePath(8));
}

TEST_F(SerialPort, OpenErrorCodes)
{
    startSensor(); // COM3 is the sensor, open
    ASSERT_TRUE(QFile::link(QString::fromStdString(sensor->devicePath()), dir.filePath("COM4")));
    ASSERT_TRUE(QFile::link(dir.filePath("gone"), dir.filePath("COM5")));

    struct Case {
        const char *what;
        int port;
        long baud;
        int dataBits;
        int expected;
    };
    const Case cases[] = {
        {"port 0", 0, 19200, 8, kComInvalidPort},
        {"port 256", 256, 19200, 8, kComInvalidPort},
        {"negative port", -4, 19200, 8, kComInvalidPort},
        {"no device", 200, 19200, 8, kComNoSerialPort},
        {"link to nothing", 5, 19200, 8, kComNoSerialPort},
        {"device in use", 4, 19200, 8, kComCannotOpen},
        {"baud rate 0", 6, 0, 8, kComInvalidParameter},
        {"nine data bits", 6, 19200, 9, kComInvalidParameter},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, OpenComConfig(c.port, "", c.baud, 0, c.dataBits, 1, 4096, 4096));
        EXPECT_FALSE(ComIsOpen(c.port));
    }
}

TEST_F(SerialPort, LowLatencyIsAskedForAndARefusalIsHarmless)
{
    EXPECT_EQ(LowLatency::NotAsked, ComLowLatency(kPort));
    startSensor();
    // A pseudo-terminal has no such setting: the request is made, refused, and nothing else changes.
    EXPECT_EQ(LowLatency::Unsupported, ComLowLatency(kPort));
    EXPECT_EQ(1, CheckComLine(kPort));
}

TEST_F(SerialPort, CallsOnAPortThatIsNotOpen)
{
    char buffer[36] = {};
    EXPECT_EQ(kComPortNotOpen, ComWrt(9, buffer, 36));
    EXPECT_EQ(kComPortNotOpen, ComRd(9, buffer, 36));
    EXPECT_EQ(kComPortNotOpen, GetInQLen(9));
    EXPECT_EQ(kComPortNotOpen, FlushInQ(9));
    EXPECT_EQ(kComPortNotOpen, FlushOutQ(9));
    EXPECT_EQ(kComPortNotOpen, CloseCom(9));
    EXPECT_EQ(kComInvalidPort, GetInQLen(0));
}

TEST_F(SerialPort, PortCanBeClosedAndOpenedAgain)
{
    startSensor();
    for (long baud : {19200L, 115200L, 9600L}) {
        SCOPED_TRACE(baud);
        EXPECT_EQ(0, CloseCom(kPort));
        EXPECT_FALSE(ComIsOpen(kPort));
        EXPECT_EQ(0, openPort(kPort, baud));
        EXPECT_TRUE(ComIsOpen(kPort));
    }
}

TEST_F(SerialPort, ReadReturnsAtOnceWhenEnoughIsQueuedAndGivesUpAfterTheTimeout)
{
    sim::SimOptions options;
    options.faults.silent = true;
    startSensor(options);
    SetComTime(kPort, 0.2);
    RemoveRxNotification(kPort); // the bytes are for the plain read, not for frame mode
    sensor->injectRaw(std::vector<uint8_t>(10, 0x31));
    char buffer[64] = {};
    EXPECT_EQ(4, ComRd(kPort, buffer, 4));
    EXPECT_EQ(6, ComRd(kPort, buffer, 64)) << "a short read must stop at the time-out";
    EXPECT_EQ('1', buffer[5]);
}

// A command goes to the driver at once when nothing waits before it; what the driver does not
// take at once waits in the port, and a later write goes behind it. On a pseudo-terminal whose
// other end has not read yet, a quarter megabyte is more than the driver takes.
TEST_F(SerialPort, WritesLeaveWholeAndInOrderWhenTheDriverTakesOnlyPart)
{
    ASSERT_NO_FATAL_FAILURE(openOwnTerminal());

    std::vector<char> large(256 * 1024);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7 + i / 251);
    const std::vector<char> frame(36, 0x55);
    ASSERT_EQ(static_cast<int>(large.size()), ComWrt(kOwnPort, large.data(), static_cast<int>(large.size())));
    ASSERT_EQ(36, ComWrt(kOwnPort, frame.data(), 36));

    std::vector<char> expected = large;
    expected.insert(expected.end(), frame.begin(), frame.end());
    std::vector<char> got;
    const double start = Timer();
    while (got.size() < expected.size() && Timer() - start < 10.0) {
        char chunk[65536];
        const ssize_t n = ::read(terminal.master, chunk, sizeof chunk);
        if (n > 0)
            got.insert(got.end(), chunk, chunk + n);
        else
            WaitForNextEvent(0.002); // the port sends what waits from the event loop
    }
    ASSERT_EQ(expected.size(), got.size());
    EXPECT_TRUE(expected == got) << "the bytes left in another order";
    EXPECT_EQ(0, CloseCom(kOwnPort));
}

// A read that gets less than it asked for ends the port's reading until the driver has more:
// bytes that come in bursts, each after the port has read the one before, all arrive, whole
// and in order.
TEST_F(SerialPort, BytesThatComeInBurstsAfterShortReadsAllArrive)
{
    ASSERT_NO_FATAL_FAILURE(openOwnTerminal());

    std::vector<char> sent;
    for (int burst = 0; burst < 5; ++burst) {
        char bytes[7];
        for (int i = 0; i < 7; ++i)
            bytes[i] = static_cast<char>(burst * 16 + i);
        ASSERT_EQ(7, ::write(terminal.master, bytes, sizeof bytes));
        sent.insert(sent.end(), bytes, bytes + 7);
        const double start = Timer();
        while (GetInQLen(kOwnPort) < static_cast<int>(sent.size()) && Timer() - start < 10.0)
            WaitForNextEvent(0.01);
        ASSERT_EQ(static_cast<int>(sent.size()), GetInQLen(kOwnPort)) << "burst " << burst;
    }
    std::vector<char> got(sent.size());
    ASSERT_EQ(static_cast<int>(sent.size()), ComRd(kOwnPort, got.data(), static_cast<int>(got.size())));
    EXPECT_TRUE(got == sent);
    EXPECT_EQ(0, CloseCom(kOwnPort));
}
