/*
 * Moves one parameter set between the record and the sensor with pp as the staging buffer: the
 * record is packed into it before the command and, on a read, unpacked from it after the reply.
 * Both transfers leave their result text in szStatus, and CutSendText builds on that text, so it
 * has to be called before another status replaces it.
 */
#include "protocol/sensor/paraset.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/status.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"

#include <cstdio>
#include <cstring>

int ReadParameterSet(uint16_t target, uint16_t set)
{
    // Every target other than EEPROM selects RAM, DATFILE included.
    const uint16_t code = target == EEPROM ? Cmd::ReadEeprom : Cmd::ReadRam;
    CopyVarsToPP(set);
    const TransactResult result = Transact(code, set, pp, "Waiting for parameter-frame ...");
    if (!result.answered) {
        SetStatus(FailureText(result, "Timeout-RS-232..."));
        return 0;
    }
    // Reached only after an answer, so a failed read does not unpack pp into the record.
    CopyPPtoVars(set);
    SetStatus("Parameter-frame received! - Line Ok!");
    return 1;
}

int WriteParameterSet(uint16_t target, uint16_t set)
{
    parameter.frameStart = 85;
    const uint16_t code = target == EEPROM ? Cmd::WriteEeprom : Cmd::WriteRam;
    CopyVarsToPP(set);
    const TransactResult result =
        Transact(code, set, pp, set == 0 ? "Transmit para0 - Line Ok!" : "Transmit para1 - Line Ok!");
    SetStatus(result.answered ? "Transmission successful - Line Ok!"
                              : FailureText(result, "Timeout-RS-232..."));
    return result.answered ? 1 : 0;
}

// Takes the cause from szStatus and drops the time-out text's trailing dots, so that the sentence
// can go on after it.
void CutSendText(int target, int setsAnswered, char *buffer, int size)
{
    const char *memory = target == EEPROM ? "EEPROM" : "RAM";
    // A set whose reply did not come may or may not have been taken: the sensor can hold a mix
    // of old and new values, and only a whole SEND puts it right.
    const char *cause = std::strcmp(szStatus, "Timeout-RS-232...") == 0 ? "Timeout-RS-232" : szStatus;
    // With 0 sets answered PARA0 is in doubt and PARA1 was not sent; with 1, PARA0 was confirmed
    // and PARA1 is in doubt.
    if (setsAnswered == 0)
        std::snprintf(buffer, size_t(size),
                      "%s - sensor %s may hold a new PARA0 beside the old PARA1: SEND again!",
                      cause, memory);
    else
        std::snprintf(buffer, size_t(size),
                      "%s - sensor %s holds the new PARA0, PARA1 may be old: SEND again!", cause,
                      memory);
}
