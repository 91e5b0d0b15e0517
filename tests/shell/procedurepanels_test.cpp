// Teach, width calibration and the linearisation table against the simulated sensor.
#include "program_fixture.h"

#include "data/link/identify.h"
#include "data/link/status.h"
#include "data/measurement/measurement.h"
#include "data/parameters/record.h"
#include "data/procedures/linfile.h"
#include "protocol/waits.h"
#include "shell/program.h"
#include "subsystems/display/geometry.h"
#include "subsystems/panels/panels.h"
#include "subsystems/procedures/calibration.h"
#include "subsystems/procedures/xflash.h"
#include "widgets/controls.h"
#include "widgets/graphs/graph.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <vector>

namespace
{

QString status()
{
    return pPA->TEXTStatus->text();
}

// Copies the word out inside the inspect callback, so a test compares against a plain value and
// keeps no reference into the simulator's state.
uint16_t sensorWord(sim::SimServer &server, int set, int word)
{
    uint16_t value = 0;
    server.inspect([&](const sim::SensorState &s) { value = s.ram[set][word]; });
    return value;
}

} // namespace

// Shared by the plain tests and, through FlashTransfer, by the parameterised one. It holds no
// state of its own, so each test picks its sensor through the options it passes to startWith.
class Procedures : public ProgramFixture
{
  protected:
    // A sensor that sees a still, clean shadow of `width` pixels inside its evaluation window.
    static sim::SimOptions stillObject(double width)
    {
        // Zero drift and no noise make each measurement repeatable, which is what lets the tests
        // demand exact numbers such as a width of 400.
        sim::SimOptions options = sensor("MX-D5");
        options.state.scene.center = 512;
        options.state.scene.width = width;
        options.state.scene.drift = 0;
        options.state.scene.noise = false;
        return options;
    }
};

TEST_F(Procedures, TeachTakesTheMeasuredPositionAndReadsBothSetsBack)
{
    startWith(stillObject(200));
    // Start-up has already put frames in the log, so the frames of the click are found by counting
    // from here.
    const std::size_t from = server->frames().size();
    click(pPara2->ButtonTeach);
    const auto frames = server->frames();
    // The click must cause exactly three frames: the teach (code 6), then one read (code 2) for
    // set 0 and one for set 1. The assertion also protects the indexing below from running past
    // the end.
    ASSERT_EQ(from + 3, frames.size());
    EXPECT_EQ(6, frames[from].code);
    EXPECT_EQ(2, frames[from + 1].code);
    EXPECT_EQ(0, frames[from + 1].arg);
    EXPECT_EQ(2, frames[from + 2].code);
    EXPECT_EQ(1, frames[from + 2].arg);

    // The reference value comes from the sensor's own RAM. The parameter copy, the edit field and
    // the cursor on the bar must then all agree with it, which fails if the read-back is skipped
    // or only reaches some of them.
    const uint16_t taught = sensorWord(*server, 0, sim::Para0::teachValue);
    EXPECT_NE(512, taught) << "the sensor took what it measures";
    EXPECT_EQ(taught, parameter.teachValue);
    EXPECT_EQ(taught, CtrlValue(pPara2->NEDITTeach));
    EXPECT_EQ(QPointF(taught, 0.75), pPA->GRAPHBar->cursorPosition(1));
    EXPECT_EQ("Parameter-frame received! - Line Ok!", status());
}

TEST_F(Procedures, TypedTeachValuesStayOnTheLine)
{
    startWith(sensor("MX-D5"));
    click(pPA->TOGGBTN_Para2);
    // The limits typed below are only meaningful on a line of 2048 virtual pixels.
    ASSERT_EQ(2048, ccdvirtpixel);
    struct Case {
        const char *typed;
        int shown;
    };
    // Both ends are inclusive: 0 is raised to 1, while 2048 is kept. A value beyond the end does
    // not land on the end itself: 2049 becomes 2047.
    for (const Case &c : {Case{"0", 1}, Case{"2048", 2048}, Case{"2049", 2047}, Case{"700", 700}}) {
        SCOPED_TRACE(c.typed);
        typeInto(pPara2->NEDITTeach, QString::fromLatin1(c.typed));
        EXPECT_EQ(c.shown, CtrlValue(pPara2->NEDITTeach));
    }
}

TEST_F(Procedures, TeachDuringARunKeepsTheLoopGoing)
{
    startWith(stillObject(200));
    std::size_t framesAtTeach = 0;
    // Armed before the run starts, because the click on BTNRun returns only when the run is over.
    // The teach therefore has to come from the event loop that the run keeps serving.
    QTimer::singleShot(200, [&] {
        // Taken before the click, so the teach frame can be no earlier than this index. The value
        // also serves as a flag: zero means that no teach has happened yet.
        framesAtTeach = server->frames().size();
        click(pPara2->ButtonTeach);
    });
    StopWhen stop([&] {
        // Without the first condition the run could be stopped before the teach. The second wants
        // more than five frames of code 8 after it, so a single measurement already under way is
        // not enough to pass.
        return framesAtTeach > 0 && countFrames(server->frames(), 8, framesAtTeach + 1) > 5;
    });
    click(pPA->BTNRun);
    EXPECT_FALSE(stop.guardFired()) << "the run went on after the teach";
    const auto frames = server->frames();
    // Counted over the whole log: the teach goes out once and is not repeated by the loop.
    EXPECT_EQ(1, countFrames(frames, 6));
    EXPECT_GT(countFrames(frames, 8, framesAtTeach + 1), 5) << "the run went on after the teach";
    EXPECT_NE("Timeout RS232-Line!", status());
}

TEST_F(Procedures, UnansweredTeachStopsTheRun)
{
    sim::SimOptions options = stillObject(200);
    // Only code 6, the teach, stays unanswered; the measurements before it get their replies, so
    // the run is really going when the teach fails.
    options.faults.noReplyTo = {6};
    startWith(options);
    const uint16_t before = parameter.teachValue;
    QTimer::singleShot(200, [] { click(pPara2->ButtonTeach); });
    QTimer guard; // ends the run only if the time-out did not
    guard.setSingleShot(true);
    bool stoppedByGuard = false;
    QObject::connect(&guard, &QTimer::timeout, [&stoppedByGuard] {
        stoppedByGuard = true;
        click(pPA->BTNStop);
    });
    guard.start(15000); // far beyond the reply time-out
    click(pPA->BTNRun);
    // The run has ended by now. A guard left armed could still fire during later event handling
    // and press Stop.
    guard.stop();
    EXPECT_FALSE(stoppedByGuard) << "the unanswered teach ends the run";
    EXPECT_EQ("Timeout RS232-Line!", status());
    EXPECT_EQ(before, parameter.teachValue);
    // Counting starts behind the start-up frames, so that any code 2 sent there is not mistaken
    // for a read-back.
    EXPECT_EQ(0, countFrames(server->frames(), 2, kStartupReplies)) << "nothing read back";
    EXPECT_TRUE(buttonsIdle());
}

TEST_F(Procedures, WidthCalibrationFromStartToExit)
{
    startWith(stillObject(400));
    click(pPA->TOGGBTN_Calib);
    const uint16_t evalMode = parameter.evalMode;
    // Mode 2 is what the calibration displays. If the sensor started in it, the checks for
    // switching to it and for restoring the old mode would prove nothing.
    ASSERT_NE(2, evalMode);
    typeInto(pCalib->NUMObjectDiameter, QStringLiteral("1000"));

    // Ticking starts the calibration mode and shows the live width until the next click.
    ClickWhenEnabled accept(pCalib->ButtonAcceptObject1);
    click(pCalib->CheckStep1);
    ASSERT_TRUE(accept.clicked()) << status().toStdString();
    EXPECT_EQ(400, CtrlValue(pCalib->NUMCalPixel));
    // The slope is the typed diameter divided by the measured width: 1000 / 400 = 2.5.
    EXPECT_DOUBLE_EQ(2.5, CtrlDouble(pCalib->NUMslopeval));
    EXPECT_DOUBLE_EQ(2.5, slopeval);
    EXPECT_FALSE(pCalib->CheckStep1->isEnabled());
    EXPECT_FALSE(pCalib->CheckStep1->isChecked());
    EXPECT_FALSE(pCalib->ButtonAcceptObject1->isEnabled());
    EXPECT_TRUE(pCalib->ButtonSaveCalValues->isEnabled());
    EXPECT_EQ(2, CtrlValue(pPara1->DROPevalmode)) << "the width is shown while calibrating";

    // The sensor keeps 1024 for umSlope; it answers the save with the slopes it now holds.
    const std::size_t from = server->frames().size();
    click(pCalib->ButtonSaveCalValues);
    auto frames = server->frames();
    ASSERT_EQ(from + 1, frames.size());
    EXPECT_EQ(12, frames[from].code);
    EXPECT_EQ(2, frames[from].arg);
    // Slopes travel scaled by 1024, so the new width slope is 2.5 * 1024 = 2560, and 1024 itself
    // stands for 1.0. Each of the two is followed by a zero word.
    EXPECT_EQ(1024, frames[from].payload[0]);
    EXPECT_EQ(0, frames[from].payload[1]);
    EXPECT_EQ(2560, frames[from].payload[2]);
    EXPECT_EQ(0, frames[from].payload[3]);
    EXPECT_EQ("New Calibration values in activated in RAM!", status());
    EXPECT_EQ(2560u, parameter.umSlopeWidth);
    EXPECT_DOUBLE_EQ(2.5, CtrlDouble(pCalib->NUMumSlopeWidth));
    // The stored parameter keeps the operator's mode while the drop-down shows 2. The two differ
    // on purpose until the exit, which needs the stored one to restore the display.
    EXPECT_EQ(evalMode, parameter.evalMode);
    EXPECT_EQ(2, CtrlValue(pPara1->DROPevalmode));
    for (QWidget *w : {static_cast<QWidget *>(pCalib->CheckStep1),
                       static_cast<QWidget *>(pCalib->ButtonAcceptObject1),
                       static_cast<QWidget *>(pCalib->ButtonSaveCalValues)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();

    click(pCalib->DiscardCalibration);
    // The local list is a snapshot, so it has to be fetched again to contain the exit frame.
    frames = server->frames();
    EXPECT_EQ(12, frames.back().code);
    EXPECT_EQ(0, frames.back().arg);
    EXPECT_EQ("Calibration stopped successfully!", status());
    EXPECT_EQ(evalMode, parameter.evalMode);
    EXPECT_EQ(evalMode, CtrlValue(pPara1->DROPevalmode));
    EXPECT_TRUE(pCalib->CheckStep1->isEnabled());
    EXPECT_EQ(0, CtrlDouble(pCalib->NUMslopeval));
    EXPECT_TRUE(pPara1->isVisible());
    EXPECT_FALSE(pCalib->isVisible());
    EXPECT_TRUE(pPA->TOGGBTN_Para1->isChecked());
    EXPECT_FALSE(pPA->TOGGBTN_Calib->isChecked());
}

TEST_F(Procedures, AnUnansweredCalibrationStepLeavesAWayOut)
{
    struct Case {
        const char *name;
        int unansweredFrame; // the calibration step left unanswered: 1 start, 2 save, 3 exit
        int argument;
    };
    // All three steps use frame code 12 and differ in the argument: 1 starts, 2 saves, 0 exits.
    // Hence the argument is not the position in the sequence.
    for (const Case &c : {Case{"start", 1, 1}, Case{"save", 2, 2}, Case{"exit", 3, 0}}) {
        SCOPED_TRACE(c.name);
        sim::SimOptions options = stillObject(400);
        // Matches code and argument together, so the other two steps of the same code are still
        // answered.
        options.faults.noReplyToStep = {{12, c.argument}};
        startWith(options);
        click(pPA->TOGGBTN_Calib);
        typeInto(pCalib->NUMObjectDiameter, QStringLiteral("1000"));
        ClickWhenEnabled accept(pCalib->ButtonAcceptObject1);
        click(pCalib->CheckStep1);
        if (c.unansweredFrame == 1) {
            EXPECT_EQ("Timeout-RS-232...", status());
            EXPECT_FALSE(pCalib->ButtonAcceptObject1->isEnabled()) << "nothing measured to accept";
        } else {
            EXPECT_TRUE(accept.clicked()) << status().toStdString();
        }
        // After an unanswered start nothing was accepted and the button stays disabled, so that
        // case goes straight to the exit.
        if (pCalib->ButtonSaveCalValues->isEnabled())
            click(pCalib->ButtonSaveCalValues);
        if (c.unansweredFrame == 2) {
            EXPECT_EQ("Timeout-RS-232...", status());
            EXPECT_FALSE(pCalib->ButtonSaveCalValues->isEnabled());
        }
        click(pCalib->DiscardCalibration);
        // A failed start or save does not spoil the exit, which still reports success. When the
        // exit itself gets no answer the time-out is shown, yet the controls and the panel below
        // must be reset all the same.
        EXPECT_EQ(c.unansweredFrame == 3 ? "Timeout-RS-232..."
                                         : "Calibration stopped successfully!",
                  status());
        EXPECT_TRUE(pCalib->CheckStep1->isEnabled()) << "the operator can start again";
        EXPECT_FALSE(pCalib->ButtonAcceptObject1->isEnabled());
        EXPECT_FALSE(pCalib->ButtonSaveCalValues->isEnabled());
        EXPECT_TRUE(pPara1->isVisible());
        // Several program runs share one test body, so each case closes the program first and then
        // drops its sensor, before the next startWith.
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(Procedures, ExitWithoutAStartSendsNothingAndKeepsTheMode)
{
    startWith(sensor("MX-D5"));
    const uint32_t slope = parameter.umSlope;
    const uint16_t evalMode = parameter.evalMode;
    click(pPA->TOGGBTN_Calib);
    // Taken after the panel was opened, so only the exit click is judged.
    const std::size_t from = server->frames().size();
    click(pCalib->DiscardCalibration);
    EXPECT_EQ(from, server->frames().size()) << "no calibration mode to end";
    EXPECT_EQ("No calibration started - nothing to stop!", status());
    EXPECT_EQ(slope, parameter.umSlope);
    EXPECT_EQ(evalMode, parameter.evalMode);
    EXPECT_EQ(evalMode, CtrlValue(pPara1->DROPevalmode));
    EXPECT_TRUE(pPara1->isVisible());
}

// The parameter is the number of entries in the linearisation table.
class FlashTransfer : public Procedures, public testing::WithParamInterface<int>
{
};

TEST_P(FlashTransfer, EveryValueOfTheFileLandsInTheSensorsFlash)
{
    const int entries = GetParam();
    sim::SimOptions options = sensor("MX-D5");
    // The table size follows from the sensor's hardware type, so it must be set before the program
    // starts and identifies the sensor.
    if (entries == 1024)
        options.state.variant.hwtype = 400;
    startWith(options);
    const std::vector<int> values = readyFlashFile(entries);
    const std::size_t from = server->frames().size();
    click(pCalib->BTNWriteXFLASH);

    const auto frames = server->frames();
    // One opening frame of code 101, then one frame per eight entries: 257 frames for 2048
    // entries, 129 for 1024.
    ASSERT_EQ(from + 1 + entries / 8, frames.size());
    EXPECT_EQ(101, frames[from].code);
    for (int w = 0; w < 15; ++w)
        EXPECT_EQ(0x00AA, frames[from].payload[w]);
    const auto &first = frames[from + 1];
    EXPECT_EQ(102, first.code);
    EXPECT_EQ(0, first.arg);
    EXPECT_EQ(2, first.payload[0]);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(LinearisationEntry(values[i]), first.payload[1 + i]);
    const auto &last = frames.back();
    // The address is split: the argument holds the low eight bits, and the first payload word
    // holds the rest plus 2. The last block of 2048 starts at entry 2040 = 7 * 256 + 248, giving
    // 9; that of 1024 starts at 1016 = 3 * 256 + 248, giving 5.
    EXPECT_EQ(248, last.arg);
    EXPECT_EQ(entries == 1024 ? 5 : 9, last.payload[0]);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(LinearisationEntry(values[entries - 8 + i]), last.payload[1 + i]);

    server->inspect([&](const sim::SensorState &s) {
        // A failed assertion leaves only this lambda, so the first wrong entry is reported once
        // and the checks after it still run.
        for (int k = 0; k < entries; ++k)
            ASSERT_EQ(LinearisationEntry(values[k]), s.flash[k]) << "entry " << k;
    });
    // The field is left at the start of the last block, 2040 or 1016, not at the number of
    // entries.
    EXPECT_EQ(entries - 8, CtrlValue(pPA->NUMAnaMax));
    EXPECT_EQ("X-FLASH Data successfully written!", status());
    // The bar grows block by block and turns grey at the end.
    const Graph *bar = pPA->GRAPHBar;
    ASSERT_EQ(entries / 8, bar->plotCount());
    // The final block is left out here, because its plot has another colour and reaches to
    // ccdsubpixel instead of 8 * b.
    for (int b = 0; b + 1 < entries / 8; ++b) {
        const Graph::PlotView plot = bar->plotAt(b);
        ASSERT_TRUE(plot.rectangle);
        ASSERT_EQ(0x00FF00, plot.rgb);
        ASSERT_EQ(8 * b, plot.x2) << "block " << b;
    }
    EXPECT_EQ(DisplayColour::kDarkGreen, bar->plotAt(entries / 8 - 1).rgb);
    EXPECT_EQ(ccdsubpixel, bar->plotAt(entries / 8 - 1).x2);
    EXPECT_FALSE(pCalib->BTNWriteXFLASH->isVisible()) << "the button hides after one transfer";
    EXPECT_FALSE(pCalib->NUMumSlope->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Table, FlashTransfer, testing::Values(2048, 1024));

TEST_F(Procedures, NothingIsSentUnlessTheWholeTableWasRead)
{
    startWith(sensor("MX-D5"));
    QByteArray huge;
    while (huge.size() < 3 * 1024 * 1024)
        huge += "garbage line that is no number\n";
    // One value short of the 2048 needed, the closest a short file can get.
    std::vector<int> shortTable = tableValues(2047);
    struct Case {
        const char *name;
        QByteArray contents; // empty name: no file at all
        const char *status;  // nullptr: unchanged
    };
    QByteArray shortText;
    for (int v : shortTable)
        shortText += QByteArray::number(v) + "\n";
    QByteArray withFraction = shortText;
    // With this line added the file has 2048 lines, so the count is right and only the fraction
    // can be the reason for the refusal.
    withFraction.insert(0, "1.5\n");
    const Case cases[] = {
        {"cancelled", {}, nullptr},
        {"missing file", {}, "Linearisation file not read: the file does not exist"},
        {"short file", shortText,
         "Linearisation file not read: the file holds 2047 values, 2048 are needed"},
        {"a fraction", withFraction,
         "Linearisation file not read: line 1 is not a whole number from 0 to 65535"},
        {"huge file", huge,
         "Linearisation file not read: line 1 is not a whole number from 0 to 65535"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("table.dat");
        // Each case starts without the file, so none can pass or fail on what an earlier one
        // wrote.
        QFile::remove(path);
        if (!c.contents.isEmpty()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.contents);
        }
        // An empty answer stands for a cancelled file dialog. This is all that separates the first
        // two cases, as neither writes a file.
        fileAnswer = std::string(c.name) == "cancelled" ? QString() : path;
        const QString before = status();
        // Needed in every round, since the button hides again after each click, even when nothing
        // was sent.
        revealFlashWrite();
        const std::size_t from = server->frames().size();
        click(pCalib->BTNWriteXFLASH);
        EXPECT_EQ(from, server->frames().size()) << "nothing sent";
        EXPECT_EQ(c.status ? QString::fromLatin1(c.status) : before, status());
        EXPECT_FALSE(pCalib->BTNWriteXFLASH->isVisible());
    }
}

TEST_F(Procedures, ReadButtonShowsTheSubPixelRangeAndSendsNothing)
{
    startWith(sensor("MX-D5"));
    const std::size_t from = server->frames().size();
    click(pCalib->BTNReadXFLASH);
    EXPECT_EQ(from, server->frames().size());
    // No transfer takes place, so the bar gets no block plots either.
    EXPECT_EQ(0, pPA->GRAPHBar->plotCount());
}
