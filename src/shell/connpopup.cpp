#include "shell/connpopup.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/status.h"
#include "data/measurement/runstate.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/exchange/operation.h"
#include "protocol/exchange/sensorport.h"
#include "protocol/serial/serial.h"
#include "protocol/serial/serialdevices.h"
#include "protocol/waits.h"
#include "shell/help.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "subsystems/display/bargraph.h"
#include "subsystems/display/displayhandlers.h"
#include "subsystems/line/connsettings.h"
#include "subsystems/panels/panels.h"
#include "subsystems/parameters/availability.h"
#include "widgets/controls.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QScopeGuard>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

constexpr int kRs232 = 0;
constexpr int kIp = 1;
constexpr QPoint kConnDesignSpot(336, 278); // top left in a window of the design size

std::vector<SerialDevice> listedDevices; // in the order of the device list's items

// What the popup found when it opened: Discard returns to it after a try, and takes back the
// port links that picking devices made meanwhile.
struct ConnectionAtOpen {
    bool tried = false;     // a try has been made since the popup opened
    bool connected = false; // a sensor was connected then
    QStringList madeLinks;  // port links made since by picking a device
    // The connection in use then; every try in between changes the "old" copies.
    uint16_t comtype = 0;
    uint16_t rfc2217 = 0;
    int port = 1;
    uint16_t baudrate = 1;
    QByteArray address;
    QByteArray ipPort;
};

// What is in use as the popup opens.
ConnectionAtOpen connectionInUse()
{
    ConnectionAtOpen now;
    now.connected = ComIsOpen(rs232port) && sensorAccepted;
    now.comtype = comtype;
    now.rfc2217 = iprfc2217;
    now.port = rs232port;
    now.baudrate = rs232baudrate;
    now.address = QByteArray(szIPadress);
    now.ipPort = QByteArray(szIPportnum);
    return now;
}
ConnectionAtOpen atOpen;
// A try is running: the popup it shows again (a line that did not answer) is the same opening.
bool trying = false;

// After a try that connected, Return and the focus go to Accept; the focus stays where it is
// when the operator has moved it out of the popup meanwhile.
void focusAcceptAfterTry()
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || pConn->isAncestorOf(focus) || focus == pPA->TOGGBTNConnect)
        pConn->CBTNAcceptComSetting->setFocus(Qt::OtherFocusReason);
}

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
    QStringList tip{QStringLiteral("Device that the port number stands for: ") +
                    ComDevicePath(port)};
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
    const bool hadFocus = pConn->isAncestorOf(QApplication::focusWidget());
    pConn->hide();
    // The keyboard goes back to the button that opens the popup, not to a control that was
    // hidden under it.
    if (hadFocus)
        pPA->TOGGBTNConnect->setFocus(Qt::OtherFocusReason);
}

// Try to connect with the IP type: the same start-up as over RS-232, through a serial device
// server. The port number stays the one in use; its device is the TCP connection now.
int tryNetwork()
{
    ReleaseStatusHold();
    QString wrong;
    const QString device = PopupNetDevice(&wrong);
    if (device.isEmpty()) {
        // Nothing is closed for a typing error: an open line stays in use.
        SetStatus(wrong.toLocal8Bit().constData());
        showBothStatusLines();
        return 0;
    }
    stop_flag = 1; // a running loop ends first; STOP, Discard or Escape give the attempt up
    ProcessSystemEvents();
    atOpen.tried = true;

    rs232portOld = static_cast<uint16_t>(rs232port);
    rs232baudrateOld = rs232baudrate;
    CloseCom(rs232port);
    rs232baudrate = static_cast<uint16_t>(CtrlValue(pConn->DROPBaudRate));
    SetDimmed(pConn->CBTNAcceptComSetting, true);
    SetDimmed(pConn->CBTNTryToConnect, true);
    const int opened = InitRS232(rs232port, rs232baudrate, device);
    SetDimmed(pConn->CBTNTryToConnect, false);
    if (opened < 0)
        return 0;
    RememberIpAddress(CtrlText(pConn->EDITIpAdress));
    if (InitRS232DataExchange(rs232port) == 1) {
        SetDimmed(pConn->CBTNAcceptComSetting, false);
        InitGUI();
        focusAcceptAfterTry();
    }
    return 0;
}

// While the popup is open the operator works with it, so it takes the stop request first.
int stopOnMouseDown(Event event)
{
    if (event == Event::LeftClick)
        stop_flag = 1;
    return 0;
}

// After the sensor took a new baud rate over a TCP link: an RFC 2217 converter is set to it;
// a raw one must be set in the converter itself, which the status line says.
void setConverterRate()
{
    const long rate = BaudRateOfIndex(rs232baudrate);
    const int result = SetComBaudRate(rs232port, rate);
    const QString text =
        result == kComUnsupported
            ? QStringLiteral("Baudrate-change OK! Set the converter to %1 baud: over raw TCP its "
                             "rate is changed in the converter")
        : result < 0 ? QStringLiteral("Baudrate-change OK, but the converter did not take %1 baud!")
                     : QStringLiteral("Baudrate-change OK! Converter set to %1 baud");
    SetStatus(text.arg(rate).toLatin1().constData());
}

// Opens the port again after the sensor took a new baud rate; the status says how it went.
void reopenAtNewRate()
{
    if (const ComLink link = ComLinkKind(rs232port);
        link == ComLink::RawTcp || link == ComLink::Rfc2217) {
        setConverterRate();
        return;
    }
    FlushInQ(rs232port);
    FlushOutQ(rs232port);
    CloseCom(rs232port);
    const int result = OpenComConfig(rs232port, "", BaudRateOfIndex(rs232baudrate), 0, 8, 1,
                                     kLinkBufferSize, kLinkBufferSize);
    if (result < 0) {
        const QString reason = ComOpenFailureReason(rs232port);
        SetStatus(reason.isEmpty() ? OpenErrorMessage(result)
                                   : QStringLiteral("%1: %2")
                                         .arg(QLatin1String(OpenErrorMessage(result)), reason)
                                         .toLatin1()
                                         .constData());
        sensorAccepted = false;
        DimmButtons(1);
        return;
    }
    SetUpSensorPort(rs232port);
    SetDimmed(pConn->CBTNTryToConnect, false);
}

// The popup's controls that Tab visits, row by row from the top as they stand on the screen,
// each row from left to right.
std::vector<QWidget *> popupFocusChain()
{
    struct Stop {
        QWidget *widget;
        QRect at;
    };
    std::vector<Stop> stops;
    for (QWidget *w : pConn->findChildren<QWidget *>()) {
        if (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy() || !w->isVisibleTo(pConn) ||
            !w->isEnabled())
            continue;
        // The line inside an editable drop-down belongs to its box.
        if (qobject_cast<QComboBox *>(w->parentWidget()))
            continue;
        stops.push_back({w, QRect(w->mapTo(pConn, QPoint(0, 0)), w->size())});
    }
    std::sort(stops.begin(), stops.end(),
              [](const Stop &a, const Stop &b) { return a.at.center().y() < b.at.center().y(); });
    // Controls whose middles lie within a few pixels of the row's first one stand in that row.
    constexpr int kRowSlack = 8;
    std::vector<std::pair<int, Stop>> rows;
    int row = -1;
    int rowMiddle = 0;
    for (const Stop &stop : stops) {
        if (row < 0 || stop.at.center().y() - rowMiddle > kRowSlack) {
            ++row;
            rowMiddle = stop.at.center().y();
        }
        rows.emplace_back(row, stop);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first < b.first : a.second.at.x() < b.second.at.x();
    });
    std::vector<QWidget *> chain;
    for (const auto &entry : rows)
        chain.push_back(entry.second.widget);
    return chain;
}

// Moves the focus to the next (or previous) control of the popup, round from the last to the
// first, so that Tab never leaves the popup for the controls hidden under it.
void focusNeighbour(QWidget *from, bool forward)
{
    const std::vector<QWidget *> chain = popupFocusChain();
    if (chain.empty())
        return;
    const auto here = std::find_if(chain.begin(), chain.end(), [from](QWidget *w) {
        return w == from || w->isAncestorOf(from);
    });
    std::size_t next = 0;
    if (here == chain.end())
        next = forward ? 0 : chain.size() - 1;
    else if (forward)
        next = (static_cast<std::size_t>(here - chain.begin()) + 1) % chain.size();
    else
        next = (static_cast<std::size_t>(here - chain.begin()) + chain.size() - 1) % chain.size();
    chain[next]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// The popup keeps the place the layout gives it in a window of the design size, and the same
// share of an enlarged window, so it stays over the measurement side; always wholly inside.
void placePopup()
{
    const QSize design = MainPanel::designSize();
    const QPoint designCentre = kConnDesignSpot + QPoint(pConn->width() / 2, pConn->height() / 2);
    const int cx = designCentre.x() * pPA->width() / design.width();
    const int cy = designCentre.y() * pPA->height() / design.height();
    const int left =
        std::clamp(cx - pConn->width() / 2, 0, std::max(0, pPA->width() - pConn->width()));
    const int top =
        std::clamp(cy - pConn->height() / 2, 0, std::max(0, pPA->height() - pConn->height()));
    pConn->move(left, top);
}

// Return in the popup: a button with the focus is pressed; elsewhere Try to connect, or
// Accept once a try has connected.
void pressForReturn()
{
    QWidget *focus = QApplication::focusWidget();
    // A number being typed counts as entered, as Tab would take it.
    if (auto *number = qobject_cast<QAbstractSpinBox *>(focus); number && pConn->isAncestorOf(number))
        number->interpretText();
    // Return presses the button with the focus, and anywhere else Try to connect: a number or a
    // choice changed after a try that connected is tried in its turn (the focus is on Accept
    // after such a try, so a Return that follows at once accepts). A tick box is ticked with
    // Space; Return goes past it to Try to connect.
    auto *button = qobject_cast<QPushButton *>(focus);
    if (!button || !pConn->isAncestorOf(button))
        button = pConn->CBTNTryToConnect;
    if (button->isEnabled() && button->isVisibleTo(pConn))
        button->click(); // pressed (the stop request) and then the commit, as a click gives them
}

// The popup worked from the keyboard while it is open: Tab goes round its own controls, Escape
// discards and Return presses. It watches the whole program, so that Tab is seen before a
// control moves the focus by itself, but only while the popup is open: every event of a
// running measurement would pass it otherwise.
class PopupKeys : public QObject
{
  public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            return keyPress(watched, static_cast<QKeyEvent *>(event));
        return false;
    }

  private:
    static bool keyPress(QObject *watched, QKeyEvent *key)
    {
        if (!pConn || pConn->isHidden() || !pConn->isVisible())
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        const bool inPopup = widget && pConn->isAncestorOf(widget);
        const Qt::KeyboardModifiers mods =
            key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && inPopup &&
            mods == Qt::NoModifier) {
            focusNeighbour(widget,
                           key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
        // Keys to the popup's controls, and Escape that a control of the window lets pass.
        if ((watched != pPA && !inPopup) || mods != Qt::NoModifier)
            return false;
        if (key->key() == Qt::Key_Escape) {
            stop_flag = 1;
            CC_CBTNDiscardComSetting(Event::Commit);
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            pConn->isAncestorOf(QApplication::focusWidget())) {
            pressForReturn();
            return true;
        }
        return false;
    }
};

// The popup takes the focus when it appears and lists the devices present; it follows the
// window's size; and its keys are watched while it is open.
class PopupWatch : public QObject
{
  public:
    explicit PopupWatch(QObject *parent) : QObject(parent), m_keys(new PopupKeys(this)) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            if (watched == pConn) {
                if (!trying)
                    atOpen = connectionInUse();
                watchKeys(true);
                placePopup();
                RefreshPortDevices();
                FocusConnectionPopup();
            }
            break;
        case QEvent::Hide:
            if (watched == pConn)
                watchKeys(false);
            break;
        case QEvent::Resize:
            if (watched == pPA)
                placePopup();
            break;
        default:
            break;
        }
        return false;
    }
    void watchKeys(bool open)
    {
        if (open)
            QApplication::instance()->installEventFilter(m_keys);
        else
            QApplication::instance()->removeEventFilter(m_keys);
    }

  private:
    PopupKeys *m_keys;
};

} // namespace

void FocusConnectionPopup()
{
    const std::vector<QWidget *> chain = popupFocusChain();
    if (!chain.empty())
        chain.front()->setFocus(Qt::PopupFocusReason);
    pConn->raise();
}

void ShowConnectionGroup(bool rs232)
{
    // The baud rate and the sensor's baud change belong to both types: over a network it is the
    // rate between the converter and the sensor.
    for (QWidget *w :
         {static_cast<QWidget *>(pConn->NUMrs232comport), static_cast<QWidget *>(pConn->groupRs232),
          static_cast<QWidget *>(pConn->DROPPortDevice),
          static_cast<QWidget *>(pConn->BTNScanDevices)})
        w->setVisible(rs232);
    for (QWidget *w :
         {static_cast<QWidget *>(pConn->EDITIpAdress), static_cast<QWidget *>(pConn->STRINGIpPort),
          static_cast<QWidget *>(pConn->CHECKRfc2217), static_cast<QWidget *>(pConn->groupIp)})
        w->setVisible(!rs232);
}

void InitGUI()
{
    InitHelp();
    ApplyStartupAvailability();
    pConn->EDITIpAdress->setEditable(true);
    ShowConnectionGroup(comtype == 0);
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
    // A running loop ends and hands the line over at its next boundary; anything else that owns
    // the line refuses: no start-up ever runs inside another exchange.
    stop_flag = 1;
    const LineOperation connecting(LineOp::Startup, [] { CC_CBTNTryToConnect(Event::Commit); });
    if (!connecting)
        return 0;
    trying = true;
    const auto tryEnds = qScopeGuard([] { trying = false; });
    if (CtrlValue(pConn->DROPCommType) == kIp)
        return tryNetwork();
    if (CtrlValue(pConn->DROPCommType) != kRs232)
        return 0;
    ReleaseStatusHold();
    stop_flag = 1;
    ProcessSystemEvents();
    atOpen.tried = true;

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
        focusAcceptAfterTry();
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
    iprfc2217 = static_cast<uint16_t>(CtrlValue(pConn->CHECKRfc2217));

    comtypeOld = comtype;
    iprfc2217Old = iprfc2217;
    rs232portOld = static_cast<uint16_t>(CtrlValue(pConn->NUMrs232comport));
    std::memcpy(szIPadressOld, szIPadress, kIpAddressSize);
    std::memcpy(szIPportnumOld, szIPportnum, kIpPortSize);

    WriteAppVarToIniFile(appini_pathname);
    atOpen = {};
    closePopup();
    return 0;
}

int CC_CBTNDiscardComSetting(Event event)
{
    if (event == Event::RightClick)
        return HelpOnRightClick(event, pConn->CBTNDiscardComSetting);
    if (event != Event::Commit)
        return stopOnMouseDown(event);
    const ConnectionAtOpen was = atOpen;
    const int triedPort = rs232port;
    atOpen = {};
    // After a try, whatever the tries in between took as their "old" copies, the connection
    // that was in use when the popup opened comes back.
    if (was.tried) {
        comtypeOld = was.comtype;
        iprfc2217Old = was.rfc2217;
        rs232portOld = static_cast<uint16_t>(was.port);
        rs232baudrateOld = was.baudrate;
        CopyConnectionText(szIPadressOld, kIpAddressSize, QString::fromLatin1(was.address));
        CopyConnectionText(szIPportnumOld, kIpPortSize, QString::fromLatin1(was.ipPort));
    }
    comtype = comtypeOld;
    // After a try the numbers of the connection from before come back with it; otherwise an
    // open port keeps the numbers it was opened with, so every command still reaches it.
    if (was.tried || !ComIsOpen(rs232port)) {
        rs232port = rs232portOld;
        rs232baudrate = rs232baudrateOld;
    }
    std::memcpy(szIPadress, szIPadressOld, kIpAddressSize);
    std::memcpy(szIPportnum, szIPportnumOld, kIpPortSize);
    iprfc2217 = iprfc2217Old;

    SetCtrlValue(pConn->DROPCommType, comtypeOld);
    SetCtrlValue(pConn->CHECKRfc2217, iprfc2217Old);
    SetCtrlValue(pConn->NUMrs232comport, rs232portOld);
    SetCtrlValue(pConn->DROPBaudRate, rs232baudrateOld);
    SetCtrlText(pConn->EDITIpAdress, QString::fromUtf8(szIPadressOld));
    SetCtrlText(pConn->STRINGIpPort, QString::fromUtf8(szIPportnumOld));
    ShowConnectionGroup(comtypeOld == kRs232);

    // The port links that picking a device made go again, and the list shows no pick.
    for (const QString &link : was.madeLinks)
        QFile::remove(link);
    {
        ProgrammaticChange quiet;
        pConn->DROPPortDevice->setCurrentIndex(0);
    }
    RefreshPortDevices();

    SetDimmed(pConn->CBTNAcceptComSetting, true);
    closePopup();
    if (!was.tried)
        return 0;
    // The tried connection goes; the one from before comes back, or none, which the status
    // lines say.
    stop_flag = 1;
    CloseCom(triedPort);
    sensorAccepted = false;
    DimmButtons(1);
    if (!was.connected) {
        SetStatus("Try discarded - no connection");
        showBothStatusLines();
        return 0;
    }
    // Connecting again is a start-up of its own, which owns the line as a try does.
    const LineOperation reconnecting(LineOp::Startup);
    if (!reconnecting)
        return 0;
    QString wrong;
    const QString device = comtype == kIp ? PopupNetDevice(&wrong) : QString();
    if ((comtype == kIp && device.isEmpty()) ||
        (comtype == kIp ? InitRS232(rs232port, rs232baudrate, device)
                        : InitRS232(rs232port, rs232baudrate)) < 0)
        return 0;
    if (InitRS232DataExchange(rs232port) == 1)
        InitGUI();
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
    const LineOperation change(LineOp::BaudChange);
    if (!change)
        return 0;
    ReleaseStatusHold();
    rs232baudrate = static_cast<uint16_t>(CtrlValue(pConn->DROPBaudRate));
    // The sensor to switch is the one on the open line.
    if (!ComIsOpen(rs232port))
        rs232port = CtrlValue(pConn->NUMrs232comport);

    ShowConnStatusText("Try to change baudrate...");
    if (!RequestBaudRate(rs232baudrate)) {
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
    const bool hadNumber = listedDevices[static_cast<std::size_t>(item)].port != 0;
    const int port = AssignComPort(listedDevices[static_cast<std::size_t>(item)], &error);
    if (port == 0) {
        ShowConnStatusText(error.toLocal8Bit().constData());
        return 0;
    }
    if (!hadNumber)
        atOpen.madeLinks << QDir(ComLinkDirectory()).filePath(QStringLiteral("COM%1").arg(port));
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
    // The last values shown are no longer the sensor's: they lose their tolerance colour.
    ShowValuesUnjudged();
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
    // It goes with the popup.
    auto *watch = new PopupWatch(pConn);
    pConn->installEventFilter(watch);
    pPA->installEventFilter(watch);
    watch->watchKeys(pConn->isVisible());
}
