// teach, threshold and flash of orbex-cli: what a refused sensor, an unreadable table and a
// silent sensor get.
#include "cli_fixture.h"

#include <QFile>

namespace
{

// Runs the commands against a simulated sensor and judges each run by its exit status, its text on
// standard error and what reached the sensor, seen in frame counts or in the simulator's memories
// before and after. Faults and starting memories go into SimOptions before startSensor. Loops that
// need a fresh sensor end each round with sensor.reset(); where the commands must send nothing,
// one sensor serves all cases. The statuses expected are 1 for wrong usage, 3 for a missing
// answer, 4 for refused firmware and 5 for an unusable table.
constexpr uint16_t kTeach = 6;
constexpr uint16_t kWriteRam = 1;
constexpr uint16_t kWriteEeprom = 3;
constexpr uint16_t kSaveThreshold = 13;
constexpr uint16_t kClearFlash = 101;
// One frame carries one block of 8 values: a table of 2048 entries takes 256 of them.
constexpr uint16_t kWriteFlash = 102;

class Procedures : public Cli
{
  protected:
    // A table of `count` values, one a line.
    QString table(int count, const char *name = "table.dat") const
    {
        QFile f(file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The values spread over the 16-bit range and wrap within it: entry 0 is 13, entry 1 is
        // 990, entry 67 is 65472 and entry 68, from 66449, is 913.
        for (int i = 0; i < count; ++i)
            f.write(QByteArray::number((i * 977 + 13) % 65536) + "\r\n");
        // The file is flushed and closed when f goes out of scope here, so it is complete before a
        // command reads it. A later call with the same name overwrites it.
        return f.fileName();
    }

    // Adds up the frames that teach, write or clear something. Reads are left out, since a sensor
    // may be read before it is refused.
    int procedureFrames() const
    {
        int n = 0;
        for (uint16_t code :
             {kTeach, kWriteRam, kWriteEeprom, kSaveThreshold, kClearFlash, kWriteFlash})
            n += framesOf(code);
        return n;
    }
};

TEST_F(Procedures, ARefusedSensorGetsNoProcedureFrame)
{
    for (uint16_t firmware : {300, 317}) {
        const QStringList commands[] = {
            {QStringLiteral("teach")},
            {QStringLiteral("threshold"), QStringLiteral("--fixed"), QStringLiteral("50")},
            {QStringLiteral("threshold"), QStringLiteral("--auto"), QStringLiteral("60"),
             QStringLiteral("--to"), QStringLiteral("eeprom")},
            {QStringLiteral("flash"), table(2048)},
        };
        for (const QStringList &args : commands) {
            SCOPED_TRACE(QStringLiteral("%1 on firmware %2").arg(args.join(' ')).arg(firmware).toStdString());
            sim::SimOptions options;
            options.state.softversion = firmware;
            startSensor(options);
            const CliResult r = cli(args);
            EXPECT_EQ(4, r.status);
            EXPECT_TRUE(r.err.startsWith(QStringLiteral("orbex-cli: refused firmware: version")))
                << r.err.toStdString();
            // The two checks complete each other: no such frame was sent, and the flash still
            // holds its erased state.
            EXPECT_EQ(0, procedureFrames());
            EXPECT_EQ(sim::erasedFlash(), state().flash);
            // Ends this simulator, so that the next round starts with its own firmware version,
            // empty flash and no counted frames.
            sensor.reset();
        }
    }
}

TEST_F(Procedures, AnUnreadableTableLeavesTheSensorUntouched)
{
    QFile words(file("words.dat"));
    ASSERT_TRUE(words.open(QIODevice::WriteOnly));
    words.write("12\r\nfourteen\r\n");
    // words stays in scope until the test ends, so without this its buffered bytes might not be in
    // the file when flash reads it.
    words.close();
    // 100 values fail here as a file that cannot be read, whereas the 1024 and more of
    // AShortTableIsNamedWithTheValuesItHolds are read and then refused against the sensor's table
    // size. none.dat is never created.
    struct Case {
        QString path;
        const char *reason;
    } cases[] = {
        {words.fileName(), "line 2"},
        {table(100, "short.dat"), ""},
        {file("none.dat"), ""},
    };
    // A sensor that would answer is running, so an empty frame list means that the commands did
    // not ask, not that they could not.
    startSensor();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const CliResult r = cli({QStringLiteral("flash"), c.path});
        EXPECT_EQ(5, r.status);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("orbex-cli: cannot read the linearisation file ") +
                                     c.path + QStringLiteral(": ")))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.reason))) << r.err.toStdString();
    }
    EXPECT_TRUE(sensor->frames().empty()) << "not even the start-up reads";
}

TEST_F(Procedures, FlashStopsAtTheFirstUnansweredBlock)
{
    sim::SimOptions options;
    // Steps count table entries, 8 to a block, so the first three blocks start at 0, 8 and 16.
    options.faults.noReplyToStep = {{kWriteFlash, 16}}; // the third block of the first page
    startSensor(options);
    const CliResult r = cli({QStringLiteral("flash"), table(2048)});
    EXPECT_EQ(3, r.status);
    // Block 3 is announced although it is never confirmed, so the progress shows three blocks
    // while the closing line counts 2 as written.
    EXPECT_TRUE(r.err.contains(QStringLiteral("block 1 of 256\nblock 2 of 256\nblock 3 of 256\n")))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("block 4 of")));
    EXPECT_TRUE(r.err.endsWith(
        QStringLiteral("orbex-cli: X-FLASH write: stopped, 2 of 256 block(s) written - write again!\n")))
        << r.err.toStdString();
    EXPECT_EQ(1, framesOf(kClearFlash));
    // Two answered blocks and the unanswered one: it is not sent a second time, and no later block
    // follows.
    EXPECT_EQ(3, framesOf(kWriteFlash));
}

TEST_F(Procedures, AnUnconfirmedClearWritesNoBlock)
{
    sim::SimOptions options;
    options.faults.noReplyTo = {kClearFlash};
    startSensor(options);
    const CliResult r = cli({QStringLiteral("flash"), table(2048)});
    // The clear has to be confirmed before the first block. The text is compared whole, so a
    // progress line for a block would fail the test too.
    EXPECT_EQ(3, r.status);
    EXPECT_EQ("orbex-cli: X-FLASH write: clear not confirmed - nothing written, write again!\n",
              r.err.toStdString());
    EXPECT_EQ(0, framesOf(kWriteFlash));
}

TEST_F(Procedures, UnansweredTeachAndSaveEndOnTheirTimeOut)
{
    const struct {
        // Serves twice: as the command the simulator leaves unanswered and as the one that must
        // have been sent exactly once, with no repeat after the time-out.
        uint16_t code;
        QStringList args;
        const char *message;
        int setReads; // parameter reads of the RAM, all before the procedure
    } cases[] = {
        {kTeach, {QStringLiteral("teach")},
         "orbex-cli: time-out: the sensor did not answer the teach command\n",
         2},
        {kSaveThreshold,
         {QStringLiteral("threshold"), QStringLiteral("--auto"), QStringLiteral("70"),
          QStringLiteral("--to"), QStringLiteral("eeprom")},
         "orbex-cli: time-out: the automatic video threshold was not saved in EEPROM\n",
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        sim::SimOptions options;
        options.faults.noReplyTo = {c.code};
        startSensor(options);
        const CliResult r = cli(c.args);
        EXPECT_EQ(3, r.status);
        EXPECT_EQ(c.message, r.err.toStdString());
        EXPECT_EQ(1, framesOf(c.code));
        // Checked after the run has ended: teach has made its 2 reads beforehand and threshold
        // none, so a higher count would mean a read after the time-out.
        EXPECT_EQ(c.setReads, framesOf(2)) << "no set read back after it";
        EXPECT_EQ(0, framesOf(9)) << "no curve read back after it";
        sensor.reset();
    }
}

TEST_F(Procedures, WrongUsage)
{
    // In order: no mode given, both modes at once, a fixed value and a percentage out of range, no
    // table named, and a negative teach value.
    const QStringList cases[] = {
        {QStringLiteral("threshold")},
        {QStringLiteral("threshold"), QStringLiteral("--fixed"), QStringLiteral("40"),
         QStringLiteral("--auto"), QStringLiteral("70")},
        {QStringLiteral("threshold"), QStringLiteral("--fixed"), QStringLiteral("9")},
        {QStringLiteral("threshold"), QStringLiteral("--auto"), QStringLiteral("951")},
        {QStringLiteral("flash")},
        {QStringLiteral("teach"), QStringLiteral("--value"), QStringLiteral("-1")},
    };
    startSensor();
    for (const QStringList &args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        EXPECT_EQ(1, cli(args).status);
    }
    // Covers all the cases together: wrong usage is found before the sensor is asked anything.
    EXPECT_TRUE(sensor->frames().empty());
}

// The automatic threshold is in force after `threshold --auto`: the RAM's mode is automatic with
// the percentage given, the curve is in the store named, and the video the sensor gives is
// judged against that curve; with --to eeprom the EEPROM keeps the mode and percentage too.
TEST_F(Procedures, AutoThresholdIsInForceAfterwards)
{
    for (const char *memory : {"ram", "eeprom"}) {
        SCOPED_TRACE(memory);
        const bool eeprom = std::string(memory) == "eeprom";
        startSensor();
        const sim::SensorState before = state();
        const CliResult r = cli({QStringLiteral("threshold"), QStringLiteral("--auto"),
                                 QStringLiteral("64"), QStringLiteral("--to"),
                                 QLatin1String(memory)});
        EXPECT_EQ(0, r.status) << r.err.toStdString();
        EXPECT_EQ("", r.err.toStdString());
        const sim::SensorState after = state();
        // The mode is a word of the first parameter set and the percentage one of the second, so
        // both sets have to be written.
        EXPECT_EQ(1, after.ram[0][sim::Para0::vthdMode]);
        EXPECT_EQ(64, after.ram[1][sim::Para1::vthdAuto]);
        // The RAM has to hold the curve for either memory; the EEPROM gets one only with --to
        // eeprom.
        EXPECT_TRUE(after.ramThreshold.has_value());
        EXPECT_EQ(eeprom, after.eepromThreshold.has_value());
        if (eeprom) {
            EXPECT_EQ(1, after.eeprom[0][sim::Para0::vthdMode]);
            EXPECT_EQ(64, after.eeprom[1][sim::Para1::vthdAuto]);
        } else {
            // Compares the whole parameter memory, so any word written to the EEPROM by --to ram
            // is noticed.
            EXPECT_EQ(before.eeprom, after.eeprom);
        }
        // The video's threshold column is the curve the sensor keeps, not the fixed line.
        const CliResult video = cli({QStringLiteral("video"), QStringLiteral("--out"),
                                     QStringLiteral("-")});
        ASSERT_EQ(0, video.status) << video.err.toStdString();
        QStringList lines = video.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.removeFirst();
        // Stops the test on a wrong number of rows, since the loop below indexes 256 of them after
        // the header has been removed.
        ASSERT_EQ(256, lines.size());
        // Fields count from 0, so field 3 is the threshold column: a row ending in ",64" must
        // match a curve value of 64 at the same index.
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(int((*after.ramThreshold)[std::size_t(i)]),
                      lines[i].section(QLatin1Char(','), 3, 3).toInt())
                << lines[i].toStdString();
        sensor.reset();
    }
}

// `threshold --fixed` writes into the memory named its threshold words alone: the memory's
// other words stay as it held them (none of another memory's, none repaired), and the other
// memory is not touched.
TEST_F(Procedures, FixedThresholdChangesOnlyTheThresholdWordsOfItsMemory)
{
    for (const char *memory : {"ram", "eeprom"}) {
        SCOPED_TRACE(memory);
        const bool eeprom = std::string(memory) == "eeprom";
        sim::SimOptions options;
        // The two memories differ, and each holds a value the panels would repair.
        options.state.ram[0][sim::Para0::power] = 700;
        options.state.ram[0][sim::Para0::evalMode] = 3;
        options.state.ram[0][sim::Para0::teachValue] = 900;
        options.state.ram[0][sim::Para0::average] = 300; // above 256
        // Differs from the RAM's 700, so a command that took the RAM's set and wrote it to the
        // EEPROM would leave 700 here and be noticed.
        options.state.eeprom[0][sim::Para0::power] = 300;
        options.state.eeprom[0][sim::Para0::evalMode] = 0;
        options.state.eeprom[0][sim::Para0::teachValue] = 100;
        options.state.eeprom[0][sim::Para0::powerMode] = 7; // above 1
        options.state.eeprom[0][sim::Para0::vthdMode] = 1;
        // Both memories start in automatic mode, so the change to 0 can be seen in whichever one
        // is named.
        options.state.ram[0][sim::Para0::vthdMode] = 1;
        startSensor(options);
        const sim::SensorState before = state();
        const CliResult r = cli({QStringLiteral("threshold"), QStringLiteral("--fixed"),
                                 QStringLiteral("45"), QStringLiteral("--to"),
                                 QLatin1String(memory)});
        EXPECT_EQ(0, r.status) << r.err.toStdString();
        EXPECT_EQ("", r.err.toStdString());
        const sim::SensorState after = state();
        // The expected memory is the one from before with two words replaced, so a repaired value,
        // such as an average of 300 brought down to 256, fails the comparison.
        auto want = eeprom ? before.eeprom : before.ram;
        want[0][sim::Para0::vthdMode] = 0;
        want[1][sim::Para1::vthdFix] = 45;
        EXPECT_EQ(want, eeprom ? after.eeprom : after.ram);
        EXPECT_EQ(eeprom ? before.ram : before.eeprom, eeprom ? after.ram : after.eeprom)
            << "the other memory";
        sensor.reset();
    }
}

// A table shorter than the sensor's is refused with the number of values the file holds.
TEST_F(Procedures, AShortTableIsNamedWithTheValuesItHolds)
{
    startSensor(); // a table of 2048 entries
    // 2047 is the edge: a single missing value is enough for a refusal.
    for (const int count : {1024, 1500, 2047}) {
        SCOPED_TRACE(count);
        const CliResult r = cli({QStringLiteral("flash"), table(count)});
        EXPECT_EQ(5, r.status);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("orbex-cli: the linearisation file holds %1 "
                                                    "values, the sensor's table 2048 (")
                                         .arg(count)))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.endsWith(QStringLiteral("): nothing written\n"))) << r.err.toStdString();
        // The clear comes before the first block, so a refusal after it would already have cost
        // the sensor its old table.
        EXPECT_EQ(0, framesOf(kClearFlash));
        EXPECT_EQ(0, framesOf(kWriteFlash));
    }
}

} // namespace
