// The simulated sensor on a pseudo-terminal, linked as <dir>/COM<n>.
//
// A program opens the link like any serial port. The server answers each
// command frame from the sensor model (model.h) on its own thread, with an
// optional reply delay, the wire time of a chosen baud rate, and faults that
// a real line shows: silence, garbage, extra or missing bytes, a vanished port.
// It runs the sensor's clock (seconds since start), sends record replies by
// itself on simulated trigger edges when the sensor's RS-232 mode asks for
// them, and can keep the EEPROM in a file. It keeps its own handle on the
// terminal, so a program may close and reopen the port at will. No Qt; every
// public function is thread-safe.
#pragma once

#include "sim/model.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <thread>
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

struct SimOptions {
    SensorState state;
    double replyDelayS = 0; // from a command's arrival to its reply
    int lineBaud = 0;       // > 0: replies also wait the wire time of command and reply
    // > 0: a USB adapter's latency timer in milliseconds: a reply reaches the program only at
    // the timer's next tick.
    double latencyTimerMs = 0;
    std::string logPath;    // one line per received frame, if set
    Faults faults;
    bool fullIdentity = false; // shorthand for state.fullIdentity
    // > 0: a trigger edge at IN0 this often; in RS-232 mode 1 each sends a record reply.
    double triggerPeriodS = 0;
    // The EEPROM's file (eeprom.h), if set: loaded at start, saved after each EEPROM write.
    std::string eepromPath;
};

struct LoggedFrame {
    uint16_t code = 0;
    uint16_t arg = 0;
    Payload payload{};
    Frame raw{};
    double timeS = 0; // when it was received, seconds since the server started
};

// What the line carries for one reply under the faults; empty: nothing is sent.
// answeredBefore counts the commands answered so far.
std::vector<uint8_t> applyFaults(const Faults &faults, uint16_t code, int answeredBefore,
                                 std::vector<uint8_t> reply);
// The frame log's line for a frame: "cmd=2 arg=1 payload=0028 0046 ..." (hex words).
std::string logLine(const LoggedFrame &frame);

class SimServer
{
  public:
    explicit SimServer(SimOptions options = {});
    ~SimServer();
    SimServer(const SimServer &) = delete;
    SimServer &operator=(const SimServer &) = delete;

    // Loads the EEPROM file, opens the terminal, links <dir>/COM<port> to it and starts answering.
    bool start(const std::string &dir, int port, std::string *error);
    // Stops answering, closes the terminal and removes the link.
    void stop();

    // The link a program opens, e.g. /tmp/x/COM1.
    std::string linkPath() const;
    // The terminal the link points to, e.g. /dev/pts/4.
    std::string devicePath() const;
    // Every frame received so far (the most recent kFrameHistory).
    std::vector<LoggedFrame> frames() const;
    // Number of replies written to the line, record replies sent on a trigger included.
    int repliesSent() const;
    // Replies queued and not yet written (a late reply still on its way).
    int repliesOwed() const;
    // Writes bytes to the line at once, in one piece.
    void injectRaw(std::vector<uint8_t> bytes);
    // Changes the sensor's state between two commands.
    void update(const std::function<void(SensorState &)> &change);
    // Reads the sensor's state.
    void inspect(const std::function<void(const SensorState &)> &look) const;
    // Replaces the line's faults between two commands (a line that goes bad while in use).
    void setFaults(const Faults &faults);

    static constexpr std::size_t kFrameHistory = 65536;

  private:
    using Clock = std::chrono::steady_clock;
    struct PendingReply {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };

    void serve();
    void adoptFaults(Clock::time_point now);
    void receive(Clock::time_point now);
    void receiveOnWire(const uint8_t *bytes, std::size_t size, Clock::time_point now);
    void deliverArrived(Clock::time_point now);
    void answer(const Frame &frame, Clock::time_point now);
    void trigger(Clock::time_point now);
    void sendUnaskedRecord(Clock::time_point now);
    void queueReply(std::vector<uint8_t> reply, double delayS, Clock::time_point now);
    void saveEepromIfWritten(uint32_t writesBefore);
    void sendDueReplies(Clock::time_point now);
    void vanish();
    void wake();
    void closeLine();

    SimOptions options_;
    std::string linkPath_;
    std::string devicePath_;
    int master_ = -1;
    int slave_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::FILE *log_ = nullptr;

    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> repliesSent_{0};
    std::atomic<int> repliesOwed_{0};

    // Touched by the serving thread only.
    Clock::time_point started_{};
    std::optional<Clock::time_point> nextTrigger_;
    FrameAssembler assembler_;
    struct WireByte {
        Clock::time_point arrives;
        uint8_t byte;
    };
    std::deque<WireByte> wire_; // bytes still on their way under Faults::receiveBaud
    std::deque<PendingReply> pending_;
    Clock::time_point lastDue_{};
    std::optional<Clock::time_point> vanishAt_; // set once the port is about to vanish
    Clock::time_point vanishLatest_{};
    int answered_ = 0;
    Faults faults_;    // the faults in force
    int received_ = 0; // command frames received since start
    std::map<std::pair<int, int>, int> receivedSteps_; // (code, argument) -> count received
    std::map<int, int> receivedCodes_;                  // code -> count received
    std::optional<Clock::time_point> nextUnasked_;      // next record sent unasked

    mutable std::mutex stateMutex_; // state, frame history, log file
    std::deque<LoggedFrame> history_;
    std::optional<Faults> newFaults_; // set by setFaults, taken by the serving thread
    mutable std::mutex lineMutex_; // writes to the terminal and closing it
};

} // namespace sim
