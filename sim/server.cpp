#include "sim/server.h"

#include "sim/eeprom.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace sim
{

namespace
{

// Pause after a hang-up or an error on the terminal, so a broken line cannot spin a core.
constexpr auto kErrorPause = std::chrono::milliseconds(10);
// Longest sleep of the serving thread when nothing is due; stop() wakes it earlier.
constexpr auto kIdlePoll = std::chrono::seconds(1);
// A thread woken by a timer runs some 0.1 ms late here; a reply with a wire time wakes this
// much early and waits out the rest awake, so it leaves on time like a real sensor's.
constexpr auto kWakeMargin = std::chrono::microseconds(150);
// A vanishing port first lets the program read the last reply (a hang-up
// discards what is still queued): a short grace, then until the queue is
// empty, but no longer than the patience.
constexpr auto kVanishGrace = std::chrono::milliseconds(20);
constexpr auto kVanishRecheck = std::chrono::milliseconds(2);
constexpr auto kVanishPatience = std::chrono::seconds(1);

// Splits a span into whole seconds and the remaining nanoseconds: 1.5 s becomes {1, 500000000}. A
// deadline already past gives a negative span, which ppoll would refuse, so it counts as zero and
// the poll returns at once.
timespec toTimespec(std::chrono::nanoseconds span)
{
    span = std::max(span, std::chrono::nanoseconds(0));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    return {static_cast<time_t>(seconds.count()), static_cast<long>((span - seconds).count())};
}

} // namespace

SimServer::SimServer(SimOptions options) : options_(std::move(options)) {}

SimServer::~SimServer()
{
    stop();
}

bool SimServer::start(const std::string &dir, int port, std::string *error)
{
    std::string ignored;
    // From here on error is never null, so the failure paths and the helpers can write through it
    // unchecked.
    if (!error)
        error = &ignored;
    // The thread stays joinable even after serve() has returned because the port vanished, so a
    // restart needs a stop() first.
    if (thread_.joinable() || terminal_.master >= 0) {
        *error = "the simulated sensor is already running";
        return false;
    }

    // Done before anything is opened, so a bad EEPROM file leaves nothing to close.
    if (!options_.eepromPath.empty()) {
        std::lock_guard lock(stateMutex_);
        if (!loadEeprom(options_.eepromPath, options_.state, error))
            return false;
    }

    std::error_code fsError;
    std::filesystem::create_directories(dir, fsError);
    const std::filesystem::path directory = std::filesystem::absolute(dir, fsError);
    if (fsError) {
        *error = "cannot use directory " + dir + ": " + fsError.message();
        return false;
    }

    // Forgets the link of an earlier run, so closeLine() on a failure below has no link to remove
    // until a new one is placed.
    linkPath_.clear();
    if (!openPseudoTerminal(terminal_, options_.faults.receiveBaud > 0, error))
        return false;

    int wakePipe[2];
    // Both ends are non-blocking: the serving thread can read until the pipe is empty, and wake()
    // cannot get stuck on a full one.
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = systemError("cannot create a pipe");
        closeLine();
        return false;
    }
    wakeRead_ = wakePipe[0];
    wakeWrite_ = wakePipe[1];

    if (!options_.logPath.empty()) {
        log_ = std::fopen(options_.logPath.c_str(), "a");
        if (!log_) {
            *error = systemError("cannot open log " + options_.logPath);
            closeLine();
            return false;
        }
    }

    linkPath_ = (directory / ("COM" + std::to_string(port))).string();
    if (!placeLink(terminal_.device, linkPath_, error)) {
        // Whatever stands at that path is not ours, so closeLine() must not consider it.
        linkPath_.clear();
        closeLine();
        return false;
    }

    // Only switches the full identity on; when the option is false, the value already in the state
    // stays.
    if (options_.fullIdentity)
        options_.state.fullIdentity = true;
    // The fields reserved for the serving thread may be set here because no such thread exists
    // yet. Anything added to this list belongs before the thread is created.
    started_ = Clock::now();
    nextTrigger_.reset();
    if (options_.triggerPeriodS > 0)
        nextTrigger_ = started_ + toDuration(options_.triggerPeriodS);
    assembler_ = FrameAssembler();
    wire_.clear();
    pending_.clear();
    repliesOwed_ = 0;
    lastDue_ = {};
    vanishAt_.reset();
    answered_ = 0;
    received_ = 0;
    faults_ = options_.faults;
    newFaults_.reset();
    repliesSent_ = 0;
    stopping_ = false;
    thread_ = std::thread(&SimServer::serve, this);
    return true;
}

void SimServer::stop()
{
    if (thread_.joinable()) {
        // The flag is set before the wake-up, so the woken thread finds it; the join comes before
        // closeLine(), so the thread no longer uses the descriptors being closed.
        stopping_ = true;
        wake();
        thread_.join();
    }
    closeLine();
}

std::string SimServer::linkPath() const
{
    return linkPath_;
}

std::string SimServer::devicePath() const
{
    return terminal_.device;
}

std::vector<LoggedFrame> SimServer::frames() const
{
    std::lock_guard lock(stateMutex_);
    return {history_.begin(), history_.end()};
}

int SimServer::repliesOwed() const
{
    return repliesOwed_;
}

int SimServer::repliesSent() const
{
    return repliesSent_;
}

void SimServer::injectRaw(std::vector<uint8_t> bytes)
{
    // Bypasses the reply queue: no delay, no faults, and no count in repliesSent_. The lock keeps
    // these bytes from landing during the write of a reply, and after the port has vanished master
    // is -1 and they are dropped.
    std::lock_guard lock(lineMutex_);
    if (terminal_.master >= 0 && !bytes.empty())
        (void)::write(terminal_.master, bytes.data(), bytes.size());
}

void SimServer::update(const std::function<void(SensorState &)> &change)
{
    // The callback runs with the mutex held, so calling frames(), inspect(), update() or
    // setFaults() from inside it would deadlock. An EEPROM write counted here does not save the
    // file by itself, since answer() compares the counter only around its own command.
    std::lock_guard lock(stateMutex_);
    change(options_.state);
}

void SimServer::inspect(const std::function<void(const SensorState &)> &look) const
{
    std::lock_guard lock(stateMutex_);
    look(options_.state);
}

void SimServer::setFaults(const Faults &faults)
{
    {
        // Only leaves the faults for the serving thread to take; a second call before it does so
        // replaces the first. The wake-up spares them waiting for the end of an idle poll.
        std::lock_guard lock(stateMutex_);
        newFaults_ = faults;
    }
    wake();
}

void SimServer::adoptFaults(Clock::time_point now)
{
    {
        std::lock_guard lock(stateMutex_);
        if (!newFaults_)
            return;
        faults_ = std::move(*newFaults_);
        newFaults_.reset();
    }
    // sendDueReplies() checks the limit only after a write, so a limit that is already reached
    // must be caught here. With 5 replies sent and a new vanishAfter of 3, the queue is dropped
    // and the grace period starts at once; a vanishing already under way is not postponed.
    if (faults_.vanishAfter >= 0 && repliesSent_ >= faults_.vanishAfter && !vanishAt_) {
        pending_.clear();
        repliesOwed_ = 0;
        vanishAt_ = now + kVanishGrace;
        vanishLatest_ = now + kVanishPatience;
    }
}

void SimServer::serve()
{
    // Replies leave when their wire time is up, not up to 50 us later.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    if (options_.faults.vanishAfter == 0) {
        vanish();
        return;
    }
    // The simulated sensor holds the terminal's device open itself, so a program's exclusive
    // flag would outlive the program: every close of the device is watched for instead.
    closeWatch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (closeWatch_ >= 0 &&
        ::inotify_add_watch(closeWatch_, terminal_.device.c_str(),
                            IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        ::close(closeWatch_);
        closeWatch_ = -1;
    }
    pollfd fds[3] = {{terminal_.master, POLLIN | POLLPRI, 0},
                     {wakeRead_, POLLIN, 0},
                     {closeWatch_, POLLIN, 0}};
    while (!stopping_) {
        const auto now = Clock::now();
        auto until = now + kIdlePoll;
        if (!pending_.empty())
            until = std::min(until,
                             pending_.front().due -
                                 (options_.lineBaud > 0 ? kWakeMargin : Clock::duration::zero()));
        if (vanishAt_)
            until = std::min(until, *vanishAt_);
        if (nextTrigger_)
            until = std::min(until, *nextTrigger_);
        if (nextUnasked_)
            until = std::min(until, *nextUnasked_);
        if (const auto arrival = wire_.nextArrival())
            until = std::min(until, *arrival);
        const timespec timeout = toTimespec(until - now);
        if (::ppoll(fds, closeWatch_ >= 0 ? 3 : 2, &timeout, nullptr) < 0 && errno != EINTR) {
            std::this_thread::sleep_for(kErrorPause);
            continue;
        }
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (::read(wakeRead_, drain, sizeof drain) > 0) {
            }
        }
        if (closeWatch_ >= 0 && (fds[2].revents & POLLIN))
            clientClosed();
        if (stopping_)
            break;
        // Faults changed before a command was written apply to that command.
        adoptFaults(Clock::now());
        if (fds[0].revents & (POLLIN | POLLPRI))
            receive(Clock::now());
        else if (fds[0].revents & (POLLHUP | POLLERR))
            std::this_thread::sleep_for(kErrorPause);
        deliverArrived(Clock::now());
        if (nextTrigger_ && Clock::now() >= *nextTrigger_)
            trigger(Clock::now());
        sendUnaskedRecord(Clock::now());
        if (options_.lineBaud > 0 && !pending_.empty() &&
            pending_.front().due - Clock::now() <= kWakeMargin) {
            while (Clock::now() < pending_.front().due)
                std::this_thread::yield();
        }
        sendDueReplies(Clock::now());
        if (vanishAt_ && Clock::now() >= *vanishAt_) {
            int unread = 0;
            if (::ioctl(terminal_.slave, FIONREAD, &unread) == 0 && unread > 0 &&
                Clock::now() < vanishLatest_) {
                vanishAt_ = Clock::now() + kVanishRecheck;
            } else {
                vanish();
                return;
            }
        }
    }
}

void SimServer::clientClosed()
{
    alignas(inotify_event) char events[4096];
    while (::read(closeWatch_, events, sizeof events) > 0) {
    }
    // A port held for exclusive use cannot be opened by anyone else (but root), so a close
    // while the flag is up is its holder's.
    int exclusive = 0;
    if (::ioctl(terminal_.slave, TIOCGEXCL, &exclusive) == 0 && exclusive)
        ::ioctl(terminal_.slave, TIOCNXCL);
}

void SimServer::receive(Clock::time_point now)
{
    uint8_t buffer[4096];
    const ssize_t size = ::read(terminal_.master, buffer, sizeof buffer);
    if (size <= 0) {
        if (size == 0 || (errno != EAGAIN && errno != EINTR))
            std::this_thread::sleep_for(kErrorPause);
        return;
    }
    // Taken from the start options and not from faults_, because packet mode is chosen when the
    // terminal is opened; setFaults() does not switch it.
    if (options_.faults.receiveBaud > 0) {
        receiveOnWire(buffer, std::size_t(size), now);
        return;
    }
    assembler_.push(std::span<const uint8_t>(buffer, std::size_t(size)));
    Frame frame;
    // One read may complete several frames or none; a partial frame stays in the assembler. All
    // frames of one read share the same arrival time.
    while (assembler_.next(frame))
        answer(frame, now);
}

// In packet mode every read starts with a status byte: data, or news such as the program
// having flushed its output queue, which takes with it whatever has not arrived yet.
void SimServer::receiveOnWire(const uint8_t *bytes, std::size_t size, Clock::time_point now)
{
    // Status values are bits, hence the mask for the flush. Such a read carries no data after the
    // status byte, so nothing is lost by returning.
    if (bytes[0] != TIOCPKT_DATA) {
        if (bytes[0] & TIOCPKT_FLUSHWRITE)
            wire_.clear();
        return;
    }
    wire_.send(std::span<const uint8_t>(bytes + 1, size - 1), options_.faults.receiveBaud, now);
}

void SimServer::deliverArrived(Clock::time_point now)
{
    // Called on each turn of the loop; without a receive baud rate nothing was ever put on the
    // wire, and this returns at once.
    const std::vector<uint8_t> arrived = wire_.takeArrived(now);
    if (arrived.empty())
        return;
    assembler_.push(arrived);
    Frame frame;
    while (assembler_.next(frame))
        answer(frame, now);
}

void SimServer::answer(const Frame &frame, Clock::time_point now)
{
    const CommandFrame command = decodeCommand(frame);
    // The counts include the present frame, so the first frame of a kind is number 1 when the
    // fault functions see it.
    ++receivedSteps_[{command.code, command.arg}];
    ++receivedCodes_[command.code];
    const bool dropped = leavesUnanswered(faults_, ++received_, command.code, command.arg);
    const LoggedFrame logged{command.code, command.arg, command.payload, frame,
                             secondsBetween(started_, now)};
    std::vector<uint8_t> reply;
    uint16_t baudBefore = 0;
    uint16_t baudAfter = 0;
    {
        // A command whose reply is to be dropped still goes through this block: it is recorded and
        // takes effect on the sensor, and only its answer is missing.
        std::lock_guard lock(stateMutex_);
        history_.push_back(logged);
        if (history_.size() > kFrameHistory)
            history_.pop_front();
        if (log_) {
            std::fprintf(log_, "%s\n", logLine(logged).c_str());
            std::fflush(log_);
        }
        SensorState &state = options_.state;
        state.timeS = secondsBetween(started_, now);
        const uint32_t writesBefore = state.eepromWrites;
        baudBefore = state.baudIndex;
        const uint16_t hwtype = state.variant.hwtype;
        // The false hardware code is in the state only while this reply is built. It is put back
        // before the EEPROM may be saved, so it reaches neither the file nor later commands.
        if (faults_.hardwareCode >= 0 && command.code == uint16_t(Command::HardwareInfo))
            state.variant.hwtype = uint16_t(faults_.hardwareCode);
        reply = respond(state, frame);
        state.variant.hwtype = hwtype;
        baudAfter = state.baudIndex;
        saveEepromIfWritten(writesBefore);
    }
    if (!reply.empty() && !vanishAt_ && !dropped) {
        // applyFaults() gets the number of replies before this one, 0 for the first. If it leaves
        // nothing, the reply is neither counted nor queued.
        reply = applyFaults(faults_, command.code, answered_, std::move(reply));
        if (!reply.empty()) {
            ++answered_;
            // The parts add up: a replyDelayS of 0.005 and a lateBy() of 0.1 make the reply due
            // 105 ms after now, before any wire time.
            double delay = options_.replyDelayS;
            delay +=
                lateBy(faults_, received_, command.code, command.arg, receivedCodes_[command.code],
                       receivedSteps_[{command.code, command.arg}]);
            if (options_.lineBaud > 0)
                delay += wireTimeS(kFrameSize + reply.size(), options_.lineBaud);
            queueReply(std::move(reply), delay, now);
        }
    }
    // The acknowledgement of a baud change went at the old rate; what follows at the new one.
    if (baudAfter != baudBefore && options_.lineBaud > 0)
        options_.lineBaud = baudRate(baudAfter);
}

// A line whose sensor sends records nobody asked for, every recordEveryS.
void SimServer::sendUnaskedRecord(Clock::time_point now)
{
    // Forgetting the deadline means that records switched on later start with a full period, not
    // with an overdue one.
    if (faults_.recordEveryS <= 0 || vanishAt_) {
        nextUnasked_.reset();
        return;
    }
    const auto period = toDuration(faults_.recordEveryS);
    if (!nextUnasked_) {
        nextUnasked_ = now + period;
        return;
    }
    // When late, the next deadline is the old one plus a period, but at least one clock tick after
    // now. With a period of 0.1 s and a record due at 1.0 s, a turn at 1.05 s sets 1.1 s, while a
    // turn at 1.35 s sets the very next tick.
    if (now < *nextUnasked_)
        return;
    *nextUnasked_ = std::max(*nextUnasked_ + period, now + Clock::duration(1));
    std::vector<uint8_t> record;
    {
        std::lock_guard lock(stateMutex_);
        options_.state.timeS = secondsBetween(started_, now);
        record = unaskedRecord(options_.state);
    }
    double delay = 0;
    if (options_.lineBaud > 0)
        delay = wireTimeS(record.size(), options_.lineBaud);
    queueReply(std::move(record), delay, now);
}

// A trigger edge at IN0: a sensor in trigger mode sends a record reply by itself.
void SimServer::trigger(Clock::time_point now)
{
    *nextTrigger_ += toDuration(options_.triggerPeriodS);
    // Edges missed by a late thread are skipped, not sent in a burst: with a period of 0.1 s, an
    // edge due at 1.0 s but handled at 1.35 s puts the next one at 1.45 s.
    if (*nextTrigger_ <= now)
        *nextTrigger_ = now + toDuration(options_.triggerPeriodS);
    std::vector<uint8_t> record;
    {
        std::lock_guard lock(stateMutex_);
        options_.state.timeS = secondsBetween(started_, now);
        record = triggeredRecord(options_.state);
    }
    if (record.empty() || vanishAt_)
        return;
    record = applyFaults(faults_, uint16_t(Command::Record), answered_, std::move(record));
    if (record.empty())
        return;
    double delay = 0;
    if (options_.lineBaud > 0)
        delay = wireTimeS(record.size(), options_.lineBaud);
    queueReply(std::move(record), delay, now);
}

void SimServer::queueReply(std::vector<uint8_t> reply, double delayS, Clock::time_point now)
{
    auto due = now + toDuration(delayS);
    due = std::max(due, lastDue_); // replies leave in the order their commands came
    if (options_.latencyTimerMs > 0) {
        // The adapter holds what it received until its timer runs out.
        due = adapterTick(due, started_, options_.latencyTimerMs);
    }
    // Kept after all adjustments, so due times in the queue never decrease. A reply computed for
    // 60 ms behind one due at 100 ms also leaves at 100 ms.
    lastDue_ = due;
    pending_.push_back({due, std::move(reply)});
    repliesOwed_ = static_cast<int>(pending_.size());
}

// Called with the state locked.
void SimServer::saveEepromIfWritten(uint32_t writesBefore)
{
    // A changed write counter is the sign that the command wrote to the EEPROM. A failed save is
    // only reported, and the command is still answered.
    if (options_.eepromPath.empty() || options_.state.eepromWrites == writesBefore)
        return;
    std::string error;
    if (!saveEeprom(options_.eepromPath, options_.state, &error))
        std::fprintf(stderr, "orbex-sensor-sim: %s\n", error.c_str());
}

void SimServer::sendDueReplies(Clock::time_point now)
{
    // Due times never decrease along the queue, so looking at the front is enough.
    while (!pending_.empty() && pending_.front().due <= now) {
        {
            // Counted first, so whoever reads the reply already sees it counted.
            ++repliesSent_;
            std::lock_guard lock(lineMutex_);
            const std::vector<uint8_t> &bytes = pending_.front().bytes;
            (void)::write(terminal_.master, bytes.data(), bytes.size());
        }
        pending_.pop_front();
        repliesOwed_ = static_cast<int>(pending_.size());
        const int vanishAfter = faults_.vanishAfter;
        // With a vanishAfter of 2, the second reply is still written, the rest of the queue is
        // dropped and the grace period begins. Nothing is queued while vanishAt_ is set.
        if (vanishAfter >= 0 && repliesSent_ >= vanishAfter) {
            pending_.clear();
            repliesOwed_ = 0;
            vanishAt_ = now + kVanishGrace;
            vanishLatest_ = now + kVanishPatience;
            return;
        }
    }
}

// Like a pulled USB adapter: the device file goes, and the line hangs up.
void SimServer::vanish()
{
    // Keeps injectRaw() from writing while the terminal closes. The wake pipe and the log stay
    // open until stop().
    std::lock_guard lock(lineMutex_);
    ::unlink(linkPath_.c_str());
    closePseudoTerminal(terminal_);
    pending_.clear();
    repliesOwed_ = 0;
    vanishAt_.reset();
}

void SimServer::wake()
{
    // The byte's value does not matter. If the pipe is full the write fails, but then a wake-up is
    // already waiting.
    if (wakeWrite_ >= 0)
        (void)::write(wakeWrite_, "w", 1);
}

void SimServer::closeLine()
{
    std::lock_guard lock(lineMutex_);
    if (!linkPath_.empty() && !terminal_.device.empty() &&
        linkTarget(linkPath_) == terminal_.device)
        ::unlink(linkPath_.c_str());
    closePseudoTerminal(terminal_);
    closeFd(wakeRead_);
    closeFd(wakeWrite_);
    closeFd(closeWatch_);
    if (log_) {
        std::fclose(log_);
        log_ = nullptr;
    }
}

} // namespace sim
