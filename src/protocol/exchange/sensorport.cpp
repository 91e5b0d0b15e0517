/*
 * Opens the sensor's port and exchanges identity, hardware information and baud rate requests over
 * it. Each request goes through Transact, so an operation must own the line first. Before the
 * sensor is accepted, the two reads pass only while a StartupExchanges lives. A successful open
 * leaves sensorAccepted unchanged; a failed one clears it.
 */
#include "protocol/exchange/sensorport.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/identify.h"
#include "data/link/status.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"

#include <algorithm>
#include <cstring>

bool SensorReady()
{
    return sensorAccepted && ComIsOpen(rs232port);
}

long BaudRateOfIndex(int index)
{
    static constexpr long rates[] = {9600, 19200, 38400, 57600, 115200};
    // Index 4 gives 115200; -1 or 5 falls back to 19200.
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

int OpenSensorPort(int port, const char *device, long baudRate)
{
    const int result =
        OpenComConfig(port, device, baudRate, 0, 8, 1, kLinkBufferSize, kLinkBufferSize);
    if (result >= 0) {
        // Must precede any exchange: it empties the queues and turns the receive notification on.
        SetUpSensorPort(port);
        if (ComLinkKind(port) == ComLink::Serial)
            SetStatus("RS232-Init successful!");
        else
            SetStatus(QStringLiteral("Connected to %1").arg(QString::fromLocal8Bit(device)).toLocal8Bit().constData());
    } else {
        // What the system says of a refused device follows the message: who holds it, or why
        // this user may not open it.
        const QString reason = ComOpenFailureReason(port);
        SetStatus(reason.isEmpty() ? OpenErrorMessage(result)
                                   : QStringLiteral("%1: %2")
                                         .arg(QLatin1String(OpenErrorMessage(result)), reason)
                                         .toLatin1()
                                         .constData());
        sensorAccepted = false;
    }
    return result;
}

// Returns the raw byte count, which can be non-zero for an incomplete answer, so the caller has to
// judge it.
int GetVERSIONInfo()
{
    ShowConnStatusText("Waiting for firmware info ...");
    const TransactResult result = Transact(Cmd::Version, 0, pp, "Waiting for firmware info ...");
    // Cleared first so that a shorter or absent answer leaves nothing of the previous identity
    // behind.
    std::memset(szVersion, 0, sizeof szVersion);
    std::memcpy(szVersion, szReadBuf, std::min(result.bytes, kIdentitySize));
    SetStatus(szVersion);
    rx_flag = 0;
    return result.bytes;
}

int ReadHardwareInfo()
{
    // Only a reply with the request's own code answers it: a record the sensor sends by
    // itself in a trigger mode never does.
    if (!Transact(Cmd::HardwareInfo, 0, pp).answered)
        return 0;
    // 0 therefore means either no answer or one that could not be decoded.
    return DecodeHardwareInfo(szReadBuf) ? 1 : 0;
}

bool RequestBaudRate(uint16_t index)
{
    // pp also receives decoded replies; without clearing, words of the last one would go out as
    // payload.
    std::memset(pp, 0, sizeof pp);
    return Transact(Cmd::ChangeBaudRate, index, pp, "Try to change baudrate...").answered;
}
