/*
 * Packs PARA0 into pp, sends it with the teach command and reports whether a reply came, replacing
 * the status text here only on failure.
 */
#include "protocol/sensor/teachexchange.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/status.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"

bool TeachSetPoint()
{
    CopyVarsToPP(0);
    const TransactResult reply = Transact(Cmd::Teach, 0, pp, "New setpoint value teached!");
    if (reply.answered)
        return true;
    ShowStatusText(FailureText(reply, "Timeout RS232-Line!"));
    return false;
}
