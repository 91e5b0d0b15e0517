/*
 * Opens the serial port and takes a sensor through its start-up exchange. InitRS232 has to succeed
 * first, because InitRS232DataExchange talks over the open port: dummy frame, line check, identity
 * text, hardware data, firmware range, then the parameter sets. From the line check on, a failed
 * step ends the sequence. sensorAccepted is cleared at the start and set only after the firmware
 * check, and SensorReady combines it with the port still being open.
 */
#include "link/startup.h"

#include "acquisition/threshold.h"
#include "link/commands.h"
#include "link/connpopup.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/identify.h"
#include "link/status.h"
#include "link/variants.h"
#include "panels/panels.h"
#include "parameters/availability.h"
#include "parameters/record.h"
#include "parameters/transfer.h"
#include "platform/controls.h"
#include "platform/popups.h"
#include "platform/serial.h"
#include "platform/ui.h"

#include <algorithm>
#include <cstring>

bool sensorAccepted = false;

namespace {

constexpr double kStepPause = 0.05; // between the steps of the start-up

void showBothStatusLines()
{
    ShowStatus();
    ShowConnStatus();
}

// The line did not answer as a sensor should: let the operator choose another port.
void openConnectionPopup()
{
    SetCtrlValue(pPA->TOGGBTNConnect, 1);
    SetDimmed(pConn->CBTNAcceptComSetting, true);
    TakeOldConnectionCopies(false);
    pConn->show();
    pConn->raise();
    DimmButtons(1);
}

// Every failed step leaves the sensor-command buttons dimmed, so no press ends in a time-out.
int refuse(int result)
{
    sensorAccepted = false;
    DimmButtons(1);
    showBothStatusLines();
    return result;
}

} // namespace

bool SensorReady() { return sensorAccepted && ComIsOpen(rs232port); }

long BaudRateOfIndex(int index)
{
    static constexpr long rates[] = {9600, 19200, 38400, 57600, 115200};
    // Index 4 gives 115200; an index outside the table, such as -1 or 5, falls back to 19200.
    return index >= 0 && index < 5 ? rates[index] : 19200;
}

const char *OpenErrorMessage(int code)
{
    switch (code) {
    case -1:
        return "Unknown system error";
    case -2:
        return "Invalid port number";
    case -3:
        return "Port is not open";
    case -4:
        return "Unknown I/0 error";
    case -6:
        return "No serial port found";
    case -7:
        return "Cannot open port";
    case -13:
        return "Invalid parameter";
    case -99:
        return "Timeout";
    default:
        return "RS-232 error!";
    }
}

int InitRS232(int port, int baudIndex)
{
    SetCtrlValue(pPA->NUMComPort, port);
    const int result = OpenComConfig(port, "", BaudRateOfIndex(baudIndex), 0, 8, 1, kLinkBufferSize,
                                     kLinkBufferSize);
    // Any result that is not negative counts as open. SetUpSensorPort then clears the exchange
    // state and installs the receive callback, which the waits for a reply depend on.
    if (result >= 0) {
        SetUpSensorPort(port);
        SetStatus("RS232-Init successful!");
    } else {
        SetStatus(OpenErrorMessage(result));
        sensorAccepted = false;
        DimmButtons(1);
    }
    showBothStatusLines();
    return result;
}

// Returns the number of bytes that were queued, so the caller can tell a complete identity text
// from a short one.
int GetVERSIONInfo()
{
    // The identity text is raw bytes, not a reply frame. With the callback installed,
    // RX_Receive_Function would read and flush them before WaitInQueue could count them.
    RemoveRxNotification(rs232port);
    FlushInQ(rs232port);
    FlushOutQ(rs232port);
    parameter.cmd = Cmd::Version;
    parameter.arg = 0;
    FillTxBuf(Cmd::Version, 0, pp);
    WriteFrame(rs232port);
    ShowStatusText("Waiting for firmware info ...");
    ShowConnStatusText("Waiting for firmware info ...");

    const int queued = WaitInQueue(rs232port, kIdentitySize, Timer());
    // Everything waiting is taken off the line; only what fits in the buffer is kept.
    const int read = ReadWaitingBytes(rs232port);
    // Clearing the whole buffer first keeps the text terminated: at most kIdentitySize bytes are
    // copied and the array is one longer.
    std::memset(szVersion, 0, sizeof szVersion);
    std::memcpy(szVersion, szReadBuf, std::min(read, kIdentitySize));
    SetStatus(szVersion);

    // The callback returns only after the text has been read. The flushes and the cleared flag let
    // the next command start without leftovers.
    InstallRxNotification(rs232port);
    FlushInQ(rs232port);
    FlushOutQ(rs232port);
    rx_flag = 0;
    return queued;
}

// Returns the line check's result up to the identity step and GetHARDWAREInfo's after it. A 1 does
// not mean the sensor was accepted: a short identity text, a refused identity or an unsuitable
// firmware also ends with 1. SensorReady gives that answer.
int InitRS232DataExchange(int port)
{
    sensorAccepted = false;
    WriteDummyFrame(port);
    Delay(kStepPause);

    int result = CheckComLine(port);
    if (result != 1) {
        openConnectionPopup();
        showBothStatusLines();
        return result;
    }

    Delay(kStepPause);
    if (GetVERSIONInfo() < kIdentitySize) {
        SetStatus("Error reading firmware-info!");
        return refuse(result);
    }

    const IdentityOutcome identity = ClassifyIdentity(szVersion);
    // The buttons are freed here already, so every later refusal has to dim them again.
    DimmButtons(identity == IdentityOutcome::Accepted ? 0 : 1);
    if (identity == IdentityOutcome::RefusedQn)
        MessagePopup(QStringLiteral("Attention !!!"),
                     QStringLiteral("Incompatible hardware detected!\nPlease use ORBEX-QN-Tracer "
                                    "software version!"));
    else if (identity == IdentityOutcome::RefusedWd)
        MessagePopup(QStringLiteral("Attention !!!"),
                     QStringLiteral("Incompatible hardware detected!\nPlease use ORBEX-WD-Tracer "
                                    "software version!"));
    if (identity != IdentityOutcome::Accepted) {
        showBothStatusLines(); // shows the identity text that was refused
        return result;
    }

    Delay(kStepPause);
    result = GetHARDWAREInfo();
    if (result == 0) {
        SetStatus("Error reading HARDWARE-info!");
        return refuse(result);
    }

    // Firmware 310 to 316 passes, both ends included; 309 and 317 are turned away with
    // sensorAccepted still false.
    if (softversion < 310) {
        MessagePopup(QStringLiteral("Attention !!!"),
                     QStringLiteral("Incompatible or older firmware detected!\nPlease use "
                                    "ORBEX-MX-Tracer software version 1.x or 2.x !"));
        SetStatus("Please use ORBEX-MX-Tracer Version 1.x or 2.x !");
        DimmButtons(1);
    } else if (softversion > 316) {
        MessagePopup(QStringLiteral("Attention !!!"),
                     QStringLiteral("Incompatible or newer firmware detected!\nPlease use "
                                    "ORBEX-MX-Tracer software version > 3.16!"));
        SetStatus("Please use ORBEX-MX-Tracer Version > 3.16 !");
        DimmButtons(1);
    } else {
        sensorAccepted = true;
        // A set that did not arrive ends the read with its time-out in the status line.
        Delay(kStepPause);
        // Set 1 is requested only after set 0 has arrived, and the threshold is fetched only after
        // both. If either is missing, the sensor stays accepted.
        if (PushGET(RAM, 0) == 1) {
            Delay(kStepPause);
            if (PushGET(RAM, 1) == 1) {
                SetStatus(szVersion);
                GetEEThresholdAsCandidate();
            }
        }
    }
    showBothStatusLines();
    return result;
}
