#include "shell/settings.h"

#include "data/link/identify.h"
#include "data/parameters/inifile.h"
#include "protocol/exchange/exchange.h"
#include "protocol/serial/netlink.h"
#include "subsystems/line/connsettings.h"
#include "subsystems/panels/panels.h"
#include "subsystems/parameters/binding.h"
#include "widgets/controls.h"
#include "widgets/popups.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

QString dir_name;
QString appini_pathname;

namespace {
QString userConfigDirectory;
// A damaged settings file that could not be kept aside: the program leaves it as it is.
bool keepSettingsFile = false;
} // namespace

bool DirectoryWritable(const QString &directory)
{
    const QFileInfo info(directory);
    if (!info.isDir() || !info.permission(QFileDevice::WriteOwner))
        return false;
    const QByteArray path = QFile::encodeName(info.absoluteFilePath());
    struct statvfs fs {};
    if (::statvfs(path.constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
        return false;
    return ::access(path.constData(), W_OK) == 0;
}

bool SystemProgramFolder(const QString &directory)
{
    const QFileInfo info(directory);
    const QString path = info.canonicalFilePath().isEmpty()
                             ? QDir::cleanPath(info.absoluteFilePath())
                             : info.canonicalFilePath();
    // The folders a package or `make install` puts programs into, also below an unpacking root.
    static const QRegularExpression installed(
        QStringLiteral("(^|/)usr(/local)?/(s?bin|games|libexec|lib)(/|$)|^/opt/|^/s?bin$"));
    return installed.match(path).hasMatch();
}

QString UserSettingsPath()
{
    const QString config = userConfigDirectory.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                               : userConfigDirectory;
    return QDir(config).filePath(QStringLiteral("ORBEX-MX-Tracer/MX-Tracer.ini"));
}

void SetUserConfigDirectory(const QString &directory) { userConfigDirectory = directory; }

namespace {

const QString kConnection = QStringLiteral("CONNECTION");
const QString kApplication = QStringLiteral("APPLICATION");
const QString kHardware = QStringLiteral("HARDWAREINFO");

constexpr QSize kDesignSize(780, 548); // the main window's layout size
constexpr int kTitleHeight = 24;       // the title bar, which must be on a screen
constexpr int kTitleGrip = 100;        // enough of the title bar to take hold of it

// A width or height under half the layout's is no working window (an invisible one at 0 or
// below): the layout's is taken instead.
QSize usableSize(QSize size)
{
    return QSize(size.width() < kDesignSize.width() / 2 ? kDesignSize.width() : size.width(),
                 size.height() < kDesignSize.height() / 2 ? kDesignSize.height() : size.height());
}

// The free area of the screen that shows most of the window; the main screen's when none does.
QRect screenAreaFor(const QRect &window)
{
    QRect best;
    qint64 bestShare = 0;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect shared = screen->availableGeometry() & window;
        const qint64 share = qint64(shared.width()) * shared.height();
        if (share > bestShare) {
            best = screen->availableGeometry();
            bestShare = share;
        }
    }
    if (bestShare > 0)
        return best;
    const QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->availableGeometry() : window;
}

// True when a screen shows the whole height of the window's title bar over a hand's width.
bool titleBarReachable(const QRect &window)
{
    const QRect titleBar(window.topLeft(), QSize(window.width(), kTitleHeight));
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect shown = screen->availableGeometry() & titleBar;
        if (shown.height() == kTitleHeight && shown.width() >= std::min(kTitleGrip, window.width()))
            return true;
    }
    return false;
}

// Places the main window as the settings file says, fitted to the screens: a usable size no
// larger than the screen, and enough of the title bar on a screen to move it.
void placeMainWindow(std::optional<QPoint> pos, std::optional<QSize> size)
{
    // A hand-edited file may hold any 32-bit number: far beyond every screen is as good as the
    // edge of the range, and leaves room to reckon a window's far corner without overflow.
    constexpr int kFar = 1 << 24;
    if (pos)
        pos = QPoint(std::clamp(pos->x(), -kFar, kFar), std::clamp(pos->y(), -kFar, kFar));
    if (size)
        size = QSize(std::min(size->width(), kFar), std::min(size->height(), kFar));
    const QSize wanted = size ? usableSize(*size) : pPA->size();
    const QRect area = screenAreaFor(pos ? QRect(*pos, wanted) : QRect());
    const QRect window(pos.value_or(area.topLeft()), wanted.boundedTo(area.size()));
    if (size)
        pPA->resize(window.size());
    if (!pos)
        return;
    if (titleBarReachable(window)) {
        pPA->move(window.topLeft());
        return;
    }
    pPA->move(std::clamp(window.left(), area.left(), area.right() + 1 - window.width()),
              std::clamp(window.top(), area.top(), area.bottom() + 1 - window.height()));
}

// The network connection's keys; a file without them leaves the RS-232 type and empty fields.
void readNetworkSettings(const IniDocument &ini)
{
    if (const auto recent = ini.stringValue(kConnection, QStringLiteral("Recent IP addresses"))) {
        const QStringList addresses = recent->split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (auto it = addresses.rbegin(); it != addresses.rend(); ++it)
            if (CheckNetAddress(*it, QStringLiteral("1")).isEmpty())
                RememberIpAddress(*it); // the first one read ends on top
    }
    if (const auto address = ini.stringValue(kConnection, QStringLiteral("IP address"))) {
        SetCtrlText(pConn->EDITIpAdress, *address);
        CopyConnectionText(szIPadress, kIpAddressSize, *address);
        CopyConnectionText(szIPadressOld, kIpAddressSize, *address);
    }
    if (const auto port = ini.stringValue(kConnection, QStringLiteral("IP port"))) {
        SetCtrlText(pConn->STRINGIpPort, *port);
        CopyConnectionText(szIPportnum, kIpPortSize, *port);
        CopyConnectionText(szIPportnumOld, kIpPortSize, *port);
    }
    if (const auto rfc = ini.intValue(kConnection, QStringLiteral("RFC 2217")); rfc && (*rfc == 0 || *rfc == 1)) {
        SetCtrlValue(pConn->CHECKRfc2217, *rfc);
        iprfc2217 = iprfc2217Old = static_cast<uint16_t>(*rfc);
    }
    if (const auto type = ini.intValue(kConnection, QStringLiteral("Connection type")); type && (*type == 0 || *type == 1))
        comtype = comtypeOld = static_cast<uint16_t>(*type);
}

// The name a damaged settings file is kept under: beside it, "<name>.damaged", or with a number
// when that is taken. Empty when it could not be renamed.
QString keepAside(const QString &path)
{
    constexpr int kNames = 100;
    for (int i = 1; i <= kNames; ++i) {
        const QString aside = path + (i == 1 ? QStringLiteral(".damaged") : QStringLiteral(".damaged-%1").arg(i));
        if (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink())
            continue;
        return QFile::rename(path, aside) ? aside : QString();
    }
    return {};
}

// A settings file the program cannot take as it stands would be replaced at close by one with
// the program's own settings: the operator's file is kept aside first and the operator told.
void keepDamagedSettings(const QString &path, FileRead read, const QList<int> &damaged)
{
    const QString name = QFileInfo(path).fileName();
    const QString what = read == FileRead::TooLarge ? QStringLiteral("is too large for a settings file")
                         : read == FileRead::NotText
                             ? QStringLiteral("is no 8-bit text")
                             : QStringLiteral("has stray bytes in %1").arg(damagedLinesText(damaged));
    const QString used = read == FileRead::Read ? QStringLiteral("the settings of its other lines are used")
                                                : QStringLiteral("the program starts with its own settings");
    const QString aside = keepAside(path);
    keepSettingsFile = aside.isEmpty();
    const QString kept = aside.isEmpty()
                             ? QStringLiteral("It could not be renamed and is left as it is: "
                                              "settings are not saved until it is mended or removed")
                             : QStringLiteral("It is kept as %1").arg(QFileInfo(aside).fileName());
    MessagePopup(QStringLiteral("ATTENTION!"),
                 QStringLiteral("The settings file %1 %2; %3.\n%4.").arg(name, what, used, kept));
}

} // namespace

void WriteAppVarToIniFile(const QString &path)
{
    if (keepSettingsFile)
        return;
    IniDocument ini;
    ini.setInt(kConnection, QStringLiteral("COM Port"), CtrlValue(pConn->NUMrs232comport));
    ini.setInt(kConnection, QStringLiteral("BAUDRATE"), CtrlValue(pConn->DROPBaudRate));
    // The network connection: a serial device server's address and port, whether it speaks
    // RFC 2217, and the addresses used last (one line each: no line break survives). Written once
    // the popup holds any of them, so the file of a line on RS-232 alone stays as it was.
    const QString address = CtrlText(pConn->EDITIpAdress).simplified();
    const QString ipPort = CtrlText(pConn->STRINGIpPort).simplified();
    const QStringList recent = RecentIpAddresses();
    if (CtrlValue(pConn->DROPCommType) != 0 || CtrlValue(pConn->CHECKRfc2217) != 0 ||
        !address.isEmpty() || !ipPort.isEmpty() || !recent.isEmpty()) {
        ini.setInt(kConnection, QStringLiteral("Connection type"), CtrlValue(pConn->DROPCommType));
        ini.setString(kConnection, QStringLiteral("IP address"), address);
        ini.setString(kConnection, QStringLiteral("IP port"), ipPort);
        ini.setInt(kConnection, QStringLiteral("RFC 2217"), CtrlValue(pConn->CHECKRfc2217));
        ini.setString(kConnection, QStringLiteral("Recent IP addresses"),
                      recent.join(QStringLiteral(", ")));
    }
    // Position and size as the window system reports them, maximised or not.
    const QRect frame = pPA->frameGeometry();
    ini.setInt(kApplication, QStringLiteral("Panel max"), pPA->isMaximized() ? 1 : 0);
    ini.setInt(kApplication, QStringLiteral("Panel pos. x"), frame.x());
    ini.setInt(kApplication, QStringLiteral("Panel pos. y"), frame.y());
    ini.setInt(kApplication, QStringLiteral("Panel width "), pPA->width());
    ini.setInt(kApplication, QStringLiteral("Panel height"), pPA->height());
    ini.setInt(kHardware, QStringLiteral("Hardware-Type"), hwtype);
    // A failed write stops nothing (the next close or accept tries again), but its reason is
    // told on standard error, where a session's or a service's log keeps it.
    QDir().mkpath(QFileInfo(path).absolutePath()); // the user's folder may not be there yet
    if (QString why; !writeIniFile(ini, path, &why))
        qWarning("cannot write the settings file %s: %s", qUtf8Printable(path),
                 qUtf8Printable(why));
}

void ReadAppVarFromIniFile(const QString &path)
{
    IniDocument ini;
    QList<int> damaged;
    keepSettingsFile = false;
    const FileRead read = readIniFile(path, ini, &damaged);
    if (read == FileRead::TooLarge || read == FileRead::NotText || !damaged.isEmpty())
        keepDamagedSettings(path, read, damaged);
    if (read != FileRead::Read) {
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
    readNetworkSettings(ini);
    if (const auto max = ini.intValue(kApplication, QStringLiteral("Panel max"))) {
        if (*max == 1) {
            pPA->setWindowState(pPA->windowState() | Qt::WindowMaximized);
        } else {
            const auto x = ini.intValue(kApplication, QStringLiteral("Panel pos. x"));
            const auto y = ini.intValue(kApplication, QStringLiteral("Panel pos. y"));
            const auto w = ini.intValue(kApplication, QStringLiteral("Panel width"));
            const auto h = ini.intValue(kApplication, QStringLiteral("Panel height"));
            placeMainWindow(x && y ? std::optional(QPoint(*x, *y)) : std::nullopt,
                            w && h ? std::optional(QSize(*w, *h)) : std::nullopt);
        }
    }
    SetPanelValues();
}
