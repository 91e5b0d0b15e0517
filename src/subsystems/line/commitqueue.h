// The commits a video fetch puts off: while the fetch reads the line, a button that needs the
// line is handled at the end of the profile being read.
#pragma once

#include "widgets/events.h"

// While a video fetch reads the line, a button's commit waits for the end of the profile being
// read and is handled there, once however often it was pressed. Returns true when the commit was
// put off; false when no fetch holds the line, or this commit's turn has come, and the caller
// goes on at once.
bool CommitAfterProfile(Handler handler);

// A video fetch takes the line (fetches nest) and gives it back.
void BeginFetch();
void EndFetch();
// Handles the commits put off while the profile was read, one after the other; the line is
// free of exchanges here. A button pressed meanwhile waits for its turn.
void CommitPutOff();
