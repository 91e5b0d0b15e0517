// The connection settings popup: port number, baud rate, connection type; try,
// accept, discard, the sensor's own baud-rate change; and on Linux a list of the
// serial devices present, from which a device gets a port number.
#pragma once

#include "widgets/events.h"

// Connection type: shows the RS-232 or the IP group.
int CC_DROPCommType(Event event);
// Port number: the popup shows which device the number opens.
int CC_NUMrs232comport(Event event);
// Closes the port in use and connects with the popup's port number and baud rate.
int CC_CBTNTryToConnect(Event event);
// Keeps the popup's values, writes the settings file and closes the popup.
int CC_CBTNAcceptComSetting(Event event);
// Restores the values from before the popup opened and closes it.
int CC_CBTNDiscardComSetting(Event event);
// Switches the sensor to the chosen baud rate, then reopens the port at that rate.
int CC_CBTNChangeBaudRate(Event event);
// A device picked from the list gets a port number, shown in the port field.
int CC_DROPPortDevice(Event event);
// Lists the serial devices present again.
int CC_BTNScanDevices(Event event);

// Shows the RS-232 group (port, baud rate, devices) or the IP group.
void ShowConnectionGroup(bool rs232);
// Tooltips, control availability and the IP-address box, after the connection start-up.
void InitGUI();
// Gives the focus to the popup's first control (the popup does so itself whenever it opens).
void FocusConnectionPopup();
// Fills the device list and the port's device line; done whenever the popup opens.
void RefreshPortDevices();
// The port's device vanished: the port is closed, the sensor buttons are dimmed, loops end,
// and the status line says so until the operator acts.
void CC_ComLost(int port, const char *text);
// Connects the popup's controls to their handlers.
void ConnectPopupHandlers();
