#include "subsystems/line/commitqueue.h"

#include <algorithm>
#include <vector>

namespace {

int fetching = 0;            // a video fetch holds the line
Handler handing = nullptr;   // the commit put off that has the line now
std::vector<Handler> putOff; // in the order pressed

} // namespace

bool CommitAfterProfile(Handler handler)
{
    if (fetching == 0)
        return false;
    if (handler == handing) {
        handing = nullptr; // its turn, once: pressed again meanwhile, it waits again
        return false;
    }
    if (std::find(putOff.begin(), putOff.end(), handler) == putOff.end())
        putOff.push_back(handler);
    return true;
}

void BeginFetch() { ++fetching; }

void EndFetch() { --fetching; }

void CommitPutOff()
{
    while (!putOff.empty()) {
        handing = putOff.front();
        putOff.erase(putOff.begin());
        handing(Event::Commit);
        handing = nullptr;
    }
}
