// The faults a test can put on the simulated sensor's line: silence, late,
// missing or partial replies, garbage and extra bytes, a vanished port. Pure:
// the server (server.h) asks these functions what to do with each reply.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace sim
{

struct Faults {
    bool silent = false;  // never replies
    int silentAfter = -1; // replies to this many commands, then falls silent
    bool badSync = false; // reply frames start 00 00 instead of 00 AA
    int extraBytes = 0;   // this many bytes 0xEE follow each reply
    int shortReply = -1;  // only this many bytes of each reply are sent
    std::set<int> noReplyTo;
    std::set<int> noReplyToFrame; // numbers of command frames not answered, 1 the first received
    std::set<std::pair<int, int>> noReplyToStep; // (command code, argument) pairs not answered
    int vanishAfter = -1; // after this many replies (once read) the port disappears
    // Command frame number (1 the first received) -> its reply leaves this many seconds late.
    std::map<int, double> lateReplyToFrame;
    // The nth command (1 the first) with this code, and this argument unless it is -1, is
    // answered this many seconds late.
    struct LateStep {
        int code = 0;
        int arg = -1;
        int nth = 1;
        double delayS = 0;
    };
    std::vector<LateStep> lateReplyToStep;
    // > 0: a record reply goes out by itself this often, whatever the RS-232 mode.
    double recordEveryS = 0;
    int burstsAfter = 0; // the bursts below start after this many replies
    int junkBurst = 0;   // this many bytes 0xEE (filler) go out in front of each reply frame
    int noiseBurst = 0;  // this many random bytes go out in front of each reply frame
    // A record frame the sensor sends on its own goes out in front of each reply frame.
    bool unsolicitedRecord = false;
    // > 0: received bytes reach the sensor no faster than this baud rate, and bytes a program
    // flushes from its output before they would have arrived never do (a real UART's line).
    int receiveBaud = 0;
    int hardwareCode = -1; // >= 0: the hardware information reports this variant code
    int blockBytes = -1;   // >= 0: a data block goes out with this many bytes instead of 128
};

// The body words of the record frame an unsolicited-record fault sends.
constexpr uint16_t kUnsolicitedWord = 0x7777;

// What the line carries for one reply under the faults; empty: nothing is sent.
// answeredBefore counts the commands answered so far.
std::vector<uint8_t> applyFaults(const Faults &faults, uint16_t code, int answeredBefore,
                                 std::vector<uint8_t> reply);
// Whether the command frame of that number (1 the first received), code and argument goes
// unanswered.
bool leavesUnanswered(const Faults &faults, int frameNumber, uint16_t code, uint16_t arg);
// How many seconds late the reply to that command frame leaves: frameNumber counts every frame
// received, codeCount those with its code and stepCount those with its code and argument, each
// this one included.
double lateBy(const Faults &faults, int frameNumber, uint16_t code, uint16_t arg, int codeCount,
              int stepCount);

} // namespace sim
