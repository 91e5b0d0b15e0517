// The data recorder: measured values into the record file, requested at a fixed
// increment or sent by the sensor on a trigger edge at IN0.
#pragma once

#include "widgets/events.h"

#include <cstdint>

// How a recording ended, as stop_flag holds it afterwards.
namespace RecEnd
{
constexpr int Stopped = 1;
constexpr int Completed = 2;
constexpr int Timeout = 3;
constexpr int WriteFailed = 4; // a line could not be written into the record file
} // namespace RecEnd

// The service code that, typed as the increment, shows the linearisation write button.
constexpr double kServiceCode = 6842;

// Commit of CBTNStartRecord: runs one recording; returns when it has ended.
int CC_CBTNStartRecord(Event event);
// Mouse-down and commit of PICBTNStopRecord: ends a recording.
int CC_PICBTNStopRecord(Event event);
// Value change of NUMsample: shows the planned duration.
int CC_NUMsample(Event event);
// Value change of NUMinctime: shows the planned duration; the service code shows the flash write.
int CC_NUMinctime(Event event);
// Shows a duration in whole seconds as days, hours, minutes and seconds.
void CalcRecTime(int seconds);

// Appends the header for the panel's inputs and the sensor's slopes to rec_fname; 1 written, 0 not.
int writeFileHeader(uint16_t mode);
// Commit of PICBTNrecfile: chooses the record file.
int CC_PICBTNrecfile(Event event);

// Connects the recorder panel's controls to their handlers.
void ConnectRecorderHandlers();
