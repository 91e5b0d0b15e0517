// Measured values as the sensor last reported them.
#pragma once

#include <cstdint>

extern uint16_t Ledge, Redge, Mvalue; // left edge, right edge, measured value (pixels)
extern uint32_t umValue;              // measured value as a length
extern uint16_t tol;                  // tolerance in force at the sensor (pixels)
extern uint16_t edcnt;                // number of edges found
extern uint16_t mvstart, mvend;       // which side of a single edge the object lies on
extern uint16_t dynpow;               // power set by the dynamic power control
extern uint16_t anaMax, anaMin;       // held maximum and minimum of the analog output
extern uint16_t instate;              // bit 0 input IN0, bit 1 input IN1
extern uint16_t videoMax;             // peak of the video signal
extern uint16_t darkpix;              // pixels below the video threshold
// Whether a full measurement reply has told tol: the recorder's short replies do not carry it.
extern bool tolReported;

// Start values: all 0, videoMax 1.
void InitMeasuredValues();
// Decodes a full measurement reply in pp into the measured values (and the set point).
void CopyPPtoRAW36();
// Decodes the recorder's short measurement reply in pp.
void CopyPPtoRAW18();
