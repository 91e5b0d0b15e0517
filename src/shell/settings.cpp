#include "shell/settings.h"

#include "link/connpopup.h"
#include "link/exchange.h"
#include "link/identify.h"
#include "panels/panels.h"
#include "parameters/binding.h"
#include "parameters/inifile.h"
#include "platform/controls.h"

#include <QFileInfo>

QString dir_name;
QString appini_pathname;

namespace {

const QString kConnection = QStringLiteral("CONNECTION");
const QString kApplication = QStringLiteral("APPLICATION");
const QString kHardware = QStringLiteral("HARDWAREINFO");

} // namespace

void WriteAppVarToIniFile(const QString &path)
{
    IniDocument ini;
    ini.setInt(kConnection, QStringLiteral("COM Port"), CtrlValue(pConn->NUMrs232comport));
    ini.setInt(kConnection, QStringLiteral("BAUDRATE"), CtrlValue(pConn->DROPBaudRate));
    // Position and size as the window system reports them, maximised or not.
    const QRect frame = pPA->frameGeometry();
    ini.setInt(kApplication, QStringLiteral("Panel max"), pPA->isMaximized() ? 1 : 0);
    ini.setInt(kApplication, QStringLiteral("Panel pos. x"), frame.x());
    ini.setInt(kApplication, QStringLiteral("Panel pos. y"), frame.y());
    ini.setInt(kApplication, QStringLiteral("Panel width "), pPA->width());
    ini.setInt(kApplication, QStringLiteral("Panel height"), pPA->height());
    ini.setInt(kHardware, QStringLiteral("Hardware-Type"), hwtype);
    // A failed write is not reported; the next close or accept tries again.
    writeIniFile(ini, path);
}

void ReadAppVarFromIniFile(const QString &path)
{
    IniDocument ini;
    if (!readIniFile(path, ini)) {
        SetCtrlValue(pConn->NUMrs232comport, 1);
        return;
    }
    if (const auto port = ini.intValue(kConnection, QStringLiteral("COM Port")); port && *port >= 1 && *port <= 255) {
        SetCtrlValue(pConn->NUMrs232comport, *port);
        rs232port = *port;
    }
    if (const auto baud = ini.intValue(kConnection, QStringLiteral("Baudrate")); baud && *baud >= 0 && *baud <= 4) {
        SetCtrlValue(pConn->DROPBaudRate, *baud);
        rs232baudrate = static_cast<uint16_t>(*baud);
    }
    if (const auto max = ini.intValue(kApplication, QStringLiteral("Panel max"))) {
        if (*max == 1) {
            pPA->setWindowState(pPA->windowState() | Qt::WindowMaximized);
        } else {
            const auto x = ini.intValue(kApplication, QStringLiteral("Panel pos. x"));
            const auto y = ini.intValue(kApplication, QStringLiteral("Panel pos. y"));
            if (x && y)
                pPA->move(*x, *y);
            const auto w = ini.intValue(kApplication, QStringLiteral("Panel width"));
            const auto h = ini.intValue(kApplication, QStringLiteral("Panel height"));
            if (w && h)
                pPA->resize(*w, *h);
        }
    }
    SetPanelValues();
}
