/*
 * Finds the machine's serial devices, ties them to COM numbers through symbolic links, and reads
 * or shortens the latency timer of USB adapters. Devices are compared by canonical path, so a
 * by-id link, a COMn link and the device file itself count as one. Number assignments are not held
 * in memory: they are worked out by asking ComDevicePath about each number in turn. A listed
 * device is labelled by DeviceLabel and handed to AssignComPort, which reuses its number or
 * creates a link.
 */
#include "protocol/serial/serialdevices.h"

#include "protocol/serial/portpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

namespace
{

constexpr int kMinPort = 1;
constexpr int kMaxPort = 255;

// These two settings are shared by the functions below without a lock, and a change affects later
// calls only.
QStringList extraFolders;
QString sysfsRoot = QStringLiteral("/sys");

// Qt returns an empty canonical path for a missing file or a dangling link; the path is then kept
// as given, so callers still have something to compare and show.
QString canonical(const QString &path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? path : c;
}

// The driver's folder is named after the real device, so links are resolved first: a COM5 link to
// /dev/ttyUSB0 leads to bus/usb-serial/devices/ttyUSB0/latency_timer.
QString latencyFile(const QString &deviceFile)
{
    const QString name = QFileInfo(canonical(deviceFile)).fileName();
    return QDir(sysfsRoot).filePath(
        QStringLiteral("bus/usb-serial/devices/%1/latency_timer").arg(name));
}

// The number whose lookup already ends at this device file, 0 when none does.
int portOpening(const QString &device)
{
    // Counting upwards gives the lowest number when several open the same device. The caller must
    // pass a canonical path, as only the looked-up side is resolved here.
    for (int n = kMinPort; n <= kMaxPort; ++n) {
        const QString path = ComDevicePath(n);
        // Existence is tested first because canonical() hands a missing path back unchanged, which
        // could otherwise equal a device path that is missing too.
        if (QFileInfo::exists(path) && canonical(path) == device)
            return n;
    }
    return 0;
}

// by-id names point at the device file; the name survives re-plugging and reboots.
QString byIdName(const QString &device)
{
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    // QDir::System is needed because these links lead to device files, which QDir::Files alone
    // would leave out.
    for (const QFileInfo &entry :
         byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (canonical(entry.absoluteFilePath()) == device)
            return entry.absoluteFilePath();
    return {};
}

// Joins what the adapter reports: maker X, description Y and serial number 7 give "X Y, serial 7",
// a serial number alone gives "serial 7".
QString adapterText(const QSerialPortInfo &info)
{
    QStringList parts;
    if (!info.manufacturer().isEmpty())
        parts << info.manufacturer();
    // A description that only repeats the maker is dropped, so the name is not shown twice.
    if (!info.description().isEmpty() && info.description() != info.manufacturer())
        parts << info.description();
    QString text = parts.join(QLatin1Char(' '));
    if (!info.serialNumber().isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("serial ") +
                info.serialNumber();
    return text.isEmpty() ? QStringLiteral("built-in port") : text;
}

} // namespace

void SetExtraDeviceFolders(const QStringList &folders)
{
    extraFolders = folders;
}

std::vector<SerialDevice> ListSerialDevices()
{
    std::vector<SerialDevice> devices;
    // The first entry for a device wins. System ports are added before the extra folders, so they
    // keep their by-id path and adapter text when a folder links to the same device.
    auto add = [&devices](SerialDevice d) {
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
            // add() resolves this copy, while path keeps the entry's own name; for a link the two
            // then differ and DeviceLabel shows both.
            d.device = d.path;
            d.description = entry.fileName();
            add(std::move(d));
        }
    }
    // Plain text order, so ttyUSB10 comes before ttyUSB2.
    std::sort(devices.begin(), devices.end(),
              [](const SerialDevice &a, const SerialDevice &b) { return a.device < b.device; });
    return devices;
}

QString DeviceLabel(const SerialDevice &device)
{
    QString label =
        device.port > 0 ? QStringLiteral("COM%1  ").arg(device.port) : QStringLiteral("new  ");
    label += QFileInfo(device.device).fileName() + QStringLiteral(" - ") + device.description;
    if (device.path != device.device)
        label += QStringLiteral(" (") + QFileInfo(device.path).fileName() + QLatin1Char(')');
    return label;
}

// The error pointer must not be null; it is written only when 0 is returned.
int AssignComPort(const SerialDevice &device, QString *error)
{
    // Looked up afresh instead of trusting device.port, which may be out of date since the
    // listing. Asking twice for one device therefore does not use up a second number.
    if (const int n = portOpening(canonical(device.path)))
        return n;
    const QDir dir(ComLinkDirectory());
    // Making "." creates the folder itself with any missing parents, and succeeds when it is
    // already there.
    if (!dir.mkpath(QStringLiteral("."))) {
        *error = QStringLiteral("Cannot create ") + dir.path();
        return 0;
    }
    for (int n = kMinPort; n <= kMaxPort; ++n) {
        const QString lookup = ComDevicePath(n);
        // exists() follows links and is false for a dangling one, hence the second test: a lookup
        // that ends at a dangling link still counts as taken.
        if (QFileInfo::exists(lookup) || QFileInfo(lookup).isSymLink())
            continue; // taken by a device, or by a link the operator made
        const QString link = dir.filePath(QStringLiteral("COM%1").arg(n));
        // QFile::link does not replace an existing name, so the old link has to go first.
        QFile::remove(link); // a dangling link of ours may be reused
        // The link stores device.path, not the resolved file, so a by-id name is followed anew at
        // each open. A failure ends the search without trying higher numbers.
        if (QFile::link(device.path, link))
            return n;
        *error = QStringLiteral("Cannot write ") + link;
        return 0;
    }
    *error = QStringLiteral("No free port number");
    return 0;
}

void SetSysfsRoot(const QString &root)
{
    sysfsRoot = root;
}

LatencyTimer ReadLatencyTimer(const QString &deviceFile)
{
    const QString path = latencyFile(deviceFile);
    // No such file means the device has no timer, which is kept apart from a timer that exists but
    // cannot be read.
    if (!QFileInfo::exists(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {LatencyTimer::Unreadable, 0};
    bool ok = false;
    // The text "16" with its newline is trimmed and gives 16; an empty read leaves ok false and
    // ends as Unreadable.
    const int ms = file.read(16).trimmed().toInt(&ok);
    if (!ok || ms < 0 || ms > 255)
        return {LatencyTimer::Unreadable, 0};
    return {LatencyTimer::Read, ms};
}

bool ShortenLatencyTimer(const QString &deviceFile)
{
    const LatencyTimer timer = ReadLatencyTimer(deviceFile);
    // A timer already at 0 or 1 ms is left alone and also yields false, so false does not by
    // itself mean the adapter is slow.
    if (timer.state != LatencyTimer::Read || timer.ms <= 1)
        return false;
    QFile file(latencyFile(deviceFile));
    return file.open(QIODevice::WriteOnly) && file.write("1") == 1;
}

QString LatencyText(const LatencyTimer &timer)
{
    switch (timer.state) {
    case LatencyTimer::None:
        return {};
    case LatencyTimer::Unreadable:
        return QStringLiteral("latency timer unreadable");
    case LatencyTimer::Read:
        break;
    }
    // 1 gives "latency 1 ms" and 16 gives "latency 16 ms: slow". LatencyAdvice and
    // ShortenLatencyTimer use the same limit; change them together.
    return timer.ms <= 1 ? QStringLiteral("latency %1 ms").arg(timer.ms)
                         : QStringLiteral("latency %1 ms: slow").arg(timer.ms);
}

QString LatencyAdvice(const LatencyTimer &timer)
{
    if (timer.state != LatencyTimer::Read || timer.ms <= 1)
        return {};
    return QStringLiteral(
               "The adapter holds each reply up to %1 ms before passing it on, which slows every "
               "exchange. To make it 1 ms for good, put this line into "
               "/etc/udev/rules.d/99-usb-serial-latency.rules and plug the adapter in again:\n"
               "ACTION==\"add\", SUBSYSTEM==\"usb-serial\", ATTR{latency_timer}=\"1\"")
        .arg(timer.ms);
}

QString ComPortDescription(int port)
{
    const QString path = ComDevicePath(port);
    const QFileInfo info(path);
    // A dangling link also counts as missing and is shown under its own path, not its target's.
    if (!info.exists())
        return path + QStringLiteral(" (missing)");
    QString text = info.isSymLink() ? QStringLiteral("-> ") + canonical(path) : path;
    const QString latency = LatencyText(ReadLatencyTimer(path));
    if (!latency.isEmpty())
        text += QStringLiteral(", ") + latency;
    return text;
}
