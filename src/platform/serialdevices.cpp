/*
 * Lists the serial devices, finds which COM number already leads to each, and gives a device
 * without one a number by writing a link. ListSerialDevices merges the ports Qt reports with the
 * files in the extra folders; AssignComPort takes such an entry and makes its COM link in
 * ComLinkDirectory. Devices are compared by canonical path, so several links to one device file
 * count as one device. The link directory and the extra folders are shared settings, read afresh
 * by each call.
 */
#include "platform/serialdevices.h"

#include "platform/serial.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QStandardPaths>

#include <algorithm>

namespace
{

constexpr int kMinPort = 1;
constexpr int kMaxPort = 255;

QString linkDirectory;
QStringList extraFolders;

QString canonical(const QString &path)
{
    // canonicalFilePath is empty for a path that does not exist; the path is then kept as given.
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? path : c;
}

// The number whose lookup already ends at this device file, 0 when none does.
int portOpening(const QString &device)
{
    // The lowest matching number wins. The device must be passed in canonical form, or the
    // comparison fails for a link.
    for (int n = kMinPort; n <= kMaxPort; ++n) {
        const QString path = ComDevicePath(n);
        if (QFileInfo::exists(path) && canonical(path) == device)
            return n;
    }
    return 0;
}

// by-id names point at the device file; the name survives re-plugging and reboots.
QString byIdName(const QString &device)
{
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    for (const QFileInfo &entry :
         byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (canonical(entry.absoluteFilePath()) == device)
            return entry.absoluteFilePath();
    return {};
}

QString adapterText(const QSerialPortInfo &info)
{
    QStringList parts;
    if (!info.manufacturer().isEmpty())
        parts << info.manufacturer();
    // A description equal to the manufacturer is not repeated. Description "USB Serial" with
    // serial number A1 gives "USB Serial, serial A1"; the number alone gives "serial A1".
    if (!info.description().isEmpty() && info.description() != info.manufacturer())
        parts << info.description();
    QString text = parts.join(QLatin1Char(' '));
    if (!info.serialNumber().isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("serial ") +
                info.serialNumber();
    return text.isEmpty() ? QStringLiteral("built-in port") : text;
}

} // namespace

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

void SetExtraDeviceFolders(const QStringList &folders)
{
    extraFolders = folders;
}

std::vector<SerialDevice> ListSerialDevices()
{
    std::vector<SerialDevice> devices;
    auto add = [&devices](SerialDevice d) {
        // Made canonical before the comparison, since both the duplicate test and portOpening
        // depend on it. The first entry for a device stays, so a port reported by Qt keeps its
        // adapter text when an extra folder holds it too.
        d.device = canonical(d.device);
        const bool known = std::any_of(devices.begin(), devices.end(), [&d](const SerialDevice &o) {
            return o.device == d.device;
        });
        if (known)
            return;
        d.port = portOpening(d.device);
        devices.push_back(std::move(d));
    };
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        SerialDevice d;
        d.device = info.systemLocation();
        const QString stable = byIdName(canonical(d.device));
        // The by-id name is preferred because AssignComPort links to path, while device may name
        // another adapter after re-plugging.
        d.path = stable.isEmpty() ? d.device : stable;
        d.description = adapterText(info);
        add(std::move(d));
    }
    for (const QString &folder : extraFolders) {
        const QDir dir(folder);
        for (const QFileInfo &entry :
             dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
            if (!entry.exists())
                continue; // a dangling link is no device
            SerialDevice d;
            d.path = entry.absoluteFilePath();
            d.device = d.path;
            d.description = entry.fileName();
            add(std::move(d));
        }
    }
    // Plain text order: ttyUSB10 comes before ttyUSB2.
    std::sort(devices.begin(), devices.end(),
              [](const SerialDevice &a, const SerialDevice &b) { return a.device < b.device; });
    return devices;
}

QString DeviceLabel(const SerialDevice &device)
{
    QString label =
        device.port > 0 ? QStringLiteral("COM%1  ").arg(device.port) : QStringLiteral("new  ");
    label += QFileInfo(device.device).fileName() + QStringLiteral(" - ") + device.description;
    // The name in brackets appears when the device is reached through another path, such as its
    // by-id link.
    if (device.path != device.device)
        label += QStringLiteral(" (") + QFileInfo(device.path).fileName() + QLatin1Char(')');
    return label;
}

// Returns the number that leads to the device, or 0 with a message in error, which must not be
// null. A device that already has a number keeps it, and no link is written.
int AssignComPort(const SerialDevice &device, QString *error)
{
    if (const int n = portOpening(canonical(device.path)))
        return n;
    const QDir dir(ComLinkDirectory());
    if (!dir.mkpath(QStringLiteral("."))) {
        *error = QStringLiteral("Cannot create ") + dir.path();
        return 0;
    }
    for (int n = kMinPort; n <= kMaxPort; ++n) {
        const QString lookup = ComDevicePath(n);
        // exists() follows links and is false for a dangling one, so isSymLink() is tested as
        // well.
        if (QFileInfo::exists(lookup) || QFileInfo(lookup).isSymLink())
            continue; // taken by a device, or by a link the operator made
        const QString link = dir.filePath(QStringLiteral("COM%1").arg(n));
        QFile::remove(link); // a dangling link of ours may be reused
        // The link points at device.path and not at the canonical file, so a by-id name keeps the
        // number on the same adapter.
        if (QFile::link(device.path, link))
            return n;
        *error = QStringLiteral("Cannot write ") + link;
        return 0;
    }
    *error = QStringLiteral("No free port number");
    return 0;
}

QString ComPortDescription(int port)
{
    const QString path = ComDevicePath(port);
    const QFileInfo info(path);
    // A link whose device is unplugged also counts as missing, because exists() follows it.
    if (!info.exists())
        return path + QStringLiteral(" (missing)");
    if (info.isSymLink())
        return QStringLiteral("-> ") + canonical(path);
    return path;
}
