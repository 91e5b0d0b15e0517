// The serial devices present on this machine, and port numbers for them.
//
// A port number n opens, in this order: the link "COMn" in the program's
// directory, the link "COMn" in the user's port folder, else /dev/ttyS<n-1>.
// Picking a device in the connection popup puts a link into the user's port
// folder, so the number keeps opening that device after a restart without a
// shell command or write access to the program's directory.
#pragma once

#include "protocol/serial/portpaths.h"

#include <QString>
#include <QStringList>

#include <vector>

struct SerialDevice {
    QString path;        // what a port link points to: the stable by-id name where there is one
    QString device;      // the device file itself, e.g. /dev/ttyUSB0
    QString description; // maker, product and serial number as the adapter reports them
    int port = 0;        // the port number that opens it already, 0 when none does
};

// Folders whose entries count as devices besides the system's (tests list a simulated sensor).
void SetExtraDeviceFolders(const QStringList &folders);

// USB adapters, their by-id names and the built-in ports, each once.
std::vector<SerialDevice> ListSerialDevices();
// One line for a drop-down: "COM5  ttyUSB0 - FTDI FT232R USB UART, serial A1B2 (usb-FTDI_...)".
QString DeviceLabel(const SerialDevice &device);
// The port number that opens the device: one that does already, else a new link in the user's
// port folder under the lowest free number. 0 and a reason when none can be given.
int AssignComPort(const SerialDevice &device, QString *error);
// The latency timer of a USB serial adapter as its driver shows it (sysfs), in milliseconds.
struct LatencyTimer {
    enum State { None, Read, Unreadable } state = None; // None: the device has no such timer
    int ms = 0;
};
LatencyTimer ReadLatencyTimer(const QString &deviceFile);
// Sets the latency timer to 1 ms where the driver lets this user write it; false otherwise.
bool ShortenLatencyTimer(const QString &deviceFile);
// Where the kernel's device information is read (/sys unless set; tests set a fake folder).
void SetSysfsRoot(const QString &root);
// One line on the latency timer for the popup, empty where the device has none.
QString LatencyText(const LatencyTimer &timer);
// How to make a slow latency timer fast for good, empty where nothing needs fixing.
QString LatencyAdvice(const LatencyTimer &timer);

// What the number opens, for the popup: "/dev/ttyS0", "-> /dev/ttyUSB0", "(missing)" and so on.
QString ComPortDescription(int port);
