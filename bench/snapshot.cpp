// Pictures of the main window for the README, drawn offscreen: connected
// (idle), during a measurement run against the simulated sensor, and, if asked,
// during a video fetch with the automatic video threshold, and the connection
// popup with the serial devices found.
// With --logo, the header of the main panel in each of its three brandings.
// Usage: orbex_snapshot idle.png run.png [video.png [popup.png]]
//        orbex_snapshot --logo folder   (writes logo0.png, logo1.png, logo2.png)
#include "protocol/serial/serial.h"
#include "protocol/serial/serialdevices.h"
#include "shell/logo.h"
#include "shell/program.h"
#include "sim/server.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace
{

// The header band of a freshly built main panel, one picture per branding.
int saveLogos(const QString &folder)
{
    bool saved = true;
    for (int branding = 0; branding <= 2; ++branding) {
        LoadPanels();
        ShowLogo(branding);
        pPA->show();
        const QRect header(0, 0, pPA->width(), pPA->DECOHeader->height() + 4);
        saved = pPA->grab(header).save(
                    QDir(folder).filePath(QStringLiteral("logo%1.png").arg(branding))) &&
                saved;
        DiscardPanels();
    }
    return saved ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // --size WxH first: the main window at that size instead of its design size.
    QSize size;
    if (argc > 2 && std::strcmp(argv[1], "--size") == 0) {
        int w = 0, h = 0;
        if (std::sscanf(argv[2], "%dx%d", &w, &h) != 2)
            return 2;
        size = QSize(w, h);
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    if (argc == 3 && std::strcmp(argv[1], "--logo") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return saveLogos(QString::fromLocal8Bit(argv[2]));
    }
    if (argc < 3 || argc > 6) {
        std::fprintf(
            stderr, "usage: %s [--size WxH] idle.png run.png [video.png [popup.png [popup-ip.png]]]\n       %s --logo folder\n",
            argv[0], argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    SetComPortDirectory(dir.path());
    SetProgramDirectory(dir.path());
    sim::SimServer sensor;
    std::string error;
    if (!sensor.start(dir.path().toStdString(), 1, &error)) {
        std::fprintf(stderr, "simulated sensor: %s\n", error.c_str());
        return 1;
    }
    StartProgram();
    if (size.isValid())
        pPA->resize(size);
    bool saved = pPA->grab().save(QString::fromLocal8Bit(argv[1]));
    QTimer::singleShot(2500, [&] {
        saved = pPA->grab().save(QString::fromLocal8Bit(argv[2])) && saved;
        pPA->BTNStop->click();
    });
    pPA->BTNRun->click(); // returns when the run has ended

    if (argc >= 4) {
        // The operator opens parameter set II and chooses the automatic threshold: the
        // sensor's curve follows the profile.
        pPA->TOGGBTN_Para2->click();
        QComboBox *mode = pPara2->DROPvthdmode;
        SetCtrlValue(mode, 1);
        emit mode->activated(mode->currentIndex());
        QTimer::singleShot(2500, [&] {
            saved = pPA->grab().save(QString::fromLocal8Bit(argv[3])) && saved;
            pPA->BTNStop->click();
        });
        pPA->BTNVideo->click(); // returns when the fetch has ended
    }
    if (argc >= 5) {
        // The operator opens the connection popup: port, baud rate and the devices present,
        // among them the simulated sensor under a by-id name as udev gives a USB adapter.
        QDir(dir.path()).mkpath(QStringLiteral("by-id"));
        QFile::link(
            QString::fromStdString(sensor.devicePath()),
            dir.filePath(QStringLiteral("by-id/usb-ORBEX_Simulated_Sensor_0001-if00-port0")));
        SetExtraDeviceFolders({dir.filePath(QStringLiteral("by-id"))});
        SetComLinkDirectory(dir.filePath(QStringLiteral("ports")));
        pPA->TOGGBTNConnect->click();
        saved = pPA->grab().save(QString::fromLocal8Bit(argv[4])) && saved;
    }
    if (argc == 6) {
        // The operator picks the TCP/IP type and types a converter's address and port.
        QComboBox *type = pConn->DROPCommType;
        type->setCurrentIndex(type->findText(QStringLiteral("TCP/IP")));
        emit type->activated(type->currentIndex());
        pConn->EDITIpAdress->setEditText(QStringLiteral("plant-gw-3"));
        pConn->STRINGIpPort->setText(QStringLiteral("4001"));
        saved = pPA->grab().save(QString::fromLocal8Bit(argv[5])) && saved;
    }
    ShutdownProgram();
    return saved ? 0 : 1;
}
