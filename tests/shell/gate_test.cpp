// A sensor that was not accepted gets nothing but the connection start-up's own reads, whatever
// control, check box, service code, popup button or key asks for a command.
#include "program_fixture.h"

#include "data/link/status.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/exchange/sensorport.h"
#include "protocol/waits.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

#include <QSlider>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

namespace
{

// The one status text that a blocked command may leave; both checks in the gate test compare with
// it.
constexpr char kRefused[] = "No accepted sensor - command not sent!";

// The name becomes part of the test name, so it may contain letters, digits and underscores but no
// spaces. The options are a function, so the simulator's table of variants is looked up when the
// test runs and not during static initialisation.
struct RefusedSensor {
    const char *what;
    std::function<sim::SimOptions()> options;
};

// Each entry is an MX-D5 that differs in a single point: its identity text, its firmware number or
// its answer to the line check. A refusal can therefore be traced to that point.
const RefusedSensor kRefusedSensors[] = {
    {"ForeignIdentity",
     [] {
         sim::SimOptions o;
         o.state.variant = *sim::findVariant("MX-D5");
         o.state.identity = "ORBEX-QN-D5 V316 line sensor of another series";
         return o;
     }},
    {"Firmware317",
     [] {
         sim::SimOptions o;
         o.state.variant = *sim::findVariant("MX-D5");
         o.state.softversion = 317;
         return o;
     }},
    {"Firmware309",
     [] {
         sim::SimOptions o;
         o.state.variant = *sim::findVariant("MX-D5");
         o.state.softversion = 309;
         return o;
     }},
    {"FailedLineCheck",
     [] {
         sim::SimOptions o;
         o.state.variant = *sim::findVariant("MX-D5");
         o.faults.badSync = true;
         return o;
     }},
};

// Clicks a control when the operator can: an enabled, visible one.
void press(QAbstractButton *button)
{
    // A dimmed or hidden button is skipped without a failure, so a path also passes when the panel
    // does not offer it. isVisible() is false as well when a parent panel is hidden.
    if (button->isEnabled() && button->isVisible())
        click(button);
}

struct Path {
    const char *what;
    std::function<void()> act;
};

// The actions capture nothing and look up the panels when they run, so the list can be built at
// any time. The shortcuts send real key events to the main window instead of going through
// press(), since a key can reach a command by another way than its button. The order matters where
// one path leaves a state for the next.
std::vector<Path> everyCommandPath()
{
    return {
        {"RUN", [] { press(pPA->BTNRun); }},
        {"F5", [] { QTest::keyClick(pPA, Qt::Key_F5); }},
        {"Alt+R", [] { QTest::keyClick(pPA, Qt::Key_R, Qt::AltModifier); }},
        {"VIDEO", [] { press(pPA->BTNVideo); }},
        {"Alt+V", [] { QTest::keyClick(pPA, Qt::Key_V, Qt::AltModifier); }},
        {"GET", [] { press(pPA->BTNGet); }},
        {"Alt+G", [] { QTest::keyClick(pPA, Qt::Key_G, Qt::AltModifier); }},
        {"SEND", [] { press(pPA->BTNSend); }},
        {"Alt+E", [] { QTest::keyClick(pPA, Qt::Key_E, Qt::AltModifier); }},
        {"STOP in transmitting mode",
         [] {
             // The mode is set in the record for this one press and put back at once, so the paths
             // that follow run in mode 0 again.
             parameter.rs232Mode = 2;
             press(pPA->BTNStop);
             parameter.rs232Mode = 0;
         }},
        {"Reset max/min", [] { press(pPA->ButtonReset); }},
        {"Teach",
         [] {
             // The panel's button comes first, because press() does nothing for a button that is
             // not visible.
             click(pPA->TOGGBTN_Para2);
             press(pPara2->ButtonTeach);
         }},
        {"Threshold save",
         [] {
             click(pPA->TOGGBTN_Para2);
             press(pPara2->CBTNSaveThreshold);
         }},
        {"Automatic threshold slider",
         [] {
             click(pPA->TOGGBTN_Para2);
             QSlider *slider = pPara2->SLIDEVideoThreshold;
             // press() takes buttons, so the slider has its own check. One arrow key is enough to
             // change its value and set off whatever is tied to it.
             if (slider->isEnabled()) {
                 slider->setFocus();
                 QTest::keyClick(slider, Qt::Key_Up);
             }
         }},
        {"Calibration step 1",
         [] {
             click(pPA->TOGGBTN_Calib);
             press(pCalib->CheckStep1);
         }},
        {"Calibration accept",
         [] {
             click(pPA->TOGGBTN_Calib);
             press(pCalib->ButtonAcceptObject1);
         }},
        {"Calibration save",
         [] {
             click(pPA->TOGGBTN_Calib);
             press(pCalib->ButtonSaveCalValues);
         }},
        {"Exit calibration",
         [] {
             click(pPA->TOGGBTN_Calib);
             press(pCalib->DiscardCalibration);
         }},
        {"Write X-FLASH after the service code",
         [] {
             click(pPA->TOGGBTN_Recorder);
             // The code goes into the recorder's number field, and the write button is on another
             // panel; hence the change of panel between the two steps.
             typeInto(pRec->NUMinctime, QStringLiteral("6842"));
             click(pPA->TOGGBTN_Calib);
             press(pCalib->BTNWriteXFLASH);
         }},
        {"Start recording",
         [] {
             click(pPA->TOGGBTN_Recorder);
             // Overwrites the service code that the path before left in this same field.
             typeInto(pRec->NUMinctime, QStringLiteral("0"));
             press(pRec->CBTNStartRecord);
         }},
        {"Set sensor baud in the popup",
         [] {
             // The button toggles the popup, so a click while it is open would close it and hide
             // the control pressed next.
             if (!pConn->isVisible())
                 click(pPA->TOGGBTNConnect);
             press(pConn->CBTNChangeBaudRate);
         }},
    };
}

} // namespace

// Joins the program fixture with a parameter, so the whole set of paths runs once for each refused
// sensor, with a new program each time.
class Gate : public ProgramFixture, public testing::WithParamInterface<RefusedSensor>
{
};

TEST_P(Gate, NothingReachesARefusedSensor)
{
    startWith(GetParam().options());
    // With an accepted sensor the checks below would say nothing about the gate, so the test stops
    // here.
    ASSERT_FALSE(sensorAccepted);
    fileAnswer = dir.filePath(QStringLiteral("XF-LINEAR.DAT"));
    // A table of 2048 values is ready under the chosen name, so the path that writes the X-FLASH
    // does not end early for want of a file.
    writeLines(fileAnswer, tableValues(2048));
    // The start-up's own reads are the baseline. It is not renewed in the loop, so one stray frame
    // fails its own path and also those after it; the first failure names the cause.
    const std::size_t startup = server->frames().size();
    for (const Path &path : everyCommandPath()) {
        SCOPED_TRACE(path.what);
        // A held status could keep the marker from showing, so the hold is released first.
        // Afterwards the marker is either still there, when the path did nothing, or replaced by
        // the refusal; another text means that a command got further than it may.
        ReleaseStatusHold();
        SetStatus("before");
        ShowStatus();
        path.act();
        // Gives commands sent from a timer or the event loop time to go out before the frames are
        // counted.
        idle(50);
        EXPECT_EQ(startup, server->frames().size()) << "a command reached the refused sensor";
        const QString status = pPA->TEXTStatus->text();
        EXPECT_TRUE(status == QLatin1String("before") || status == QLatin1String(kRefused))
            << status.toStdString();
    }
    // A path the dimming does not cover reaches the gate, and the operator is told.
    click(pPA->TOGGBTN_Calib);
    // The loop would also pass if all controls were dimmed. This control is required to be enabled
    // and is clicked without press(), so the refusal text has to come from the gate itself.
    ASSERT_TRUE(pCalib->CheckStep1->isEnabled());
    ReleaseStatusHold();
    click(pCalib->CheckStep1);
    EXPECT_EQ(QLatin1String(kRefused), pPA->TEXTStatus->text());
    EXPECT_EQ(startup, server->frames().size());
}

INSTANTIATE_TEST_SUITE_P(RefusedSensors, Gate, testing::ValuesIn(kRefusedSensors),
                         [](const testing::TestParamInfo<RefusedSensor> &info) {
                             // The test framework builds the test name from this text, which is
                             // why the entries are written as one word.
                             return std::string(info.param.what);
                         });

using GateAccepted = ProgramFixture;

// The same paths reach an accepted sensor: the gate holds back only what it must.
TEST_F(GateAccepted, AnAcceptedSensorGetsItsCommands)
{
    // The counterpart to the refused sensors: a gate that blocked everything would pass the test
    // above but fail here.
    startWith(sensor("MX-D5"));
    ASSERT_TRUE(sensorAccepted);
    const std::size_t startup = server->frames().size();
    click(pPA->BTNGet);
    // The number of frames a GET takes is left open; that at least one was sent is enough, and the
    // status text shows that the answer came back.
    EXPECT_GT(server->frames().size(), startup);
    EXPECT_EQ("Parameter-frame received! - Line Ok!", pPA->TEXTStatus->text());
}
