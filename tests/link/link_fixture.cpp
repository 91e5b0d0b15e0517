/*
 * Runs each test against a simulated sensor in a temporary directory, with the status texts
 * captured. SetUp prepares the directory, link state and operation but opens nothing; startSensor
 * then starts the simulator and opens the port. The injection helpers and waitForFrames use that
 * simulator, so they need it running. TearDown ends whatever still points at the simulator before
 * destroying it.
 */
#include "link_fixture.h"

#include "data/link/frame.h"
#include "data/link/identify.h"
#include "data/link/status.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/serial/serial.h"
#include "protocol/serial/serialdevices.h"
#include "protocol/waits.h"

#include <QTimer>

#include <chrono>

// Static because the captureless lambdas given to SetStatusSinks can reach no instance; SetUp
// therefore clears both texts for each test.
std::string LinkFixture::mainStatus;
std::string LinkFixture::connStatus;

void LinkFixture::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    SetComPortDirectory(dir.path());
    SetComLinkDirectory(dir.filePath(QStringLiteral("ports"))); // not the user's own port links
    InitLinkState();
    operation = std::make_unique<LineOperation>(LineOp::Command);
    InitParameterRecord();
    InitSensorIdentity();
    sensorAccepted = true; // these exchanges talk to an identified sensor
    SetStatus("");
    mainStatus.clear();
    connStatus.clear();
    SetStatusSinks([](const char *t, bool) { mainStatus = t; }, [](const char *t, bool) { connStatus = t; });
}

void LinkFixture::TearDown()
{
    // The threads hold a raw pointer to the simulator, so they must finish before sensor.reset().
    for (std::thread &t : injectors)
        t.join();
    injectors.clear();
    // Destroying the context object cancels timers that have not fired, whose lambdas hold the
    // same raw pointer.
    pendingInjections.reset();
    operation.reset();
    sensorAccepted = false;
    CloseCom(kPort);
    sensor.reset();
    SetStatusSinks(nullptr, nullptr);
}

void LinkFixture::startSensor(sim::SimOptions options)
{
    sensor = std::make_unique<sim::SimServer>(std::move(options));
    std::string error;
    ASSERT_TRUE(sensor->start(dir.path().toStdString(), kPort, &error)) << error;
    rs232port = kPort;
    ASSERT_EQ(0, openPort());
}

int LinkFixture::openPort(int port, long baud)
{
    const int result = OpenComConfig(port, "", baud, 0, 8, 1, 4096, 4096);
    if (result >= 0)
        SetUpSensorPort(port);
    return result;
}

void LinkFixture::injectLater(std::vector<uint8_t> bytes, int ms)
{
    sim::SimServer *server = sensor.get();
    // Fires only while this thread's event loop runs; a wait that handles no events needs
    // injectFromThread.
    QTimer::singleShot(ms, pendingInjections.get(),
                       [server, bytes = std::move(bytes)] { server->injectRaw(bytes); });
}

void LinkFixture::injectFromThread(std::vector<uint8_t> bytes, int ms)
{
    sim::SimServer *server = sensor.get();
    injectors.emplace_back([server, ms, bytes = std::move(bytes)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        server->injectRaw(bytes);
    });
}

bool LinkFixture::waitForFrames(std::size_t count)
{
    // The sensor's thread does not wake the event loop: look every few milliseconds.
    const double start = Timer();
    // The count is a total, not an increment: to await one more frame, pass the earlier size plus
    // one.
    while (sensor->frames().size() < count) {
        if (Timer() - start > 20.0)
            return false;
        WaitForNextEvent(0.005);
    }
    return true;
}

std::vector<uint8_t> replyBytes(uint16_t sync, uint16_t code)
{
    std::vector<uint8_t> bytes(36);
    // High byte first: a sync of 0x1234 gives 0x12, 0x34.
    bytes[0] = static_cast<uint8_t>(sync >> 8);
    bytes[1] = static_cast<uint8_t>(sync & 0xFF);
    bytes[2] = static_cast<uint8_t>(code >> 8);
    bytes[3] = static_cast<uint8_t>(code & 0xFF);
    // Each body byte holds its own index, so the first word is 0x04, 0x05 and the last 0x22, 0x23.
    for (int i = 4; i < 36; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}
