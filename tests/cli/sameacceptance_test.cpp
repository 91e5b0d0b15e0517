// The program and orbex-cli judge a sensor alike: for each sensor of the table the program's
// start-up and `orbex-cli identify` both accept it, or both refuse it.
#include "../shell/program_fixture.h"
#include "cli_support.h"

#include "data/link/identify.h"
#include "protocol/exchange/exchange.h"
#include "shell/program.h"
#include "subsystems/panels/panels.h"

#include <QPushButton>

#include <optional>
#include <string>

namespace
{

constexpr int kRefusedExit = 4; // orbex-cli's exit status for a sensor it does not speak to

struct SensorCase {
    const char *name;
    const char *variant;
    uint16_t firmware;
    std::optional<std::string> identity; // unset: the sensor's own "ORBEX-<variant> V..." text
    bool fullIdentity;                   // a text longer than 72 bytes comes whole
    std::optional<uint16_t> hwtype;      // a variant code no catalogue lists
    std::optional<uint16_t> ccdtype;     // a variant group no catalogue lists
    bool accepted;
};

const SensorCase kCases[] = {
    {"MX-D5 at the newest firmware", "MX-D5", 316, {}, false, {}, {}, true},
    {"MX-D5 at the oldest firmware", "MX-D5", 310, {}, false, {}, {}, true},
    {"firmware below the window", "MX-D5", 309, {}, false, {}, {}, false},
    {"firmware above the window", "MX-D5", 317, {}, false, {}, {}, false},
    {"VIS-G1", "VIS-G1", 314, {}, false, {}, {}, true},
    {"unknown variant code", "MX-D5", 316, {}, false, uint16_t(12345), {}, true},
    {"unknown variant group", "MX-D5", 316, {}, false, {}, uint16_t(7), true},
    {"long identity", "MX-D5", 316, "ORBEX-MX-D5 " + std::string(88, 'x'), true, {}, {}, true},
    {"identity of another series", "MX-D5", 316, std::string("ORBEX-QN-20"), false, {}, {},
     false},
    {"identity in lower case", "MX-D5", 316, std::string("orbex-mx-d5"), false, {}, {}, false},
};

sim::SimOptions sensorOf(const SensorCase &c)
{
    sim::SimOptions options;
    options.state.variant = *sim::findVariant(c.variant);
    options.state.softversion = c.firmware;
    options.state.identity = c.identity;
    options.fullIdentity = c.fullIdentity;
    if (c.hwtype)
        options.state.variant.hwtype = *c.hwtype;
    if (c.ccdtype)
        options.state.variant.ccdtype = *c.ccdtype;
    return options;
}

class SameAcceptance : public ProgramFixture
{
  protected:
    // orbex-cli identify against a sensor of its own, alike the program's.
    CliResult identifyByCli(const SensorCase &c)
    {
        const QString home = dir.filePath(QStringLiteral("cli%1").arg(++runs));
        EXPECT_TRUE(QDir().mkpath(CliPortFolder(home)));
        sim::SimServer cliSensor(sensorOf(c));
        std::string error;
        EXPECT_TRUE(cliSensor.start(CliPortFolder(home).toStdString(), kPort, &error)) << error;
        return RunCli({QStringLiteral("identify")}, home, kPort);
    }
    int runs = 0;
};

TEST_F(SameAcceptance, TheProgramAndOrbexCliAcceptAndRefuseTheSameSensors)
{
    for (const SensorCase &c : kCases) {
        SCOPED_TRACE(c.name);
        const CliResult cli = identifyByCli(c);
        EXPECT_EQ(c.accepted ? 0 : kRefusedExit, cli.status) << cli.err.toStdString();
        if (c.accepted) {
            EXPECT_TRUE(cli.out.contains(QStringLiteral("firmware"))) << cli.out.toStdString();
        }

        popups.clear();
        startWith(sensorOf(c));
        EXPECT_EQ(c.accepted, sensorAccepted);
        EXPECT_EQ(c.accepted, pPA->BTNGet->isEnabled()) << "the sensor buttons act";
        ShutdownProgram();
        server.reset();
    }
}

} // namespace
