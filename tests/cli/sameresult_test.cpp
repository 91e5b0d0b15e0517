// Each sensor procedure made once by orbex-cli and once by the program's own button, on two
// simulated sensors that start alike: afterwards both sensors hold the same.
#include "../shell/program_fixture.h"
#include "cli_support.h"

#include "shell/program.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

#include <QComboBox>
#include <QSlider>
#include <QTest>

namespace
{

// A sensor whose object stands still and whose video has no noise, so two of them measure
// and see the same.
sim::SimOptions stillSensor()
{
    sim::SimOptions options;
    options.state.scene.noise = false;
    options.state.scene.driftPeriodS = 0;
    return options;
}

class SameResult : public ProgramFixture
{
  protected:
    // Runs orbex-cli against a sensor of its own and returns what that sensor holds after it.
    sim::SensorState byCli(const QStringList &args)
    {
        const QString home = dir.filePath(QStringLiteral("cli%1").arg(++runs));
        EXPECT_TRUE(QDir().mkpath(CliPortFolder(home)));
        sim::SimServer sensor(stillSensor());
        std::string error;
        EXPECT_TRUE(sensor.start(CliPortFolder(home).toStdString(), kPort, &error)) << error;
        const CliResult r = RunCli(args, home, kPort);
        EXPECT_EQ(0, r.status) << r.err.toStdString();
        sim::SensorState state;
        sensor.inspect([&state](const sim::SensorState &now) { state = now; });
        return state;
    }

    sim::SensorState byProgram() const
    {
        sim::SensorState state;
        server->inspect([&state](const sim::SensorState &now) { state = now; });
        return state;
    }

    int runs = 0;

    // Moves the threshold slider as the operator does with the arrow keys.
    static void stepSlider(int steps)
    {
        for (int i = 0; i < steps; ++i)
            QTest::keyClick(pPara2->SLIDEVideoThreshold, Qt::Key_Right);
    }
};

void expectSameMemory(const sim::SensorState &cli, const sim::SensorState &program)
{
    EXPECT_EQ(cli.ram, program.ram);
    EXPECT_EQ(cli.eeprom, program.eeprom);
    EXPECT_EQ(cli.ramThreshold, program.ramThreshold);
    EXPECT_EQ(cli.eepromThreshold, program.eepromThreshold);
    EXPECT_EQ(cli.flash, program.flash);
}

TEST_F(SameResult, Teach)
{
    const sim::SensorState cli = byCli({QStringLiteral("teach")});
    startWith(stillSensor());
    click(pPA->TOGGBTN_Para2);
    click(pPara2->ButtonTeach);
    const sim::SensorState program = byProgram();
    expectSameMemory(cli, program);
    EXPECT_NE(sim::startValues(0), program.ram[0]) << "the sensor took a set point of its own";
}

// The fixed threshold travels in the parameter sets: the slider in fixed mode, then SEND.
TEST_F(SameResult, FixedThresholdIntoEachMemory)
{
    for (const char *memory : {"ram", "eeprom"}) {
        SCOPED_TRACE(memory);
        const sim::SensorState cli = byCli({QStringLiteral("threshold"), QStringLiteral("--fixed"),
                                            QStringLiteral("43"), QStringLiteral("--to"),
                                            QLatin1String(memory)});
        startWith(stillSensor());
        click(pPA->TOGGBTN_Para2);
        stepSlider(3); // 40 -> 43
        click(std::string(memory) == "ram" ? pPA->RBTRam : pPA->RBTEeprom);
        click(pPA->BTNSend);
        const sim::SensorState program = byProgram();
        expectSameMemory(cli, program);
        const auto &sets = std::string(memory) == "ram" ? program.ram : program.eeprom;
        EXPECT_EQ(43, sets[1][sim::Para1::vthdFix]);
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(SameResult, AutomaticThresholdIntoEachStore)
{
    for (const char *store : {"RAM", "EEPROM"}) {
        SCOPED_TRACE(store);
        const sim::SensorState cli = byCli({QStringLiteral("threshold"), QStringLiteral("--auto"),
                                            QStringLiteral("72"), QStringLiteral("--to"),
                                            QLatin1String(store)});
        startWith(stillSensor());
        click(pPA->TOGGBTN_Para2);
        choose(pPara2->DROPvthdmode, pPara2->DROPvthdmode->itemText(1));
        stepSlider(2); // 70 -> 72
        // The automatic mode is put in force by sending the sets into the RAM, and into the
        // EEPROM too when the curve goes there.
        click(pPA->RBTRam);
        click(pPA->BTNSend);
        if (std::string(store) == "EEPROM") {
            click(pPA->RBTEeprom);
            click(pPA->BTNSend);
        }
        choose(pPara2->RINGThdTarget, QLatin1String(store));
        click(pPara2->CBTNSaveThreshold);
        const sim::SensorState program = byProgram();
        expectSameMemory(cli, program);
        EXPECT_TRUE(std::string(store) == "RAM" ? program.ramThreshold.has_value()
                                                : program.eepromThreshold.has_value());
        EXPECT_EQ(1, program.ram[0][sim::Para0::vthdMode]);
        EXPECT_EQ(72, program.ram[1][sim::Para1::vthdAuto]);
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(SameResult, Flash)
{
    const QString table = dir.filePath(QStringLiteral("XF-LINEAR.DAT"));
    writeLines(table, tableValues(2048));
    const sim::SensorState cli = byCli({QStringLiteral("flash"), table});
    startWith(stillSensor());
    fileAnswer = table;
    revealFlashWrite();
    click(pCalib->BTNWriteXFLASH);
    EXPECT_EQ("X-FLASH Data successfully written!", pPA->TEXTStatus->text().toStdString());
    const sim::SensorState program = byProgram();
    expectSameMemory(cli, program);
    EXPECT_NE(sim::erasedFlash(), program.flash);
}

} // namespace
