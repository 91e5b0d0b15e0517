// The line as a real installation shows it: a sensor in a trigger mode that sends records from
// power-on, a sensor of an unlisted pixel count, and another program on the same converter.
#include "program_fixture.h"

#include "data/link/identify.h"
#include "data/measurement/measurement.h"
#include "data/parameters/record.h"
#include "protocol/exchange/operation.h"
#include "shell/program.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"
#include "widgets/textreadout.h"

#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <array>

namespace
{

QString status() { return pPA->TEXTStatus->text(); }

std::array<sim::Payload, 2> ramOf(const sim::SimServer &server)
{
    std::array<sim::Payload, 2> ram;
    server.inspect([&](const sim::SensorState &s) { ram = s.ram; });
    return ram;
}

// Each set of the record is the sensor's RAM set.
void expectRecordIsSensors(const sim::SimServer &server)
{
    const auto ram = ramOf(server);
    for (uint16_t set : {0, 1}) {
        CopyVarsToPP(set);
        EXPECT_TRUE(std::equal(ram[set].begin(), ram[set].end(), pp)) << "set " << set;
    }
}

// Every text the main status line showed from now on.
struct Shown {
    Shown()
    {
        QObject::connect(pPA->TEXTStatus, &TextReadout::textChanged,
                         [this](const QString &t) { texts.push_back(t); });
    }
    bool any(const char *part) const
    {
        return std::any_of(texts.begin(), texts.end(),
                           [part](const QString &t) { return t.contains(QLatin1String(part)); });
    }
    std::vector<QString> texts;
};

} // namespace

class SharedLine : public ProgramFixture
{
  protected:
    // A run until the sensor has `frames` more RUN commands; false when the run ended otherwise.
    bool runFor(int frames)
    {
        const std::size_t from = server->frames().size();
        const StopWhen stop([&] { return countFrames(server->frames(), 8, from) >= frames; });
        click(pPA->BTNRun);
        return !stop.guardFired() && countFrames(server->frames(), 8, from) >= frames;
    }
    // A video fetch until the sensor has `profiles` more complete profile requests.
    bool videoFor(int profiles)
    {
        const std::size_t from = server->frames().size();
        const StopWhen stop([&] { return countFrames(server->frames(), 9, from) >= 4 * profiles; });
        click(pPA->BTNVideo);
        return !stop.guardFired();
    }
};

// A sensor whose trigger input a machine pulses from power-on sends a record every period:
// the program still connects, and every operation completes with no record taken as a reply.
TEST_F(SharedLine, RecordsFromPowerOnBreakNothing)
{
    for (double period : {0.05, 0.1, 0.3}) {
        SCOPED_TRACE(period);
        sim::SimOptions options = sensor("MX-D5");
        options.faults.recordEveryS = period;
        startWith(options);
        EXPECT_TRUE(status().startsWith(QLatin1String("ORBEX-MX-D5"))) << status().toStdString();
        ASSERT_TRUE(pPA->BTNGet->isEnabled()) << "connected";
        expectRecordIsSensors(*server);
        const Shown shown;
        click(pPA->BTNGet);
        EXPECT_EQ(QStringLiteral("Parameter-frame received! - Line Ok!"), status());
        click(pPA->BTNSend);
        EXPECT_EQ(QStringLiteral("Transmission successful - Line Ok!"), status());
        EXPECT_TRUE(runFor(20));
        EXPECT_TRUE(videoFor(2));
        EXPECT_FALSE(shown.any("Timeout")) << "no record taken for another reply";
        EXPECT_FALSE(shown.any("another program"));
        EXPECT_TRUE(buttonsIdle());
        expectRecordIsSensors(*server);
        ShutdownProgram();
        server.reset();
    }
}

// A sensor that reports 3000 pixels (a count the display maps to 1024) runs, fetches its
// profile and records: its measurements are not taken for noise.
TEST_F(SharedLine, ASensorOf3000PixelsRunsVideosAndRecords)
{
    sim::SimOptions options = sensor("MX-D5");
    options.state.variant.ccdvirtpixel = 3000;
    options.state.scene.center = 2000; // beyond the 1024 pixels the display maps it to
    options.state.scene.width = 200;
    options.state.ram[0][sim::Para0::evalBegin] = 1;
    options.state.ram[0][sim::Para0::evalEnd] = 3000;
    startWith(options);
    ASSERT_TRUE(pPA->BTNGet->isEnabled());
    const Shown shown;
    EXPECT_TRUE(runFor(20));
    EXPECT_TRUE(videoFor(2));
    click(pPA->TOGGBTN_Recorder);
    typeInto(pRec->NUMsample, QStringLiteral("10"));
    typeInto(pRec->NUMinctime, QStringLiteral("0"));
    click(pRec->CBTNStartRecord);
    EXPECT_EQ(QStringLiteral("Data-Recorder completed successfully!"), status());
    EXPECT_FALSE(shown.any("Timeout"));
    EXPECT_GT(std::max({Ledge, Redge, Mvalue}), 1024)
        << "a position beyond the mapped count is a measurement";
}

// Another program on the same converter port: its reply reaches this program while a GET
// waits. The operator is told, nothing read meanwhile is shown as received, and a SEND then
// writes only what the panels held before; the next GET finds the line in step again.
TEST_F(SharedLine, AnotherProgramOnTheLineIsToldAndNothingIsTakenFromIt)
{
    sim::SimOptions options = sensor("MX-D5");
    // This program's reply comes after the other program's.
    options.faults.lateReplyToStep.push_back({2, 0, 2, 0.2});
    startWith(options);
    ASSERT_TRUE(pPA->BTNGet->isEnabled());
    const auto before = ramOf(*server);
    // The other program's answer to its own SEND: all zeros, slopes and RS-232 mode it wrote.
    std::vector<uint8_t> foreign(36, 0);
    foreign[1] = 0xAA;
    foreign[3] = 1;
    foreign[10] = 0x01;
    const std::size_t from = server->frames().size();
    when([&] { return countFrames(server->frames(), 2, from) >= 1; },
         [&] { server->injectRaw(foreign); });
    const Shown shown;
    click(pPA->BTNGet);
    EXPECT_TRUE(shown.any("another program talks to this sensor"));
    EXPECT_FALSE(shown.any("Parameter-frame received!"));
    expectRecordIsSensors(*server);
    ASSERT_TRUE(lineSettled(*server));
    click(pPA->BTNSend);
    EXPECT_EQ(before, ramOf(*server)) << "nothing written from the other program's reply";
    click(pPA->BTNGet);
    EXPECT_EQ(QStringLiteral("Parameter-frame received! - Line Ok!"), status());
    expectRecordIsSensors(*server);
}
