/*
 * Moves one parameter set between the record and the sensor. Both directions fill pp from the
 * record, build the frame, clear rx_flag, write, and wait for a plain reply. A read copies pp back
 * into the record only once that reply has come.
 */
#include "protocol/exchange/paraset.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/status.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"

namespace
{

// Waits for the parameter reply; measurement replies do not end the wait.
bool awaitParameterReply(double start)
{
    return WaitReply(ReplyKind::Plain, start) == ReplyKind::Plain;
}

} // namespace

int ReadParameterSet(uint16_t target, uint16_t set)
{
    parameter.cmd = target == EEPROM ? Cmd::ReadEeprom : Cmd::ReadRam;
    parameter.arg = set;
    CopyVarsToPP(set);
    DiscardStaleInput(rs232port);
    FlushOutQ(rs232port);
    FillTxBuf(parameter.cmd, set, pp);
    rx_flag = 0;
    if (WriteFrame(rs232port) == kFrameSize)
        ShowStatusText("Waiting for parameter-frame ...");
    // A refused command needs no branch of its own: WaitReply then returns 0 at once, and the
    // record's set stays uncopied.
    if (!awaitParameterReply(Timer())) {
        SetStatus("Timeout-RS-232...");
        return 0;
    }
    CopyPPtoVars(set);
    SetStatus("Parameter-frame received! - Line Ok!");
    return 1;
}

int WriteParameterSet(uint16_t target, uint16_t set)
{
    parameter.frameStart = 85;
    parameter.arg = set;
    parameter.cmd = target == EEPROM ? Cmd::WriteEeprom : Cmd::WriteRam;
    CopyVarsToPP(set);
    FillTxBuf(parameter.cmd, set, pp);
    // The frame is already built, so a reply decoded into pp during the discard cannot change what
    // is sent.
    DiscardStaleInput(rs232port);
    rx_flag = 0;
    if (WriteFrame(rs232port) == kFrameSize)
        ShowStatusText(set == 0 ? "Transmit para0 - Line Ok!" : "Transmit para1 - Line Ok!");
    const bool sent = awaitParameterReply(Timer());
    SetStatus(sent ? "Transmission successful - Line Ok!" : "Timeout-RS-232...");
    return sent ? 1 : 0;
}
