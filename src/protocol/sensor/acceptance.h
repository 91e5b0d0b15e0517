// The connection start-up's acceptance of a sensor, the same for the program and orbex-cli:
// the dummy frame, the line check, the firmware identity (a series this program speaks), the
// hardware information and its firmware window. Only an accepted sensor gets any other command.
#pragma once

#include "data/link/identify.h"
#include "data/link/variants.h"

#include <cstdint>

// How far the start-up came, in the order of its steps.
enum class Acceptance {
    NoLine,              // the line check failed (see lineCheck)
    IdentityMissing,     // fewer than 72 identity bytes within the time-out
    IdentityRefused,     // the identity names no series this program speaks (see identity)
    HardwareInfoMissing, // no hardware information, or another reply in its place (strayCode)
    FirmwareTooOld,      // the firmware lies below the window (softversion)
    FirmwareTooNew,      // the firmware lies above the window
    Accepted,
};

struct AcceptanceOutcome {
    Acceptance verdict = Acceptance::NoLine;
    int lineCheck = 0;     // 1 line correct, 0 a wrong reply, -1 no reply in time
    int identityBytes = 0; // bytes queued when the identity's wait ended
    IdentityOutcome identity = IdentityOutcome::Refused;
    uint16_t strayCode = 0; // the code of a reply that came instead of the hardware information
    uint16_t reportedPixels = 0; // the pixel count as the sensor reported it, before an unlisted
                                 // count falls back to 1024
    bool accepted() const { return verdict == Acceptance::Accepted; }
    // The identity names a series this program speaks (the panels' buttons may act).
    bool identityAccepted() const { return verdict > Acceptance::IdentityRefused; }
    // The hardware information was read and applied: geometry, variant and firmware are known.
    bool hardwareRead() const { return verdict > Acceptance::HardwareInfoMissing; }
};

// Runs the start-up's steps on the open port, `stepPause` between them, and marks the sensor
// accepted (sensorAccepted) only when every step passed; the identity and the hardware
// information are in their globals (szVersion, ccdtype ...) as far as they were read. The
// status line's texts of the steps are in szStatus.
AcceptanceOutcome AcceptSensor(int port, double stepPause);
