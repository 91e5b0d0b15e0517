// orbex-cli on a sensor whose trigger input a machine pulses from power-on: a record comes
// every period, asked for or not. Every command still connects and completes, and no record is
// taken for the reply of another command.
#include "cli_fixture.h"
#include "sensor_words.h"

#include "data/parameters/parafile.h"
#include "data/parameters/record.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// A still object, no noise, and memories whose sets differ from one another and from the start
// values: a record taken for a reply shows as a wrong word.
sim::SimOptions recordingSensor(double period)
{
    sim::SimOptions o;
    o.state.scene.noise = false;
    o.state.scene.driftPeriodS = 0;
    o.state.ram[0][0] = 410;
    o.state.ram[1][1] = 77; // automatic threshold, per cent
    o.state.eeprom[0][0] = 620;
    o.state.eeprom[1][1] = 85;
    o.faults.recordEveryS = period;
    return o;
}

class CliRecords : public Cli
{
};

} // namespace

TEST_F(CliRecords, IdentifyGetSendMeasureCompleteWithRecordsFromPowerOn)
{
    for (double period : {0.05, 0.1, 0.3}) {
        SCOPED_TRACE(period);
        const sim::SimOptions options = recordingSensor(period);
        startSensor(options);

        const CliResult identified = cli({QStringLiteral("identify")});
        ASSERT_EQ(0, identified.status) << identified.err.toStdString();
        EXPECT_TRUE(identified.out.startsWith(QStringLiteral("identity: ORBEX-MX")))
            << identified.out.toStdString();
        EXPECT_TRUE(identified.out.contains(QStringLiteral("firmware: 316")));

        // GET from the EEPROM: the file holds the EEPROM's sets, not a record's words.
        const QString got = file("got.ini");
        const CliResult get = cli({QStringLiteral("get"), QStringLiteral("--from"),
                                   QStringLiteral("eeprom"), QStringLiteral("--out"), got});
        ASSERT_EQ(0, get.status) << get.err.toStdString();
        InitParameterRecord();
        ASSERT_EQ(FileRead::Read, ReadParaFromFileI(got));
        EXPECT_EQ(sensorWords(options.state.eeprom[0]), recordWords(0));
        EXPECT_EQ(sensorWords(options.state.eeprom[1]), recordWords(1));

        // SEND that file into RAM: it is read back equal, and the RAM holds it.
        const CliResult send = cli({QStringLiteral("send"), got, QStringLiteral("--to"),
                                    QStringLiteral("ram")});
        ASSERT_EQ(0, send.status) << send.err.toStdString();
        const sim::SensorState sent = state();
        EXPECT_EQ(recordWords(0), sensorWords(sent.ram[0]));
        EXPECT_EQ(recordWords(1), sensorWords(sent.ram[1]));

        // Every measured line is the still scene's measurement, never a record's fields.
        const CliResult measured =
            cli({QStringLiteral("measure"), QStringLiteral("--count"), QStringLiteral("40")});
        ASSERT_EQ(0, measured.status) << measured.err.toStdString();
        QStringList lines = measured.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(41, lines.size());
        lines.removeFirst();
        const sim::Measurement m = state().scan->values;
        const QString values = measuredFields(m);
        for (const QString &line : lines)
            EXPECT_EQ(values.toStdString(),
                      line.mid(line.indexOf(QLatin1Char(',')) + 1).toStdString());
        // The records came meanwhile: more replies went out than commands that are answered.
        int answeredCommands = 0;
        for (const sim::LoggedFrame &frame : sensor->frames())
            answeredCommands += frame.code != 0;
        EXPECT_GT(sensor->repliesSent(), answeredCommands);
        sensor.reset();
    }
}
