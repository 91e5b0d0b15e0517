// The connection start-up: opens the port, identifies the sensor, adapts the panels to its
// variant and reads its parameters.
#pragma once

// Opens the port at the indexed baud rate and puts it into frame mode; >= 0 or the error code.
int InitRS232(int port, int baudIndex);
// Reads the hardware information (command 10) and adapts the panels: 1 evaluated, 0 no or wrong
// reply.
int GetHARDWAREInfo();
// Dummy frame, line check, identity, hardware information, firmware window: 1, 0 or -1.
int InitRS232DataExchange(int port);
