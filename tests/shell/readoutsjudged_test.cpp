// The value read-outs are judged against the tolerances only while both are known: a recording's
// short replies do not tell the sensor's tolerance, and a lost line leaves stale values.
#include "program_fixture.h"

#include "data/measurement/runstate.h"
#include "shell/program.h"
#include "subsystems/recorder/recorder.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

#include <QTest>

#include <functional>

namespace {

constexpr QRgb kUnjudged = 0xC0C0C0;
constexpr QRgb kRed = 0xFF0000;
constexpr QRgb kDarkGreen = 0x008000;

QRgb background(const QWidget *w) { return w->palette().color(QPalette::Base).rgb() & 0xFFFFFF; }

// A set whose window the sensor sets from its housing: hardware mode 1, 100 px in the record.
sim::SimOptions sensorSetsTheWindow(sim::SimOptions options)
{
    options.state.ram[0][7] = 100;  // upper tolerance
    options.state.ram[0][8] = 100;  // lower tolerance
    options.state.ram[0][13] = 1;   // hardware mode: the potentiometer sets the window
    options.state.ram[1][11] = 1024; // umSlope: 1 um per pixel
    options.state.ram[1][12] = 0;
    return options;
}

} // namespace

using ReadoutsJudged = ProgramFixture;

TEST_F(ReadoutsJudged, StaticRecordingBeforeAnyRunKeepsTheToleranceReadoutsAndJudgesNothing)
{
    startWith(sensorSetsTheWindow(sensor("MX-D5")));
    const double upShown = CtrlDouble(pPA->NUMTolUpMM);
    ASSERT_NEAR(0.1, upShown, 1e-9);
    click(pPA->TOGGBTN_Recorder);
    typeInto(pRec->NUMsample, QStringLiteral("3"));
    typeInto(pRec->NUMinctime, QStringLiteral("0.05"));
    click(pRec->CBTNStartRecord);
    ASSERT_EQ(RecEnd::Completed, stop_flag);
    FlushReadouts();
    EXPECT_NEAR(upShown, CtrlDouble(pPA->NUMTolUpMM), 1e-9) << "not 0.0";
    EXPECT_NEAR(upShown, CtrlDouble(pPA->NUMTolLoMM), 1e-9);
    EXPECT_EQ(kUnjudged, background(pPA->NUMMvalue)) << "no window to judge the value by";
    EXPECT_EQ(kUnjudged, background(pPA->NUMValueMM));

    // A run tells the sensor's window: from then on the value is judged, also in a recording.
    StopWhen stop([this] { return countFrames(server->frames(), 8) > 3; });
    click(pPA->BTNRun);
    const QRgb judged = background(pPA->NUMMvalue);
    EXPECT_TRUE(judged == kRed || judged == kDarkGreen) << std::hex << judged;
    click(pPA->TOGGBTN_Recorder);
    click(pRec->CBTNStartRecord);
    FlushReadouts();
    const QRgb recorded = background(pPA->NUMMvalue);
    EXPECT_TRUE(recorded == kRed || recorded == kDarkGreen) << std::hex << recorded;
}

TEST_F(ReadoutsJudged, LostLineLeavesTheLastValueUnjudgedUntilTheNextMeasurement)
{
    sim::SimOptions options = sensor("MX-D5");
    options.faults.vanishAfter = kStartupReplies + 5;
    startWith(options);
    QTimer guard; // stops the run only if the loss went unnoticed
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { click(pPA->BTNStop); });
    guard.start(20000);
    click(pPA->BTNRun);
    EXPECT_TRUE(guard.isActive()) << "the loss ended the run";
    FlushReadouts();
    QCoreApplication::processEvents();
    // The serial line and a network connection are lost through the same handler.
    EXPECT_EQ("RS-232 device lost - port closed!", pPA->TEXTStatus->text());
    EXPECT_EQ(kUnjudged, background(pPA->NUMMvalue));
    EXPECT_EQ(kUnjudged, background(pPA->NUMValueMM));
}
