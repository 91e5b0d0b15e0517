// Which controls an operator may use, by sensor, firmware and mode.
#pragma once

#include <cstdint>

// Dims (flag >= 1) or frees (0) the six buttons that talk to the sensor.
void DimmButtons(uint16_t flag);
// The availability rules applied once after the connection start-up, read from the controls.
void ApplyStartupAvailability();
// Shows or hides the main panel's analog output group.
void SetAnalogGroupVisible(bool visible);
// Shows the tolerances in millimetres on the main panel.
void ShowToleranceMillimetres();
// The RS-232 mode list the firmware knows: below 314 static, triggered and continuous (0-2);
// from 314 on four modes (0-3), labelled per sensor variant at identification.
void FitRs232ModeList();
