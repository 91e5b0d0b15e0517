// A parameter file orbex-cli wrote, loaded by the program's GET from file as an operator does.
#include "../shell/program_fixture.h"
#include "cli_support.h"

#include "data/parameters/record.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

#include <QLabel>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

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

// The program itself started with an option it does not know: it says so and ends, with no
// window; Qt's own options are still Qt's.
TEST(ProgramCommandLine, AnUnknownOptionEndsTheProgramWithItsName)
{
    for (const QStringList &args : {QStringList{QStringLiteral("--bogus")},
                                    QStringList{QStringLiteral("-platform"),
                                                QStringLiteral("offscreen"),
                                                QStringLiteral("--prot"), QStringLiteral("1")}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A runtime folder of its own, so that Qt has nothing to say about it.
        QTemporaryDir runtime;
        ASSERT_TRUE(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(ORBEX_PROGRAM), args);
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(1, program.exitCode());
        EXPECT_EQ(QStringLiteral("orbex-mx-tracer: unknown option: %1 (try --help)\n")
                      .arg(args.at(args.size() > 1 ? 2 : 0))
                      .toStdString(),
                  QString::fromLocal8Bit(program.readAllStandardError()).toStdString());
    }
}

} // namespace
