// How operations end against a sensor that answers late, not at all or while another
// operation holds the line: calibration exit and accept, the flash transfer, operations
// started inside a run or a video fetch, the sensor's baud rate, the automatic tolerance
// window, and reads and saves that fail.
#include "program_fixture.h"

#include "data/link/identify.h"
#include "data/link/status.h"
#include "data/parameters/record.h"
#include "protocol/serial/serial.h"
#include "shell/program.h"
#include "shell/settings.h"
#include "subsystems/display/geometry.h"
#include "subsystems/line/connsettings.h"
#include "subsystems/panels/panels.h"
#include "subsystems/procedures/teach.h"
#include "subsystems/procedures/xflash.h"
#include "widgets/controls.h"
#include "widgets/graphs/graph.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace
{

constexpr uint16_t kWriteRam = 1;
constexpr uint16_t kRun = 8;
constexpr uint16_t kResetMaxMin = 11;
constexpr uint16_t kCalibrate = 12;
constexpr uint16_t kSaveThreshold = 13;
constexpr uint16_t kClearFlash = 101;
constexpr uint16_t kWriteFlash = 102;
constexpr std::size_t kLowerTolWord = 8;

QString status()
{
    return pPA->TEXTStatus->text();
}

uint16_t ramWord(sim::SimServer &server, int set, std::size_t word)
{
    uint16_t value = 0;
    server.inspect([&](const sim::SensorState &s) { value = s.ram[set][word]; });
    return value;
}

// Every text the main status line showed from now on, in order.
struct StatusTexts {
    StatusTexts()
    {
        QObject::connect(pPA->TEXTStatus, &TextReadout::textChanged,
                         [this](const QString &t) { shown.push_back(t); });
    }
    bool contains(const char *text) const
    {
        return std::find(shown.begin(), shown.end(), QString::fromLatin1(text)) != shown.end();
    }
    std::vector<QString> shown;
};

} // namespace

class Outcomes : public ProgramFixture
{
  protected:
    // A still, clean shadow of `width` pixels inside the evaluation window.
    static sim::SimOptions stillObject(double width = 400)
    {
        sim::SimOptions options = sensor("MX-D5");
        options.state.scene.center = 512;
        options.state.scene.width = width;
        options.state.scene.drift = 0;
        options.state.scene.noise = false;
        return options;
    }
    // Step 1 ticked, the width measured for a moment, accepted: the save button is free.
    void acceptObject()
    {
        click(pPA->TOGGBTN_Calib);
        typeInto(pCalib->NUMObjectDiameter, QStringLiteral("1000"));
        ClickWhenEnabled accept(pCalib->ButtonAcceptObject1);
        click(pCalib->CheckStep1);
        ASSERT_TRUE(accept.clicked()) << status().toStdString();
        ASSERT_TRUE(pCalib->ButtonSaveCalValues->isEnabled()) << status().toStdString();
    }
    void restart()
    {
        ShutdownProgram();
        startResult = StartProgram();
    }
};

// The exit gives the evaluation mode back only to a calibration that is still open; otherwise
// it sends nothing and leaves the mode the operator chose.
TEST_F(Outcomes, ExitRestoresTheModeOnlyForAnOpenCalibration)
{
    struct Case {
        const char *name;
        bool calibratedBefore; // a whole calibration, saved and exited, came first
    };
    for (const Case &c :
         {Case{"no calibration started", false}, Case{"after a completed calibration", true}}) {
        SCOPED_TRACE(c.name);
        startWith(stillObject());
        const uint16_t startMode = ramWord(*server, 0, sim::Para0::evalMode);
        ASSERT_NE(3, startMode);
        if (c.calibratedBefore) {
            acceptObject();
            click(pCalib->ButtonSaveCalValues);
            ASSERT_EQ("New Calibration values in activated in RAM!", status());
            click(pCalib->DiscardCalibration);
            ASSERT_EQ("Calibration stopped successfully!", status());
            ASSERT_EQ(startMode, CtrlValue(pPara1->DROPevalmode));
        }
        // The operator changes the evaluation mode and sends it.
        click(pPA->TOGGBTN_Para1);
        choose(pPara1->DROPevalmode, QStringLiteral("CENTER"));
        click(pPA->BTNSend);
        ASSERT_EQ(3, ramWord(*server, 0, sim::Para0::evalMode));

        click(pPA->TOGGBTN_Calib);
        const std::size_t from = server->frames().size();
        click(pCalib->DiscardCalibration);
        EXPECT_EQ(0, countFrames(server->frames(), kCalibrate, from)) << "nothing to end";
        EXPECT_EQ("No calibration started - nothing to stop!", status());
        EXPECT_EQ(3, CtrlValue(pPara1->DROPevalmode));
        EXPECT_EQ(3, parameter.evalMode);
        EXPECT_TRUE(pPara1->isVisible());
        EXPECT_TRUE(pCalib->CheckStep1->isEnabled());

        click(pPA->BTNSend);
        EXPECT_EQ(3, ramWord(*server, 0, sim::Para0::evalMode)) << "the operator's mode stays";
        ShutdownProgram();
        server.reset();
    }
}

// Accept takes only a width measured in the calibration mode the sensor confirmed.
TEST_F(Outcomes, AcceptWaitsForAWidthMeasuredInCalibrationMode)
{
    struct Case {
        const char *name;
        sim::Faults faults;
        const char *status;
    };
    sim::Faults startUnanswered;
    startUnanswered.noReplyToStep = {{kCalibrate, 1}};
    sim::Faults nothingMeasured;
    nothingMeasured.noReplyTo = {kRun};
    for (const Case &c : {Case{"start unanswered", startUnanswered, "Timeout-RS-232..."},
                          Case{"no width measured", nothingMeasured, "Timeout RS232-Line!"}}) {
        SCOPED_TRACE(c.name);
        startWith(stillObject(1000));
        // A width measured before, in the sensor's own evaluation mode.
        stopAfter(300);
        click(pPA->BTNRun);
        ASSERT_TRUE(buttonsIdle());
        const uint32_t slopeWidth = parameter.umSlopeWidth;
        server->setFaults(c.faults);

        click(pPA->TOGGBTN_Calib);
        typeInto(pCalib->NUMObjectDiameter, QStringLiteral("1000"));
        click(pCalib->CheckStep1);
        EXPECT_EQ(c.status, status());
        idle(200);
        EXPECT_FALSE(pCalib->ButtonAcceptObject1->isEnabled());
        const std::size_t from = server->frames().size();
        click(pCalib->ButtonAcceptObject1);
        click(pCalib->ButtonSaveCalValues);
        EXPECT_FALSE(pCalib->ButtonSaveCalValues->isEnabled());
        EXPECT_EQ(0, countFrames(server->frames(), kCalibrate, from)) << "no slope saved";
        EXPECT_EQ(slopeWidth, parameter.umSlopeWidth);
        EXPECT_NE("New Calibration values in activated in RAM!", status());
        ShutdownProgram();
        server.reset();
    }
}

// A flash transfer that ends early says so and asks for another write; a finished one shows
// its bar on the bar graph and the set point beside it.
TEST_F(Outcomes, FlashTransferThatEndsEarlyAsksForAnotherWrite)
{
    struct Case {
        const char *name;
        int answeredBlocks; // -1: the clear is left unanswered
        const char *status;
    };
    const Case cases[] = {
        {"clear unanswered", -1,
         "X-FLASH write: clear not confirmed - nothing written, write again!"},
        {"sensor silent after ten blocks", 10,
         "X-FLASH write: stopped, 10 of 256 block(s) written - write again!"},
        {"sensor silent from the first block", 0,
         "X-FLASH write: stopped, 0 of 256 block(s) written - write again!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startWith(sensor("MX-D5"));
        readyFlashFile();
        sim::Faults faults;
        faults.silentAfter =
            server->repliesSent() + (c.answeredBlocks < 0 ? 0 : 1 + c.answeredBlocks);
        server->setFaults(faults);
        StatusTexts texts;
        const std::size_t from = server->frames().size();
        click(pCalib->BTNWriteXFLASH);
        const auto frames = server->frames();
        EXPECT_EQ(1, countFrames(frames, kClearFlash, from));
        if (c.answeredBlocks < 0) {
            EXPECT_EQ(0, countFrames(frames, kWriteFlash, from)) << "no block after the clear";
        }
        EXPECT_EQ(c.status, status());
        EXPECT_FALSE(texts.contains("X-FLASH Data successfully written!"));
        EXPECT_FALSE(pCalib->BTNWriteXFLASH->isVisible());
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(Outcomes, FinishedFlashTransferStandsOutWithTheSetPointBack)
{
    startWith(sensor("MX-D5"));
    // A measurement draws the bar graph as the operator sees it: grey evaluation window,
    // object, set point.
    stopAfter(300);
    click(pPA->BTNRun);
    readyFlashFile();
    click(pCalib->BTNWriteXFLASH);
    ASSERT_EQ("X-FLASH Data successfully written!", status());

    Graph *bar = pPA->GRAPHBar;
    const Graph::PlotView done = bar->plotAt(bar->plotCount() - 1);
    ASSERT_TRUE(done.rectangle);
    EXPECT_NE(0xA0A0A0, done.rgb) << "not the grey of the evaluation window";
    EXPECT_NE(0xFFFFFF, done.rgb) << "not the white of the plot area";
    EXPECT_NE(DisplayColour::kBrightGreen, done.rgb) << "told apart from the progress";
    const QImage image = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int doneColour = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            doneColour += (image.pixel(x, y) & 0xFFFFFF) == uint32_t(done.rgb);
    EXPECT_GT(doneColour, image.width() * image.height() / 4) << "the finished bar is seen";
    EXPECT_EQ(QPointF(TeachCursorX(parameter.teachValue, ccdvirtpixel), 0.75),
              bar->cursorPosition(1));
}

// Operations started inside a run hand the line back to it as SEND and reset do.
TEST_F(Outcomes, OperationsInsideARunLeaveItRunning)
{
    struct Case {
        const char *name;
        std::function<void()> prepare;
        std::function<void()> operate;
        const char *status;
    };
    const Case cases[] = {
        {"flash write",
         [this] { readyFlashFile(); },
         [] { click(pCalib->BTNWriteXFLASH); }, "X-FLASH Data successfully written!"},
        {"calibration save", [this] { acceptObject(); }, [] { click(pCalib->ButtonSaveCalValues); },
         "New Calibration values in activated in RAM!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startWith(stillObject());
        c.prepare();
        std::size_t framesAfter = 0;
        QString statusAfter;
        // The run hands the line over at its next boundary: the outcome stands once it is done.
        std::unique_ptr<StopWhen> done;
        QTimer::singleShot(200, [&] {
            c.operate();
            done = std::make_unique<StopWhen>([&] { return status() == QLatin1String(c.status); },
                                              [&] {
                                                  statusAfter = status();
                                                  framesAfter = server->frames().size();
                                                  stopAfter(500);
                                              });
        });
        StatusTexts texts;
        click(pPA->BTNRun);
        EXPECT_EQ(c.status, statusAfter);
        EXPECT_GT(countFrames(server->frames(), kRun, framesAfter), 5) << "the run went on";
        EXPECT_FALSE(texts.contains("Timeout RS232-Line!"));
        EXPECT_TRUE(buttonsIdle());
        ShutdownProgram();
        server.reset();
    }
}

// The popup never leaves a baud rate in the settings that the sensor no longer speaks.
TEST_F(Outcomes, DiscardAfterTheSensorsBaudChangeKeepsTheNewRate)
{
    startWith(sensor("MX-D5"));
    click(pPA->TOGGBTNConnect);
    ASSERT_TRUE(pConn->isVisible());
    choose(pConn->DROPBaudRate, QStringLiteral("57600"));
    click(pConn->CBTNChangeBaudRate);
    ASSERT_EQ("Baudrate-change OK!", status());
    click(pConn->CBTNDiscardComSetting);
    EXPECT_FALSE(pConn->isVisible());
    EXPECT_EQ(QStringLiteral("57600"), pConn->DROPBaudRate->currentText());
    EXPECT_EQ(57600, ComBaudRate(1));

    pPA->close();
    EXPECT_TRUE(contents(appini_pathname).contains("BAUDRATE = 3\r\n"))
        << contents(appini_pathname).toStdString();
    restart();
    EXPECT_EQ(57600, ComBaudRate(1));
    EXPECT_TRUE(status().startsWith("ORBEX-MX-D5")) << status().toStdString();
}

// Under the automatic tolerance window the edits show the sensor's tolerance; SEND keeps the
// record's own tolerances.
TEST_F(Outcomes, SendUnderTheAutomaticToleranceKeepsTheManualTolerances)
{
    struct Case {
        const char *name;
        bool measuredFirst;
    };
    for (const Case &c : {Case{"before any measurement", false}, Case{"after a run", true}}) {
        SCOPED_TRACE(c.name);
        sim::SimOptions options = stillObject();
        options.state.ram[0][sim::Para0::upperTol] = 50;
        options.state.ram[0][kLowerTolWord] = 50;
        options.state.ram[1][sim::Para1::toleranceMode] = 5;
        startWith(options);
        ASSERT_EQ(5, CtrlValue(pPara1->DROPtolerancemode));
        if (c.measuredFirst) {
            stopAfter(300);
            click(pPA->BTNRun);
        }
        click(pPA->BTNSend);
        EXPECT_EQ(50, ramWord(*server, 0, sim::Para0::upperTol));
        EXPECT_EQ(50, ramWord(*server, 0, kLowerTolWord));
        EXPECT_EQ(5, ramWord(*server, 1, sim::Para1::toleranceMode));
        ShutdownProgram();
        server.reset();
    }
}

// SEND and the max/min reset pressed while a video fetch reads its profiles are carried out
// between two profiles, each press.
TEST_F(Outcomes, PressesDuringVideoAreCarriedOut)
{
    struct Case {
        const char *name;
        QAbstractButton *(*button)();
        uint16_t code;
        int framesPerPress;
    };
    const Case cases[] = {
        {"SEND", [] { return static_cast<QAbstractButton *>(pPA->BTNSend); }, kWriteRam, 2},
        {"reset", [] { return static_cast<QAbstractButton *>(pPA->ButtonReset); }, kResetMaxMin, 1},
    };
    constexpr int kPresses = 5;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startWith(sensor("MX-D5"));
        const std::size_t from = server->frames().size();
        int pressed = 0;
        QTimer presses;
        QObject::connect(&presses, &QTimer::timeout, [&] {
            if (pressed < kPresses) {
                click(c.button());
                ++pressed;
            } else if (countFrames(server->frames(), c.code, from) >= kPresses * c.framesPerPress) {
                presses.stop();
                stopAfter(300);
            }
        });
        presses.start(350);
        QTimer guard; // ends the fetch if the presses were lost
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { click(pPA->BTNStop); });
        guard.start(8000);
        StatusTexts texts;
        click(pPA->BTNVideo);
        guard.stop();
        presses.stop();
        EXPECT_EQ(kPresses, pressed);
        EXPECT_EQ(kPresses * c.framesPerPress, countFrames(server->frames(), c.code, from));
        EXPECT_GT(countFrames(server->frames(), 9, from), 4 * kPresses) << "the fetch went on";
        EXPECT_FALSE(texts.contains("Timeout RS232-Line!"));
        EXPECT_TRUE(buttonsIdle());
        ShutdownProgram();
        server.reset();
    }
}

// A start-up whose stored threshold did not arrive whole does not end on the identity text.
TEST_F(Outcomes, StartupWithShortThresholdBlocksSaysSo)
{
    for (int bytes : {0, 64, 127}) {
        SCOPED_TRACE(bytes);
        sim::SimOptions options = sensor("MX-D5");
        options.faults.blockBytes = bytes;
        startWith(options);
        EXPECT_FALSE(status().startsWith("ORBEX-MX-D5")) << status().toStdString();
        EXPECT_EQ("Timeout-RS-232 while reading 64 data-words!", status());
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(Outcomes, UnansweredThresholdSaveEndsOnItsTimeout)
{
    sim::SimOptions options = sensor("MX-D5");
    options.state.ram[0][sim::Para0::vthdMode] = 1;
    options.faults.noReplyTo = {kSaveThreshold};
    startWith(options);
    click(pPA->TOGGBTN_Para2);
    click(pPara2->CBTNSaveThreshold);
    EXPECT_EQ("Timeout-RS-232 - auto video-threshold not saved!", status());
}
