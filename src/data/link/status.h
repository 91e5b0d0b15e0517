// The status line: every operation copies its outcome into szStatus and shows
// it in the main panel's status line, connection operations also in the
// connection popup's.
#pragma once

constexpr int kStatusSize = 256;
extern char szStatus[kStatusSize];

// `progress`: a loop's progress text (see ShowProgressText), which may wait for the display.
using StatusSink = void (*)(const char *text, bool progress);

// Copies text into szStatus (cut to fit, always terminated).
void SetStatus(const char *text);
// Shows szStatus in the main status line.
void ShowStatus();
// Shows szStatus in the connection popup's status line.
void ShowConnStatus();
// Shows a text in the main status line without changing szStatus.
void ShowStatusText(const char *text);
// Shows a loop's progress (a block read, a sample recorded) in the main status line without
// changing szStatus. While a PacedStatusTexts lives it may wait for the display's next frame, and
// a later text replaces it: such texts come faster than anybody can read them. Outcomes and
// failures go through ShowStatusText and stand at once.
void ShowProgressText(const char *text);
// Shows a text in the connection popup's status line without changing szStatus.
void ShowConnStatusText(const char *text);
// Puts a text into both status lines and keeps it there: nothing replaces it until
// ReleaseStatusHold (a lost device stays told until the operator acts).
void HoldStatus(const char *text);
// Lets the status lines change again.
void ReleaseStatusHold();
// Where the two status lines are drawn (set once the panels exist).
void SetStatusSinks(StatusSink mainLine, StatusSink connLine);

// While one lives (a measurement loop, a video fetch, a recording), progress texts may wait for
// the display's next frame (ShowProgressText).
class PacedStatusTexts
{
  public:
    PacedStatusTexts();
    ~PacedStatusTexts();
    PacedStatusTexts(const PacedStatusTexts &) = delete;
    PacedStatusTexts &operator=(const PacedStatusTexts &) = delete;
};

