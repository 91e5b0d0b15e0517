// The program installed where it cannot write its own folder.
#include "program_fixture.h"

#include "panels/panels.h"
#include "parameters/transfer.h"
#include "platform/controls.h"
#include "platform/serial.h"
#include "recorder/recfile.h"
#include "shell/program.h"
#include "shell/settings.h"

#include <QDir>
#include <QFile>
#include <QTest>


using InstalledProgram = ProgramFixture;

TEST_F(InstalledProgram, SettingsLiveInTheUsersFolderWhenTheProgramsCannotBeWritten)
{
    const QString program = dir.filePath(QStringLiteral("usr-bin"));
    const QString config = dir.filePath(QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(program));
    // A settings file shipped beside the program is read while the user has none.
    QFile shipped(program + QStringLiteral("/MX-Tracer.ini"));
    ASSERT_TRUE(shipped.open(QIODevice::WriteOnly));
    shipped.write("[CONNECTION]\nCOM Port = 1\nBAUDRATE = 2\n");
    shipped.close();
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    SetProgramDirectory(program);
    SetUserConfigDirectory(config);

    startWith(sensor("MX-D5"));
    EXPECT_FALSE(DirectoryWritable(program));
    EXPECT_EQ(38400, ComBaudRate(1)) << "the shipped settings";
    EXPECT_EQ(QDir::homePath(), proj_dir);
    EXPECT_EQ(QDir::home().filePath(QStringLiteral("RECORD.DAT")), rec_fname);

    click(pPA->TOGGBTNConnect);
    choose(pConn->DROPBaudRate, QStringLiteral("57600"));
    click(pConn->CBTNTryToConnect);
    click(pConn->CBTNAcceptComSetting);
    const QString own = config + QStringLiteral("/ORBEX-MX-Tracer/MX-Tracer.ini");
    EXPECT_TRUE(QFile::exists(own));

    ShutdownProgram();
    startResult = StartProgram();
    EXPECT_EQ(57600, ComBaudRate(1)) << "kept across the restart in the user's folder";

    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SetUserConfigDirectory({});
}
