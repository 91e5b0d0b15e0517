/*
 * Turns a port number into the device to open, trying a COMn link in two folders before the
 * system's own serial device. Each folder has an override in a file-wide string, and while that is
 * empty a default is worked out at every call.
 */
#include "protocol/serial/portpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace
{

QString portDirectory;
QString linkDirectory;

} // namespace

void SetComPortDirectory(const QString &directory) { portDirectory = directory; }

QString ComPortDirectory()
{
    if (!portDirectory.isEmpty())
        return portDirectory;
    // applicationDirPath() needs an application object; without one the current directory stands
    // in.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

QString ComDevicePath(int port)
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(port);
#else
    // A link beside the program wins over one in the user's port folder.
    const QString name = QStringLiteral("COM%1").arg(port);
    for (const QString &directory : {ComPortDirectory(), ComLinkDirectory()}) {
        const QString link = QDir(directory).absoluteFilePath(name);
        const QFileInfo info(link);
        // exists() is false for a link whose target is gone; isSymLink() still picks it, so an
        // unplugged adapter does not silently lead to another device.
        if (info.exists() || info.isSymLink())
            return link;
    }
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
#endif
}

QString ComLinkDirectory()
{
    if (!linkDirectory.isEmpty())
        return linkDirectory;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : config)
        .filePath(QStringLiteral("ORBEX-MX-Tracer/ports"));
}

void SetComLinkDirectory(const QString &directory)
{
    linkDirectory = directory;
}
