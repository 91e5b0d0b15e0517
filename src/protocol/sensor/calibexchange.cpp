/*
 * Sends the calibration steps through the shared payload buffer pp and copies the slopes of an
 * answered step from it into the record. A save packs its payload first and then takes the same
 * path as start and stop.
 */
#include "protocol/sensor/calibexchange.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"

#include <cstring>

TransactResult CalibrationExchange(CalibrationStep step)
{
    const auto argument = static_cast<uint16_t>(step);
    const TransactResult result = Transact(Cmd::CalibrateWidth, argument, pp);
    if (!result.answered)
        return result;
    // Low word first: pp[0] = 1 and pp[1] = 2 give 1 + 65536 * 2 = 131073.
    parameter.umSlope = pp[0] + 65536u * pp[1];
    parameter.umSlopeWidth = pp[2] + 65536u * pp[3];
    return result;
}

TransactResult SaveCalibrationSlopes(uint32_t slope, uint32_t widthSlope)
{
    parameter.umSlope = slope;
    parameter.umSlopeWidth = widthSlope;
    // Clears what an earlier frame left in pp, so that only the four slope words carry data.
    std::memset(pp, 0, sizeof pp);
    pp[0] = static_cast<uint16_t>(slope & 0xFFFF);
    pp[1] = static_cast<uint16_t>(slope >> 16);
    pp[2] = static_cast<uint16_t>(widthSlope & 0xFFFF);
    pp[3] = static_cast<uint16_t>(widthSlope >> 16);
    return CalibrationExchange(CalibrationStep::Save);
}
