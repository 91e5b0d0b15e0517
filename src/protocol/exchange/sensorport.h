// Port set-up and the exchanges of the connection start-up that need no panel.
#pragma once

#include "protocol/exchange/exchange.h"

#include <cstdint>

// A sensor is accepted and its port is open.
bool SensorReady();

// Baud rate of a baud index: 0 9600, 1 19200, 2 38400, 3 57600, 4 115200, else 19200.
long BaudRateOfIndex(int index);
// Status text for an open error code.
const char *OpenErrorMessage(int code);

// Opens the port (or the named device under its number) and puts it into frame mode;
// >= 0 or the error code, whose text is then in szStatus.
int OpenSensorPort(int port, const char *device, long baudRate);
// Reads the firmware identity text; returns the bytes that were queued when the wait ended.
int GetVERSIONInfo();
// Reads the hardware information (command 10) into the identity words: 1 read, 0 no or wrong reply.
int ReadHardwareInfo();
// Asks the sensor to speak at the baud rate of `index` from now on: true when it answered.
bool RequestBaudRate(uint16_t index);
