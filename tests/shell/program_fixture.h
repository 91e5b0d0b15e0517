// The program started against a simulated sensor linked as COM1 in a temporary folder.
#pragma once

#include "sim/server.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Replies the sensor gives during start-up: line check, identity, hardware information,
// two parameter sets and the four blocks of the stored video threshold.
constexpr int kStartupReplies = 9;

struct Popup {
    QString title;
    QString text;
};

class QAbstractButton;
class QAbstractSpinBox;
class QComboBox;

// A left click as the operator gives it: press, then release.
void click(QAbstractButton *button);
// Picks a drop-down item by the text it shows (first match of its start), as an operator does.
// Types into a numeric field as an operator does: selects what it shows, types, ends with Return.
void typeInto(QAbstractSpinBox *field, const QString &text);
void choose(QComboBox *combo, const QString &shown, Qt::MatchFlags match = Qt::MatchStartsWith);
// Calls `act` once `ready` holds, checking every few milliseconds while the event loop runs
// (inside a run, a recording or a wait).
void when(std::function<bool()> ready, std::function<void()> act);
// A width calibration as the operator goes through it on the calibration panel: ticks step 1,
// accepts the object as soon as Accept lights (the sensor is in its calibration mode and has
// measured in it), saves (when the program lets it) and exits the calibration.
void calibrateAsTheOperatorDoes();

// How long an operator waits for a button to light: far beyond the time the sensor takes into
// a mode and the first measurement in it, also on a busy machine, well short of a hang guard.
constexpr int kAcceptLookMs = 6000;

// Clicks `button` as the operator does, as soon as it is enabled: looked at every few
// milliseconds while the event loop runs (inside a run or a wait), for `lookMs` at most.
// Nothing is clicked after it is gone.
class ClickWhenEnabled
{
  public:
    explicit ClickWhenEnabled(QAbstractButton *button, int lookMs = kAcceptLookMs);
    bool clicked() const { return clicked_; }

  private:
    QTimer look;
    QElapsedTimer since;
    bool clicked_ = false;
};
// Clicks STOP once `ms` milliseconds have passed in the event loop.
void stopAfter(int ms);

// Clicks STOP (or does `stop`) once `ready` holds, checked every few milliseconds while the
// event loop runs. A guard far beyond every time-out clicks STOP if the operation is still going
// then; its firing tells that `ready` never came or did not end the operation. Nothing is done
// after it is gone.
class StopWhen
{
  public:
    explicit StopWhen(std::function<bool()> ready, std::function<void()> stop = {},
                      int guardMs = 15000);
    bool guardFired() const { return fired; }

  private:
    QTimer poll;
    QTimer guard;
    bool fired = false;
};
// Frames with this command code, from frame number `from` on.
int countFrames(const std::vector<sim::LoggedFrame> &frames, uint16_t code, std::size_t from = 0);
// Waits until the sensor has no reply left on its way (a late one included) and the program
// has taken in everything the line brought; false if that does not come within `ms`.
bool lineSettled(sim::SimServer &server, int ms = 10000);
// Sends a line check and waits for the sensor to log it: every frame the program sent before
// it is then in the sensor's log. Returns the number of frames logged between frame `from`
// and the check, or -1 if the check never arrived.
int framesBeforeMarker(sim::SimServer &server, std::size_t from);
// RUN, VIDEO and GET are free again, as after a run.
bool buttonsIdle();
// Lets the event loop run, as the program does while the operator looks.
void idle(int ms);
// Lets the event loop run for `ms` milliseconds and counts the times it woke. A program at rest
// wakes only for its own timers; one that spins wakes without end.
int wakesWhileIdle(int ms);
// More wake-ups than this in a rest of up to two seconds: the program spins. A resting program
// wakes for its own timers only, tens of times a second at most; a spinning one thousands.
constexpr int kRestingWakes = 200;
// Processor time the test process has used, user and system, in seconds.
double cpuSeconds();
// A file's whole contents; empty when it cannot be read.
QByteArray contents(const QString &path);
// The lines of a file without their CR LF; a last line without CR LF stays as it is.
QList<QByteArray> fileLines(const QString &path);
// A record file's data line as the recorder writes it: five fields, the last one complete.
bool wholeDataLine(const QByteArray &line);
// Writes one decimal value a line, CR LF ended.
void writeLines(const QString &path, const std::vector<int> &values);
// `count` values spread over the 16-bit range, for a linearisation table.
std::vector<int> tableValues(int count);
// The service code in the recorder's time increment shows the flash write button.
void revealFlashWrite();

// Opens the recorder and types the number of samples and the time increment as the operator
// does; START is left to the caller.
void setUpRecording(int samples, const QString &increment);

// The sensor's two parameter sets, in RAM and in EEPROM.
struct SensorSets {
    std::array<sim::Payload, 2> ram{};
    std::array<sim::Payload, 2> eeprom{};
    bool operator==(const SensorSets &) const = default;
};
// What the sensor keeps that a program can change.
struct SensorMemory {
    std::array<sim::Payload, 2> ram{};
    std::array<sim::Payload, 2> eeprom{};
    std::array<uint16_t, sim::kFlashWords> flash{};
    uint16_t baudIndex = 0;
    SensorSets sets() const { return {ram, eeprom}; }
};
SensorMemory memoryOf(const sim::SimServer &server);
// The words of parameter set II in which a calibration leaves its slopes.
bool isSlopeWord(std::size_t w);

// Lines of a record file before its data: date, time, increment, samples, two slopes, header.
constexpr int kRecordHeaderLines = 7;

class ProgramFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the sensor (optionally changed by `options`) and then the program.
    void startWith(sim::SimOptions options);
    // A sensor of a named variant with a firmware version.
    static sim::SimOptions sensor(const char *variant, uint16_t firmware = 316);
    // Starts the program with no sensor behind COM1.
    void startWithoutSensor();
    // Readies a flash write as the operator does: a linearisation table of `count` values in a
    // file the file popup picks, and the flash write button shown. Returns the table.
    std::vector<int> readyFlashFile(int count = 2048);

    QTemporaryDir dir;
    std::unique_ptr<sim::SimServer> server;
    std::vector<Popup> popups; // message boxes and questions the program showed
    QString fileAnswer;        // path chosen in a file popup; empty: cancelled
    int confirmAnswer = 1;     // 1 Yes, 0 No
    int startResult = 0;
};
