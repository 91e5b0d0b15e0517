// The sensor API: every operation the panels and orbex-cli ask of the sensor, written once on
// top of the exchange, each with a typed outcome. The front ends only present the outcome
// (status lines, panels, exit statuses); the frames, their order and the pauses between them
// are the same whoever asks. Each operation runs inside a LineOperation its caller holds.
//
// The line parts of single steps live beside this file: one parameter set (paraset.h), teach
// (teachexchange.h), the threshold save (thresholdsave.h), the calibration steps
// (calibexchange.h) and the X-FLASH transfer (flashtransfer.h, with its FlashOutcome); the
// start-up's acceptance of a sensor is acceptance.h.
#pragma once

#include "protocol/sensor/flashtransfer.h"
#include "protocol/sensor/paraset.h"
#include "protocol/sensor/thresholdsave.h"

#include <cstdint>
#include <functional>

// How a single exchange ended: answered, or not (a time-out, or another program's reply).
struct ExchangeOutcome {
    bool answered = false;
    bool foreign = false; // another program's reply came meanwhile: nothing was taken
};
// The status text of an exchange that was not answered: another program's reply, or the
// operation's own time-out text.
const char *FailureText(const ExchangeOutcome &outcome, const char *timeoutText);

// Told after each set's exchange of a GET or SEND: the set (0 PARA0, 1 PARA1) and whether it
// came (GET) or was answered (SEND). The status line's text for it is in szStatus then.
using SetDone = std::function<void(uint16_t set, bool done)>;

// GET: both parameter sets of the sensor's RAM or EEPROM into the record, `setPause` between
// them. The first set that does not come ends the read: its reply may still come, and must not
// be taken for the next set.
struct GetOutcome {
    int setsRead = 0; // 0, 1 or 2
    bool complete() const { return setsRead == 2; }
};
GetOutcome GetParameterSets(int memory, double setPause, const SetDone &setDone = {});

// SEND: both sets of the record into the sensor's RAM or EEPROM, `setPause` between them; the
// first set left unanswered ends it.
struct SendOutcome {
    int memory = RAM;
    int setsAnswered = 0; // 0, 1 or 2
    bool complete() const { return setsAnswered == 2; }
};
SendOutcome SendParameterSets(int memory, double setPause, const SetDone &setDone = {});
// The status text of a SEND that did not complete: what the memory may hold now and what to do.
void SendOutcomeText(const SendOutcome &outcome, char *buffer, int size);

// Teach: the sensor makes the position it measures now its set point (PARA0 of the record as
// the payload), then both RAM sets are read back with `setPause` between them.
struct TeachOutcome {
    bool taught = false; // the sensor answered the teach command
    GetOutcome readBack; // only when taught
    bool complete() const { return taught && readBack.complete(); }
};
TeachOutcome TeachAndReadBack(double setPause, const SetDone &setDone = {});

// A series of the four 64-word blocks of one source: the video samples (0) or a stored
// threshold curve (kThresholdRam, kThresholdEeprom).
struct BlockSeriesOutcome {
    int blocks = 0;       // blocks read before the first that failed
    bool tooLong = false; // that block ended with more than 128 bytes: no block, not silence
    bool complete() const { return blocks == 4; }
};
BlockSeriesOutcome ReadCurve(uint16_t source);

// The automatic threshold's save: the sensor computes the curve from the profile it sees now
// (`percent` of it) and keeps it in `store`; after the sensor's settling time the curve is read
// back from there: always (a panel shows the curve the sensor keeps, whether or not it answered),
// or only once the save was answered (a command that ends at its first time-out).
enum class ThresholdReadBack { Always, IfSaved };
struct ThresholdSaveOutcome {
    bool saved = false;
    BlockSeriesOutcome readBack; // no blocks when it was not read back
    bool complete() const { return saved && readBack.complete(); }
};
ThresholdSaveOutcome SaveAutoThreshold(uint16_t percent, uint16_t store, ThresholdReadBack when);

// The width calibration's steps; every answered step puts the slopes the sensor reports into
// the record (`umSlope`, `umSlopeWidth`).
using CalibrationOutcome = ExchangeOutcome;
// Start: the sensor goes into its calibration mode (payload: pp as it stands).
CalibrationOutcome StartCalibration();
// Save: both slopes (micrometres per pixel times 1024) into the sensor's RAM.
CalibrationOutcome SaveCalibration(uint32_t slope, uint32_t widthSlope);
// Stop: the sensor leaves its calibration mode.
CalibrationOutcome StopCalibration();

// The linearisation table into the flash: cleared, then written block by block (see
// WriteFlashTable); FlashOutcome and XFlashOutcomeText tell how it ended.
FlashOutcome WriteLinearisationTable(const uint16_t *table, const FlashProgress &progress = {});

// How a RUN command went: its measurement came (decoded by the receive notification) or not.
using MeasureOutcome = ExchangeOutcome;
// A run's first RUN command, with pp as it stands; "Timeout RS232-Line!" and the stop request
// when no measurement came.
MeasureOutcome StartRun();
// One RUN exchange of a running loop with PARA0 of the record as its payload.
MeasureOutcome RunExchange();
// One measurement on its own, as a run's first exchange: PARA0 of the record as the payload,
// the measured values taken from the reply. The status line says "Line Ok!" once the frame is
// out and "Timeout RS232-Line!" when no measurement came.
MeasureOutcome Measure();
// One cycle of the video fetch: a RUN with pp as it stands, then the four blocks of `source`.
struct VideoOutcome {
    bool measured = false; // the RUN's measurement came; no block was asked for otherwise
    BlockSeriesOutcome profile;
};
VideoOutcome ReadVideoProfile(uint16_t source);
// One sample of the recorder: the record request with PARA0 of the record as its payload.
using RecordOutcome = ExchangeOutcome;
RecordOutcome TakeRecord();
// Resets the analog outputs' held maxima and minima.
ExchangeOutcome ResetHeldMaxMin();
