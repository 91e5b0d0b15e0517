// orbex-cli against a sensor whose Nth reply comes late: a run stops at its first time-out,
// and no run, the next one included, writes a parameter file or a measurement the sensor did
// not send for that request.
#include "cli_support.h"

#include "data/parameters/parafile.h"
#include "data/parameters/record.h"
#include "sim/server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr double kJustLate = 1.5 + 0.2;
constexpr double kVeryLate = 4.0;

// A still object and parameter sets that differ in every word, so that a set taken from the
// other set's reply stands out.
sim::SimOptions distinctSensor()
{
    sim::SimOptions o;
    o.state.scene.noise = false;
    o.state.scene.driftPeriodS = 0;
    o.state.ram[0][0] = 321;
    o.state.ram[0][6] = 1234;
    o.state.ram[1][0] = 55;
    return o;
}

struct LateCase {
    const char *what;
    int code;
    int arg;
    int nth;
    double delayS;
};
void PrintTo(const LateCase &c, std::ostream *os)
{
    *os << c.what;
}

class CliLate : public ::testing::TestWithParam<LateCase>
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(CliPortFolder(dir.path())));
        sim::SimOptions options = distinctSensor();
        const LateCase &c = GetParam();
        options.faults.lateReplyToStep.push_back({c.code, c.arg, c.nth, c.delayS});
        sensor = std::make_unique<sim::SimServer>(std::move(options));
        std::string error;
        ASSERT_TRUE(sensor->start(CliPortFolder(dir.path()).toStdString(), kPort, &error)) << error;
    }

    CliResult cli(const QStringList &args) { return RunCli(args, dir.path(), kPort); }
    QString file(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // A parameter file orbex-cli wrote holds exactly the sensor's two sets.
    void expectSensorSets(const QString &path)
    {
        InitParameterRecord();
        ASSERT_EQ(FileRead::Read, ReadParaFromFileI(path));
        sim::SensorState s;
        sensor->inspect([&s](const sim::SensorState &now) { s = now; });
        for (uint16_t set : {0, 1}) {
            CopyVarsToPP(set);
            EXPECT_EQ(std::vector<uint16_t>(s.ram[set].begin(), s.ram[set].begin() + 15),
                      std::vector<uint16_t>(pp, pp + 15))
                << "set " << set;
        }
    }

    QTemporaryDir dir;
    std::unique_ptr<sim::SimServer> sensor;
};

// The measurement lines of a measure run without their time column.
QStringList values(const QString &out)
{
    QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst(); // the header
    for (QString &line : lines)
        line = line.section(QLatin1Char(','), 1);
    return lines;
}

} // namespace

using CliLateGet = CliLate;

TEST_P(CliLateGet, NoWrongParameterFileIsEverWritten)
{
    const CliResult first = cli({QStringLiteral("get"), QStringLiteral("--out"), file("first.ini")});
    EXPECT_NE(0, first.status);
    EXPECT_FALSE(QFile::exists(file("first.ini"))) << "a read that timed out writes no file";

    // At once, while the late reply may still be on its way.
    const CliResult second =
        cli({QStringLiteral("get"), QStringLiteral("--out"), file("second.ini")});
    if (second.status == 0)
        expectSensorSets(file("second.ini"));
    else
        EXPECT_FALSE(QFile::exists(file("second.ini")));

    // Once the late reply is out, a run reads the sensor whole.
    const QDeadlineTimer patience(60000);
    while (sensor->repliesOwed() > 0 && !patience.hasExpired())
        QThread::msleep(10);
    ASSERT_EQ(0, sensor->repliesOwed()) << "the late reply never left";
    const CliResult third = cli({QStringLiteral("get"), QStringLiteral("--out"), file("third.ini")});
    EXPECT_EQ(0, third.status) << third.err.toStdString();
    expectSensorSets(file("third.ini"));
}

INSTANTIATE_TEST_SUITE_P(
    EachSet, CliLateGet,
    testing::Values(LateCase{"Para0JustLate", 2, 0, 1, kJustLate},
                    LateCase{"Para0VeryLate", 2, 0, 1, kVeryLate},
                    LateCase{"Para1JustLate", 2, 1, 1, kJustLate},
                    LateCase{"Para1VeryLate", 2, 1, 1, kVeryLate}),
    [](const testing::TestParamInfo<LateCase> &info) { return std::string(info.param.what); });

using CliLateMeasure = CliLate;

TEST_P(CliLateMeasure, EveryLineIsTheSensorsMeasurement)
{
    const CliResult first = cli({QStringLiteral("measure"), QStringLiteral("--count"),
                                 QStringLiteral("6")});
    EXPECT_NE(0, first.status);
    const QStringList before = values(first.out);
    ASSERT_EQ(2, before.size()) << "the run stops at the late third reply";
    EXPECT_EQ(before[0], before[1]);

    const CliResult second = cli({QStringLiteral("measure"), QStringLiteral("--count"),
                                  QStringLiteral("6")});
    for (const QString &line : values(second.out))
        EXPECT_EQ(before[0], line) << "a still object measures the same every time";
}

INSTANTIATE_TEST_SUITE_P(
    ThirdReply, CliLateMeasure,
    testing::Values(LateCase{"JustLate", 8, -1, 3, kJustLate},
                    LateCase{"VeryLate", 8, -1, 3, kVeryLate}),
    [](const testing::TestParamInfo<LateCase> &info) { return std::string(info.param.what); });
