// Teach on the line: the sensor takes parameter set PARA0 of the record and makes the position
// it measures now its set point.
#pragma once

// Sends the teach command with PARA0 of the record as its payload and waits for the plain
// reply. The status line says "New setpoint value teached!" once the frame is out and
// "Timeout RS232-Line!" when no reply came. True when the sensor answered.
bool TeachSetPoint();
