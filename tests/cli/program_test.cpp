// A parameter file orbex-cli wrote, loaded by the program's GET from file as an operator does.
#include "../shell/program_fixture.h"
#include "cli_support.h"

#include "data/parameters/record.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

#include <QLabel>

namespace
{

using CliFile = ProgramFixture;

TEST_F(CliFile, TheProgramLoadsWhatGetWrote)
{
    // A second sensor for orbex-cli, with its own values in the EEPROM.
    sim::SimOptions other;
    other.state.eeprom[0][0] = 432; // power
    other.state.eeprom[0][9] = 8;   // averaging
    other.state.eeprom[1][0] = 35;  // fixed video threshold
    const QString home = dir.filePath(QStringLiteral("cli"));
    ASSERT_TRUE(QDir().mkpath(CliPortFolder(home)));
    sim::SimServer backup(other);
    std::string error;
    ASSERT_TRUE(backup.start(CliPortFolder(home).toStdString(), kPort, &error)) << error;
    const QString path = dir.filePath(QStringLiteral("backup.ini"));
    const CliResult r = RunCli({QStringLiteral("get"), QStringLiteral("--from"),
                                QStringLiteral("eeprom"), QStringLiteral("--out"), path},
                               home, kPort);
    ASSERT_EQ(0, r.status) << r.err.toStdString();

    startWith(sensor("MX-D5"));
    click(pPA->RBTFile);
    fileAnswer = path;
    click(pPA->BTNGet);
    EXPECT_EQ("Parameter read from file!", pPA->TEXTStatus->text().toStdString());
    for (uint16_t set : {0, 1}) {
        CopyVarsToPP(set);
        for (int word = 0; word < 15; ++word)
            EXPECT_EQ(other.state.eeprom[set][word], pp[word]) << "set " << set << " word " << word;
    }
    EXPECT_EQ(432, CtrlValue(pPara2->SLIDEpower));
}

} // namespace
