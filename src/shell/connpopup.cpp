#include "shell/connpopup.h"

#include "acquisition/runstate.h"
#include "display/handlers.h"
#include "link/commands.h"
#include "link/connpopup.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/startup.h"
#include "shell/startup.h"
#include "link/status.h"
#include "panels/panels.h"
#include "parameters/availability.h"
#include "parameters/record.h"
#include "platform/controls.h"
#include "platform/serial.h"
#include "platform/serialdevices.h"
#include "platform/ui.h"
#include "shell/program.h"
#include "shell/settings.h"

#include <QKeyEvent>

#include <cstring>
#include <vector>

namespace
{

constexpr int kRs232 = 0;
constexpr int kIp = 1;

std::vector<SerialDevice> listedDevices; // in the order of the device list's items

void showBothStatusLines()
{
    ShowStatus();
    ShowConnStatus();
}

// The device line: what the number opens; its tooltip adds the adapter's receive latency and,
// where the adapter is slow, how to make it fast for good.
void showPortDevice()
{
    const int port = CtrlValue(pConn->NUMrs232comport);
    SetCtrlText(pConn->labelPortDevice, ComPortDescription(port));
    QStringList tip{QStringLiteral("Device that the port number stands for: ") + ComDevicePath(port)};
    if (ComIsOpen(port) && ComLowLatency(port) == LowLatency::On)
        tip << QStringLiteral("Low-latency receive is on.");
    const QString advice = LatencyAdvice(ReadLatencyTimer(ComDevicePath(port)));
    if (!advice.isEmpty())
        tip << advice;
    pConn->labelPortDevice->setToolTip(tip.join(QLatin1Char('\n')));
}

void closePopup()
{
    pConn->HelpText3->hide();
    SetCtrlValue(pPA->TOGGBTNConnect, 0);
    pConn->hide();
}

// While the popup is open the operator works with it, so it takes the stop request first.
int stopOnMouseDown(Event event)
{
    if (event == Event::LeftClick)
        stop_flag = 1;
    return 0;
}

// Opens the port again after the sensor took a new baud rate; the status says how it went.
void reopenAtNewRate()
{
    FlushInQ(rs232port);
    FlushOutQ(rs232port);
    CloseCom(rs232port);
    const int result = OpenComConfig(rs232port, "", BaudRateOfIndex(rs232baudrate), 0, 8, 1,
                                     kLinkBufferSize, kLinkBufferSize);
    if (result < 0) {
        SetStatus(OpenErrorMessage(result));
        sensorAccepted = false;
        DimmButtons(1);
        return;
    }
    SetUpSensorPort(rs232port);
    SetDimmed(pConn->CBTNTryToConnect, false);
}

// Escape pressed anywhere in the popup (its controls pass the key on) leaves it as discard does.
class EscapeDiscards : public QObject
{
  public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            stop_flag = 1;
            CC_CBTNDiscardComSetting(Event::Commit);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void ShowConnectionGroup(bool rs232)
{
    for (QWidget *w :
         {static_cast<QWidget *>(pConn->NUMrs232comport),
          static_cast<QWidget *>(pConn->DROPBaudRate), static_cast<QWidget *>(pConn->groupRs232),
          static_cast<QWidget *>(pConn->DROPPortDevice),
          static_cast<QWidget *>(pConn->BTNScanDevices),
          static_cast<QWidget *>(pConn->CBTNChangeBaudRate)})
        w->setVisible(rs232);
    for (QWidget *w :
         {static_cast<QWidget *>(pConn->EDITIpAdress), static_cast<QWidget *>(pConn->STRINGIpPort),
          static_cast<QWidget *>(pConn->groupIp)})
        w->setVisible(!rs232);
}

void RefreshPortDevices()
{
    const int picked = CtrlValue(pConn->DROPPortDevice) - 1;
    const QString pickedDevice = picked >= 0 && picked < static_cast<int>(listedDevices.size())
                                     ? listedDevices[static_cast<std::size_t>(picked)].device
                                     : QString();
    listedDevices = ListSerialDevices();
    {
        ProgrammaticChange quiet;
        pConn->DROPPortDevice->clear();
        pConn->DROPPortDevice->addItem(listedDevices.empty()
                                           ? QStringLiteral("no serial device found")
                                           : QStringLiteral("pick a device for a port number"));
        int current = 0;
        for (const SerialDevice &device : listedDevices) {
            pConn->DROPPortDevice->addItem(DeviceLabel(device));
            if (device.device == pickedDevice)
                current =
                    pConn->DROPPortDevice->count() - 1; // the pick stays shown, now with its number
        }
        pConn->DROPPortDevice->setCurrentIndex(current);
    }
    showPortDevice();
}

int CC_DROPCommType(Event event)
{
    if (event != Event::Commit)
        return 0;
    comtype = static_cast<uint16_t>(CtrlValue(pConn->DROPCommType));
    if (comtype == kRs232)
        ShowConnectionGroup(true);
    else if (comtype == kIp)
        ShowConnectionGroup(false);
    return 0;
}

int CC_NUMrs232comport(Event event)
{
    if (event == Event::ValueChanged || event == Event::Commit)
        showPortDevice();
    return 0;
}

int CC_CBTNTryToConnect(Event event)
{
    if (event == Event::RightClick)
        return HelpOnRightClick(event, pConn->CBTNTryToConnect);
    if (event != Event::Commit)
        return stopOnMouseDown(event);
    if (CtrlValue(pConn->DROPCommType) != kRs232)
        return 0;
    ReleaseStatusHold();
    stop_flag = 1;
    ProcessSystemEvents();

    rs232portOld = static_cast<uint16_t>(rs232port);
    rs232baudrateOld = rs232baudrate;
    CloseCom(rs232portOld);
    rs232port = CtrlValue(pConn->NUMrs232comport);
    rs232baudrate = static_cast<uint16_t>(CtrlValue(pConn->DROPBaudRate));

    ShowStatusText("Init RS-232-COM-Port ...");
    ShowConnStatusText("Init RS-232-COM-Port ...");
    if (InitRS232(rs232port, rs232baudrate) < 0) {
        SetDimmed(pConn->CBTNAcceptComSetting, true);
        return 0;
    }
    if (InitRS232DataExchange(rs232port) == 1) {
        SetDimmed(pConn->CBTNAcceptComSetting, false);
        InitGUI();
    }
    showPortDevice();
    return 0;
}

int CC_CBTNAcceptComSetting(Event event)
{
    if (event == Event::RightClick)
        return HelpOnRightClick(event, pConn->CBTNAcceptComSetting);
    if (event != Event::Commit)
        return stopOnMouseDown(event);
    comtype = static_cast<uint16_t>(CtrlValue(pConn->DROPCommType));
    // The numbers of an open line stay those of the port in use; the popup's values go into
    // the settings file and take effect at the next try to connect or the next start.
    if (!ComIsOpen(rs232port)) {
        rs232port = CtrlValue(pConn->NUMrs232comport);
        rs232baudrate = static_cast<uint16_t>(CtrlValue(pConn->DROPBaudRate));
    }
    CopyConnectionText(szIPadress, kIpAddressSize, CtrlText(pConn->EDITIpAdress));
    CopyConnectionText(szIPportnum, kIpPortSize, CtrlText(pConn->STRINGIpPort));

    comtypeOld = comtype;
    rs232portOld = static_cast<uint16_t>(CtrlValue(pConn->NUMrs232comport));
    std::memcpy(szIPadressOld, szIPadress, kIpAddressSize);
    std::memcpy(szIPportnumOld, szIPportnum, kIpPortSize);

    WriteAppVarToIniFile(appini_pathname);
    closePopup();
    return 0;
}

int CC_CBTNDiscardComSetting(Event event)
{
    if (event == Event::RightClick)
        return HelpOnRightClick(event, pConn->CBTNDiscardComSetting);
    if (event != Event::Commit)
        return stopOnMouseDown(event);
    comtype = comtypeOld;
    // An open port keeps the numbers it was opened with, so every command still reaches it.
    if (!ComIsOpen(rs232port)) {
        rs232port = rs232portOld;
        rs232baudrate = rs232baudrateOld;
    }
    std::memcpy(szIPadress, szIPadressOld, kIpAddressSize);
    std::memcpy(szIPportnum, szIPportnumOld, kIpPortSize);

    SetCtrlValue(pConn->DROPCommType, comtypeOld);
    SetCtrlValue(pConn->NUMrs232comport, rs232portOld);
    SetCtrlValue(pConn->DROPBaudRate, rs232baudrateOld);
    SetCtrlText(pConn->EDITIpAdress, QString::fromUtf8(szIPadressOld));
    SetCtrlText(pConn->STRINGIpPort, QString::fromUtf8(szIPportnumOld));
    ShowConnectionGroup(comtypeOld == kRs232);

    SetDimmed(pConn->CBTNAcceptComSetting, true);
    closePopup();
    return 0;
}

int CC_CBTNChangeBaudRate(Event event)
{
    if (event == Event::LeftClick) {
        stop_flag = 1;
        WriteDummyFrame(rs232port);
        return 0;
    }
    if (event != Event::Commit)
        return 0;
    ReleaseStatusHold();
    rs232baudrate = static_cast<uint16_t>(CtrlValue(pConn->DROPBaudRate));
    // The sensor to switch is the one on the open line.
    if (!ComIsOpen(rs232port))
        rs232port = CtrlValue(pConn->NUMrs232comport);

    DiscardStaleInput(rs232port);
    FlushOutQ(rs232port);
    rx_flag = 0;
    parameter.cmd = Cmd::ChangeBaudRate;
    parameter.arg = rs232baudrate;
    std::memset(pp, 0, sizeof pp);
    FillTxBuf(Cmd::ChangeBaudRate, rs232baudrate, pp);
    WriteFrame(rs232port);
    const double start = Timer();
    ShowStatusText("Try to change baudrate...");
    ShowConnStatusText("Try to change baudrate...");

    if (WaitReply(ReplyKind::Plain, start) != ReplyKind::Plain) {
        SetStatus("Timeout: changing RS-232-baudrate...");
    } else {
        SetStatus("Baudrate-change OK!");
        // The sensor speaks only the new rate now: discard must not bring the old one back.
        rs232baudrateOld = rs232baudrate;
        reopenAtNewRate();
    }
    showBothStatusLines();
    return 0;
}

int CC_DROPPortDevice(Event event)
{
    if (event != Event::Commit)
        return 0;
    const int item = CtrlValue(pConn->DROPPortDevice) - 1; // item 0 is the prompt
    if (item < 0 || item >= static_cast<int>(listedDevices.size()))
        return 0;
    QString error;
    const int port = AssignComPort(listedDevices[static_cast<std::size_t>(item)], &error);
    if (port == 0) {
        ShowConnStatusText(error.toLocal8Bit().constData());
        return 0;
    }
    SetCtrlValue(pConn->NUMrs232comport, port);
    RefreshPortDevices();
    ShowConnStatusText(QStringLiteral("Port %1 opens this device; press Try to connect")
                           .arg(port)
                           .toLocal8Bit()
                           .constData());
    return 0;
}

int CC_BTNScanDevices(Event event)
{
    if (event == Event::Commit)
        RefreshPortDevices();
    return 0;
}

void CC_ComLost(int /*port*/, const char *text)
{
    stop_flag = 1;
    sensorAccepted = false;
    DimmButtons(1);
    HoldStatus(text);
}

void ConnectPopupHandlers()
{
    OnValue(pConn->DROPCommType, CC_DROPCommType);
    OnValue(pConn->NUMrs232comport, CC_NUMrs232comport);
    OnButton(pConn->CBTNTryToConnect, CC_CBTNTryToConnect);
    OnButton(pConn->CBTNAcceptComSetting, CC_CBTNAcceptComSetting);
    OnButton(pConn->CBTNDiscardComSetting, CC_CBTNDiscardComSetting);
    OnButton(pConn->CBTNChangeBaudRate, CC_CBTNChangeBaudRate);
    OnRightClick(pConn->CBTNTryToConnect, CC_CBTNTryToConnect);
    OnRightClick(pConn->CBTNAcceptComSetting, CC_CBTNAcceptComSetting);
    OnRightClick(pConn->CBTNDiscardComSetting, CC_CBTNDiscardComSetting);
    OnValue(pConn->DROPPortDevice, CC_DROPPortDevice);
    OnButton(pConn->BTNScanDevices, CC_BTNScanDevices);
    pConn->installEventFilter(new EscapeDiscards(pConn));
}
