// What SEND writes is what the panels show: also for the controls whose value the sensor
// decides (an automatic tolerance window, dynamic power control), and after a GET that
// ended half-way.
#include "program_fixture.h"

#include "data/link/status.h"
#include "data/parameters/record.h"
#include "shell/program.h"
#include "subsystems/panels/panels.h"
#include "subsystems/parameters/transfer.h"
#include "widgets/controls.h"

#include <QTest>

#include <functional>

namespace {

// A set whose tolerances and power are known: 50 / 50 px, power 500 under static control,
// the tolerance window set by hand.
sim::SimOptions knownSets(sim::SimOptions options)
{
    for (auto *sets : {&options.state.ram, &options.state.eeprom}) {
        sim::Payload &p0 = (*sets)[0];
        p0 = sim::startValues(0);
        p0[0] = 500; // power
        p0[1] = 0;   // static power
        p0[6] = 600; // set point
        p0[7] = 50;  // upper tolerance
        p0[8] = 50;  // lower tolerance
        (*sets)[1] = sim::startValues(1);
        (*sets)[1][7] = 0; // tolerance mode: by hand
    }
    return options;
}

void dragPowerToTheEnd()
{
    pPara2->SLIDEpower->setFocus();
    QTest::keyClick(pPara2->SLIDEpower, Qt::Key_End);
}

// The last PARA0 and PARA1 write frames the sensor received (code 1: RAM), inside `frames`.
struct Written {
    const sim::LoggedFrame *set0 = nullptr;
    const sim::LoggedFrame *set1 = nullptr;
};

Written lastWrite(const std::vector<sim::LoggedFrame> &frames)
{
    Written w;
    for (const sim::LoggedFrame &f : frames) {
        if (f.code != 1 && f.code != 3)
            continue;
        (f.arg == 0 ? w.set0 : w.set1) = &f;
    }
    return w;
}

} // namespace

using ShownValues = ProgramFixture;

TEST_F(ShownValues, SendWritesWhatThePanelsShowAlsoWhereTheSensorDecides)
{
    struct Case {
        const char *name;
        std::function<void()> operate; // what the operator does on the panels
        int power, upperTol, lowerTol, toleranceMode, powerMode; // what SEND must write
        const char *toleranceNote, *powerNote;                   // what the panels say of it
        bool tolerancesDimmed, powerDimmed;
    };
    const Case cases[] = {
        {"tolerances typed by hand",
         [] {
             typeInto(pPara1->NEDITToleranceUP, "77");
             typeInto(pPara1->NEDITToleranceLO, "66");
         },
         500, 77, 66, 0, 0, "", "", false, false},
        {"typed, then the automatic window",
         [] {
             typeInto(pPara1->NEDITToleranceUP, "77");
             typeInto(pPara1->NEDITToleranceLO, "66");
             choose(pPara1->DROPtolerancemode, "AUTO 5", Qt::MatchExactly);
         },
         500, 50, 50, 5, 0, "Set by the sensor - SEND writes 50 / 50 px", "", true, false},
        {"automatic window, then by hand again",
         [] {
             typeInto(pPara1->NEDITToleranceUP, "77");
             choose(pPara1->DROPtolerancemode, "AUTO 5", Qt::MatchExactly);
             choose(pPara1->DROPtolerancemode, "MANUAL", Qt::MatchExactly);
         },
         500, 50, 50, 0, 0, "", "", false, false},
        {"power dragged, then dynamic",
         [] {
             click(pPA->TOGGBTN_Para2);
             dragPowerToTheEnd();
             choose(pPara2->DROP_PowerMode, "DYNAMIC", Qt::MatchExactly);
         },
         500, 50, 50, 0, 1, "", "Set by the sensor - SEND writes 500", false, true},
        {"power dragged under static control",
         [] {
             click(pPA->TOGGBTN_Para2);
             dragPowerToTheEnd();
         },
         1000, 50, 50, 0, 0, "", "", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startWith(knownSets(sensor("MX-D5")));
        c.operate();
        EXPECT_EQ(c.toleranceNote, pPara1->TEXTTolSource->text());
        EXPECT_EQ(c.powerNote, pPara2->TEXTPowerSource->text());
        EXPECT_EQ(c.tolerancesDimmed, !pPara1->NEDITToleranceUP->isEnabled());
        EXPECT_EQ(c.tolerancesDimmed, !pPara1->NEDITToleranceLO->isEnabled());
        EXPECT_EQ(c.powerDimmed, !pPara2->SLIDEpower->isEnabled());
        if (!c.powerDimmed) {
            EXPECT_EQ(c.power, pPara2->SLIDEpower->value()) << "the slider shows the power that goes";
        }
        if (!c.tolerancesDimmed) {
            EXPECT_EQ(c.upperTol, pPara1->NEDITToleranceUP->value());
            EXPECT_EQ(c.lowerTol, pPara1->NEDITToleranceLO->value());
        }

        click(pPA->BTNSend);
        EXPECT_STREQ("Transmission successful - Line Ok!", szStatus);
        const auto frames = server->frames();
        const Written w = lastWrite(frames);
        ASSERT_TRUE(w.set0 && w.set1);
        EXPECT_EQ(c.power, w.set0->payload[0]);
        EXPECT_EQ(c.powerMode, w.set0->payload[1]);
        EXPECT_EQ(c.upperTol, w.set0->payload[7]);
        EXPECT_EQ(c.lowerTol, w.set0->payload[8]);
        EXPECT_EQ(c.toleranceMode, w.set1->payload[7]);
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(ShownValues, SendAfterAHalfGetWritesWhatThePanelsShowedNotWhatArrivedBehindThem)
{
    // RAM runs the automatic window under dynamic power; EEPROM holds other values, of which
    // the GET gets only PARA0: PARA1 is not answered.
    sim::SimOptions options = knownSets(sensor("MX-D5"));
    options.state.ram[0][1] = 1;  // dynamic power
    options.state.ram[1][7] = 20; // automatic window
    options.state.eeprom[0][0] = 420;
    options.state.eeprom[0][7] = 60;
    options.state.eeprom[0][8] = 70;
    options.faults.noReplyToStep = {{4, 1}}; // EEPROM PARA1
    startWith(options);
    EXPECT_EQ("Set by the sensor - SEND writes 50 / 50 px", pPara1->TEXTTolSource->text());
    EXPECT_EQ("Set by the sensor - SEND writes 500", pPara2->TEXTPowerSource->text());

    click(pPA->RBTEeprom);
    click(pPA->BTNGet);
    ASSERT_EQ(420, parameter.power) << "PARA0 arrived, the panels were not refreshed";
    click(pPA->RBTRam);
    confirmAnswer = 1; // "send the values shown?" Yes
    click(pPA->BTNSend);
    ASSERT_FALSE(popups.empty());
    EXPECT_EQ("Parameters were not read from the sensor - send the values shown?",
              popups.back().text);
    const auto frames = server->frames();
    const Written w = lastWrite(frames);
    ASSERT_TRUE(w.set0);
    EXPECT_EQ(500, w.set0->payload[0]);
    EXPECT_EQ(1, w.set0->payload[1]);
    EXPECT_EQ(50, w.set0->payload[7]);
    EXPECT_EQ(50, w.set0->payload[8]);
}

TEST_F(ShownValues, Rs232ModeListIsTheFirmwaresAndSendWritesTheChosenMode)
{
    struct Case {
        uint16_t firmware; // 0: no sensor
        std::vector<QString> labels;
        const char *continuous; // the item the operator picks
        int written;            // the mode SEND writes for it
    };
    const std::vector<QString> before314 = {"STATIC (REC)", "TRIG-IN0 (REC)", "CONTINUOUS"};
    const Case cases[] = {
        {0, before314, "CONTINUOUS", -1},
        {313, before314, "CONTINUOUS", 2},
        {314, {"STATIC (REC)", "TRIG-IN0 H/L (REC)", "TRIG-IN0 H/L (3-BYTE)", "CONTINUOUS (3-BYTE)"},
         "CONTINUOUS (3-BYTE)", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.firmware);
        if (c.firmware == 0)
            startWithoutSensor();
        else
            startWith(sensor("MX-D5", c.firmware));
        click(pPA->TOGGBTN_Recorder);
        std::vector<QString> shown;
        for (int i = 0; i < pRec->DROPrs232mode->count(); ++i)
            shown.push_back(pRec->DROPrs232mode->itemText(i));
        EXPECT_EQ(c.labels, shown);
        choose(pRec->DROPrs232mode, QString::fromLatin1(c.continuous), Qt::MatchExactly);
        EXPECT_TRUE(!pRec->CBTNStartRecord->isEnabled()) << "continuous output leaves no recording";
        if (c.written >= 0) {
            click(pPA->BTNSend);
            const auto frames = server->frames();
    const Written w = lastWrite(frames);
            ASSERT_TRUE(w.set1);
            EXPECT_EQ(c.written, w.set1->payload[2]);
        }
        ShutdownProgram();
        server.reset();
    }
}
