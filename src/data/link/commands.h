// Command codes of the sensor's frame protocol and the reply kinds.
#pragma once

#include <cstdint>

namespace Cmd {
constexpr uint16_t Dummy = 0;             // silences a transmitting sensor; no reply
constexpr uint16_t WriteRam = 1;          // parameter set -> sensor RAM
constexpr uint16_t ReadRam = 2;           // parameter set <- sensor RAM
constexpr uint16_t WriteEeprom = 3;       // parameter set -> sensor EEPROM
constexpr uint16_t ReadEeprom = 4;        // parameter set <- sensor EEPROM
constexpr uint16_t LineCheck = 5;         // echo check of the line
constexpr uint16_t Teach = 6;             // teach the set point
constexpr uint16_t Version = 7;           // 72 bytes of firmware identity text
constexpr uint16_t Run = 8;               // one measurement
constexpr uint16_t ReadBlock = 9;         // 64 data words as 128 raw bytes
constexpr uint16_t HardwareInfo = 10;     // pixel geometry, firmware, variant
constexpr uint16_t ResetMaxMin = 11;      // reset held analog maxima and minima
constexpr uint16_t CalibrateWidth = 12;   // width calibration start / save / stop
constexpr uint16_t SaveAutoThreshold = 13; // compute and store the automatic threshold
constexpr uint16_t Record = 18;           // one short measurement for the recorder
constexpr uint16_t ClearXFlash = 101;     // erase the linearisation flash
constexpr uint16_t WriteXFlash = 102;     // write eight linearisation values
constexpr uint16_t ChangeBaudRate = 190;  // sensor switches to another baud rate
} // namespace Cmd

// Kinds of reply frames, as the receive notification reports them in rx_flag.
namespace ReplyKind {
constexpr int None = 0;
constexpr int Plain = 1;
constexpr int Measurement = 8;
constexpr int RecordReply = 18;
constexpr int Any = -1; // for waits: the first reply of whatever kind
} // namespace ReplyKind
