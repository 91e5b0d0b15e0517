/*
 * Keeps the latest outcome text and hands texts to two display callbacks. Nothing is drawn until
 * SetStatusSinks has set them, and a hold blocks both the stored text and the drawing.
 */
#include "data/link/status.h"

#include <cstring>

char szStatus[kStatusSize];

namespace {
StatusSink mainSink = nullptr;
StatusSink connSink = nullptr;
bool held = false;
// A count, not a flag: with overlapping loops, pacing lasts until the last one ends.
int pacedLoops = 0;
} // namespace

PacedStatusTexts::PacedStatusTexts() { ++pacedLoops; }

PacedStatusTexts::~PacedStatusTexts() { --pacedLoops; }


void SetStatus(const char *text)
{
    // Copying szStatus onto itself would be an overlapping strncpy, which is undefined.
    if (text == szStatus || held)
        return;
    std::strncpy(szStatus, text ? text : "", kStatusSize - 1);
    szStatus[kStatusSize - 1] = '\0';
}

void ShowStatus() { ShowStatusText(szStatus); }

void ShowConnStatus() { ShowConnStatusText(szStatus); }

void ShowStatusText(const char *text)
{
    if (mainSink && !held)
        mainSink(text, false);
}

void ShowProgressText(const char *text)
{
    if (mainSink && !held)
        mainSink(text, pacedLoops > 0);
}

void ShowConnStatusText(const char *text)
{
    if (connSink && !held)
        connSink(text, false);
}

void HoldStatus(const char *text)
{
    // An earlier hold must be lifted first, or the three calls below would do nothing.
    held = false;
    SetStatus(text);
    ShowStatus();
    ShowConnStatus();
    held = true;
}

void ReleaseStatusHold() { held = false; }

void SetStatusSinks(StatusSink mainLine, StatusSink connLine)
{
    mainSink = mainLine;
    connSink = connLine;
}
