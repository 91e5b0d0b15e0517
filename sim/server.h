// The simulated sensor on a pseudo-terminal (terminal.h), linked as <dir>/COM<n>.
//
// A program opens the link like any serial port. The server answers each
// command frame from the sensor model (model.h) on its own thread, with an
// optional reply delay, the wire time of a chosen baud rate (pacing.h), and
// faults that a real line shows (faults.h): silence, garbage, extra or missing
// bytes, a vanished port.
// It runs the sensor's clock (seconds since start), sends record replies by
// itself on simulated trigger edges when the sensor's RS-232 mode asks for
// them, and can keep the EEPROM in a file. It keeps its own handle on the
// terminal, so a program may close and reopen the port at will. No Qt; every
// public function is thread-safe.
#pragma once

#include "sim/faults.h"
#include "sim/framelog.h"
#include "sim/model.h"
#include "sim/pacing.h"
#include "sim/terminal.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sim
{

struct SimOptions {
    SensorState state;
    double replyDelayS = 0; // from a command's arrival to its reply
    int lineBaud = 0;       // > 0: replies also wait the wire time of command and reply
    // > 0: a USB adapter's latency timer in milliseconds: a reply reaches the program only at
    // the timer's next tick.
    double latencyTimerMs = 0;
    std::string logPath; // one line per received frame, if set
    Faults faults;
    bool fullIdentity = false; // shorthand for state.fullIdentity
    // > 0: a trigger edge at IN0 this often; in RS-232 mode 1 each sends a record reply.
    double triggerPeriodS = 0;
    // The EEPROM's file (eeprom.h), if set: loaded at start, saved after each EEPROM write.
    std::string eepromPath;
};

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
    // A program closed the terminal (or ended without closing it): the exclusive use it may
    // have asked for ends with it, as on a real port, whose flag goes with its last close.
    void clientClosed();

    SimOptions options_;
    std::string linkPath_;
    PseudoTerminal terminal_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    int closeWatch_ = -1; // tells of every close of the terminal's device
    std::FILE *log_ = nullptr;

    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> repliesSent_{0};
    std::atomic<int> repliesOwed_{0};

    // Touched by the serving thread only.
    Clock::time_point started_{};
    std::optional<Clock::time_point> nextTrigger_;
    FrameAssembler assembler_;
    Wire wire_; // bytes still on their way under Faults::receiveBaud
    std::deque<PendingReply> pending_;
    Clock::time_point lastDue_{};
    std::optional<Clock::time_point> vanishAt_; // set once the port is about to vanish
    Clock::time_point vanishLatest_{};
    int answered_ = 0;
    Faults faults_;                                    // the faults in force
    int received_ = 0;                                 // command frames received since start
    std::map<std::pair<int, int>, int> receivedSteps_; // (code, argument) -> count received
    std::map<int, int> receivedCodes_;                 // code -> count received
    std::optional<Clock::time_point> nextUnasked_;     // next record sent unasked

    mutable std::mutex stateMutex_; // state, frame history, log file
    std::deque<LoggedFrame> history_;
    std::optional<Faults> newFaults_; // set by setFaults, taken by the serving thread
    mutable std::mutex lineMutex_;    // writes to the terminal and closing it
};

} // namespace sim
