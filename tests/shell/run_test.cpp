// The measurement run against the simulated sensor.
#include "program_fixture.h"

#include "data/link/status.h"
#include "data/measurement/measurement.h"
#include "data/measurement/runstate.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/exchange/operation.h"
#include "shell/program.h"
#include "subsystems/acquisition/runloop.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

#include <QTest>
#include <QTimer>

using RunLoop = ProgramFixture;

// Checks how measurement payloads are unpacked into the program's globals, then drives whole runs
// through the panel buttons against a simulated sensor. The run tests share one pattern: configure
// the simulator, start the program, arm whatever must happen during the run, then click the run
// button. That click comes back once the run is over, so stop conditions and timers have to be in
// place before it. Afterwards the tests compare globals, widgets and the frames the server logged,
// picking frames out by their code and by log positions noted earlier.
TEST(Decode, FullAndShortMeasurementPayloads)
{
    uint16_t words[16];
    for (int i = 0; i < 16; ++i)
        words[i] = static_cast<uint16_t>(100 + i);
    // The 32-bit value is split low word first: 0x0001 in word 4 and 0x5678 in word 3 give
    // 0x00015678, which is 87672.
    words[3] = 0x5678;
    words[4] = 0x0001;
    std::copy(words, words + 16, pp);
    CopyPPtoRAW36();
    EXPECT_EQ(87672u, umValue);
    EXPECT_EQ(100, Ledge);
    EXPECT_EQ(101, Redge);
    EXPECT_EQ(102, Mvalue);
    EXPECT_EQ(105, parameter.teachValue);
    EXPECT_EQ(106, tol);
    EXPECT_EQ(113, instate);
    EXPECT_EQ(115, darkpix);

    // The short form has another order, with Mvalue ahead of the two edges. The 999 in pp[6] is a
    // decoy: tol must still hold 106 from the full decode.
    pp[0] = 7;
    pp[1] = 8;
    pp[2] = 9;
    pp[5] = 3;
    pp[6] = 999;
    CopyPPtoRAW18();
    EXPECT_EQ(7, Mvalue);
    EXPECT_EQ(8, Ledge);
    EXPECT_EQ(9, Redge);
    EXPECT_EQ(3, edcnt);
    EXPECT_EQ(106, tol) << "the short form leaves the rest";
}

TEST_F(RunLoop, RunsUntilStopAndCarriesTheSensorsSetPoint)
{
    sim::SimOptions options = sensor("MX-D5");
    options.state.ram[0][6] = 1234; // the sensor's set point
    startWith(options);
    // Set after startup, so a later 1234 can only have come in during the run, not from the
    // parameters read while connecting.
    parameter.teachValue = 1;
    StopWhen stop([this] { return countFrames(server->frames(), 8) > 10; });
    click(pPA->BTNRun);

    EXPECT_FALSE(stop.guardFired()) << "the run goes on until STOP";
    EXPECT_EQ(1, stop_flag);
    EXPECT_TRUE(buttonsIdle());
    EXPECT_TRUE(pPA->GRAPHRaw->isVisible());
    EXPECT_FALSE(pPA->GRAPHVideo->isVisible());
    EXPECT_EQ(1234, parameter.teachValue);
    EXPECT_GT(Mvalue, 0);
    const auto frames = server->frames();
    EXPECT_GT(countFrames(frames, 8), 10);
    EXPECT_EQ(1234, frames.back().payload[6]) << "the next RUN command carries it";
}

TEST_F(RunLoop, SilentSensorEndsTheRunWithTheStatusTextsInOrder)
{
    sim::SimOptions options = sensor("MX-D5");
    // The sensor answers just the startup exchange, so the run's first request already times out.
    options.faults.silentAfter = kStartupReplies;
    startWith(options);
    std::vector<QString> shown;
    // Connected after startup to keep the connection texts out of the list, which is compared as a
    // whole.
    QObject::connect(pPA->TEXTStatus, &TextReadout::textChanged,
                     [&](const QString &t) { shown.push_back(t); });
    click(pPA->BTNRun);
    const std::vector<QString> expected = {"Writing RS-232 dummy byte ok!", "Line Ok!",
                                           "Timeout RS232-Line!"};
    EXPECT_EQ(expected, shown);
    EXPECT_TRUE(buttonsIdle());
}

TEST_F(RunLoop, SensorFallingSilentKeepsTheLastValues)
{
    sim::SimOptions options = sensor("MX-D5");
    // Ten more replies than startup needs let some measurements arrive before the silence.
    options.faults.silentAfter = kStartupReplies + 10;
    startWith(options);
    click(pPA->BTNRun);
    EXPECT_EQ("Timeout RS232-Line!", pPA->TEXTStatus->text());
    EXPECT_GT(Mvalue, 0);
    EXPECT_GT(Redge, Ledge);
    EXPECT_TRUE(buttonsIdle());
}

TEST_F(RunLoop, StopMouseDownEndsTheRunBeforeRelease)
{
    startWith(sensor("MX-D5"));
    bool downWhenEnded = false;
    // Press without release: the run has to end on the press alone.
    QTimer::singleShot(300, [] { QTest::mousePress(pPA->BTNStop, Qt::LeftButton); });
    click(pPA->BTNRun);
    // Must be read before the release below, which would clear the down state.
    downWhenEnded = pPA->BTNStop->isDown();
    QTest::mouseRelease(pPA->BTNStop, Qt::LeftButton);
    EXPECT_TRUE(downWhenEnded);
    EXPECT_EQ(1, stop_flag);
}

TEST_F(RunLoop, ResetDuringARunKeepsItGoing)
{
    startWith(sensor("MX-D5"));
    std::size_t framesAtReset = 0;
    QTimer::singleShot(200, [&] {
        framesAtReset = server->frames().size();
        click(pPA->ButtonReset);
    });
    StopWhen stop([&] {
        // Until the timer fires framesAtReset is 0, and without the first test the run could be
        // stopped before the reset. The offset of 1 leaves room for the reset frame: with 40
        // frames logged, counting starts at index 41.
        return framesAtReset > 0 && countFrames(server->frames(), 8, framesAtReset + 1) > 5;
    });
    click(pPA->BTNRun);
    EXPECT_FALSE(stop.guardFired()) << "the run went on after the reset";
    const auto frames = server->frames();
    EXPECT_EQ(1, countFrames(frames, 11));
    EXPECT_GT(countFrames(frames, 8, framesAtReset + 1), 5) << "the run went on after the reset";
    EXPECT_NE(QStringLiteral("Timeout RS232-Line!"), pPA->TEXTStatus->text());
}

TEST_F(RunLoop, UnansweredResetEndsTheRun)
{
    sim::SimOptions options = sensor("MX-D5");
    // Code 11 is the reset command, so measurements are still answered and only the reset times
    // out.
    options.faults.noReplyTo = {11};
    startWith(options);
    QTimer::singleShot(200, [] { click(pPA->ButtonReset); });
    click(pPA->BTNRun);
    EXPECT_STREQ("Timeout-RS-232...", szStatus);
    EXPECT_TRUE(buttonsIdle());
}

TEST_F(RunLoop, SendDuringARunHandsTheLineBack)
{
    startWith(sensor("MX-D5"));
    std::size_t framesAtSend = 0;
    QTimer::singleShot(200, [&] {
        framesAtSend = server->frames().size();
        click(pPA->BTNSend);
    });
    StopWhen stop(
        [&] { return framesAtSend > 0 && countFrames(server->frames(), 8, framesAtSend + 2) > 5; });
    click(pPA->BTNRun);
    EXPECT_FALSE(stop.guardFired()) << "the roll graph went on";
    const auto frames = server->frames();
    // One SEND puts two frames of code 1 on the line, hence the offset of 2 where the resumed RUN
    // frames are counted.
    EXPECT_EQ(2, countFrames(frames, 1, framesAtSend));
    EXPECT_GT(countFrames(frames, 8, framesAtSend + 2), 5) << "the roll graph went on";
}

TEST_F(RunLoop, StopKeyPressAndRecorderModeDummyFrame)
{
    for (uint16_t mode : {0, 2}) {
        SCOPED_TRACE(mode);
        startWith(sensor("MX-D5"));
        parameter.rs232Mode = mode;
        const std::size_t before = server->frames().size();
        pPA->BTNStop->setFocus();
        // Cleared so that the 1 checked below must come from the key press.
        stop_flag = 0;
        QTest::keyClick(pPA->BTNStop, Qt::Key_A);
        EXPECT_EQ(1, stop_flag);
        // A line check after the key press marks the end of what the press sent.
        {
            const LineOperation marker(LineOp::Command);
            EXPECT_EQ(1, CheckComLine(rs232port));
        }
        // Has to be an ASSERT: the loop below has no bounds check and relies on a frame of code 5
        // being in the log.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return countFrames(server->frames(), 5, before) > 0; }, 5000));
        const auto frames = server->frames();
        int dummies = 0;
        for (std::size_t i = before; frames[i].code != 5; ++i)
            dummies += frames[i].code == 0;
        EXPECT_EQ(mode == 2 ? 1 : 0, dummies);
        // Each pass starts its own program and server, so both are taken down here, the program
        // first while its server still exists.
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(RunLoop, SaveThresholdButtonAfterARunFollowsTheThresholdMode)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        startWith(sensor("MX-D5"));
        SetCtrlValue(pPara2->DROPvthdmode, mode);
        // Armed before the click, which would otherwise not return.
        stopAfter(100);
        click(pPA->BTNRun);
        EXPECT_EQ(mode == 1, pPara2->CBTNSaveThreshold->isEnabled());
        ShutdownProgram();
        server.reset();
    }
}
