/*
 * Serves the program's serial and event calls from one set of file-level variables, whatever port
 * number is passed. A chunk goes from the arriving queue through deliverNext to the arrival hook
 * or to arrive, which appends it to input and runs the installed notification; ComRd then takes
 * bytes from the front. The waiting calls hand over one chunk each and move the clock only when
 * none is left.
 */
#include "fakeline.h"

#include "protocol/serial/serial.h"
#include "protocol/waits.h"

#include <algorithm>
#include <cstring>

namespace fakeline
{
namespace
{

std::vector<uint8_t> input;
std::deque<std::vector<uint8_t>> arriving;
std::function<void(const std::vector<uint8_t> &)> onArrival;
std::function<void(const char *, int)> onWrite;
ComCallbackFn callback = nullptr;
int notifyMask = 0;
int notifyCount = 0;
double now = 0;

} // namespace

std::vector<uint8_t> &queued()
{
    return input;
}

std::deque<std::vector<uint8_t>> &pending()
{
    return arriving;
}

void setArrival(std::function<void(const std::vector<uint8_t> &)> arrival)
{
    onArrival = std::move(arrival);
}

void setWriteHook(std::function<void(const char *bytes, int count)> hook)
{
    onWrite = std::move(hook);
}

void arrive(const std::vector<uint8_t> &chunk)
{
    input.insert(input.end(), chunk.begin(), chunk.end());
    // The port runs the notification while a full notify count is queued and it takes bytes.
    while (callback && (notifyMask & kLwrsReceive) && notifyCount > 0 &&
           static_cast<int>(input.size()) >= notifyCount) {
        // A notification that takes nothing would be called forever, so the loop ends unless input
        // shrank.
        const std::size_t before = input.size();
        callback(1, kLwrsReceive, nullptr);
        if (input.size() >= before)
            break;
    }
}

// The arrival hook also survives; a caller clears it with setArrival(nullptr).
void reset()
{
    input.clear();
    arriving.clear();
    callback = nullptr;
    notifyMask = 0;
    notifyCount = 0;
    now = 0;
}

namespace
{

void deliverNext()
{
    // The chunk leaves the queue before any hook runs, so a hook may itself add to the queue.
    std::vector<uint8_t> chunk = std::move(arriving.front());
    arriving.pop_front();
    if (onArrival)
        onArrival(chunk);
    else
        arrive(chunk);
}

} // namespace
} // namespace fakeline

using namespace fakeline;

int SetComTime(int, double)
{
    return 0;
}
int SetCTSMode(int, int)
{
    return 0;
}

int InstallComCallback(int, int eventMask, int count, int, ComCallbackFn fn, void *)
{
    // A zero event mask uninstalls the notification.
    notifyMask = eventMask;
    notifyCount = eventMask ? count : 0;
    callback = eventMask ? fn : nullptr;
    return 0;
}

int ComWrt(int, const char *buffer, int count)
{
    if (onWrite)
        onWrite(buffer, count);
    return count;
}

int ComRd(int, char *buffer, int count)
{
    // A short queue gives a short read without waiting: 10 bytes queued and 36 asked for returns
    // 10.
    const int n = std::min(count, static_cast<int>(input.size()));
    if (n <= 0)
        return 0;
    std::memcpy(buffer, input.data(), static_cast<std::size_t>(n));
    input.erase(input.begin(), input.begin() + n);
    return n;
}

int GetInQLen(int)
{
    return static_cast<int>(input.size());
}

int FlushInQ(int)
{
    input.clear();
    return 0;
}

int FlushOutQ(int)
{
    return 0;
}

void NoteWriteAnswered(int) {}

bool WaitComReadable(int, double seconds)
{
    if (arriving.empty()) {
        // The extra millisecond moves the clock even for a wait of 0 seconds.
        now += seconds + 0.001;
        return false;
    }
    deliverNext();
    return true;
}

bool ComIsOpen(int)
{
    return true;
}

void SetComLostHandler(ComLostFn) {}

void ProcessSystemEvents()
{
    if (!arriving.empty())
        deliverNext();
}

double Timer()
{
    return now;
}

void Delay(double seconds)
{
    // Pending chunks stay undelivered here.
    now += seconds;
}

void WaitForNextEvent(double seconds)
{
    if (!arriving.empty())
        deliverNext();
    else
        now += seconds + 0.001;
}
