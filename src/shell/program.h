// Start-up, panels and shutdown of the program.
#pragma once

#include "widgets/events.h"

#include <QString>

// Loads the panels, gives every variable its start value, connects to the
// sensor and shows the main window: 0, or -1 when a panel cannot be loaded.
int StartProgram();
// Releases the port and destroys the panels.
void ShutdownProgram();
// Start values of every program-wide variable, the header, the settings file.
void InitVars();
// Where the settings file and the record file live; the executable's directory unless set.
void SetProgramDirectory(const QString &directory);
// Ctrl+C, SIGTERM and SIGHUP close the main window as the operator's close does: settings
// written, port released. A second such signal ends the program at once.
void CloseOnSignals();
// Whether the main window was closed (the event loop has been told to end).
bool QuitRequested();

// Handlers of the main panel.
int CC_TOGGBTN_Para1(Event event);
int CC_TOGGBTN_Para2(Event event);
int CC_TOGGBTN_Recorder(Event event);
int CC_TOGGBTN_Calib(Event event);
int CC_TOGGBTNConnect(Event event);
// The main panel is closed: settings, stop request, port released, event loop ended.
void CC_PANEL_Close();
// Right double-click on the main panel: back to its layout size, centred.
void CC_PANEL_RightDoubleClick();
