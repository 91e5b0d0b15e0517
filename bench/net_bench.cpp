// The run loop through a serial device server: the simulated sensor's own TCP port (raw) and a
// real ser2net (RFC 2217) in front of its terminal, each beside a bare loop on the same path.
#include "bench.h"

#include "protocol/exchange/sensorport.h"
#include "protocol/serial/serial.h"
#include "protocol/serial/telnet.h"
#include "protocol/waits.h"
#include "shell/program.h"
#include "shell/startup.h"
#include "sim/ser2net.h"
#include "sim/server.h"
#include "sim/tcprelay.h"
#include "subsystems/line/connsettings.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr double kRunSeconds = 4.0;
constexpr int kBaud = 115200;
constexpr int kBaudIndex = 4;
constexpr uint16_t kRunCommand = 8;

enum class Front { Raw, Rfc2217 };

// The simulated sensor at 115200 baud with the front before it.
struct Path {
    QTemporaryDir dir;
    std::unique_ptr<sim::SimServer> sensor;
    sim::TcpRelay relay;
    sim::Ser2net ser2net;
    int port = 0;

    bool start(Front front)
    {
        sim::SimOptions options;
        options.lineBaud = kBaud;
        sensor = std::make_unique<sim::SimServer>(options);
        std::string error;
        if (!sensor->start(dir.path().toStdString(), 9, &error)) {
            std::fprintf(stderr, "simulated sensor: %s\n", error.c_str());
            return false;
        }
        const bool ok = front == Front::Raw
                            ? relay.start(sensor->devicePath(), 0, &error)
                            : ser2net.start(dir.path().toStdString(), sensor->devicePath(), &error);
        if (!ok)
            std::fprintf(stderr, "front: %s\n", error.c_str());
        port = front == Front::Raw ? relay.port() : ser2net.port();
        return ok;
    }
};

// The program connected through the front as the popup connects it, RUN for kRunSeconds after
// half a second of settling: cycles per second from the RUN commands the sensor received.
double programRate(Front front)
{
    Path path;
    if (!path.start(front))
        return 0;
    SetComPortDirectory(path.dir.path());
    SetProgramDirectory(path.dir.path());
    StartProgram(); // COM1 leads nowhere: the start-up finds no sensor
    pPA->show();
    SetCtrlValue(pConn->DROPCommType, 1);
    SetCtrlText(pConn->EDITIpAdress, QStringLiteral("127.0.0.1"));
    SetCtrlText(pConn->STRINGIpPort, QString::number(path.port));
    SetCtrlValue(pConn->CHECKRfc2217, front == Front::Rfc2217 ? 1 : 0);
    SetCtrlValue(pConn->DROPBaudRate, kBaudIndex);
    rs232baudrate = kBaudIndex;
    ConnectOverNetwork();
    if (!SensorReady()) {
        std::fprintf(stderr, "the program did not connect through port %d\n", path.port);
        ShutdownProgram();
        return 0;
    }
    std::size_t framesAtStart = 0;
    std::vector<sim::LoggedFrame> frames;
    QTimer::singleShot(500, [&] { framesAtStart = path.sensor->frames().size(); });
    QTimer::singleShot(static_cast<int>(500 + kRunSeconds * 1000), [&] {
        frames = path.sensor->frames();
        pPA->BTNStop->click();
    });
    pPA->BTNRun->click(); // returns when the loop has ended
    ShutdownProgram();
    return CommandRate(frames, framesAtStart, kRunCommand);
}

// The same exchange with a QTcpSocket alone on the same path (and, over RFC 2217, the Telnet
// decoding any client needs): write a RUN frame, block until its 36 reply bytes are in.
double bareRate(Front front)
{
    Path path;
    if (!path.start(front))
        return 0;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(path.port));
    if (!socket.waitForConnected(3000))
        return 0;
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    telnet::Decoder decoder;
    if (front == Front::Rfc2217) {
        socket.write(decoder.greeting() + telnet::serialSettings(kBaud));
        socket.flush();
    }
    const char run[36] = {0x00, 0x55, 0x00, 0x08};
    QByteArray data;
    QByteArray reply;
    auto exchange = [&] {
        data.clear();
        socket.write(run, sizeof run);
        socket.flush();
        while (data.size() < 36 && socket.waitForReadyRead(1500)) {
            const QByteArray raw = socket.readAll();
            if (front == Front::Raw) {
                data += raw;
            } else {
                reply.clear();
                decoder.feed(raw.constData(), raw.size(), data, reply);
                if (!reply.isEmpty())
                    socket.write(reply);
            }
        }
    };
    for (int i = 0; i < 5; ++i) // the negotiation settles
        exchange();
    int cycles = 0;
    const double t0 = Timer();
    while (Timer() - t0 < kRunSeconds / 2) {
        exchange();
        ++cycles;
    }
    return cycles / (Timer() - t0);
}

} // namespace

void RunNetworkBenchmarks()
{
    for (Front front : {Front::Raw, Front::Rfc2217}) {
        const char *name = front == Front::Raw ? "raw TCP" : "RFC 2217 through ser2net";
        if (front == Front::Rfc2217 && !sim::Ser2net::installed()) {
            std::printf("run loop over %s: skipped, %s is not installed\n", name,
                        sim::Ser2net::kProgram);
            continue;
        }
        std::vector<double> program, bare;
        for (int i = 0; i < 3; ++i) {
            program.push_back(programRate(front));
            bare.push_back(bareRate(front));
        }
        char label[128];
        std::snprintf(label, sizeof label, "run loop over %s at %d baud: cycles per second", name, kBaud);
        Report(label, Median(program), "1/s");
        std::snprintf(label, sizeof label, "bare TCP loop over %s: cycles per second", name);
        Report(label, Median(bare), "1/s");
        std::snprintf(label, sizeof label, "run loop over %s: share of the bare loop", name);
        Report(label, Median(bare) > 0 ? Median(program) / Median(bare) : 0, "");
    }
    Report("run loop at 115200 baud: line-limited rate", kBaud / (2 * 36 * 10.0), "1/s");
}
