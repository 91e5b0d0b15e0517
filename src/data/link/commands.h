// Command codes of the sensor's frame protocol and the reply kinds.
#pragma once

#include <cstdint>

namespace Cmd {
constexpr uint16_t Dummy = 0;             // silences a transmitting sensor; no reply
constexpr uint16_t WriteRam = 1;          // parameter set -> sensor RAM
constexpr uint16_t ReadRam = 2;           // parameter set <- sensor RAM
constexpr uint16_t WriteEeprom = 3;       // parameter set -> sensor EEPROM
constexpr uint16_t ReadEeprom = 4;        // parameter set <- sensor EEPROM
constexpr uint16_t LineCheck = 5;         // echo check of the line
constexpr uint16_t Teach = 6;             // teach the set point
constexpr uint16_t Version = 7;           // 72 bytes of firmware identity text
constexpr uint16_t Run = 8;               // one measurement
constexpr uint16_t ReadBlock = 9;         // 64 data words as 128 raw bytes
constexpr uint16_t HardwareInfo = 10;     // pixel geometry, firmware, variant
constexpr uint16_t ResetMaxMin = 11;      // reset held analog maxima and minima
constexpr uint16_t CalibrateWidth = 12;   // width calibration start / save / stop
constexpr uint16_t SaveAutoThreshold = 13; // compute and store the automatic threshold
constexpr uint16_t Record = 18;           // one short measurement for the recorder
constexpr uint16_t ClearXFlash = 101;     // erase the linearisation flash
constexpr uint16_t WriteXFlash = 102;     // write eight linearisation values
constexpr uint16_t ChangeBaudRate = 190;  // sensor switches to another baud rate
} // namespace Cmd

// Kinds of reply frames, as the receive notification reports them in rx_flag.
namespace ReplyKind {
constexpr int None = 0;
constexpr int Plain = 1;
constexpr int Measurement = 8;
constexpr int RecordReply = 18;
constexpr int Any = -1; // for waits: the first reply of whatever kind
} // namespace ReplyKind

// What the sensor does with each command, in one table: the kind of reply that answers it,
// whether that answer is raw bytes rather than a frame, and whether the connection start-up
// may send it to a sensor not yet accepted. The sensor answers a framed command with its own
// code (19 is a record like 18); only the line check takes whatever comes and judges it.
struct CommandFact {
    uint16_t code;
    int reply;         // a ReplyKind; None: no reply (the dummy frame) or a raw answer
    int rawBytes;      // > 0: answered with this many raw bytes instead of a frame
    bool startupRead;  // one of the start-up's own reads
    bool anyReply;     // the first frame of any code answers it (the line check)
};

inline constexpr CommandFact kCommandFacts[] = {
    {Cmd::Dummy, ReplyKind::None, 0, true, false},
    {Cmd::WriteRam, ReplyKind::Plain, 0, false, false},
    {Cmd::ReadRam, ReplyKind::Plain, 0, false, false},
    {Cmd::WriteEeprom, ReplyKind::Plain, 0, false, false},
    {Cmd::ReadEeprom, ReplyKind::Plain, 0, false, false},
    {Cmd::LineCheck, ReplyKind::Any, 0, true, true},
    {Cmd::Teach, ReplyKind::Plain, 0, false, false},
    {Cmd::Version, ReplyKind::None, 72, true, false},
    {Cmd::Run, ReplyKind::Measurement, 0, false, false},
    {Cmd::ReadBlock, ReplyKind::None, 128, false, false},
    {Cmd::HardwareInfo, ReplyKind::Plain, 0, true, false},
    {Cmd::ResetMaxMin, ReplyKind::Plain, 0, false, false},
    {Cmd::CalibrateWidth, ReplyKind::Plain, 0, false, false},
    {Cmd::SaveAutoThreshold, ReplyKind::Plain, 0, false, false},
    {Cmd::Record, ReplyKind::RecordReply, 0, false, false},
    {Cmd::ClearXFlash, ReplyKind::Plain, 0, false, false},
    {Cmd::WriteXFlash, ReplyKind::Plain, 0, false, false},
    {Cmd::ChangeBaudRate, ReplyKind::Plain, 0, false, false},
};

// The facts of a command code; nullptr for a code the program never sends.
constexpr const CommandFact *FindCommandFact(uint16_t code)
{
    for (const CommandFact &fact : kCommandFacts)
        if (fact.code == code)
            return &fact;
    return nullptr;
}

// The kind of a reply frame by its code: 8 a measurement, 18 and 19 a record, any other plain.
constexpr int ReplyKindOfCode(uint16_t code)
{
    if (code == Cmd::Run)
        return ReplyKind::Measurement;
    if (code == Cmd::Record || code == 19)
        return ReplyKind::RecordReply;
    return ReplyKind::Plain;
}

// Whether a reply frame of this code answers the command: a record answers the record request
// only, a measurement the RUN command only, a plain reply the command of its own code.
constexpr bool ReplyAnswers(uint16_t replyCode, uint16_t command)
{
    const CommandFact *fact = FindCommandFact(command);
    if (!fact || fact->reply == ReplyKind::None)
        return false;
    if (fact->anyReply)
        return true;
    if (fact->reply != ReplyKindOfCode(replyCode))
        return false;
    return fact->reply != ReplyKind::Plain || replyCode == command;
}
