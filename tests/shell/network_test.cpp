// The program reaching the sensor through a serial device server: the simulated sensor's own TCP
// port (raw) and a real ser2net in its RFC 2217 mode, set up in the connection popup as the
// operator does it.
#include "program_fixture.h"

#include "data/link/commands.h"
#include "data/link/status.h"
#include "data/measurement/measurement.h"
#include "data/measurement/runstate.h"
#include "protocol/exchange/exchange.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "shell/program.h"
#include "shell/settings.h"
#include "sim/ser2net.h"
#include "sim/tcprelay.h"
#include "sim/terminal.h"
#include "subsystems/line/connsettings.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QTcpSocket>
#include <QLineEdit>
#include <QTest>

#include <QFileInfo>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

enum class Front { Raw, Rfc2217 };
constexpr int kSensorLink = 9; // the sensor's terminal is linked as COM9; the program never opens it

QString status() { return pPA->TEXTStatus->text(); }

bool sensorButtonsFree()
{
    return buttonsIdle() && pPA->BTNSend->isEnabled() && pPA->ButtonReset->isEnabled();
}

bool sensorButtonsDimmed()
{
    return !pPA->BTNRun->isEnabled() && !pPA->BTNGet->isEnabled() && !pPA->BTNVideo->isEnabled() &&
           !pPA->BTNSend->isEnabled();
}

// Selects what a text field shows and types over it, as the operator does.
void typeOver(QLineEdit *field, const QString &text)
{
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

// A listener whose queue is full: an attempt to connect gets no answer, as from a host that is
// off.
struct SilentHost {
    SilentHost()
    {
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        bound = listenFd >= 0 &&
                ::bind(listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                ::listen(listenFd, 0) == 0;
        for (int &fd : fillers) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        }
    }
    ~SilentHost()
    {
        for (int fd : fillers)
            ::close(fd);
        ::close(listenFd);
    }
    SilentHost(const SilentHost &) = delete;
    SilentHost &operator=(const SilentHost &) = delete;
    bool listening() const { return bound; }

    const int port = sim::freeLoopbackPort();
    int listenFd = -1;
    int fillers[2] = {-1, -1};
    bool bound = false;
};

} // namespace

class Network : public ProgramFixture
{
  protected:
    void TearDown() override
    {
        ProgramFixture::TearDown();
        relay.stop();
        ser2net.stop();
    }

    // The sensor behind a converter; the program starts with nothing on COM1.
    void startBehind(Front front, sim::SimOptions options = sensor("MX-D5"))
    {
        server = std::make_unique<sim::SimServer>(std::move(options));
        std::string error;
        ASSERT_TRUE(server->start(dir.path().toStdString(), kSensorLink, &error)) << error;
        startFront(front);
        if (QFileInfo(dir.filePath(QStringLiteral("COM1"))).isSymLink())
            startResult = StartProgram(); // COM1 leads nowhere already
        else
            startWithoutSensor();
    }
    void startFront(Front front)
    {
        std::string error;
        if (front == Front::Raw) {
            ASSERT_TRUE(relay.start(server->devicePath(), relay.port(), &error)) << error;
            port = relay.port();
        } else {
            ASSERT_TRUE(ser2net.start(dir.path().toStdString(), server->devicePath(), &error)) << error;
            port = ser2net.port();
        }
    }
    // Opens the popup, picks TCP/IP and types the address and port.
    void enterAddress(const QString &address, const QString &portText, bool rfc2217)
    {
        if (!pConn->isVisible())
            click(pPA->TOGGBTNConnect);
        ASSERT_TRUE(pConn->isVisible());
        choose(pConn->DROPCommType, QStringLiteral("TCP/IP"));
        typeOver(pConn->EDITIpAdress->lineEdit(), address);
        typeOver(pConn->STRINGIpPort, portText);
        if (pConn->CHECKRfc2217->isChecked() != rfc2217)
            click(pConn->CHECKRfc2217);
    }
    void connectThrough(Front front, const QString &baud = QStringLiteral("115200"))
    {
        enterAddress(QStringLiteral("127.0.0.1"), QString::number(port), front == Front::Rfc2217);
        choose(pConn->DROPBaudRate, baud);
        click(pConn->CBTNTryToConnect);
    }

    // Runs `check` with the program started behind each front in turn (the RFC 2217 one only
    // where ser2net is installed), each time with a sensor and a program of its own.
    void forEachFront(const std::function<void(Front)> &check)
    {
        for (Front front : {Front::Raw, Front::Rfc2217}) {
            SCOPED_TRACE(front == Front::Raw ? "raw TCP" : "RFC 2217");
            if (front == Front::Rfc2217 && !sim::Ser2net::installed())
                continue;
            startBehind(front);
            check(front);
            ShutdownProgram();
            relay.stop();
            ser2net.stop();
            server.reset();
        }
    }

    sim::TcpRelay relay;
    sim::Ser2net ser2net;
    int port = 0;
};

#define SKIP_WITHOUT_SER2NET()                                                                     \
    if (!sim::Ser2net::installed())                                                                \
    GTEST_SKIP() << sim::Ser2net::kProgram << " is not installed (Debian package ser2net)"

// Start-up, GET, SEND, RUN, VIDEO and a recording, over each form.
TEST_F(Network, TheProgramWorksTheSensorThroughAConverter)
{
    forEachFront([&](Front front) {
        EXPECT_TRUE(sensorButtonsDimmed());
        connectThrough(front);
        EXPECT_TRUE(pConn->CBTNAcceptComSetting->isEnabled()) << status().toStdString();
        EXPECT_TRUE(sensorButtonsFree());
        EXPECT_TRUE(status().contains(QStringLiteral("ORBEX-MX-D5"))) << status().toStdString();
        EXPECT_EQ(front == Front::Raw ? ComLink::RawTcp : ComLink::Rfc2217, ComLinkKind(rs232port));
        // The port read-out names the link in use, not a serial port.
        EXPECT_EQ(QStringLiteral("IP1"), pPA->NUMComPort->text());
        EXPECT_TRUE(pPA->NUMComPort->toolTip().contains(QStringLiteral("127.0.0.1:%1").arg(port)))
            << pPA->NUMComPort->toolTip().toStdString();
        click(pConn->CBTNAcceptComSetting);
        EXPECT_FALSE(pConn->isVisible());

        std::size_t before = server->frames().size();
        click(pPA->BTNGet);
        EXPECT_GE(countFrames(server->frames(), Cmd::ReadRam, before), 1);
        before = server->frames().size();
        click(pPA->BTNSend);
        EXPECT_GE(countFrames(server->frames(), Cmd::WriteRam, before), 1);

        before = server->frames().size();
        {
            StopWhen stop([&] { return countFrames(server->frames(), Cmd::Run, before) > 20; });
            click(pPA->BTNRun);
            EXPECT_FALSE(stop.guardFired());
        }
        EXPECT_GT(Mvalue, 0);
        before = server->frames().size();
        {
            StopWhen stop([&] { return countFrames(server->frames(), Cmd::ReadBlock, before) >= 8; });
            click(pPA->BTNVideo);
            EXPECT_FALSE(stop.guardFired());
        }
        EXPECT_TRUE(buttonsIdle()) << status().toStdString();

        click(pPA->TOGGBTN_Recorder);
        const QString record = dir.filePath(QStringLiteral("RECORD.DAT"));
        QFile::remove(record);
        typeInto(pRec->NUMsample, QStringLiteral("5"));
        typeInto(pRec->NUMinctime, QStringLiteral("0.05"));
        click(pRec->CBTNStartRecord);
        EXPECT_EQ(kRecordHeaderLines + 5, fileLines(record).size());
        EXPECT_EQ("Data-Recorder completed successfully!", status().toStdString());
        EXPECT_TRUE(sensorButtonsFree());
    });
}

// Over RFC 2217 the sensor's baud change also sets the converter; over raw TCP the operator is
// told to set the converter.
TEST_F(Network, TheBaudChangeSetsTheConverterOverRfc2217)
{
    SKIP_WITHOUT_SER2NET();
    startBehind(Front::Rfc2217);
    connectThrough(Front::Rfc2217);
    ASSERT_TRUE(sensorButtonsFree()) << status().toStdString();
    EXPECT_EQ(115200, sim::terminalBaudRate(server->devicePath()));
    choose(pConn->DROPBaudRate, QStringLiteral("38400"));
    ASSERT_TRUE(pConn->CBTNChangeBaudRate->isVisible());
    click(pConn->CBTNChangeBaudRate);
    EXPECT_EQ("Baudrate-change OK! Converter set to 38400 baud", status());
    EXPECT_EQ(38400, sim::terminalBaudRate(server->devicePath()));
    EXPECT_EQ(38400, ComBaudRate(rs232port));
    const std::size_t before = server->frames().size();
    click(pPA->BTNGet);
    EXPECT_GE(countFrames(server->frames(), Cmd::ReadRam, before), 1) << "the line works on";
    EXPECT_TRUE(sensorButtonsFree());
}

TEST_F(Network, OverRawTcpTheConvertersRateIsLeftToTheOperator)
{
    startBehind(Front::Raw);
    connectThrough(Front::Raw);
    ASSERT_TRUE(sensorButtonsFree()) << status().toStdString();
    choose(pConn->DROPBaudRate, QStringLiteral("38400"));
    click(pConn->CBTNChangeBaudRate);
    EXPECT_TRUE(status().contains(QStringLiteral("Set the converter to 38400 baud")))
        << status().toStdString();
    EXPECT_TRUE(ComIsOpen(rs232port));
}

// The connection dropped during a run: told, buttons dimmed, no CPU spent; Try to connect
// recovers.
TEST_F(Network, ADroppedConnectionMidRunIsALostDeviceAndTryRecovers)
{
    forEachFront([&](Front front) {
        connectThrough(front);
        ASSERT_TRUE(sensorButtonsFree()) << status().toStdString();
        click(pConn->CBTNAcceptComSetting);

        const std::size_t before = server->frames().size();
        StopWhen drop([&] { return countFrames(server->frames(), Cmd::Run, before) > 10; },
                      [&] {
                          if (front == Front::Raw)
                              relay.dropClient();
                          else
                              ser2net.stop();
                      });
        click(pPA->BTNRun);
        EXPECT_FALSE(drop.guardFired()) << "the run ended when the connection dropped";
        EXPECT_TRUE(status().startsWith(QStringLiteral("Connection lost"))) << status().toStdString();
        EXPECT_TRUE(sensorButtonsDimmed());
        EXPECT_FALSE(ComIsOpen(rs232port));
        const double cpuBefore = cpuSeconds();
        EXPECT_LT(wakesWhileIdle(1000), kRestingWakes);
        EXPECT_LT(cpuSeconds() - cpuBefore, 0.5);
        EXPECT_TRUE(status().startsWith(QStringLiteral("Connection lost"))) << "held until the operator acts";

        if (front == Front::Rfc2217)
            startFront(front); // the converter is back, on a new port
        click(pPA->TOGGBTNConnect);
        typeOver(pConn->STRINGIpPort, QString::number(port));
        click(pConn->CBTNTryToConnect);
        EXPECT_TRUE(sensorButtonsFree()) << status().toStdString();
        EXPECT_TRUE(ComIsOpen(rs232port));
    });
}

// Wrong entries are told and open nothing; a port where nothing listens and an address that
// does not answer are told, and the window works on meanwhile.
TEST_F(Network, BadAddressesAndPortsAreToldClearly)
{
    startBehind(Front::Raw);
    const struct {
        const char *address, *port, *told;
    } cases[] = {
        {"", "4001", "Enter the address of the converter"},
        {"bad_host!", "4001", "\"bad_host!\" is no host name, IPv4 or IPv6 address"},
        {"[10.0.0.1]", "4001", "is no host name"},
        {"127.0.0.1", "0", "The IP port must be a number from 1 to 65535"},
        {"127.0.0.1", "65536", "The IP port must be a number from 1 to 65535"},
        {"::1", "x", "The IP port must be a number from 1 to 65535"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.address) + " / " + c.port);
        enterAddress(QString::fromLatin1(c.address), QString::fromLatin1(c.port), false);
        click(pConn->CBTNTryToConnect);
        EXPECT_TRUE(status().contains(QString::fromLatin1(c.told))) << status().toStdString();
        EXPECT_TRUE(pConn->TEXTConnStatus->text().contains(QString::fromLatin1(c.told)));
        EXPECT_FALSE(pConn->CBTNAcceptComSetting->isEnabled());
    }

    const int nobody = sim::freeLoopbackPort();
    enterAddress(QStringLiteral("127.0.0.1"), QString::number(nobody), false);
    click(pConn->CBTNTryToConnect);
    EXPECT_TRUE(status().contains(QStringLiteral("nothing listens on port %1").arg(nobody)))
        << status().toStdString();
    EXPECT_TRUE(sensorButtonsDimmed());
    EXPECT_TRUE(pConn->CBTNTryToConnect->isEnabled());

    // The right address after all of that connects.
    enterAddress(QStringLiteral("localhost"), QString::number(port), false);
    click(pConn->CBTNTryToConnect);
    EXPECT_TRUE(sensorButtonsFree()) << status().toStdString();
}

TEST_F(Network, AnAttemptWithoutAnswerCanBeGivenUpWithStop)
{
    startWithoutSensor();
    const SilentHost silent;
    ASSERT_TRUE(silent.listening());
    const int silentPort = silent.port;

    enterAddress(QStringLiteral("127.0.0.1"), QString::number(silentPort), false);
    bool sawConnecting = false;
    bool tryDimmed = false;
    when([] { return status().startsWith(QStringLiteral("Connecting to ")); },
         [&] {
             sawConnecting = true;
             tryDimmed = !pConn->CBTNTryToConnect->isEnabled();
             click(pPA->BTNStop);
         });
    click(pConn->CBTNTryToConnect);
    EXPECT_TRUE(sawConnecting) << "the window was served while connecting";
    EXPECT_TRUE(tryDimmed) << "no second attempt while one runs";
    EXPECT_TRUE(status().contains(QStringLiteral("given up"))) << status().toStdString();
    EXPECT_TRUE(pConn->CBTNTryToConnect->isEnabled());
    EXPECT_TRUE(sensorButtonsDimmed());
}

// What a converter says is told as it says it: an RFC 2217 server reached with the box clear
// speaks telnet, and one that serves a single client tells a second one that its port is in use.
TEST_F(Network, AConvertersOwnWordsAreTold)
{
    SKIP_WITHOUT_SER2NET();
    startBehind(Front::Rfc2217);
    enterAddress(QStringLiteral("127.0.0.1"), QString::number(port), false);
    click(pConn->CBTNTryToConnect);
    EXPECT_TRUE(status().contains(QStringLiteral("speaks telnet")) &&
                status().contains(QStringLiteral("RFC 2217 ticked")))
        << status().toStdString();
    EXPECT_TRUE(sensorButtonsDimmed());

    // Another client holds the port of a converter that serves one client only.
    ser2net.stop();
    std::string error;
    ASSERT_TRUE(ser2net.start(dir.path().toStdString(), server->devicePath(), &error, true, false))
        << error;
    port = ser2net.port();
    QTcpSocket other;
    other.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    ASSERT_TRUE(other.waitForConnected(20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.bytesAvailable() > 0; }, 20000))
        << "the converter greets its client";
    enterAddress(QStringLiteral("127.0.0.1"), QString::number(port), true);
    click(pConn->CBTNTryToConnect);
    // Its refusal in its own words, or, when they were lost with the close, the likely reason.
    EXPECT_TRUE(status().contains(QStringLiteral("\"Port already in use\"")) ||
                status().contains(QStringLiteral("is another client using it?")))
        << status().toStdString();
    EXPECT_TRUE(sensorButtonsDimmed());
}

// A saved converter that never answers: the window is there while the start-up tries to reach
// it, and STOP gives the attempt up.
TEST_F(Network, AStartOnAConverterThatNeverAnswersShowsTheWindowFirst)
{
    startWithoutSensor();
    const SilentHost silent;
    ASSERT_TRUE(silent.listening());
    const int silentPort = silent.port;
    const QString settings = appini_pathname;
    ShutdownProgram();
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[CONNECTION]\r\nCOM Port = 1\r\nBAUDRATE = 1\r\nConnection type = 1\r\n"
               "IP address = 127.0.0.1\r\nIP port = " +
               QByteArray::number(silentPort) + "\r\nRFC 2217 = 0\r\n");
    file.close();

    bool windowShown = false;
    when([] { return status().startsWith(QStringLiteral("Connecting to ")); },
         [&] {
             windowShown = pPA->isVisible();
             click(pPA->BTNStop);
         });
    startResult = StartProgram();
    EXPECT_TRUE(windowShown) << "no window while the converter was tried";
    EXPECT_TRUE(status().contains(QStringLiteral("given up"))) << status().toStdString();
    EXPECT_TRUE(pPA->isVisible());
    EXPECT_TRUE(sensorButtonsDimmed());
}

// The settings file keeps the type, the address, the port, the RFC 2217 choice and the recent
// addresses; the next start connects over the network by itself. A file without the keys starts
// on RS-232.
TEST_F(Network, TheSettingsFileKeepsTheNetworkConnection)
{
    startBehind(Front::Raw);
    enterAddress(QStringLiteral("localhost"), QString::number(port), false);
    click(pConn->CBTNTryToConnect);
    enterAddress(QStringLiteral("127.0.0.1"), QString::number(port), false);
    click(pConn->CBTNTryToConnect);
    ASSERT_TRUE(sensorButtonsFree()) << status().toStdString();
    EXPECT_EQ((QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}),
              RecentIpAddresses());
    click(pConn->CBTNAcceptComSetting);
    const QByteArray ini = contents(appini_pathname);
    for (const QByteArray &line :
         {QByteArray("Connection type = 1\r\n"), QByteArray("IP address = 127.0.0.1\r\n"),
          "IP port = " + QByteArray::number(port) + "\r\n", QByteArray("RFC 2217 = 0\r\n"),
          QByteArray("Recent IP addresses = 127.0.0.1, localhost\r\n")})
        EXPECT_TRUE(ini.contains(line)) << line.toStdString() << " in\n" << ini.toStdString();

    ShutdownProgram();
    const int acceptedBefore = relay.clientsAccepted();
    startResult = StartProgram();
    EXPECT_EQ(acceptedBefore + 1, relay.clientsAccepted()) << "the start connected";
    EXPECT_TRUE(sensorButtonsFree()) << status().toStdString();
    EXPECT_EQ(1, CtrlValue(pConn->DROPCommType));
    EXPECT_EQ(QStringLiteral("127.0.0.1"), CtrlText(pConn->EDITIpAdress));
    EXPECT_EQ(QString::number(port), CtrlText(pConn->STRINGIpPort));
    EXPECT_EQ((QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}),
              RecentIpAddresses());

    // Back on RS-232 the keys stay, so the next switch to TCP/IP finds the converter again.
    click(pPA->TOGGBTNConnect);
    ASSERT_TRUE(pConn->isVisible());
    choose(pConn->DROPCommType, QStringLiteral("RS-232"));
    pPA->close(); // closing the window writes the file
    EXPECT_TRUE(contents(appini_pathname).contains("Connection type = 0\r\nIP address = 127.0.0.1\r\n"));

    // Without the keys: RS-232, as before.
    ShutdownProgram();
    QFile file(appini_pathname);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[CONNECTION]\r\nCOM Port = 1\r\nBAUDRATE = 1\r\n");
    file.close();
    startResult = StartProgram();
    EXPECT_EQ(0, CtrlValue(pConn->DROPCommType));
    EXPECT_EQ(acceptedBefore + 1, relay.clientsAccepted());
    EXPECT_TRUE(RecentIpAddresses().isEmpty());
}
