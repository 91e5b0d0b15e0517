// The automatic video threshold's save: the sensor computes the curve from the profile it sees
// now, a percentage of it, and keeps it in the store named.
#pragma once

#include <cstdint>

// Threshold stores as the save command and the block request name them.
constexpr uint16_t kThresholdRam = 1;
constexpr uint16_t kThresholdEeprom = 2;

// Sends the save command (argument the percentage, payload word 0 the store) and waits for
// its plain reply: 1 answered ("Auto video-threshold saved in EEPROM!"), 0 time-out
// ("Timeout-RS-232..."); the status line shows the text.
int ActivateAutoThdSave(uint16_t percent, uint16_t target);
