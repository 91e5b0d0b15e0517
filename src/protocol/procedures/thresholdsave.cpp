/*
 * Sends one save command and turns its plain reply or the time-out into a status text and a result
 * of 1 or 0.
 */
#include "protocol/procedures/thresholdsave.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/status.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"

#include <cstring>

int ActivateAutoThdSave(uint16_t percent, uint16_t target)
{
    DiscardStaleInput(rs232port);
    FlushOutQ(rs232port);
    rx_flag = 0;
    parameter.cmd = Cmd::SaveAutoThreshold;
    parameter.arg = percent;
    // Only word 0 carries a value; clearing the rest keeps words of an earlier command out of this
    // payload.
    std::memset(pp, 0, sizeof pp);
    pp[0] = target;
    FillTxBuf(Cmd::SaveAutoThreshold, percent, pp);
    WriteFrame(rs232port);
    const bool answered = WaitReply(ReplyKind::Plain, Timer()) == ReplyKind::Plain;
    if (answered) {
        GetRxBuf36();
        SetStatus("Auto video-threshold saved in EEPROM!");
    } else {
        SetStatus("Timeout-RS-232...");
    }
    ShowStatus();
    return answered ? 1 : 0;
}
