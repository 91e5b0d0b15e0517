// orbex-cli against the simulated sensor: each command, and every failure's status and line.
#include "cli_fixture.h"
#include "code_relay.h"
#include "sensor_words.h"

#include "data/link/variants.h"
#include "data/parameters/parafile.h"
#include "data/parameters/record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

// A still object and no noise: every scan of the sensor is the same.
sim::SimOptions stillScene()
{
    sim::SimOptions o;
    o.state.scene.noise = false;
    o.state.scene.driftPeriodS = 0;
    return o;
}

// The whole output is compared, so a change in wording, order or line ends shows up here.
TEST_F(Cli, IdentifyTellsIdentityFirmwareVariantAndPixels)
{
    startSensor();
    const CliResult r = cli({QStringLiteral("identify")});
    EXPECT_EQ(0, r.status) << r.err.toStdString();
    EXPECT_EQ("identity: ORBEX-MX-D5 V3.16 simulated sensor\nfirmware: 316\n"
              "variant: ORBEX-MX-D5 (ccdtype 4, hwtype 20200)\npixels: 2048\n",
              r.out.toStdString());
    EXPECT_TRUE(r.err.isEmpty());
}

TEST_F(Cli, DeviceAndBaudChooseTheLine)
{
    // The sensor is linked elsewhere: the port number alone would find nothing.
    sensor = std::make_unique<sim::SimServer>();
    std::string error;
    // The link gets number 5 in the temporary folder itself. cli() still puts "--port 201" before
    // the arguments, so the test also shows that --device wins over a port number.
    ASSERT_TRUE(sensor->start(dir.path().toStdString(), 5, &error)) << error;
    const CliResult r =
        cli({QStringLiteral("--device"), QString::fromStdString(sensor->linkPath()),
             QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("identify")});
    EXPECT_EQ(0, r.status) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("identity: ORBEX-MX-D5 V3.16")))
        << r.out.toStdString();
}

TEST_F(Cli, MeasureForSecondsEndsByItself)
{
    startSensor(stillScene());
    const CliResult r =
        cli({QStringLiteral("measure"), QStringLiteral("--seconds"), QStringLiteral("0.3")});
    ASSERT_EQ(0, r.status) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The header and at least one reply; without this check a run that measured nothing would pass
    // the comparison below with 0 on both sides.
    ASSERT_GE(lines.size(), 2);
    int runs = 0;
    // Code 8 is the measurement request. How many fit into 0.3 seconds depends on the machine, so
    // the sensor's own log gives the number to expect.
    for (const sim::LoggedFrame &frame : sensor->frames())
        runs += frame.code == 8;
    EXPECT_EQ(lines.size() - 1, runs) << "one line per reply";
}

TEST_F(Cli, GetWritesBothSetsOfEachMemoryIntoAFileTheProgramLoads)
{
    // The first index is the parameter set, the second the word in it. The two memories get
    // different values, so a read from the wrong one cannot pass.
    sim::SimOptions o;
    o.state.ram[0][0] = 410; // power
    o.state.ram[1][2] = 3;
    o.state.eeprom[0][0] = 620;
    o.state.eeprom[1][2] = 5;
    startSensor(o);
    for (const char *memory : {"ram", "eeprom"}) {
        SCOPED_TRACE(memory);
        const QString path = file(memory) + QStringLiteral(".ini");
        const CliResult r = cli({QStringLiteral("get"), QStringLiteral("--from"),
                                 QString::fromLatin1(memory), QStringLiteral("--out"), path});
        ASSERT_EQ(0, r.status) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());

        // The record is global and serves both passes of the loop. It is set up anew so that what
        // the first pass read cannot stand in for values missing from the second file.
        InitParameterRecord();
        ASSERT_EQ(FileRead::Read, ReadParaFromFileI(path));
        // startSensor() takes its options by value, so o still holds exactly what the sensor was
        // started with.
        const auto &sets = std::string(memory) == "ram" ? o.state.ram : o.state.eeprom;
        EXPECT_EQ(sensorWords(sets[0]), recordWords(0));
        EXPECT_EQ(sensorWords(sets[1]), recordWords(1));

        // The layout is the one the program's own writer gives the same record.
        const QString programs = path + QStringLiteral(".program");
        ASSERT_EQ(1, SendParaToFileI(programs));
        QFile mine(path), theirs(programs);
        ASSERT_TRUE(mine.open(QIODevice::ReadOnly) && theirs.open(QIODevice::ReadOnly));
        // Compared byte by byte: reading both files back would hide differences in key order,
        // spacing or line ends.
        EXPECT_EQ(theirs.readAll(), mine.readAll());
    }
}

TEST_F(Cli, SendPutsAFileIntoTheChosenMemoryAndReadsItBackEqual)
{
    startSensor();
    InitParameterRecord();
    // The values go into the global record, which the program's own writer turns into the file to
    // send. The record stays unchanged afterwards and is what the sensor's memory is compared
    // with.
    parameter.power = 777;
    parameter.average = 4;
    parameter.triggerPixel = 300;
    const QString path = file("send.ini");
    ASSERT_EQ(1, SendParaToFileI(path));
    for (const char *memory : {"ram", "eeprom"}) {
        SCOPED_TRACE(memory);
        const CliResult r = cli(
            {QStringLiteral("send"), path, QStringLiteral("--to"), QString::fromLatin1(memory)});
        ASSERT_EQ(0, r.status) << r.err.toStdString();
        // state() returns a copy of the sensor's state. It has to be kept in a local, because the
        // reference to its sets is used after the call.
        const sim::SensorState s = state();
        const auto &sets = std::string(memory) == "ram" ? s.ram : s.eeprom;
        // Both sets are compared in full, not only the three values changed above, so a word put
        // in the wrong place is found too.
        EXPECT_EQ(recordWords(0), sensorWords(sets[0]));
        EXPECT_EQ(recordWords(1), sensorWords(sets[1]));
    }
}

TEST_F(Cli, MeasurePrintsOneLinePerReplyWithTheSensorsValues)
{
    startSensor(stillScene());
    const CliResult r =
        cli({QStringLiteral("measure"), QStringLiteral("--count"), QStringLiteral("1000")});
    ASSERT_EQ(0, r.status) << r.err.toStdString();
    QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One header line and 1000 replies.
    ASSERT_EQ(1001, lines.size());
    EXPECT_EQ("time_s,value,left_edge,right_edge,edges,um", lines.takeFirst().toStdString());
    // Taking the values after the run is valid only because the scene is still: the last scan
    // equals each one before it.
    const sim::Measurement m = state().scan->values;
    // With a measured value of zero, the comparison below could pass on output that holds no real
    // measurement.
    ASSERT_NE(0, m.mvalue);
    const QString values = measuredFields(m);
    // Starts below zero so that a first time of 0 passes. Times may repeat, as two replies can
    // fall into the same printed step, but they may not go back.
    double last = -1;
    for (const QString &line : lines) {
        // Only the first comma separates the time from the rest: "0.01,5,7" is split into 0.01 and
        // "5,7", and the second part must be the same on every line.
        const int comma = line.indexOf(QLatin1Char(','));
        const double at = line.left(comma).toDouble();
        EXPECT_GE(at, last) << line.toStdString();
        last = at;
        EXPECT_EQ(values.toStdString(), line.mid(comma + 1).toStdString());
    }
    int runs = 0;
    for (const sim::LoggedFrame &frame : sensor->frames())
        runs += frame.code == 8;
    // Exactly one request per printed line: a request sent twice or a reply left out of the output
    // would break the match.
    EXPECT_EQ(1000, runs);
}

TEST_F(Cli, VideoWritesTheSensorsScanWithTheThresholdCurve)
{
    startSensor(stillScene());
    const QString path = file("video.csv");
    const CliResult r = cli({QStringLiteral("video"), QStringLiteral("--out"), path});
    ASSERT_EQ(0, r.status) << r.err.toStdString();
    QFile csv(path);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    QStringList lines =
        QString::fromLatin1(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One header line and 256 samples.
    ASSERT_EQ(257, lines.size());
    EXPECT_EQ("sample,pixel,video,threshold", lines.takeFirst().toStdString());
    const sim::SensorState s = state();
    const int step = PixelStep(s.variant.ccdvirtpixel);
    // Fixed threshold mode: the line at full scale x vthdFix / 100 (set 1, word 0).
    const unsigned level = 1024u * s.ram[1][0] / 100u;
    // The pixel column is the sample's index times the step: with a step of 8, sample 255 stands
    // at pixel 2040. The threshold is a whole number, cut and not rounded: a setting of 35 gives
    // 35840 / 100 = 358. Multiplying first matters, since 35 / 100 alone would be 0.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(QStringLiteral("%1,%2,%3,%4")
                      .arg(i)
                      .arg(i * step)
                      .arg(s.scan->video[i])
                      .arg(level)
                      .toStdString(),
                  lines[i].toStdString());
}

// The same command written in each usual form of the shell: long options with "=" or a
// space, short options with or without a space, words in any letter case, options after
// the command.
TEST_F(Cli, OptionFormsOfTheShellAllWork)
{
    sim::SimOptions o;
    o.state.eeprom[0][0] = 620; // power
    o.state.eeprom[1][2] = 5;
    startSensor(o);
    const QString out = file("eeprom.ini");
    const QString port = QString::number(kPort);
    // Each row names the port, the memory and the output file, and all must lead to the same
    // result. The last row has every option, the port included, after the command.
    const QStringList rows[] = {
        {"--port=" + port, "get", "--from=EEPROM", "--out=" + out},
        {"--port", port, "get", "--from", "Eeprom", "--out", out},
        {"-p", port, "get", "-f", "EEPROM", "-o", out},
        {"-p" + port, "GET", "-feeprom", "-o" + out},
        {"get", "--out", out, "-f", "eeprom", "--port", port},
    };
    for (const QStringList &args : rows) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        // The rows share one output file. Without removing it, a row that wrote nothing would pass
        // on the file of the row before.
        QFile::remove(out);
        CliRun run;
        // The rows bring their own port option; one added by RunCli() would hide a form that is
        // not understood.
        run.portOption = false;
        const CliResult r = cli(args, run);
        ASSERT_EQ(0, r.status) << r.err.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        InitParameterRecord();
        ASSERT_EQ(FileRead::Read, ReadParaFromFileI(out));
        EXPECT_EQ(sensorWords(o.state.eeprom[0]), recordWords(0));
        EXPECT_EQ(sensorWords(o.state.eeprom[1]), recordWords(1));
    }
    // Here the port comes from RunCli(), so only the forms of the count are tried, the last of
    // them standing before the command.
    for (const QStringList &args :
         {QStringList{"measure", "-n", "3"}, QStringList{"measure", "--count=3"},
          QStringList{"-n3", "Measure"}}) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const CliResult r = cli(args);
        ASSERT_EQ(0, r.status) << r.err.toStdString();
        // The header and three replies, each ending with a line feed.
        EXPECT_EQ(4, r.out.count(QLatin1Char('\n')));
    }
    // After "--" a word is a file even when it starts with "-".
    InitParameterRecord();
    parameter.power = 432;
    ASSERT_EQ(1, SendParaToFileI(file("-lead.ini")));
    CliRun inDir;
    // The file is named without its folder, since a full path would not begin with "-". The
    // program must therefore run in the folder that holds it.
    inDir.workingFolder = dir.path();
    const CliResult r = cli({"send", "-t", "RAM", "--", "-lead.ini"}, inDir);
    ASSERT_EQ(0, r.status) << r.err.toStdString();
    // Word 0 of set 0 is the power, so 432 here proves that this very file was sent.
    EXPECT_EQ(432, state().ram[0][0]);
}

TEST_F(Cli, DeviceAndBaudTakeTheirValueInEveryForm)
{
    sensor = std::make_unique<sim::SimServer>();
    std::string error;
    // As the port folder holds no link, a device option that is passed over leaves port 201, which
    // cannot be opened.
    ASSERT_TRUE(sensor->start(dir.path().toStdString(), 5, &error)) << error;
    const QString device = QString::fromStdString(sensor->linkPath());
    for (const QStringList &args : {QStringList{"--device=" + device, "--baud=115200", "identify"},
                                    QStringList{"-d", device, "-b", "115200", "identify"},
                                    QStringList{"-d" + device, "-b115200", "identify"}}) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const CliResult r = cli(args);
        EXPECT_EQ(0, r.status) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("identity: ORBEX-MX-D5 V3.16")));
    }
}

TEST_F(Cli, AFileToSendIsCheckedBeforeTheSensorIsTouched)
{
    // The sensor is running and would log any frame, which gives the empty log at the end its
    // meaning.
    startSensor();
    ASSERT_TRUE(QDir().mkdir(file("folder.ini")));
    QFile binary(file("binary.ini"));
    ASSERT_TRUE(binary.open(QIODevice::WriteOnly));
    // The bytes start with the UTF-16 little-endian mark and hold zeros, so the length is given:
    // without it the array would end before the first zero, after 3 bytes instead of 12.
    binary.write(QByteArray("\xFF\xFE[\0P\0A\0R\0A\0", 12));
    binary.close();
    const struct {
        const char *name;
        const char *reason;
    } rows[] = {{"none.ini", "file cannot be opened"},
                {"folder.ini", "not a regular file"},
                {"binary.ini", "not an 8-bit text file"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const CliResult r = cli({"send", file(row.name), "--to", "eeprom"});
        EXPECT_EQ(5, r.status);
        // Both values go into one arg() call, which fills the places in a single pass. With two
        // calls, a "%2" within the path would be taken for the place of the reason.
        EXPECT_EQ(QStringLiteral("orbex-cli: cannot read the parameter file %1: %2\n")
                      .arg(file(row.name), QLatin1String(row.reason))
                      .toStdString(),
                  r.err.toStdString());
    }
    EXPECT_TRUE(sensor->frames().empty()) << "the port was not even written to";
}

// A value of the sets that is no whole number fails the send before the sensor is touched,
// naming its line; the line ends and letter case of the file count as the reader takes them.
TEST_F(Cli, SendOfAFileWithAMalformedNumberFailsNamingItsLine)
{
    startSensor();
    const struct {
        const char *text;
        const char *says;
    } rows[] = {
        {"[PARA0]\r\nPower = 500\r\nAverage = 16abc\r\n", "line 3: [PARA0] Average = 16abc"},
        {"; made by hand\n[para0]\nEval-Mode = 1.0\n", "line 3: [PARA0] Eval-Mode = 1.0"},
        {"[PARA0]\rPower=500\r\r[PARA1]\rVideo-Thd-Fix = 4O\r", "line 5: [PARA1] Video-Thd-Fix = 4O"},
        {"[PARA0]\n\nPower = 5 6\n", "line 3: [PARA0] Power = 5 6"},
        {"[PARA0]\r\nPower = 99999999999\r\n", "line 2: [PARA0] Power = 99999999999"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.says);
        QFile ini(file("bad.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(row.text);
        ini.close();
        // The check must not depend on the target, so each text is tried with both memories.
        for (const char *memory : {"ram", "eeprom"}) {
            const CliResult r = cli({"send", file("bad.ini"), "--to", memory});
            EXPECT_EQ(5, r.status);
            EXPECT_EQ(QStringLiteral("orbex-cli: cannot read the parameter file %1: %2 is no "
                                     "whole number; nothing sent\n")
                          .arg(file("bad.ini"), QLatin1String(row.says))
                          .toStdString(),
                      r.err.toStdString());
        }
    }
    EXPECT_TRUE(sensor->frames().empty()) << "the port was not even written to";
}

// A device name is shown as it was given, whatever it holds: "%1" in it is no place for the
// baud rate or the reason.
TEST_F(Cli, ADeviceNameWithPlaceholdersIsShownAsGiven)
{
    sim::SimOptions o;
    // The device opens but never answers, which leads to the one message that shows the device
    // name, the baud rate and the reason together.
    o.faults.silent = true;
    startSensor(o);
    const QString device = file("tty%1%2");
    // The new link points to what the port's own link points to, so the same sensor is reached
    // under a name that contains "%1%2".
    ASSERT_TRUE(QFile::link(QFileInfo(portFolder() + QStringLiteral("/COM201")).symLinkTarget(),
                            device));
    const CliResult r = cli({"--device", device, "--baud", "38400", "identify"});
    EXPECT_EQ(3, r.status);
    // A single arg() call: a second one for the baud rate would replace the "%1" inside the device
    // name. That is why 38400 is written out in the text.
    EXPECT_EQ(QStringLiteral("orbex-cli: no sensor answers on %1 at 38400 baud (time-out)\n")
                  .arg(device)
                  .toStdString(),
              r.err.toStdString());
}

TEST_F(Cli, SendNamesEachValueItRepairsOnStandardError)
{
    sim::SimOptions o;
    o.state.ram[0][9] = 7; // averaging: a value the file leaves to the sensor
    startSensor(o);
    QFile ini(file("wide.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Two values are out of range and Polarity is a good one. 70000 does not fit into 16 bits, and
    // the value sent is what its low 16 bits hold: 70000 - 65536 = 4464.
    ini.write("[PARA0]\r\nPower = 1500\r\nTeach-Value = 70000\r\nPolarity = 1\r\n");
    ini.close();
    const CliResult r = cli({"send", file("wide.ini")});
    // A repaired value is reported but is no failure: the status stays 0 and the set is sent.
    EXPECT_EQ(0, r.status) << r.err.toStdString();
    EXPECT_EQ("orbex-cli: [PARA0] Power: 1500 in the file is out of range, 500 sent instead\n"
              "orbex-cli: [PARA0] Teach-Value: 70000 in the file is out of range, 4464 sent "
              "instead\n",
              r.err.toStdString());
    // No --to was given, and the values arrive in RAM. Word 9, which the file does not mention,
    // still holds the sensor's 7 and is not reset to a default.
    const sim::SensorState s = state();
    EXPECT_EQ(500, s.ram[0][0]);
    EXPECT_EQ(1, s.ram[0][2]);
    EXPECT_EQ(7, s.ram[0][9]);
}

// A plain TEST without the fixture: help needs no sensor, no port and no home of its own.
TEST(CliHelp, RowsAreAlignedAndFitTheTerminal)
{
    CliRun run;
    run.portOption = false;
    const CliResult r = RunCli({"--help"}, QDir::tempPath(), kPort, run);
    ASSERT_EQ(0, r.status);
    EXPECT_TRUE(r.err.isEmpty());
    // In each table the descriptions, and the lines that go on with them, start in one column,
    // at least two blanks after the longest entry.
    int tables = 0;
    // The column of the current table's descriptions, or -1 while no table is open. The first
    // entry of a table sets it.
    int column = -1;
    for (const QString &line : r.out.split(QLatin1Char('\n'))) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_LE(line.size(), 80);
        // A line not indented by two blanks ends the table, so each table may have its own column.
        if (!line.startsWith(QLatin1String("  "))) {
            column = -1;
            continue;
        }
        const qsizetype start = line.indexOf(QRegularExpression(QStringLiteral("\\S")));
        if (column >= 0 && start == column)
            continue; // a description goes on
        EXPECT_TRUE(column < 0 || start < column);
        // An entry may contain single blanks; the first two in a row end it. In "  get   Reads"
        // the entry starts at 2, the gap at 5 and the description at 8, so the next entry's
        // description must start at 8 too.
        const qsizetype gap = line.indexOf(QLatin1String("  "), start);
        // indexOf() gives -1 when there is no gap, which fails here before it is used as a start
        // position below.
        ASSERT_GT(gap, start) << "an entry without a description";
        const qsizetype description = line.indexOf(QRegularExpression(QStringLiteral("\\S")), gap);
        if (column < 0) {
            column = int(description);
            ++tables;
        }
        EXPECT_EQ(column, description);
    }
    // Guards the loop itself: if no line were taken for an entry, all the checks in it would be
    // skipped and the test would pass.
    EXPECT_EQ(2, tables);
}

TEST_F(Cli, AReplyWithAnotherCodeIsNamedNotTakenForATimeOut)
{
    // The sensor answers the hardware information request with reply code 11.
    const QString simFolder = file("sim");
    // The sensor is linked in a folder of its own, so that the port folder has only the relay's
    // link and the program cannot reach the sensor except through the relay.
    ASSERT_TRUE(QDir().mkpath(simFolder) && QDir().mkpath(portFolder()));
    sensor = std::make_unique<sim::SimServer>();
    std::string error;
    ASSERT_TRUE(sensor->start(simFolder.toStdString(), 5, &error)) << error;
    CodeChangingLine line;
    ASSERT_TRUE(line.start(sensor->linkPath(), portFolder() + QStringLiteral("/COM201"), 10, 11));
    const CliResult r = cli({QStringLiteral("identify")});
    EXPECT_EQ(3, r.status);
    // Only the start and the end of the message are fixed; what stands between them is left open.
    // The count of line feeds below makes sure that both belong to the same line.
    EXPECT_TRUE(r.err.startsWith(
        QStringLiteral("orbex-cli: wrong reply to the hardware information request on port 201")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.endsWith(QStringLiteral(": reply code 11 instead of 10\n")))
        << r.err.toStdString();
    EXPECT_EQ(1, r.err.count(QLatin1Char('\n')));
}

TEST_F(Cli, AHardwareCodeNoVariantKnowsIsShownAsItCame)
{
    sim::SimOptions o;
    // 12345 replaces the hardware code in the sensor's answer. Unlike a refused firmware, an
    // unknown code does not stop the command: the status is 0 and the number is printed for the
    // user.
    o.faults.hardwareCode = 12345;
    startSensor(o);
    const CliResult r = cli({QStringLiteral("identify")});
    EXPECT_EQ(0, r.status) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("variant: unknown (ccdtype 4, hwtype 12345)\n")))
        << r.out.toStdString();
}

// One row of the failure table. The name becomes part of the test's name, so it must be unique and
// made of letters and digits. The callback changes the simulated sensor's options before it
// starts. "DIR" in the arguments and in the expected line stands for the temporary folder, which
// is not known until the test runs.
struct Failure {
    const char *name;
    std::function<void(sim::SimOptions &)> sensor; // nullptr: no sensor at all
    QStringList args;
    int status;
    const char *line; // the start of the one line on standard error
};

// GoogleTest finds this function by the type of its argument and prints the row's name with a
// failed test, where it would otherwise dump the bytes of the struct.
void PrintTo(const Failure &failure, std::ostream *out)
{
    *out << failure.name;
}

class CliFailure : public Cli, public ::testing::WithParamInterface<Failure>
{
};

// Runs one row: starts the sensor if the row has one, writes a good parameter file, fills in the
// folder and compares the status and standard error.
TEST_P(CliFailure, EndsWithItsStatusAndOneLine)
{
    const Failure &f = GetParam();
    // An empty callback means that no sensor is started and no port folder is made, so opening
    // port 201 fails.
    if (f.sensor) {
        sim::SimOptions o;
        f.sensor(o);
        startSensor(o);
    }
    InitParameterRecord();
    // Rows that send "DIR/p.ini" need a readable file, or they would end with a file error before
    // they reach the fault they are about.
    ASSERT_EQ(1, SendParaToFileI(file("p.ini")));
    QStringList args;
    // Each argument is taken as a copy because replace() changes the string in place, and the
    // table's rows are constant.
    for (QString a : f.args)
        args << a.replace(QStringLiteral("DIR"), dir.path());
    const QString line = QString::fromLatin1(f.line).replace(QStringLiteral("DIR"), dir.path());
    const CliResult r = cli(args);
    EXPECT_EQ(f.status, r.status);
    // Only the start is compared, since some messages go on with a reason in the system's words.
    // One line feed in all, at the very end, means exactly one complete line.
    EXPECT_TRUE(r.err.startsWith(line)) << r.err.toStdString();
    EXPECT_EQ(1, r.err.count(QLatin1Char('\n'))) << r.err.toStdString();
    EXPECT_TRUE(r.err.endsWith(QLatin1Char('\n')));
}

// A callback that changes nothing: the sensor runs with its default options, so the failure can
// only come from the file. An empty callback would mean no sensor.
const auto present = [](sim::SimOptions &) {};

// The statuses form groups: 1 for a wrong command line, 2 for a port or device that cannot be
// opened, 3 for a missing or wrong reply, 4 for a refused firmware and 5 for a file. The rows with
// status 1 run without a sensor, so a command line fault must be found before the port is opened,
// or they would end with 2. Video blocks are tried on both sides of 128 bytes: 140 is a wrong
// reply at once, 100 ends in a time-out. Versions 300 and 317 are refused, while the default 316
// is accepted.
INSTANTIATE_TEST_SUITE_P(
    Paths, CliFailure,
    ::testing::Values(
        Failure{"UnknownCommand", nullptr, {"bogus"}, 1, "orbex-cli: unknown command: bogus"},
        Failure{"NoCommand", nullptr, {}, 1, "orbex-cli: no command given"},
        Failure{"BadBaud",
                nullptr,
                {"--baud", "1234", "identify"},
                1,
                "orbex-cli: bad value for --baud: 1234"},
        Failure{"GetWithoutOut", nullptr, {"get"}, 1, "orbex-cli: get needs --out FILE"},
        Failure{"NetDevicePortOutOfRange",
                nullptr,
                {"--device", "socket://127.0.0.1:99999", "identify"},
                1,
                "orbex-cli: bad value for --device: socket://127.0.0.1:99999 (The IP port must "
                "be a number from 1 to 65535)"},
        Failure{"NetDeviceWithoutPort",
                nullptr,
                {"--device", "rfc2217://host", "identify"},
                1,
                "orbex-cli: bad value for --device: rfc2217://host ("},
        Failure{"MeasureForTooLong",
                nullptr,
                {"measure", "--seconds", "1e12"},
                1,
                "orbex-cli: bad value for --seconds: 1e12"},
        Failure{"UnknownOption",
                nullptr,
                {"--bogus", "identify"},
                1,
                "orbex-cli: unknown option: --bogus"},
        Failure{
            "UnknownShortOption", nullptr, {"-x", "identify"}, 1, "orbex-cli: unknown option: -x"},
        Failure{"MissingValue",
                nullptr,
                {"identify", "--out"},
                1,
                "orbex-cli: missing value for --out"},
        Failure{"OtherMemory",
                nullptr,
                {"get", "--from=flash", "-o", "DIR/p.ini"},
                1,
                "orbex-cli: bad value for --from: flash"},
        Failure{"MeasureWithoutCount", nullptr, {"measure"}, 1, "orbex-cli: measure needs either"},
        Failure{"NoPort", nullptr, {"identify"}, 2, "orbex-cli: cannot open port 201 ("},
        Failure{"NoDevice",
                nullptr,
                {"--device", "DIR/ttyNone", "identify"},
                2,
                "orbex-cli: cannot open DIR"},
        Failure{"DevicePathWithPlaceholders",
                nullptr,
                {"--device", "DIR/tty%1%2", "identify"},
                2,
                "orbex-cli: cannot open DIR/tty%1%2: "},
        Failure{"SilentSensor",
                [](sim::SimOptions &o) { o.faults.silent = true; },
                {"identify"},
                3,
                "orbex-cli: no sensor answers on port 201"},
        Failure{"NoHardwareInfo",
                [](sim::SimOptions &o) { o.faults.noReplyTo = {10}; },
                {"identify"},
                3,
                "orbex-cli: time-out reading the hardware information"},
        Failure{"NoParameterSet",
                [](sim::SimOptions &o) { o.faults.noReplyTo = {4}; },
                {"get", "--from", "eeprom", "--out", "DIR/p.ini"},
                3,
                "orbex-cli: time-out reading parameter set 0"},
        Failure{"NoMeasurement",
                [](sim::SimOptions &o) { o.faults.noReplyTo = {8}; },
                {"measure", "--count", "3"},
                3,
                "orbex-cli: time-out waiting for a measurement"},
        Failure{"NoWriteAnswer",
                [](sim::SimOptions &o) { o.faults.noReplyTo = {1}; },
                {"send", "DIR/p.ini"},
                3,
                "orbex-cli: time-out sending parameter set 0"},
        Failure{"LongVideoBlock",
                [](sim::SimOptions &o) { o.faults.blockBytes = 140; },
                {"video", "--out", "DIR/v.csv"},
                3,
                "orbex-cli: wrong reply reading the video profile: a data block longer than "
                "128 bytes"},
        Failure{"ShortVideoBlock",
                [](sim::SimOptions &o) { o.faults.blockBytes = 100; },
                {"video", "--out", "DIR/v.csv"},
                3,
                "orbex-cli: time-out reading the video profile"},
        Failure{"IdentityWithTerminalCommands",
                [](sim::SimOptions &o) { o.state.identity = "ORBEX-QN-2\x1b]0;owned\x07 %1"; },
                {"identify"},
                4,
                "orbex-cli: refused firmware: \"ORBEX-QN-2\\x1b]0;owned\\x07 %1\" is no"},
        Failure{"OtherSensorFamily",
                [](sim::SimOptions &o) { o.state.identity = "ORBEX-QN-2 V1.00"; },
                {"identify"},
                4,
                "orbex-cli: refused firmware: \"ORBEX-QN-2 V1.00\""},
        Failure{"OldFirmware",
                [](sim::SimOptions &o) { o.state.softversion = 300; },
                {"identify"},
                4,
                "orbex-cli: refused firmware: version 300"},
        Failure{"NewerFirmware",
                [](sim::SimOptions &o) { o.state.softversion = 317; },
                {"identify"},
                4,
                "orbex-cli: refused firmware: version 317"},
        Failure{"MissingFile",
                present,
                {"send", "DIR/none.ini"},
                5,
                "orbex-cli: cannot read the parameter file DIR/none.ini: file cannot be opened"},
        Failure{"FolderAsFile",
                present,
                {"send", "DIR"},
                5,
                "orbex-cli: cannot read the parameter file DIR: not a regular file"},
        Failure{"UnwritableParameterFile",
                present,
                {"get", "--out", "DIR/no/such/p.ini"},
                5,
                "orbex-cli: cannot write the parameter file DIR/no/such/p.ini: No such file or "
                "directory"},
        Failure{"UnwritableVideoFile",
                present,
                {"video", "--out", "DIR/no/such/v.csv"},
                5,
                "orbex-cli: cannot write DIR/no/such/v.csv: No such file or directory"}),
    [](const ::testing::TestParamInfo<Failure> &info) { return std::string(info.param.name); });

} // namespace
