// Port set-up and the connection start-up with the sensor.
#pragma once

#include <cstdint>

// The connected sensor answered, was identified and runs a firmware this program speaks:
// only then are the sensor-command buttons free.
extern bool sensorAccepted;
// A sensor is accepted and its port is open.
bool SensorReady();

// Baud rate of a baud index: 0 9600, 1 19200, 2 38400, 3 57600, 4 115200, else 19200.
long BaudRateOfIndex(int index);
// Status text for an open error code.
const char *OpenErrorMessage(int code);

// Opens the port at the indexed baud rate and puts it into frame mode; >= 0 or the error code.
int InitRS232(int port, int baudIndex);
// Reads the firmware identity text; returns the bytes that were queued when the wait ended.
int GetVERSIONInfo();
// Dummy frame, line check, identity, hardware information, firmware window: 1, 0 or -1.
int InitRS232DataExchange(int port);
