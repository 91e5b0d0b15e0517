// Sensor identity and geometry: what the sensor says of itself at connection, and what
// follows from it for the video samples.
#pragma once

#include <cstdint>

constexpr int kIdentitySize = 72;
constexpr int kVideoSamples = 256;

// Words of the hardware-information reply.
extern uint16_t ccdtype;       // variant group: 1 or 4
extern uint16_t ccdmaxpixel;   // physical pixels of the line
extern uint16_t ccdresolution; // resolution value of the line
extern uint16_t pcbtype;       // circuit-board type
extern uint16_t ccdvirtpixel;  // pixels the sensor reports positions in
extern uint16_t ccdsubpixel;   // sub-pixels, for the linearisation table
extern uint16_t ccdpixB;       // first pixel of the line
extern uint16_t ccdpixE;       // last pixel of the line
extern uint16_t softversion;   // firmware version, e.g. 316
extern uint16_t hwtype;        // variant code
extern uint16_t adcmax;        // video full scale as reported

// Derived from them.
extern uint16_t HWTYPE;                   // 1, 3: ORBEX-MX classes; 4: ORBEX-VIS; 0: unknown
extern uint16_t pixB, pixE;               // limits of the evaluation window
extern uint16_t ADCMAX;                   // video full scale, 256 or 1024
extern double xArray[kVideoSamples];      // pixel position of each video sample
extern char szVersion[kIdentitySize + 1]; // firmware identity text

// Start values of the identity and geometry, before any sensor has answered.
void InitSensorIdentity();
// Fills xArray with the pixel step of ccdvirtpixel (an unknown count falls back to 1024 pixels).
void FillXArray();
// Takes the eleven words of a hardware-information reply frame; true when its code is command 10.
bool DecodeHardwareInfo(const char *reply);
// Derives the class, evaluation window, video full scale and sample positions from the words.
void ApplyHardwareInfo();
