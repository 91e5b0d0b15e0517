// Exchanges with the simulated sensor over a real pseudo-terminal.
#include "link_fixture.h"
#include "steppedclock.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/identify.h"
#include "data/link/status.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"

#include <cstring>

namespace {

sim::SimOptions silentSensor()
{
    sim::SimOptions options;
    options.faults.silent = true;
    return options;
}

// Sends a command frame the way every sender does and returns the wait's start time.
double send(uint16_t code, uint16_t arg)
{
    FlushInQ(LinkFixture::kPort);
    FlushOutQ(LinkFixture::kPort);
    parameter.cmd = code;
    parameter.arg = arg;
    FillTxBuf(code, arg, pp);
    rx_flag = 0;
    EXPECT_EQ(kFrameSize, WriteFrame(LinkFixture::kPort));
    return Timer();
}

} // namespace

using Exchange = LinkFixture;

TEST_F(Exchange, LineCheckPassesAgainstTheSensor)
{
    startSensor();
    EXPECT_EQ(1, CheckComLine(kPort));
    EXPECT_STREQ("Echo Check - Line Ok!", szStatus);
    EXPECT_EQ("Echo Check - Line Ok!", mainStatus);
    EXPECT_EQ("Echo Check - Line Ok!", connStatus);

    // The line check carries PARA0 as its payload.
    ASSERT_TRUE(waitForFrames(1));
    const sim::LoggedFrame frame = sensor->frames().back();
    EXPECT_EQ(Cmd::LineCheck, frame.code);
    EXPECT_EQ(parameter.power, frame.payload[0]);
    EXPECT_EQ(parameter.vthdMode, frame.payload[14]);
}

TEST_F(Exchange, LineCheckJudgesEachKindOfAnswer)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> reply;
        int result;
        const char *status; // nullptr: left as it was
    };
    const std::vector<uint8_t> garbage(36, 0x37);
    const Case cases[] = {
        {"sync 00 AA", replyBytes(0x00AA, 5), 1, "Echo Check - Line Ok!"},
        {"sync 00 AA, any code", replyBytes(0x00AA, 0x1234), 1, "Echo Check - Line Ok!"},
        {"code 00 AA after a wrong sync", replyBytes(0x0000, 0x00AA), 1, "Echo Check - Line Ok!"},
        {"wrong sync and code", replyBytes(0x0000, 5), 0, "read error - not sync byte 0xAA!"},
        {"garbage", garbage, 0, "read error - not sync byte 0xAA!"},
        {"measurement reply", replyBytes(0x00AA, 8), 0, nullptr},
        // A record the sensor sends by itself answers no line check: it waits on for its echo.
        {"record reply", replyBytes(0x00AA, 19), -1, "Timeout-RS-232..."},
    };
    startSensor(silentSensor());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetStatus("before");
        injectLater(c.reply);
        EXPECT_EQ(c.result, CheckComLine(kPort));
        EXPECT_STREQ(c.status ? c.status : "before", szStatus);
    }
}

// The reply time-out is kept on the program's clock. On a clock that the test steps by 10 ms at
// every pass of the event loop, a silent sensor's wait ends at the first step past TIMEOUT, and a
// good echo that the sensor sends 50 ms after that is not taken.
TEST_F(Exchange, LineCheckWithoutReplyTimesOutJustAfterTimeout)
{
    startSensor(silentSensor());
    SteppedClock clock;
    const qint64 echoAtMs = static_cast<qint64>(TIMEOUT * 1000) + 50;
    ClockTimer echo([this] { sensor->injectRaw(replyBytes(0x00AA, 5)); });
    echo.start(echoAtMs);
    const ClockStepper stepper(clock, 10);
    const double start = Timer();
    EXPECT_EQ(-1, CheckComLine(kPort)) << "the wait overran its time-out";
    EXPECT_STREQ("Timeout-RS-232...", szStatus);
    EXPECT_GT(Timer() - start, TIMEOUT);
    EXPECT_LE(Timer() - start, TIMEOUT + 0.010 + 1e-9) << "the wait went on past its time-out";
    EXPECT_TRUE(echo.isActive()) << "the echo came before the wait ended";
}

// A loop whose replies all come in time is never woken by the reply time-out: its wake-up is
// armed afresh before it could fall due, not left to fire once per time-out for nothing.
TEST_F(Exchange, RepliesThatComeInTimeCostNoWakeupOfTheTimeout)
{
    startSensor();
    SteppedClock clock;
    const std::uint64_t before = ClockTimer::firings();
    for (int i = 0; i < 40; ++i) { // four time-outs' worth of exchanges
        ASSERT_EQ(1, CheckComLine(kPort)) << "exchange " << i;
        clock.advanceMs(100); // what the loop does between two of its exchanges
    }
    EXPECT_EQ(before, ClockTimer::firings()) << "the time-out woke a loop whose replies came in time";
}

TEST_F(Exchange, KindSpecificWaitIgnoresOtherKinds)
{
    startSensor(silentSensor());

    // A plain reply does not end a wait for a measurement reply, and is not taken at all.
    double start = send(Cmd::Run, 0);
    injectLater(replyBytes(0x00AA, 1));
    EXPECT_EQ(0, WaitReply(ReplyKind::Measurement, start));
    EXPECT_GT(Timer() - start, TIMEOUT);
    EXPECT_EQ(0, rx_flag);
    ResetExchange(); // a fresh line: the in-step request is not what this test is about

    // The same reply ends an any-kind wait and one that awaits it.
    for (int awaited : {ReplyKind::Any, ReplyKind::Plain}) {
        start = send(Cmd::ReadRam, 0);
        injectLater(replyBytes(0x00AA, 2));
        // The wait returns 0 at its time-out: the reply's kind says the reply ended it.
        EXPECT_EQ(ReplyKind::Plain, WaitReply(awaited, start));
    }

    // A measurement reply ends the measurement wait.
    start = send(Cmd::Run, 0);
    injectLater(replyBytes(0x00AA, 8));
    EXPECT_EQ(ReplyKind::Measurement, WaitReply(ReplyKind::Measurement, start));
    EXPECT_EQ(1, graph_flag);
}

TEST_F(Exchange, WaitRxFullIrqReportsTimeoutAndLeavesFlagClear)
{
    startSensor(silentSensor());
    rx_flag = 8; // a stale kind must not end the wait
    send(Cmd::ReadRam, 0);
    EXPECT_EQ(0, WaitRxFullIrq());
    EXPECT_EQ(0, rx_flag);
    EXPECT_STREQ("Timeout-RS-232...", szStatus);
}

TEST_F(Exchange, ParameterReadFillsPpFromTheSensor)
{
    sim::SimOptions options;
    options.state.ram[1][0] = 123;
    options.state.ram[1][14] = 4567;
    startSensor(options);
    const double start = send(Cmd::ReadRam, 1);
    ASSERT_EQ(ReplyKind::Plain, WaitReply(ReplyKind::Plain, start));
    EXPECT_EQ(123, pp[0]);
    EXPECT_EQ(4567, pp[14]);
}

TEST_F(Exchange, ExtraBytesAfterAReplyAreDiscarded)
{
    sim::SimOptions options;
    options.faults.extraBytes = 4; // 40 bytes arrive at once
    options.state.ram[0][3] = 0xBEEF;
    startSensor(options);
    for (int round = 0; round < 2; ++round) {
        const double start = send(Cmd::ReadRam, 0);
        ASSERT_EQ(ReplyKind::Plain, WaitReply(ReplyKind::Plain, start));
        EXPECT_EQ(0xBEEF, pp[3]);
        ProcessSystemEvents();
        EXPECT_EQ(0, GetInQLen(kPort)) << "the 4 extra bytes stayed queued";
    }
}

TEST_F(Exchange, NotificationRunsOnlyWhileEventsAreProcessed)
{
    startSensor(silentSensor());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        send(Cmd::Run, 0);
        rx_flag = 0;
        graph_flag = 0;
        sensor->injectRaw(replyBytes(0x00AA, 8));
        Delay(0.05); // the bytes are there, but no event is processed
        EXPECT_EQ(0, rx_flag);
        EXPECT_TRUE(WaitUntil(Timer(), 1.0, [] { return rx_flag != 0; }));
        EXPECT_EQ(ReplyKind::Measurement, rx_flag);
        EXPECT_EQ(1, graph_flag);
    }
}

TEST_F(Exchange, PartialReplyNeverTriggersAndIsPassedByTheInStepRequest)
{
    startSensor(silentSensor());
    double start = send(Cmd::ReadRam, 0);
    std::vector<uint8_t> partial = replyBytes(0x00AA, 2);
    partial.resize(20);
    injectLater(partial);
    EXPECT_EQ(0, WaitReply(ReplyKind::Any, start));
    EXPECT_EQ(0, rx_flag);
    EXPECT_FALSE(LinkInStep());

    // The next sender first asks for the hardware information; its reply, behind the cut
    // one, proves the line is in step again, and the line check goes out after it.
    injectFromThread(replyBytes(0x00AA, Cmd::HardwareInfo), 50);
    injectLater(replyBytes(0x00AA, 5), 200);
    EXPECT_EQ(1, CheckComLine(kPort));
    EXPECT_TRUE(LinkInStep());
    ASSERT_TRUE(waitForFrames(3));
    const auto frames = sensor->frames();
    EXPECT_EQ(Cmd::HardwareInfo, frames[frames.size() - 2].code);
    EXPECT_EQ(Cmd::LineCheck, frames.back().code);
}

TEST_F(Exchange, DummyFrameClearsTheWholeCommandBuffer)
{
    startSensor();
    // A hand-built frame leaves bytes behind that FillTxBuf does not write.
    std::memset(szWriteBuf, 0xFF, sizeof szWriteBuf);
    for (uint16_t &w : pp)
        w = 0x1111;
    FillTxBuf(Cmd::ReadBlock, 64, pp);

    EXPECT_EQ(1, WriteDummyFrame(kPort));
    EXPECT_STREQ("Writing RS-232 dummy byte ok!", szStatus);
    EXPECT_EQ("Writing RS-232 dummy byte ok!", mainStatus);
    EXPECT_EQ(0x00, szWriteBuf[0]);
    EXPECT_EQ(0x55, szWriteBuf[1]);
    for (int i = 2; i < kLinkBufferSize; ++i)
        ASSERT_EQ(0, szWriteBuf[i]) << "byte " << i;
    for (uint16_t w : pp)
        EXPECT_EQ(0, w);
    EXPECT_EQ(Cmd::Dummy, parameter.cmd);

    ASSERT_TRUE(waitForFrames(1));
    const sim::Frame expected{0x00, 0x55};
    EXPECT_EQ(expected, sensor->frames().back().raw);
}

TEST_F(Exchange, DummyFrameOnAClosedPortReportsTheFailure)
{
    EXPECT_EQ(0, WriteDummyFrame(kPort));
    EXPECT_STREQ("Error transmit dummy byte!", szStatus);
    EXPECT_EQ("Error transmit dummy byte!", mainStatus);
}

TEST_F(Exchange, RawReadNeverPassesTheReceiveBuffer)
{
    startSensor(silentSensor());
    RemoveRxNotification(kPort);
    sensor->injectRaw(std::vector<uint8_t>(6000, 0x42));
    const int queued = WaitInQueue(kPort, 6000, Timer());
    EXPECT_LE(queued, kLinkBufferSize);
    const int read = ReadWaitingBytes(kPort);
    EXPECT_GT(read, 0);
    EXPECT_LE(read, kLinkBufferSize);

    // Back in frame mode, the line still works.
    InstallRxNotification(kPort);
    FlushInQ(kPort);
    ResetExchange();
    injectLater(replyBytes(0x00AA, 5));
    EXPECT_EQ(1, CheckComLine(kPort));
}

TEST_F(Exchange, GarbageFloodInFrameModeIsDroppedUndecoded)
{
    startSensor(silentSensor());
    send(Cmd::ReadRam, 0);
    pp[0] = 7;
    sensor->injectRaw(std::vector<uint8_t>(5000, 0xEE));
    EXPECT_EQ(0, WaitReply(ReplyKind::Plain, Timer())) << "filler is no reply";
    EXPECT_EQ(7, pp[0]);
    injectFromThread(replyBytes(0x00AA, Cmd::HardwareInfo), 50); // answers the in-step request
    injectLater(replyBytes(0x00AA, 5), 200);
    EXPECT_EQ(1, CheckComLine(kPort));
}

TEST_F(Exchange, VanishedDeviceClosesThePortAndWaitsOnItEndAtOnce)
{
    sim::SimOptions options;
    options.faults.vanishAfter = 1;
    startSensor(options);
    ASSERT_EQ(1, CheckComLine(kPort));

    const long errorsBefore = ComErrorReportCount();
    EXPECT_TRUE(WaitUntil(Timer(), 2.0, [] { return !ComIsOpen(kPort); }))
        << "the port stayed open after its device vanished";
    EXPECT_STREQ("RS-232 device lost - port closed!", szStatus);
    EXPECT_EQ("RS-232 device lost - port closed!", mainStatus);

    EXPECT_EQ(-1, CheckComLine(kPort)) << "no reply from a closed port";
    EXPECT_LE(ComErrorReportCount() - errorsBefore, 5) << "error storm";
}

namespace {

sim::SimOptions distinctSets()
{
    sim::SimOptions options;
    for (std::size_t w = 0; w < 15; ++w) {
        options.state.ram[0][w] = uint16_t(100 + w);
        options.state.ram[1][w] = uint16_t(200 + w);
    }
    return options;
}

// Reads a set from RAM as the parameter read does; true when its reply came.
bool readSet(uint16_t set)
{
    DiscardStaleInput(LinkFixture::kPort);
    FillTxBuf(Cmd::ReadRam, set, pp);
    rx_flag = 0;
    if (WriteFrame(LinkFixture::kPort) != kFrameSize)
        return false; // the line could not be brought back into step yet
    return WaitReply(ReplyKind::Plain, Timer()) == ReplyKind::Plain;
}

bool payloadIsSet(const sim::SimServer &sensor, uint16_t set)
{
    bool same = true;
    sensor.inspect([&](const sim::SensorState &s) {
        for (std::size_t w = 0; w < 15; ++w)
            same = same && pp[w] == s.ram[set][w];
    });
    return same;
}

} // namespace

// The Nth read of set I comes late by any amount: the read of set II that follows takes set
// II's reply or none, never set I's; once the late reply is out, reads work again.
TEST_F(Exchange, ALateReplyOfAnyLatenessIsNeverTakenByTheNextCommand)
{
    for (int nth : {1, 3}) {
        for (double late : {0.2, 1.0, 3.0}) {
            SCOPED_TRACE(testing::Message() << "reply " << nth << " late by " << late << " s");
            sim::SimOptions options = distinctSets();
            options.faults.lateReplyToStep.push_back({Cmd::ReadRam, 0, nth, TIMEOUT + late});
            startSensor(options);
            for (int i = 1; i < nth; ++i)
                ASSERT_TRUE(readSet(0));
            EXPECT_FALSE(readSet(0));
            EXPECT_FALSE(LinkInStep());
            for (int attempt = 0; attempt < 5; ++attempt) {
                pp[0] = 0;
                if (readSet(1)) {
                    EXPECT_TRUE(payloadIsSet(*sensor, 1));
                    break;
                }
                EXPECT_EQ(0, pp[0]) << "a failed read takes nothing";
            }
            EXPECT_TRUE(LinkInStep());
            EXPECT_TRUE(readSet(0));
            EXPECT_TRUE(payloadIsSet(*sensor, 0));
            CloseCom(kPort);
            sensor.reset();
        }
    }
}

// The hardware information answers only its own request; the records the sensor sends by
// itself and a late in-step reply are consumed one by one and never cost the awaited reply.
TEST_F(Exchange, OnlyTheAwaitedReplyIsTakenWhateverComesFirst)
{
    startSensor(silentSensor());
    std::vector<uint8_t> bytes;
    for (uint16_t code : {Cmd::HardwareInfo, uint16_t(18), uint16_t(19)}) {
        const std::vector<uint8_t> frame = replyBytes(0x00AA, code);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    std::vector<uint8_t> answer = replyBytes(0x00AA, Cmd::ReadRam);
    answer[6] = 0x12;
    answer[7] = 0x34;
    bytes.insert(bytes.end(), answer.begin(), answer.end());
    const double start = send(Cmd::ReadRam, 0);
    injectLater(bytes);
    EXPECT_EQ(ReplyKind::Plain, WaitReply(ReplyKind::Plain, start));
    EXPECT_EQ(0x1234, pp[0]);
    EXPECT_TRUE(LinkInStep());

    // Alone, the hardware information is no answer to a parameter read.
    const double again = send(Cmd::ReadRam, 0);
    injectLater(replyBytes(0x00AA, Cmd::HardwareInfo));
    EXPECT_EQ(0, WaitReply(ReplyKind::Plain, again));
}

// A reply that answers nobody here looks like another program's on the same line: the link is
// out of step, the operator is told, and the parameter reply behind it is not taken.
TEST_F(Exchange, AReplyNobodyAwaitsTellsOfAnotherProgram)
{
    for (uint16_t stray : {uint16_t(Cmd::Run), uint16_t(Cmd::WriteRam), uint16_t(Cmd::ReadEeprom)}) {
        SCOPED_TRACE(stray);
        startSensor(silentSensor());
        sensorAccepted = true;
        std::vector<uint8_t> bytes = replyBytes(0x00AA, stray);
        std::vector<uint8_t> answer = replyBytes(0x00AA, Cmd::ReadRam);
        answer[6] = 0x12;
        answer[7] = 0x34;
        bytes.insert(bytes.end(), answer.begin(), answer.end());
        pp[0] = 0;
        injectLater(bytes);
        EXPECT_FALSE(Transact(Cmd::ReadRam, 0, pp).answered);
        EXPECT_NE(0x1234, pp[0]);
        EXPECT_FALSE(LinkInStep());
        EXPECT_STREQ("Line out of step: another program talks to this sensor!", szStatus);
        CloseCom(kPort);
        sensor.reset();
        ResetExchange();
    }
}

// A measurement whose positions lie beyond the sensor's pixels is noise that looked like one;
// the real reply behind it is taken.
TEST_F(Exchange, NoiseShapedLikeAMeasurementIsPassed)
{
    startSensor(silentSensor());
    ccdvirtpixel = 1024;
    std::vector<uint8_t> bytes = {0x00, 0xAA, 0x00, 0x08, 0x12, 0x34, 0xAA};
    std::vector<uint8_t> reply = replyBytes(0x00AA, Cmd::Run);
    for (int i = 4; i < 10; ++i)
        reply[i] = 0x01; // positions 257
    bytes.insert(bytes.end(), reply.begin(), reply.end());
    const double start = send(Cmd::Run, 0);
    injectLater(bytes);
    EXPECT_EQ(ReplyKind::Measurement, WaitReply(ReplyKind::Measurement, start));
    EXPECT_EQ(0x0101, pp[0]);
    EXPECT_EQ(0x0101, pp[2]);
}

// Nothing but the start-up's reads reaches a sensor that is not accepted, and those only while
// the start-up runs.
TEST_F(Exchange, TheGateHoldsBackEveryCommandOfARefusedSensor)
{
    startSensor();
    sensorAccepted = false;
    const std::size_t before = sensor->frames().size();
    for (uint16_t code : {Cmd::WriteRam, Cmd::ReadRam, Cmd::Run, Cmd::CalibrateWidth,
                          Cmd::ClearXFlash, Cmd::WriteXFlash, Cmd::ChangeBaudRate, Cmd::Dummy,
                          Cmd::LineCheck, Cmd::HardwareInfo}) {
        SCOPED_TRACE(code);
        FillTxBuf(code, 0, pp);
        EXPECT_EQ(0, WriteFrame(kPort));
        EXPECT_FALSE(LastCommandSent());
        EXPECT_EQ(0, WaitReply(ReplyKind::Any, Timer()));
        EXPECT_STREQ("No accepted sensor - command not sent!", szStatus);
    }
    EXPECT_EQ(0, WriteDummyFrame(kPort));
    {
        const StartupExchanges startup;
        EXPECT_EQ(1, WriteDummyFrame(kPort));
        EXPECT_EQ(1, CheckComLine(kPort));
        FillTxBuf(Cmd::ReadRam, 0, pp);
        EXPECT_EQ(0, WriteFrame(kPort));
    }
    ASSERT_TRUE(waitForFrames(before + 2));
    EXPECT_FALSE(waitForFrames(before + 3)) << "nothing more reached the sensor";
    const auto frames = sensor->frames();
    ASSERT_EQ(before + 2, frames.size());
    EXPECT_EQ(Cmd::Dummy, frames[before].code);
    EXPECT_EQ(Cmd::LineCheck, frames[before + 1].code);
}
