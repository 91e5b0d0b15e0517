/*
 * Turns the exchanges into operations with typed outcomes, so that callers need not look at the
 * buffers beneath. GET and SEND share one loop over the two sets, teach reuses GET for its
 * read-back, and one curve read serves both the threshold save and the video fetch. Payloads and
 * replies share the buffer pp, so a reply has to be decoded before the next exchange overwrites
 * it.
 */
#include "protocol/sensor/sensorapi.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/measurement/measurement.h"
#include "data/parameters/record.h"
#include "protocol/exchange/blocks.h"
#include "protocol/exchange/exchange.h"
#include "protocol/sensor/calibexchange.h"
#include "protocol/sensor/teachexchange.h"
#include "protocol/waits.h"

namespace
{

constexpr double kThresholdSettle = 0.2; // the sensor stores its curve before it can be read back

ExchangeOutcome outcomeOf(const TransactResult &result)
{
    return {result.answered, result.foreign};
}

// Exchanges set I and then set II, `setPause` apart, telling `setDone` after each; the first
// set that fails ends it, so set II never goes without set I. Returns the sets that went well.
int EachParameterSet(double setPause, const SetDone &setDone,
                     const std::function<bool(uint16_t set)> &exchange)
{
    int done = 0;
    for (uint16_t set : {0, 1}) {
        if (set == 1)
            Delay(setPause);
        const bool ok = exchange(set);
        // Called before the loop can break, so the callback also hears of the set that failed.
        if (setDone)
            setDone(set, ok);
        if (!ok)
            break;
        ++done;
    }
    return done;
}

} // namespace

const char *FailureText(const ExchangeOutcome &outcome, const char *timeoutText)
{
    // Carries just the foreign flag over to the exchange's own overload, which keeps the wording
    // in one place.
    TransactResult result;
    result.foreign = outcome.foreign;
    return FailureText(result, timeoutText);
}

GetOutcome GetParameterSets(int memory, double setPause, const SetDone &setDone)
{
    GetOutcome outcome;
    outcome.setsRead = EachParameterSet(setPause, setDone, [memory](uint16_t set) {
        return ReadParameterSet(static_cast<uint16_t>(memory), set) == 1;
    });
    return outcome;
}

SendOutcome SendParameterSets(int memory, double setPause, const SetDone &setDone)
{
    SendOutcome outcome;
    outcome.memory = memory;
    outcome.setsAnswered = EachParameterSet(setPause, setDone, [memory](uint16_t set) {
        return WriteParameterSet(static_cast<uint16_t>(memory), set) == 1;
    });
    return outcome;
}

void SendOutcomeText(const SendOutcome &outcome, char *buffer, int size)
{
    CutSendText(outcome.memory, outcome.setsAnswered, buffer, size);
}

TeachOutcome TeachAndReadBack(double setPause, const SetDone &setDone)
{
    TeachOutcome outcome;
    outcome.taught = TeachSetPoint();
    // Without an answer readBack keeps its 0 sets.
    if (outcome.taught)
        outcome.readBack = GetParameterSets(RAM, setPause, setDone);
    return outcome;
}

BlockSeriesOutcome ReadCurve(uint16_t source)
{
    BlockSeriesOutcome outcome;
    outcome.blocks = ReadDataBlocks(source);
    // Asked only after a short series: with all four blocks read there is no failed block to
    // describe.
    outcome.tooLong = outcome.blocks < 4 && LastBlockTooLong();
    return outcome;
}

ThresholdSaveOutcome SaveAutoThreshold(uint16_t percent, uint16_t store, ThresholdReadBack when)
{
    ThresholdSaveOutcome outcome;
    outcome.saved = ActivateAutoThdSave(percent, store) == 1;
    // With Always the curve is read even after an unanswered save, so a whole read-back does not
    // prove the save; complete() asks for both.
    if (!outcome.saved && when == ThresholdReadBack::IfSaved)
        return outcome;
    ProcessSystemEvents();
    Delay(kThresholdSettle);
    outcome.readBack = ReadCurve(store);
    return outcome;
}

CalibrationOutcome StartCalibration()
{
    return outcomeOf(CalibrationExchange(CalibrationStep::Start));
}

CalibrationOutcome SaveCalibration(uint32_t slope, uint32_t widthSlope)
{
    return outcomeOf(SaveCalibrationSlopes(slope, widthSlope));
}

CalibrationOutcome StopCalibration()
{
    return outcomeOf(CalibrationExchange(CalibrationStep::Stop));
}

FlashOutcome WriteLinearisationTable(const uint16_t *table, const FlashProgress &progress)
{
    return WriteFlashTable(table, progress);
}

MeasureOutcome StartRun()
{
    // Only the kind of reply is looked at, so foreign stays false whatever came in place of a
    // measurement.
    return {PushGETRAW() == ReplyKind::Measurement, false};
}

MeasureOutcome RunExchange()
{
    // The previous reply may still lie in pp, so PARA0 is packed again for each exchange; a
    // changed record therefore goes out with the next one.
    CopyVarsToPP(0);
    return outcomeOf(Transact(Cmd::Run, 0, pp));
}

MeasureOutcome Measure()
{
    CopyVarsToPP(0);
    // Returns before the decoding, since pp then holds no measurement to take.
    if (PushGETRAW() != ReplyKind::Measurement)
        return {};
    CopyPPtoRAW36();
    return {true, false};
}

VideoOutcome ReadVideoProfile(uint16_t source)
{
    VideoOutcome outcome;
    outcome.measured = PushGETRAW() == ReplyKind::Measurement;
    if (!outcome.measured)
        return outcome;
    // Decoded before the block requests start, while the measurement is still the latest reply.
    CopyPPtoRAW36();
    outcome.profile = ReadCurve(source);
    return outcome;
}

RecordOutcome TakeRecord()
{
    CopyVarsToPP(0);
    // The outcome says only whether the request was answered; no values are decoded here.
    return outcomeOf(Transact(Cmd::Record, 0, pp));
}

ExchangeOutcome ResetHeldMaxMin()
{
    // No payload is packed for this command: pp goes out as the last user of the buffer left it.
    return outcomeOf(Transact(Cmd::ResetMaxMin, 0, pp, "Reset Max/Min values..."));
}
