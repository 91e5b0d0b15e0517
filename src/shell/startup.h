// The connection start-up: opens the port, identifies the sensor, adapts the panels to its
// variant and reads its parameters.
#pragma once

#include <QString>

#include <cstdint>

// Opens the port at the indexed baud rate and puts it into frame mode; >= 0 or the error code.
// A device name (socket://HOST:PORT or rfc2217://HOST:PORT) opens it through a serial device
// server instead, the converter set to that rate over RFC 2217.
int InitRS232(int port, int baudIndex, const QString &device = {});
// The start-up over the network with the popup's address and port: opens the connection and runs
// InitRS232DataExchange; a typing error in the address or port is told and nothing opened.
void ConnectOverNetwork();
// Adapts the panels to the hardware information the start-up read: graph ranges (the video
// graph's from the pixel count the sensor reported), the variant's lines, labels and dimmed
// controls; 1.
int GetHARDWAREInfo(uint16_t reportedPixels);
// Dummy frame, line check, identity, hardware information, firmware window (the sensor API's
// acceptance, as orbex-cli's), then both parameter sets and the stored threshold: 1, 0 or -1.
int InitRS232DataExchange(int port);
// At program start: a port that is there but cannot be opened (another program holds it, or
// this user may not use it) opens the connection popup with the reason in both status lines,
// so that the operator can choose another port at once. A missing device only says so.
void OfferAnotherPortAfterOpenError(int openResult);
