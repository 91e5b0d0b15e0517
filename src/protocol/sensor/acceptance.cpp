/*
 * Runs the start-up steps in a fixed order and returns at the first one that fails, with the
 * verdict naming that step. The identity text and the hardware words pass from step to step in
 * globals, so the order of the calls matters. The global sensorAccepted is cleared on entry and
 * set again only from the final verdict.
 */
#include "protocol/sensor/acceptance.h"

#include "data/link/frame.h"
#include "data/link/status.h"
#include "protocol/exchange/exchange.h"
#include "protocol/exchange/sensorport.h"
#include "protocol/waits.h"

#include <cstring>

AcceptanceOutcome AcceptSensor(int port, double stepPause)
{
    AcceptanceOutcome outcome;
    const StartupExchanges startup;
    sensorAccepted = false;
    WriteDummyFrame(port);
    Delay(stepPause);

    outcome.lineCheck = CheckComLine(port);
    // The verdict is still its default NoLine here, so only lineCheck tells a wrong reply (0) from
    // silence (-1).
    if (outcome.lineCheck != 1)
        return outcome;

    Delay(stepPause);
    outcome.identityBytes = GetVERSIONInfo();
    if (outcome.identityBytes < kIdentitySize) {
        outcome.verdict = Acceptance::IdentityMissing;
        return outcome;
    }
    outcome.identity = ClassifyIdentity(szVersion);
    if (outcome.identity != IdentityOutcome::Accepted) {
        outcome.verdict = Acceptance::IdentityRefused;
        return outcome;
    }

    Delay(stepPause);
    // Words a failed read left behind are no hardware information.
    std::memset(szReadBuf, 0, sizeof szReadBuf);
    if (ReadHardwareInfo() == 0) {
        outcome.strayCode = LastStrayReplyCode();
        outcome.verdict = Acceptance::HardwareInfoMissing;
        return outcome;
    }
    // Must be copied before ApplyHardwareInfo, which may replace the count.
    outcome.reportedPixels = ccdvirtpixel;
    ApplyHardwareInfo();
    // Both limits belong to the window: firmware equal to either one is accepted.
    if (softversion < kOldestFirmware)
        outcome.verdict = Acceptance::FirmwareTooOld;
    else if (softversion > kNewestFirmware)
        outcome.verdict = Acceptance::FirmwareTooNew;
    else
        outcome.verdict = Acceptance::Accepted;
    sensorAccepted = outcome.accepted();
    return outcome;
}
