/*
 * Keeps one shared status text and passes it, or a text given directly, to two optional sinks.
 */
#include "link/status.h"

#include <cstring>

char szStatus[kStatusSize];

namespace {
StatusSink mainSink = nullptr;
StatusSink connSink = nullptr;
} // namespace

void SetStatus(const char *text)
{
    // The buffer passed to itself already holds the text, and strncpy must not copy between
    // overlapping memory.
    if (text == szStatus)
        return;
    std::strncpy(szStatus, text ? text : "", kStatusSize - 1);
    szStatus[kStatusSize - 1] = '\0';
}

void ShowStatus() { ShowStatusText(szStatus); }

void ShowConnStatus() { ShowConnStatusText(szStatus); }

void ShowStatusText(const char *text)
{
    if (mainSink)
        mainSink(text);
}

void ShowConnStatusText(const char *text)
{
    if (connSink)
        connSink(text);
}

void SetStatusSinks(StatusSink mainLine, StatusSink connLine)
{
    mainSink = mainLine;
    connSink = connLine;
}
