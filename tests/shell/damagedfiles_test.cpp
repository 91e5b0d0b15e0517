// Damaged files: a parameter file is read as far as it can be and the skipped lines are named;
// a settings file the program cannot take as it stands is kept aside and the operator told,
// never replaced by the program's own settings at close.
#include "program_fixture.h"

#include "data/link/status.h"
#include "data/parameters/inifile.h"
#include "data/parameters/record.h"
#include "protocol/serial/serial.h"
#include "shell/program.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>

namespace {

// Opening with WriteOnly empties an existing file, so nothing of an earlier case stays behind. No
// text mode is set, so CR, LF and control bytes reach the disk as given. The file is closed when f
// goes out of scope, before the program reads it. A failed ASSERT_TRUE leaves only this helper:
// the failure is recorded, but the calling test runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

using DamagedFiles = ProgramFixture;

TEST_F(DamagedFiles, ParameterFileIsReadAsFarAsItCanBeAndTheSkippedLinesNamed)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        int power, polarity; // after the read (500 and 1: unchanged)
        const char *status;
    };
    QByteArray manyDamaged = "[PARA0]\r\nPower = 777\r\n";
    for (int i = 0; i < 8; ++i)
        manyDamaged += "Average\x02 = 4\r\n"; // lines 3 to 10
    const Case cases[] = {
        {"a stray byte in one line", "[PARA0]\r\nPower = 777\r\nPolarity = 0\x07\r\nEval-Mode = 2\r\n", 777,
         1, "Parameter read from file - damaged line 3 skipped!"},
        {"line ends of every kind", QByteArray("[PARA0]\nPower = 777\n\r\x1b\rPolarity = 0") + '\0', 777, 0,
         "Parameter read from file - damaged line 3 skipped!"},
        {"many damaged lines", manyDamaged, 777, 1,
         "Parameter read from file - damaged lines 3, 4, 5, 6, 7 and 3 more skipped!"},
        {"sound", "[PARA0]\r\nPower = 777\r\nPolarity = 0\r\n", 777, 0, "Parameter read from file!"},
        {"damage alone", "\x01\x02\x03\r\n\x04\x05", 500, 1,
         "Parameter not read - not an 8-bit text file!"},
    };
    sim::SimOptions options = sensor("MX-D5");
    options.state.ram[0][0] = 500;
    options.state.ram[0][1] = 0; // static power
    options.state.ram[0][2] = 1; // polarity
    startWith(options);
    click(pPA->RBTFile);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both values are set back for each case, because "sound" leaves 777 and 0 behind and
        // "damage alone" must then show 500 and 1 untouched.
        parameter.power = 500;
        parameter.polarity = 1;
        fileAnswer = dir.filePath("damaged.ini");
        writeFile(fileAnswer, c.bytes);
        click(pPA->BTNGet);
        EXPECT_EQ(c.status, pPA->TEXTStatus->text());
        EXPECT_EQ(c.power, parameter.power);
        EXPECT_EQ(c.polarity, parameter.polarity);
        EXPECT_EQ(c.bytes, contents(fileAnswer)) << "the file is only read";
    }
}

TEST_F(DamagedFiles, DamagedSettingsFileIsKeptAsideAndTold)
{
    const QByteArray good = "[CONNECTION]\r\nCOM Port = 1\r\nBAUDRATE = 4\r\n\r\n";
    struct Case {
        const char *name;
        QByteArray bytes;
        long baud; // what the port opens with: 115200 read from the file, 19200 the default
        const char *told;
    };
    // The text before the padding is sound and asks for 115200, so only the size can be the reason
    // for refusing it. The file is over the limit by exactly the length of good.
    QByteArray huge = good;
    huge.append(QByteArray(kMaxIniFileSize, ' '));
    const Case cases[] = {
        {"a stray byte", "[CONNECTION]\r\nCOM Port = 1\x1b\r\nBAUDRATE = 4\r\n", 115200,
         "The settings file MX-Tracer.ini has stray bytes in line 2; the settings of its other lines "
         "are used.\nIt is kept as MX-Tracer.ini.damaged."},
        {"over 1 MiB", huge, 19200,
         "The settings file MX-Tracer.ini is too large for a settings file; the program starts with "
         "its own settings.\nIt is kept as MX-Tracer.ini.damaged."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString settings = dir.filePath("MX-Tracer.ini");
        const QString aside = settings + ".damaged";
        // The kept file of the case before would otherwise hold this name, and the program would
        // choose a numbered one, as the end of this test shows.
        QFile::remove(aside);
        writeFile(settings, c.bytes);
        popups.clear();
        startWith(sensor("MX-D5"));
        ASSERT_EQ(1u, popups.size());
        EXPECT_EQ(c.told, popups[0].text);
        EXPECT_EQ(c.baud, ComBaudRate(1));
        EXPECT_EQ(c.bytes, contents(aside)) << "the operator's file, byte for byte";

        // The program must be closed and shut down before the settings file is read again, as the
        // new one is looked for only after that. The simulated sensor is dropped last, so the next
        // startWith begins afresh.
        pPA->close();
        ShutdownProgram();
        server.reset();
        const IniDocument written = IniDocument::fromText(contents(settings));
        EXPECT_EQ(1, written.intValue("CONNECTION", "COM Port")) << "a new file of the settings in use";
        EXPECT_EQ(c.bytes, contents(aside)) << "still kept";
    }

    // A second damaged file does not take the place of the first one kept.
    writeFile(dir.filePath("MX-Tracer.ini"), "[CONNECTION]\r\n\x01\r\n");
    popups.clear();
    startWith(sensor("MX-D5"));
    ASSERT_EQ(1u, popups.size());
    EXPECT_TRUE(popups[0].text.endsWith("It is kept as MX-Tracer.ini.damaged-2.")) << popups[0].text.toStdString();
    EXPECT_EQ("[CONNECTION]\r\n\x01\r\n", contents(dir.filePath("MX-Tracer.ini.damaged-2")));
}
