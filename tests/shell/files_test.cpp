// The parameter file through GET and SEND, and the settings file across runs.
#include "program_fixture.h"

#include "link/status.h"
#include "panels/panels.h"
#include "parameters/record.h"
#include "parameters/transfer.h"
#include "platform/controls.h"
#include "platform/serial.h"
#include "shell/program.h"
#include "shell/settings.h"

#include <QFile>
#include <QTest>

namespace {

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

using ParameterFile = ProgramFixture;

TEST_F(ParameterFile, SendToANewFileThenGetItBack)
{
    startWith(sensor("MX-D5"));
    click(pPA->RBTFile);
    fileAnswer = dir.filePath("saved.ini");
    SetCtrlValue(pPara2->DROP_PowerMode, 0); // static power: the slider is the operator's
    SetCtrlValue(pPara2->SLIDEpower, 432);
    click(pPA->BTNSend);
    EXPECT_EQ("Parameter saved to file!", pPA->TEXTStatus->text());
    EXPECT_TRUE(contents(fileAnswer).contains("Power = 432\r\n"));

    SetCtrlValue(pPara2->SLIDEpower, 10);
    parameter.power = 10;
    const std::size_t framesBefore = server->frames().size();
    click(pPA->BTNGet);
    EXPECT_EQ(432, parameter.power);
    EXPECT_EQ(432, CtrlValue(pPara2->SLIDEpower));
    EXPECT_EQ("Parameter read from file!", pPA->TEXTStatus->text());
    EXPECT_EQ(framesBefore, server->frames().size()) << "no sensor traffic for a file";
}

TEST_F(ParameterFile, OverwriteAskedFirst)
{
    startWith(sensor("MX-D5"));
    click(pPA->RBTFile);
    fileAnswer = dir.filePath("existing.ini");
    writeFile(fileAnswer, "old");

    confirmAnswer = 0;
    click(pPA->BTNSend);
    EXPECT_EQ("Parameter not saved to file!", pPA->TEXTStatus->text());
    EXPECT_EQ("old", contents(fileAnswer));
    ASSERT_FALSE(popups.empty());
    EXPECT_EQ("ATTENTION!", popups.back().title);
    EXPECT_EQ("Parameter-File already exists - overwrite ?", popups.back().text);

    confirmAnswer = 1;
    click(pPA->BTNSend);
    EXPECT_EQ("Parameter saved to file!", pPA->TEXTStatus->text());
    EXPECT_TRUE(contents(fileAnswer).startsWith("["));
}

TEST_F(ParameterFile, CancelledPopupsChangeNothing)
{
    sim::SimOptions options = sensor("MX-D5");
    options.state.ram[0][1] = 0; // fixed power, so the power slider holds the set's value
    startWith(options);
    click(pPA->RBTFile);
    fileAnswer.clear();
    const Parameter before = parameter;
    click(pPA->BTNSend);
    EXPECT_EQ("Parameter saving to file failed!", pPA->TEXTStatus->text());
    click(pPA->BTNGet);
    EXPECT_EQ("Parameter not read from file!", pPA->TEXTStatus->text());
    EXPECT_EQ(before.power, parameter.power);
    EXPECT_EQ(before.evalEnd, parameter.evalEnd);
}

using SettingsFile = ProgramFixture;

TEST_F(SettingsFile, MissingFileUsesPort1At19200)
{
    startWith(sensor("MX-D5"));
    EXPECT_EQ(1, CtrlValue(pConn->NUMrs232comport));
    EXPECT_EQ(19200, ComBaudRate(1));
    EXPECT_EQ(QSize(780, 548), pPA->size());
}

TEST_F(SettingsFile, HandEditedValuesAreUsedAndBadOnesIgnored)
{
    struct Case {
        const char *text;
        long baud;
        int port;
    };
    const Case cases[] = {
        {"[connection]\r\ncom port = 1\r\nbaudrate = 4\r\n", 115200, 1},
        {"[CONNECTION]\nCOM Port = 0\nBAUDRATE = 7\n", 19200, 1},
        {"[CONNECTION]\nCOM Port = 256\nBAUDRATE = 2\n", 38400, 1},
        {"[CONNECTION]\nCOM Port = 9\n", 0, 9}, // no device at port 9
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(dir.filePath("MX-Tracer.ini"), c.text);
        startWith(sensor("MX-D5"));
        EXPECT_EQ(c.port, CtrlValue(pConn->NUMrs232comport));
        EXPECT_EQ(c.baud, ComBaudRate(c.port));
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(SettingsFile, WindowStateComesBackOnlyAsWritten)
{
    struct Case {
        const char *application;
        QPoint pos;
        QSize size;
    };
    const Case cases[] = {
        {"Panel max = 0\nPanel pos. x = 40\n", QPoint(-1, -1), QSize(780, 548)},
        {"Panel max = 0\nPanel width = 700\nPanel height = 500\n", QPoint(-1, -1), QSize(700, 500)},
        {"Panel pos. x = 40\nPanel pos. y = 50\nPanel width = 700\nPanel height = 500\n",
         QPoint(-1, -1), QSize(780, 548)}, // without "Panel max" nothing is read
        {"Panel max = 0\nPanel pos. x = 40\nPanel pos. y = 50\n", QPoint(40, 50), QSize(780, 548)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.application);
        writeFile(dir.filePath("MX-Tracer.ini"),
                  QByteArray("[APPLICATION]\n") + c.application);
        startWith(sensor("MX-D5"));
        EXPECT_EQ(c.size, pPA->size());
        if (c.pos.x() >= 0) {
            EXPECT_EQ(c.pos, pPA->pos());
        }
        EXPECT_FALSE(pPA->isMaximized());
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(SettingsFile, CloseWritesTheFileAndTheNextStartUsesIt)
{
    startWith(sensor("MX-D5"));
    SetCtrlValue(pConn->NUMrs232comport, 1);
    SetCtrlValue(pConn->DROPBaudRate, 3);
    writeFile(dir.filePath("MX-Tracer.ini"), "stale"); // a write must replace it
    pPA->close();
    EXPECT_TRUE(QuitRequested());
    const QByteArray text = contents(dir.filePath("MX-Tracer.ini"));
    EXPECT_TRUE(text.startsWith("[CONNECTION]\r\nCOM Port = 1\r\nBAUDRATE = 3\r\n\r\n[APPLICATION]\r\nPanel max = 0\r\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Panel width  = 780\r\n"));
    EXPECT_TRUE(text.endsWith("[HARDWAREINFO]\r\nHardware-Type = 20200\r\n\r\n"));
    ShutdownProgram();
    server.reset();

    startWith(sensor("MX-D5"));
    EXPECT_EQ(57600, ComBaudRate(1));
}

TEST_F(SettingsFile, MaximisedWindowOpensMaximised)
{
    startWith(sensor("MX-D5"));
    pPA->showMaximized();
    WriteAppVarToIniFile(appini_pathname);
    ShutdownProgram();
    server.reset();
    startWith(sensor("MX-D5"));
    EXPECT_TRUE(pPA->windowState() & Qt::WindowMaximized);
}

TEST_F(ParameterFile, GarbageFilesChangeOnlyWhatTheRulesAllow)
{
    startWith(sensor("MX-D5"));
    QByteArray binary;
    for (int i = 0; i < 5000; ++i)
        binary.append(static_cast<char>((i * 37) & 0xFF));
    struct Case {
        QByteArray bytes;
        uint16_t power;
    };
    const Case cases[] = {
        {binary, 500},
        {QByteArray(100000, 'x'), 500},
        {"[PARA0]\r\nPower = " + QByteArray(3000, '9') + "\r\n", 500}, // cut at 255: no integer
        {"Power = 123\r\n[PARA1]\r\nVideo-Thd-Fix = -5\r\n", 500},  // outside any section
        {QByteArray("[PARA0]\0Power = 1\r\n", 20), 1},                 // a zero byte ends a line
    };
    click(pPA->RBTFile);
    for (const auto &[bytes, power] : cases) {
        SCOPED_TRACE(bytes.left(40).toStdString());
        const Parameter before = StartParameter();
        parameter = before;
        fileAnswer = dir.filePath("garbage.ini");
        writeFile(fileAnswer, bytes);
        click(pPA->BTNGet);
        EXPECT_EQ("Parameter read from file!", pPA->TEXTStatus->text());
        EXPECT_EQ(power, parameter.power);
        EXPECT_GE(parameter.vthdFix, 10) << "shown values are repaired";
        EXPECT_LE(parameter.vthdFix, 950);
    }

    ShutdownProgram();
    server.reset();
    writeFile(dir.filePath("MX-Tracer.ini"), binary);
    startWith(sensor("MX-D5"));
    EXPECT_EQ(1, CtrlValue(pConn->NUMrs232comport));
    EXPECT_EQ(19200, ComBaudRate(1));
}
