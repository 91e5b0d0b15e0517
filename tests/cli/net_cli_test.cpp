// orbex-cli reaching the sensor through a serial device server: --device socket://HOST:PORT
// (the simulated sensor's own TCP port) and rfc2217://HOST:PORT (a real ser2net).
#include "cli_fixture.h"

#include "sim/ser2net.h"
#include "sim/tcprelay.h"

namespace
{

// Puts a network front between orbex-cli and the simulated sensor: startBehind() starts the sensor
// first, because both fronts open its devicePath(), and hands back the URL a test passes to
// --device.
class NetCli : public Cli
{
  protected:
    void TearDown() override
    {
        // Both are stopped whichever one ran, so a test that ends early at an ASSERT leaves no
        // front running.
        relay.stop();
        ser2net.stop();
    }
    // The device name of the sensor behind the front; empty when ser2net is missing.
    QString startBehind(bool rfc2217)
    {
        startSensor();
        std::string error;
        if (!rfc2217) {
            // EXPECT rather than ASSERT, which cannot be used in a function that returns a value;
            // after a failed start the caller still gets a URL and goes on. The port is passed as
            // 0, and the one in use is read back from relay.port().
            EXPECT_TRUE(relay.start(sensor->devicePath(), 0, &error)) << error;
            return QStringLiteral("socket://127.0.0.1:%1").arg(relay.port());
        }
        if (!sim::Ser2net::installed())
            return {};
        EXPECT_TRUE(ser2net.start(dir.path().toStdString(), sensor->devicePath(), &error)) << error;
        return QString::fromStdString(ser2net.url());
    }

    sim::TcpRelay relay;
    sim::Ser2net ser2net;
};

TEST_F(NetCli, IdentifyAndMeasureOverBothForms)
{
    for (bool rfc2217 : {false, true}) {
        SCOPED_TRACE(rfc2217 ? "rfc2217" : "socket");
        const QString device = startBehind(rfc2217);
        // Without ser2net the rfc2217 pass is skipped, not failed, so the test can pass on the
        // socket form alone.
        if (device.isEmpty())
            continue;
        CliResult r = cli({QStringLiteral("--device"), device, QStringLiteral("--baud"),
                           QStringLiteral("115200"), QStringLiteral("identify")});
        EXPECT_EQ(0, r.status) << r.err.toStdString();
        EXPECT_EQ("identity: ORBEX-MX-D5 V3.16 simulated sensor\nfirmware: 316\n"
                  "variant: ORBEX-MX-D5 (ccdtype 4, hwtype 20200)\npixels: 2048\n",
                  r.out.toStdString());

        r = cli({QStringLiteral("--device"), device, QStringLiteral("measure"),
                 QStringLiteral("--count"), QStringLiteral("50")});
        ASSERT_EQ(0, r.status) << r.err.toStdString();
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The header and 50 measurements: 1 + 50 = 51.
        ASSERT_EQ(51, lines.size());
        EXPECT_EQ("time_s,value,left_edge,right_edge,edges,um", lines.front().toStdString());
        // Six columns as in the header, so 6 - 1 = 5 commas; split keeps empty fields, so a column
        // without a value still counts.
        EXPECT_EQ(5, lines.back().split(QLatin1Char(',')).size() - 1) << lines.back().toStdString();
        EXPECT_GE(framesOf(8), 50);
        // The front goes before the sensor whose device it holds, and the next pass starts with a
        // new sensor.
        relay.stop();
        ser2net.stop();
        sensor.reset();
    }
}

TEST_F(NetCli, AnUnreachableDeviceIsToldAndEndsWithoutAPort)
{
    // A device server that does not answer cannot be opened (2); an address that cannot be one
    // is wrong usage (1), told before anything is opened.
    const int nobody = sim::freeLoopbackPort();
    // One refused connection and two malformed addresses: the first lacks a port, the second has
    // 99999, above the highest port, 65535.
    const struct {
        QString device;
        int status;
        const char *told;
    } cases[] = {
        {QStringLiteral("socket://127.0.0.1:%1").arg(nobody), 2, "nothing listens on port"},
        {QStringLiteral("rfc2217://[::1]"), 1, "The IP port must be a number"},
        {QStringLiteral("socket://10.0.0.1:99999"), 1, "The IP port must be a number"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device.toStdString());
        const CliResult r = cli({QStringLiteral("--device"), c.device, QStringLiteral("identify")});
        EXPECT_EQ(c.status, r.status);
        // The expected status also picks the message: 2 goes with "cannot open", 1 with "bad value
        // for --device", each followed by the device as given.
        EXPECT_TRUE(r.err.contains(c.status == 2 ? QStringLiteral("cannot open %1").arg(c.device)
                                                 : QStringLiteral("bad value for --device: %1")
                                                       .arg(c.device)))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.told))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

} // namespace
