// orbex-cli against the simulated sensor: each command, and every failure's status and line.
#include "cli_support.h"

#include "link/variants.h"
#include "parameters/parafile.h"
#include "parameters/record.h"
#include "sim/server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

class Cli : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString portFolder() const
    {
        return dir.filePath(QStringLiteral("config/ORBEX-MX-Tracer/ports"));
    }

    void startSensor(sim::SimOptions options = {})
    {
        ASSERT_TRUE(QDir().mkpath(portFolder()));
        sensor = std::make_unique<sim::SimServer>(std::move(options));
        std::string error;
        ASSERT_TRUE(sensor->start(portFolder().toStdString(), kPort, &error)) << error;
    }

    CliResult cli(const QStringList &args) { return RunCli(args, dir.path(), kPort); }

    sim::SensorState state() const
    {
        sim::SensorState s;
        sensor->inspect([&s](const sim::SensorState &now) { s = now; });
        return s;
    }

    QString file(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    std::unique_ptr<sim::SimServer> sensor;
};

// A still object and no noise: every scan of the sensor is the same.
sim::SimOptions stillScene()
{
    sim::SimOptions o;
    o.state.scene.noise = false;
    o.state.scene.driftPeriodS = 0;
    return o;
}

// The record's words of one set, as they travel in a frame.
std::vector<uint16_t> recordWords(uint16_t set)
{
    CopyVarsToPP(set);
    return {pp, pp + 15};
}

std::vector<uint16_t> sensorWords(const sim::Payload &payload)
{
    return {payload.begin(), payload.begin() + 15};
}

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
    ASSERT_GE(lines.size(), 2);
    int runs = 0;
    for (const sim::LoggedFrame &frame : sensor->frames())
        runs += frame.code == 8;
    EXPECT_EQ(lines.size() - 1, runs) << "one line per reply";
}

TEST_F(Cli, GetWritesBothSetsOfEachMemoryIntoAFileTheProgramLoads)
{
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

        InitParameterRecord();
        ASSERT_EQ(FileRead::Read, ReadParaFromFileI(path));
        const auto &sets = std::string(memory) == "ram" ? o.state.ram : o.state.eeprom;
        EXPECT_EQ(sensorWords(sets[0]), recordWords(0));
        EXPECT_EQ(sensorWords(sets[1]), recordWords(1));

        // The layout is the one the program's own writer gives the same record.
        const QString programs = path + QStringLiteral(".program");
        ASSERT_EQ(1, SendParaToFileI(programs));
        QFile mine(path), theirs(programs);
        ASSERT_TRUE(mine.open(QIODevice::ReadOnly) && theirs.open(QIODevice::ReadOnly));
        EXPECT_EQ(theirs.readAll(), mine.readAll());
    }
}

TEST_F(Cli, SendPutsAFileIntoTheChosenMemoryAndReadsItBackEqual)
{
    startSensor();
    InitParameterRecord();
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
        const sim::SensorState s = state();
        const auto &sets = std::string(memory) == "ram" ? s.ram : s.eeprom;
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
    ASSERT_EQ(1001, lines.size());
    EXPECT_EQ("time_s,value,left_edge,right_edge,edges,um", lines.takeFirst().toStdString());
    const sim::Measurement m = state().scan->values;
    ASSERT_NE(0, m.mvalue);
    const QString values = QStringLiteral("%1,%2,%3,%4,%5.0")
                               .arg(m.mvalue)
                               .arg(m.ledge)
                               .arg(m.redge)
                               .arg(m.edcnt)
                               .arg(m.umValue);
    double last = -1;
    for (const QString &line : lines) {
        const int comma = line.indexOf(QLatin1Char(','));
        const double at = line.left(comma).toDouble();
        EXPECT_GE(at, last) << line.toStdString();
        last = at;
        EXPECT_EQ(values.toStdString(), line.mid(comma + 1).toStdString());
    }
    int runs = 0;
    for (const sim::LoggedFrame &frame : sensor->frames())
        runs += frame.code == 8;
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
    ASSERT_EQ(257, lines.size());
    EXPECT_EQ("sample,pixel,video,threshold", lines.takeFirst().toStdString());
    const sim::SensorState s = state();
    const int step = PixelStep(s.variant.ccdvirtpixel);
    // Fixed threshold mode: the line at full scale x vthdFix / 100 (set 1, word 0).
    const unsigned level = 1024u * s.ram[1][0] / 100u;
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(QStringLiteral("%1,%2,%3,%4")
                      .arg(i)
                      .arg(i * step)
                      .arg(s.scan->video[i])
                      .arg(level)
                      .toStdString(),
                  lines[i].toStdString());
}

struct Failure {
    const char *name;
    std::function<void(sim::SimOptions &)> sensor; // nullptr: no sensor at all
    QStringList args;
    int status;
    const char *line; // the start of the one line on standard error
};

void PrintTo(const Failure &failure, std::ostream *out)
{
    *out << failure.name;
}

class CliFailure : public Cli, public ::testing::WithParamInterface<Failure>
{
};

TEST_P(CliFailure, EndsWithItsStatusAndOneLine)
{
    const Failure &f = GetParam();
    if (f.sensor) {
        sim::SimOptions o;
        f.sensor(o);
        startSensor(o);
    }
    InitParameterRecord();
    ASSERT_EQ(1, SendParaToFileI(file("p.ini")));
    QStringList args;
    for (QString a : f.args)
        args << a.replace(QStringLiteral("DIR"), dir.path());
    const QString line = QString::fromLatin1(f.line).replace(QStringLiteral("DIR"), dir.path());
    const CliResult r = cli(args);
    EXPECT_EQ(f.status, r.status);
    EXPECT_TRUE(r.err.startsWith(line)) << r.err.toStdString();
    EXPECT_EQ(1, r.err.count(QLatin1Char('\n'))) << r.err.toStdString();
    EXPECT_TRUE(r.err.endsWith(QLatin1Char('\n')));
}

const auto present = [](sim::SimOptions &) {};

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
        Failure{"MeasureWithoutCount", nullptr, {"measure"}, 1, "orbex-cli: measure needs either"},
        Failure{"NoPort", nullptr, {"identify"}, 2, "orbex-cli: cannot open port 201 ("},
        Failure{"NoDevice",
                nullptr,
                {"--device", "DIR/ttyNone", "identify"},
                2,
                "orbex-cli: cannot open DIR"},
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
                "orbex-cli: cannot write the parameter file DIR/no/such/p.ini"},
        Failure{"UnwritableVideoFile",
                present,
                {"video", "--out", "DIR/no/such/v.csv"},
                5,
                "orbex-cli: cannot write DIR/no/such/v.csv"}),
    [](const ::testing::TestParamInfo<Failure> &info) { return std::string(info.param.name); });

} // namespace
