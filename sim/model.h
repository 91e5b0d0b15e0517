// The simulated sensor: its state and its answer to one command frame.
//
// Pure: no I/O, no clock, no Qt. The server (server.h) puts it on a line and
// tells it the time; given the same seed, times and commands it answers the same.
// The frames it reads and writes are in protocol.h, the variants it can be in
// variants.h; each command's answer lives with the part of the sensor it works
// on (handlers.h).
#pragma once

#include "sim/protocol.h"
#include "sim/variants.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim
{

// Parameter set 0 or 1 (any other number: 1) as a freshly started program holds it.
Payload startValues(int set);

// What lies in the light section: one object whose shadow drifts slowly to and fro.
struct Scene {
    double center = -1; // centre of the shadow, pixels; < 0: 45 % into the first 1024 pixels
    double width = -1;  // width of the shadow, pixels; 0: no object; < 0: line / 16, at most 256
    double drift = -1;  // amplitude of the drift, pixels; < 0: the line / 256
    double driftPeriodS = 20; // <= 0: the object stands still
    bool noise = true;        // edge jitter, video noise and power-control ripple
    uint64_t seed = 1;
    uint16_t inputs = 0; // digital inputs: bit 0 IN0, bit 1 IN1
};

// The values of a measurement reply, in the order of its 16 words.
struct Measurement {
    uint16_t ledge = 0;
    uint16_t redge = 0;
    uint16_t mvalue = 0;
    uint32_t umValue = 0;
    uint16_t teachValue = 0;
    uint16_t tol = 0;
    uint16_t edcnt = 0;
    uint16_t mvstart = 0;
    uint16_t mvend = 0;
    uint16_t dynpow = 0;
    uint16_t anaMax = 0;
    uint16_t anaMin = 0;
    uint16_t instate = 0;
    uint16_t videoMax = 0;
    uint16_t darkpix = 0;
};

// One read-out of the CCD line.
struct Scan {
    uint32_t number = 0; // scans taken before this one
    double timeS = 0;
    double leftShadow = 0; // where the shadow's edges lie, pixels, sub-pixel
    double rightShadow = 0;
    Measurement values;
    Curve video{}; // the 256 video samples
};

// A linearisation flash with nothing written: every word 0xFFFF.
std::array<uint16_t, kFlashWords> erasedFlash();

struct SensorState {
    Variant variant = defaultVariant();
    uint16_t softversion = 316;
    // Identity text of any length; unset: "ORBEX-<variant> V<firmware> ..." (identityText).
    std::optional<std::string> identity;
    // Send the whole identity text when it is longer than 72 bytes, not only its start.
    bool fullIdentity = false;
    std::array<Payload, 2> ram = {startValues(0), startValues(1)};
    std::array<Payload, 2> eeprom = {startValues(0), startValues(1)};
    Scene scene;
    // The sensor's clock in seconds; whoever runs the model moves it on.
    double timeS = 0;
    // Record replies carry reply code 19 instead of 18.
    bool recordCode19 = false;
    // After a dummy frame a transmitting sensor keeps still until no command came for this long.
    double quietResumeS = 2;

    // What the sensor changes itself:
    uint32_t scans = 0;
    std::optional<Scan> scan; // the latest scan, while the parameters it was taken with hold
    bool heldValid = false;   // held analog maximum and minimum, since the last reset
    uint16_t heldMax = 0;
    uint16_t heldMin = 0;
    bool calibrating = false;             // width calibration mode: measures the width
    std::optional<Curve> ramThreshold;    // automatic threshold in use; unset: the EEPROM's
    std::optional<Curve> eepromThreshold; // unset: the factory curve (optics.h)
    std::array<uint16_t, kFlashWords> flash = erasedFlash();
    uint16_t baudIndex = 1;    // 0-4: 9600 ... 115200
    bool silenced = false;     // a dummy frame stopped the sensor's own transmission
    double lastCommandS = 0;   // time of the last command frame
    uint32_t eepromWrites = 0; // counts writes to the EEPROM, so it can be saved after each
};

// The identity text the sensor reports.
std::string identityText(const SensorState &state);

// Whether the sensor answers this command with raw bytes instead of a reply frame.
bool answersRaw(uint16_t code);
// The sensor's answer to one command frame; empty when it sends nothing.
std::vector<uint8_t> respond(SensorState &state, FrameView frame);
// Whether the sensor sends record replies by itself: RS-232 mode 1 (trigger on IN0) in RAM.
bool transmitsByItself(const SensorState &state);
// The record reply the sensor sends on a trigger edge at IN0; empty while it does not
// transmit by itself or a dummy frame silenced it and the line has not been quiet long enough.
std::vector<uint8_t> triggeredRecord(SensorState &state);
// A record reply of the latest scan, whatever the RS-232 mode (a line that carries records
// nobody asked for).
std::vector<uint8_t> unaskedRecord(SensorState &state);

} // namespace sim
