/*
 * Runs one teach exchange: stale input and queued output are cleared, then the frame is built from
 * pp, sent, and answered by a plain reply or a time-out.
 */
#include "protocol/procedures/teachexchange.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/status.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"

bool TeachSetPoint()
{
    parameter.cmd = Cmd::Teach;
    DiscardStaleInput(rs232port);
    FlushOutQ(rs232port);
    CopyVarsToPP(0);
    rx_flag = 0;
    parameter.arg = 0;
    FillTxBuf(Cmd::Teach, 0, pp);
    WriteFrame(rs232port);
    ProcessSystemEvents();
    // Shown before the wait, so a time-out replaces it.
    ShowStatusText("New setpoint value teached!");
    if (WaitReply(ReplyKind::Plain, Timer()) == ReplyKind::Plain)
        return true;
    ShowStatusText("Timeout RS232-Line!");
    return false;
}
