// The status line: every operation copies its outcome into szStatus and shows
// it in the main panel's status line, connection operations also in the
// connection popup's.
#pragma once

constexpr int kStatusSize = 256;
extern char szStatus[kStatusSize];

using StatusSink = void (*)(const char *text);

// Copies text into szStatus (cut to fit, always terminated).
void SetStatus(const char *text);
// Shows szStatus in the main status line.
void ShowStatus();
// Shows szStatus in the connection popup's status line.
void ShowConnStatus();
// Shows a text in the main status line without changing szStatus.
void ShowStatusText(const char *text);
// Shows a text in the connection popup's status line without changing szStatus.
void ShowConnStatusText(const char *text);
// Puts a text into both status lines and keeps it there: nothing replaces it until
// ReleaseStatusHold (a lost device stays told until the operator acts).
void HoldStatus(const char *text);
// Lets the status lines change again.
void ReleaseStatusHold();
// Where the two status lines are drawn (set once the panels exist).
void SetStatusSinks(StatusSink mainLine, StatusSink connLine);
