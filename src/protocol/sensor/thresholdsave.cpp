/*
 * Performs the threshold save as a single exchange and turns its result into a status text and a 1
 * or 0.
 */
#include "protocol/sensor/thresholdsave.h"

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
    // Without this, words of an earlier frame would go out behind the store number.
    std::memset(pp, 0, sizeof pp);
    pp[0] = target;
    const TransactResult reply = Transact(Cmd::SaveAutoThreshold, percent, pp);
    SetStatus(reply.answered ? "Auto video-threshold saved in EEPROM!"
                             : FailureText(reply, "Timeout-RS-232..."));
    ShowStatus();
    return reply.answered ? 1 : 0;
}
