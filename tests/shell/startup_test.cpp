// Start-up against the simulated sensor: identification of every variant,
// the firmware window, identity outcomes, and a line without a sensor.
#include "program_fixture.h"

#include "data/link/identify.h"
#include "data/link/status.h"
#include "protocol/exchange/sensorport.h"
#include "protocol/serial/portlock.h"
#include "protocol/serial/serial.h"
#include "shell/program.h"
#include "shell/startup.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

#include <QDoubleSpinBox>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace {

// Starts the program against a simulator whose options differ in the one property under test, then
// reads the outcome back from the program's globals and its widgets. The variant table drives a
// parameterised test, while other tests loop over small tables of their own. A loop that starts
// the program repeatedly ends each pass with ShutdownProgram() and then server.reset(), so that
// the next start gets a new program and a new simulator. Message boxes collect in popups, and the
// loops that count them clear it first. expectSensorButtonsDimmed() is the shared check of whether
// the sensor was accepted for use.
constexpr int kSkip = -1;

// One position of a drop-down list, not the whole list. A single entry can tell two lists apart:
// item 1 of the recorder list reads H/L for MX-D3 and L/H for VIS-G1.
struct Label {
    int index;
    const char *text; // nullptr: not checked
};

struct VariantCase {
    const char *variant;
    uint16_t HWTYPE;
    const char *line0;
    uint16_t ADCMAX;
    Label trigger;
    Label recorder;
    int decimals; // of NUMValueMM
    // Ints rather than bools, so that kSkip can stand beside 0 and 1. hardwareDimmed is compared
    // without a kSkip test, so each row has to give it a real 0 or 1; a -1 would count as
    // "enabled".
    int powerModeDimmed, integrationDimmed, integrationMax, hardwareDimmed, thdTargetValue;
};

// The variant name must be one that sim::findVariant() knows, because the test dereferences its
// result directly. Dashes and blanks in line0 are part of the comparison, down to the trailing
// blank of MX-C7.
const VariantCase variantCases[] = {
    {"MX-C7", 1, "------- ORBEX-MX-C7 -------- ", 256, {0, "NOT USED"}, {0, nullptr}, 2, 1, 1,
     kSkip, 0, kSkip},
    {"MX-C9", 1, "-------- ORBEX-MX-C9 --------", 256, {0, nullptr}, {0, nullptr}, kSkip, kSkip,
     kSkip, kSkip, 0, kSkip},
    {"VIS-H4", 4, "-------- ORBEX-VIS-H4 --------", 1024, {5, "LASER ON - IN0 HI"},
     {1, "TRIG-IN0 L/H (REC)"}, 4, 1, 0, 5, 0, 2},
    {"MX-D3", 3, "ORBEX-MX-D3", 1024, {0, "TEACH/RESET"}, {1, "TRIG-IN0 H/L (REC)"}, 2, 0, 0, 2,
     0, kSkip},
    {"MX-D5", 3, "ORBEX-MX-D5", 1024, {2, "TRIGG-IN0 LOW"}, {2, "TRIG-IN0 H/L (3-BYTE)"}, 2, 0,
     0, 2, 0, kSkip},
    {"MX-D8", 3, "ORBEX-MX-D8", 1024, {1, "TRIGG-IN0 H/L"}, {1, "TRIG-IN0 H/L (REC)"}, 2, 0, 0, 2,
     0, kSkip},
    {"VIS-G1", 4, "-------- ORBEX-VIS-G1 --------", 1024, {3, "SAVE-VTHD->EE"},
     {1, "TRIG-IN0 L/H (REC)"}, 4, 1, 0, 2, 0, 2},
    {"VIS-G2", 4, "-------- ORBEX-VIS-G2 --------", 1024, {3, "SAVE-VTHD->EE"},
     {1, "TRIG-IN0 L/H (REC)"}, 4, 1, 0, 2, 0, 2},
    {"VIS-G3", 4, "-------- ORBEX-VIS-G3 --------", 1024, {3, "SAVE-VTHD->EE"},
     {3, "CONTINUOUS (3-BYTE)"}, 4, 1, 0, 2, 0, 2},
};

// TEST_P needs a fixture that also carries the parameter interface, so this one is a class of its
// own where the TEST_F suites get by with an alias.
class VariantStartup : public ProgramFixture, public testing::WithParamInterface<VariantCase>
{
};

// Qt also reports a widget as disabled when one of its parents is, so this tells what the operator
// can use and not just the widget's own flag.
bool dimmed(const QWidget *w) { return !w->isEnabled(); }

// These controls are expected to change state together. A mismatch is reported with the widget's
// object name and the loop goes on, so one run lists each control that is wrong.
void expectSensorButtonsDimmed(bool expected)
{
    // The casts give the braced list a single element type whatever class each button has; the
    // range-for could not deduce the list from mixed pointer types.
    for (const QWidget *w : {static_cast<QWidget *>(pPA->BTNRun), static_cast<QWidget *>(pPA->BTNGet),
                             static_cast<QWidget *>(pPA->BTNVideo), static_cast<QWidget *>(pPA->BTNSend),
                             static_cast<QWidget *>(pPA->ButtonReset),
                             static_cast<QWidget *>(pPara2->ButtonTeach)})
        EXPECT_EQ(expected, dimmed(w)) << w->objectName().toStdString();
}

} // namespace

TEST_P(VariantStartup, AdaptsThePanelsToTheVariant)
{
    const VariantCase &c = GetParam();
    startWith(sensor(c.variant));
    ASSERT_EQ(0, startResult);

    // The pixel count comes from the simulator's own catalogue, so the table above need not repeat
    // it and cannot drift away from it.
    const sim::Variant v = *sim::findVariant(c.variant);
    EXPECT_EQ(c.HWTYPE, HWTYPE);
    EXPECT_EQ(v.ccdvirtpixel, ccdvirtpixel);
    EXPECT_EQ(1, pixB);
    EXPECT_EQ(v.ccdvirtpixel, pixE);
    EXPECT_EQ(c.ADCMAX, ADCMAX);
    // No firmware is passed to sensor() here, so 316 is the helper's default.
    EXPECT_EQ(316, softversion);
    EXPECT_EQ(QString::fromUtf8(c.line0), TextBoxLine(pCalib->TEXTSensorInfo, 0));
    EXPECT_TRUE(dimmed(pCalib->BINSWopmode));
    EXPECT_EQ(v.ccdvirtpixel, pPA->GRAPHVideo->axisMax(GraphAxis::X));
    EXPECT_EQ(256, pPA->GRAPHData->axisMax(GraphAxis::X));
    // The 256 x positions start at 0 and are evenly spaced, so the last one is 255 steps away.
    // With 1024 pixels the step is 4: entry 255 is 1020, and 1020 / 255 = 4. The division is done
    // in double so that a remainder would show up.
    EXPECT_EQ(xArray[255] / 255.0, xArray[1]);

    if (c.trigger.text) {

        EXPECT_EQ(c.trigger.text, pPara2->DROPtrigmode->itemText(c.trigger.index).toStdString());

    }
    if (c.recorder.text) {
        EXPECT_EQ(c.recorder.text, pRec->DROPrs232mode->itemText(c.recorder.index).toStdString());
    }
    if (c.decimals != kSkip) {
        EXPECT_EQ(c.decimals, pPA->NUMValueMM->decimals());
        // The tolerance fields follow from the value field and need no column of their own: 4
        // decimals there go with 3 here, and 2 go with 1.
        EXPECT_EQ(c.decimals == 4 ? 3 : 1, pPA->NUMTolUpMM->decimals());
        EXPECT_EQ(c.decimals == 4 ? 3 : 1, pPA->NUMTolLoMM->decimals());
    }
    if (c.powerModeDimmed != kSkip) {
        EXPECT_EQ(c.powerModeDimmed == 1, dimmed(pPara2->DROP_PowerMode));
    }
    if (c.integrationDimmed != kSkip) {
        EXPECT_EQ(c.integrationDimmed == 1, dimmed(pPara2->SLIDEIntegraionTime));
    }
    if (c.integrationMax != kSkip) {
        EXPECT_EQ(c.integrationMax, pPara2->SLIDEIntegraionTime->maximum());
    }
    EXPECT_EQ(c.hardwareDimmed == 1, dimmed(pPara2->DROPhardware));
    // Where the variant dictates the threshold target, the selector must both hold that value and
    // be locked. The four VIS rows expect 2; the others leave the selector unchecked.
    if (c.thdTargetValue != kSkip) {
        EXPECT_EQ(c.thdTargetValue, CtrlValue(pPara2->RINGThdTarget));
        EXPECT_TRUE(dimmed(pPara2->RINGThdTarget));
    }
    EXPECT_EQ(c.HWTYPE == 3, dimmed(pPA->LEDIn1));

    expectSensorButtonsDimmed(false);
    // A start without trouble leaves the identity as the last status text, so a later error
    // message would show up as a difference here.
    EXPECT_EQ(QString::fromLatin1(szVersion), pPA->TEXTStatus->text());
    EXPECT_TRUE(pConn->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Catalogue, VariantStartup, testing::ValuesIn(variantCases),
                         [](const auto &info) {
                             // googletest accepts only letters, digits and underscores in a test
                             // name, so the dashes go: MX-D5 becomes MXD5. The names must still
                             // differ from one another afterwards.
                             std::string name = info.param.variant;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

using Startup = ProgramFixture;

TEST_F(Startup, FirmwareWindow)
{
    struct Case {
        uint16_t firmware;
        const char *popup; // start of the message box text; nullptr: none
        const char *status;
    };
    // Both edges of the accepted range and their outer neighbours: 310 and 316 pass, 309 and 317
    // are refused, each with its own box and status text. Moving the window means moving all four
    // rows.
    const Case cases[] = {
        {309, "Incompatible or older firmware detected!", "Please use ORBEX-MX-Tracer Version 1.x or 2.x !"},
        {310, nullptr, nullptr},
        {316, nullptr, nullptr},
        {317, "Incompatible or newer firmware detected!", "Please use ORBEX-MX-Tracer Version > 3.16 !"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.firmware);
        popups.clear();
        startWith(sensor("MX-D5", c.firmware));
        if (c.popup) {
            // This has to be an ASSERT, since the next lines index popups[0]. The exact count also
            // catches a second box for the same refusal.
            ASSERT_EQ(1u, popups.size());
            EXPECT_EQ("Attention !!!", popups[0].title);
            EXPECT_TRUE(popups[0].text.startsWith(QString::fromLatin1(c.popup)));
            EXPECT_STREQ(c.status, szStatus);
            expectSensorButtonsDimmed(true);
        } else {
            EXPECT_TRUE(popups.empty());
            EXPECT_STREQ(szVersion, szStatus);
            expectSensorButtonsDimmed(false);
        }
        // The main panel and the connection panel each show the status, and both must agree with
        // szStatus whether or not the firmware was accepted.
        EXPECT_EQ(QString::fromLatin1(szStatus), pPA->TEXTStatus->text());
        EXPECT_EQ(QString::fromLatin1(szStatus), pConn->TEXTConnStatus->text());
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(Startup, OldFirmwareLocksExposureAndInternalTrigger)
{
    struct Case {
        uint16_t firmware;
        bool exposureLocked, triggerDimmed;
    };
    // The two locks lift at different versions: 313 has both, 315 keeps only the internal trigger
    // locked, and 316 has neither. 314 is not tried, so this table does not fix the exact version
    // at which the exposure controls are freed.
    for (const Case c : {Case{313, true, true}, Case{315, false, true}, Case{316, false, false}}) {
        SCOPED_TRACE(c.firmware);
        startWith(sensor("MX-D5", c.firmware));
        EXPECT_EQ(c.exposureLocked, dimmed(pPara2->DROP_PowerMode));
        EXPECT_EQ(c.exposureLocked, dimmed(pPara2->SLIDEIntegraionTime));
        EXPECT_EQ(c.exposureLocked, dimmed(pPara2->DROPhardware));
        // Locking also puts the controls at set values, 0 for the power mode and 2 for the
        // integration time, because the operator could not move them away from anything else.
        if (c.exposureLocked) {
            EXPECT_EQ(0, CtrlValue(pPara2->DROP_PowerMode));
            EXPECT_EQ(2, CtrlValue(pPara2->SLIDEIntegraionTime));
        }
        EXPECT_EQ(c.triggerDimmed, dimmed(pPara1->DROPintrgMode));
        EXPECT_TRUE(dimmed(pPara1->NUMtrgPix)); // internal trigger is off
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(Startup, IdentityOutcomes)
{
    struct Case {
        const char *identity;
        bool accepted;
        const char *popup; // nullptr: no message box
    };
    // The match is case-sensitive: the lower-case spelling of an accepted identity is refused.
    // Refusal does not always bring a box; of the refused rows only the QN and WD ones do, each
    // naming the software to use instead.
    const Case cases[] = {
        {"ORBEX-MX-D5 V3.16", true, nullptr},
        {"ORBEX-VISION G1", true, nullptr},
        {"orbex-mx-d5", false, nullptr},
        {"ORBEX-QN-20", false, "Incompatible hardware detected!\nPlease use ORBEX-QN-Tracer software version!"},
        {"ORBEX-WD-3", false, "Incompatible hardware detected!\nPlease use ORBEX-WD-Tracer software version!"},
        {"SOMETHING ELSE", false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.identity);
        popups.clear();
        sim::SimOptions options = sensor("MX-D5");
        // Only the identity text changes and the simulated hardware stays an MX-D5. The firmware
        // number 316 could therefore be read in each pass, and a softversion of 0 shows that the
        // start-up stopped before asking for it.
        options.state.identity = c.identity;
        startWith(options);
        EXPECT_STREQ(c.identity, szVersion);
        EXPECT_EQ(QString::fromLatin1(c.identity), pPA->TEXTStatus->text());
        expectSensorButtonsDimmed(!c.accepted);
        EXPECT_EQ(c.accepted ? 316 : 0, softversion) << "hardware info read only when accepted";
        if (c.popup) {
            ASSERT_EQ(1u, popups.size());
            EXPECT_EQ("Attention !!!", popups[0].title);
            EXPECT_EQ(QString::fromLatin1(c.popup), popups[0].text);
        } else {
            EXPECT_TRUE(popups.empty());
        }
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(Startup, LongIdentityIsReadWholeAndCutTo72Bytes)
{
    sim::SimOptions options = sensor("MX-D5");
    // The prefix has 12 characters, so 12 + 68 = 80 are sent. Keeping 72 of them leaves the prefix
    // and 60 of the x, which is what the comparison below spells out.
    options.state.identity = "ORBEX-MX-D5 " + std::string(68, 'x'); // 80 bytes
    options.fullIdentity = true;
    startWith(options);
    EXPECT_EQ(72u, std::strlen(szVersion));
    EXPECT_EQ(std::string("ORBEX-MX-D5 ") + std::string(60, 'x'), szVersion);
    expectSensorButtonsDimmed(false);
    // Shows that the 8 bytes beyond the cut were taken off the line too: left there, they would be
    // read as the beginning of the next reply and spoil the firmware number.
    EXPECT_EQ(316, softversion);
}

TEST_F(Startup, MissingAnswersAreReported)
{
    struct Case {
        int silentCommand;
        const char *status;
    };
    for (const Case c : {Case{7, "Error reading firmware-info!"}, Case{10, "Error reading HARDWARE-info!"}}) {
        SCOPED_TRACE(c.silentCommand);
        sim::SimOptions options = sensor("MX-D5");
        // One command stays unanswered per pass while the others work, so the status text must
        // name the read that failed rather than a general time-out.
        options.faults.noReplyTo = {c.silentCommand};
        startWith(options);
        EXPECT_STREQ(c.status, szStatus);
        EXPECT_EQ(QString::fromLatin1(c.status), pConn->TEXTConnStatus->text());
        // The sensor has identified itself, so the port is the right one and the popup for
        // choosing another stays shut. Compare the silent line in the next test.
        EXPECT_TRUE(pConn->isHidden());
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(Startup, SilentLineOpensTheConnectionPopup)
{
    sim::SimOptions options;
    options.faults.silent = true;
    startWith(options);
    EXPECT_FALSE(pConn->isHidden());
    // The toggle must follow the popup even though the program opened it and not the operator;
    // otherwise the next click on it would do the wrong thing.
    EXPECT_TRUE(pPA->TOGGBTNConnect->isChecked());
    EXPECT_TRUE(dimmed(pConn->CBTNAcceptComSetting));
    expectSensorButtonsDimmed(true);
    EXPECT_STREQ("Timeout-RS-232...", szStatus);
    EXPECT_EQ("Timeout-RS-232...", pConn->TEXTConnStatus->text());
    EXPECT_EQ(1, CtrlValue(pPA->NUMComPort));
}

TEST_F(Startup, NoDeviceReportsTheOpenErrorWithoutPopup)
{
    startWithoutSensor();
    // A missing port is no failed start: StartProgram() still returns 0 and the main panel comes
    // up, with the reason in the status line.
    EXPECT_EQ(0, startResult);
    EXPECT_EQ("No serial port found", pPA->TEXTStatus->text());
    EXPECT_TRUE(pConn->isHidden());
    EXPECT_TRUE(pPA->isVisible());
}

// A port that is there but held by another program: the start-up says who holds it and opens the
// popup, so the operator can choose another port at once; nothing is sent.
TEST_F(Startup, APortHeldByAnotherProgramOpensThePopupWithTheReason)
{
    // The simulator is started by hand instead of through startWith(), because the lock file has
    // to be written after the device exists and before the program tries to open it.
    server = std::make_unique<sim::SimServer>(sensor("MX-D5"));
    std::string error;
    ASSERT_TRUE(server->start(dir.path().toStdString(), 1, &error)) << error;
    // A live program's lock on the device: the test's parent process, in the usual form.
    const QString lock = PortLockPath(QString::fromStdString(server->devicePath()));
    QFile file(lock);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << lock.toStdString();
    // The process number is padded on the left to ten characters and ends with a newline, so 4321
    // is written as six blanks and the digits. The parent process is used because it is alive
    // while the test runs and is not the program itself.
    file.write(QByteArray::number(static_cast<qint64>(::getppid())).rightJustified(10) + '\n');
    file.close();

    startResult = StartProgram();
    // Removed before the first check, so that a failing expectation cannot leave the lock behind
    // for a later test.
    QFile::remove(lock);
    const QString status = pPA->TEXTStatus->text();
    EXPECT_TRUE(status.startsWith(QLatin1String("Cannot open port: "))) << status.toStdString();
    EXPECT_TRUE(status.contains(QString::number(::getppid()))) << "who holds it";
    EXPECT_EQ(status, pConn->TEXTConnStatus->text());
    EXPECT_TRUE(pConn->isVisible()) << "the popup offers another port";
    EXPECT_TRUE(pPA->TOGGBTNConnect->isChecked());
    EXPECT_FALSE(pConn->CBTNAcceptComSetting->isEnabled());
    EXPECT_FALSE(pPA->BTNGet->isEnabled());
    EXPECT_TRUE(server->frames().empty()) << "nothing reached the sensor";
}

TEST_F(Startup, OpenErrorMessages)
{
    // The last row is a code without a text of its own: -42 gets the same general message as -5.
    const std::pair<int, const char *> cases[] = {
        {-1, "Unknown system error"}, {-2, "Invalid port number"}, {-3, "Port is not open"},
        {-4, "Unknown I/0 error"},    {-5, "RS-232 error!"},       {-6, "No serial port found"},
        {-7, "Cannot open port"},     {-13, "Invalid parameter"},  {-99, "Timeout"},
        {-42, "RS-232 error!"},
    };
    for (const auto &[code, text] : cases)
        EXPECT_STREQ(text, OpenErrorMessage(code)) << code;

    startWithoutSensor();
    struct Case {
        int port;
        const char *status;
    };
    // Gives the folder one port, so that the answer for port 2 below is about the port asked for
    // and not about an empty folder. InitRS232() must also tell 0 and 256, refused as numbers,
    // from 2, a usable number with no device behind it.
    ASSERT_TRUE(QFile::link("/dev/null", dir.filePath("COM9")));
    for (const Case c : {Case{0, "Invalid port number"}, Case{256, "Invalid port number"},
                         Case{2, "No serial port found"}}) {
        SCOPED_TRACE(c.port);
        EXPECT_LT(InitRS232(c.port, 1), 0);
        EXPECT_EQ(c.status, pPA->TEXTStatus->text().toStdString());
        EXPECT_EQ(c.status, pConn->TEXTConnStatus->text().toStdString());
    }
}

TEST_F(Startup, BaudIndexChoosesTheRate)
{
    // Index 1 is the regular 19200 entry; 5, 7 and -1 lie outside the list and fall back to that
    // same rate, on both sides of the range.
    const std::pair<int, long> table[] = {{0, 9600},   {1, 19200},  {2, 38400}, {3, 57600},
                                          {4, 115200}, {5, 19200},  {7, 19200}, {-1, 19200}};
    for (const auto &[index, rate] : table)
        EXPECT_EQ(rate, BaudRateOfIndex(index)) << index;

    startWith(sensor("MX-D5"));
    // The same fallback seen on the open port: index 7 gives 19200. The second call goes to a port
    // that is already open and must still change its rate to 115200.
    ASSERT_EQ(0, InitRS232(1, 7));
    EXPECT_EQ(19200, ComBaudRate(1));
    ASSERT_EQ(0, InitRS232(1, 4));
    EXPECT_EQ(115200, ComBaudRate(1));
    EXPECT_STREQ("RS232-Init successful!", szStatus);
}

TEST_F(Startup, UnlistedPixelCountFallsBackTo1024)
{
    sim::SimOptions options = sensor("MX-D5");
    options.state.variant.ccdvirtpixel = 1000;
    startWith(options);
    // The axis shows the 1000 pixels the sensor reported, while the program calculates with 1024.
    // The x positions follow the latter: 1024 / 256 = 4 per point, so the last one is 255 * 4 =
    // 1020.
    EXPECT_EQ(1000, pPA->GRAPHVideo->axisMax(GraphAxis::X));
    EXPECT_EQ(1, pPA->GRAPHVideo->axisMin(GraphAxis::X));
    EXPECT_EQ(1024, ccdvirtpixel);
    EXPECT_EQ(0, xArray[0]);
    EXPECT_EQ(4, xArray[1]);
    EXPECT_EQ(1020, xArray[255]);
    EXPECT_EQ(1024, pixE);
}

TEST_F(Startup, UnknownVariantsChangeOnlyWhatTheyMay)
{
    // A row of group 4 reported in group 1: no texts, no class, no pixel limits.
    sim::SimOptions options = sensor("MX-D5");
    // The rest of the row stays that of an MX-D5, so the pixel count is still a listed one and
    // only the pairing of group and row is unknown. SEND must stay usable all the same.
    options.state.variant.ccdtype = 1;
    startWith(options);
    EXPECT_EQ(0, HWTYPE);
    EXPECT_EQ(1, pixB);
    EXPECT_EQ(1024, pixE);
    EXPECT_EQ(1024, ADCMAX);
    EXPECT_FALSE(dimmed(pPA->BTNSend));
    EXPECT_NE("ORBEX-MX-D5", TextBoxLine(pCalib->TEXTSensorInfo, 0).toStdString());
    ShutdownProgram();
    server.reset();

    // An unknown group.
    options = sensor("MX-D5");
    options.state.variant.ccdtype = 7;
    startWith(options);
    EXPECT_EQ("No information avialable!", TextBoxLine(pCalib->TEXTSensorInfo, 0).toStdString());
    EXPECT_EQ(QString(25, ' '), TextBoxLine(pCalib->TEXTSensorInfo, 3));
    EXPECT_EQ(1, pixB);
    // The right limit is 2048 here but 1024 in the first half, although both halves start from the
    // same MX-D5 row and differ only in the group number.
    EXPECT_EQ(2048, pixE);
    EXPECT_EQ(1024, ADCMAX);
    EXPECT_EQ(0, HWTYPE);
}
