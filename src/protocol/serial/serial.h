// Serial port services: numbered RS-232 ports over QSerialPort.
//
// Ports are numbered 1..255. On Linux port n is the file "COMn" in the port
// directory (normally the program's directory) when it exists - a symlink to
// /dev/ttyUSB0 or to a simulated sensor's pseudo-terminal - otherwise
// /dev/ttyS<n-1>. On Windows port n is COMn.
//
// Received bytes reach the program only while events are processed; the
// receive callback runs then, on the program's one thread.
#pragma once

#include "protocol/serial/portpaths.h"

#include <QString>

// Error codes of the open and of calls on a port.
enum ComError : int {
    kComUnknownSystemError = -1,
    kComInvalidPort = -2,
    kComPortNotOpen = -3,
    kComIoError = -4,
    kComNoSerialPort = -6,
    kComCannotOpen = -7,
    kComInvalidParameter = -13,
    kComUnsupported = -14, // the link cannot do this (a raw TCP link has no serial settings)
    kComTimeout = -99,
};

// Event of InstallComCallback: at least the notify count of bytes is queued.
constexpr int kLwrsReceive = 0x8000;

using ComCallbackFn = void (*)(int port, int eventMask, void *callbackData);

// Opens a port (the device file deviceName names, when not empty, else the port's own);
// >= 0 on success, a negative ComError on failure. A device name socket://HOST:PORT or
// rfc2217://HOST:PORT opens a TCP connection to a serial device server instead (netlink.h);
// the event loop runs while it is made, for a few seconds at most.
int OpenComConfig(int port, const char *deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize);
// Sets the time-out of blocking reads and writes, in seconds.
int SetComTime(int port, double timeoutSeconds);
// Switches hardware handshake on (non-zero) or off (0).
int SetCTSMode(int port, int mode);
// Installs (or, with event mask 0, removes) the receive callback.
int InstallComCallback(int port, int eventMask, int notifyCount, int eventCharacter,
                       ComCallbackFn callback, void *callbackData);
// Queues bytes for sending and pushes them out; returns the count accepted.
int ComWrt(int port, const char *buffer, int count);
// Reads up to count bytes, waiting for missing bytes up to the time-out; returns the count read.
int ComRd(int port, char *buffer, int count);
// Number of bytes waiting in the input queue.
int GetInQLen(int port);
// Discards queued input (also what the driver holds).
int FlushInQ(int port);
// Discards output not sent yet; bytes already on their way to the wire are let finish, so that
// the other end never sees a cut frame.
int FlushOutQ(int port);
// The other end has answered the whole of the last write: every byte of it has left, so the
// output queue is empty and the next FlushOutQ has nothing to discard or wait for.
void NoteWriteAnswered(int port);
// Waits on this port alone (no other event is handled meanwhile) until bytes arrive or
// `seconds` have passed; true when bytes arrived. The receive callback runs for them.
bool WaitComReadable(int port, double seconds);
// Releases the port; it may be opened again.
int CloseCom(int port);

// Why the last open of the port failed, in the operator's words: the device in use by another
// process (the one its lock file names), a stale lock left by an ended one, or no permission
// (with the group to join). Empty when the open did not fail for one of these reasons.
QString ComOpenFailureReason(int port);
// Whether the port is open.
bool ComIsOpen(int port);
// Baud rate the port is open with; 0 when it is not open.
long ComBaudRate(int port);

// What the driver said to the request for low-latency receive made at the open: a USB adapter
// then hands over each reply at once instead of holding it for its latency timer.
enum class LowLatency { NotAsked, Unsupported, Refused, On };
LowLatency ComLowLatency(int port);

// What an open port is connected through.
enum class ComLink { None, Serial, RawTcp, Rfc2217 };
ComLink ComLinkKind(int port);
// Changes the serial rate of an open port: the serial device's, or over RFC 2217 the
// converter's (waiting a moment for it to confirm). kComUnsupported over raw TCP: such a
// converter's rate is set in the converter.
int SetComBaudRate(int port, long baudRate);
// Asked while a TCP connection is being made: when it says so, the attempt is given up (the
// operator pressed STOP). Null: attempts run until answered or timed out.
void SetComGiveUp(bool (*giveUp)());

// Called once when an open port's device vanishes (a pulled USB adapter, a dropped TCP
// connection); the port has already been closed. The text says what happened, for the status line.
using ComLostFn = void (*)(int port, const char *text);
void SetComLostHandler(ComLostFn handler);
// Number of device error reports seen since start (for diagnostics and tests).
long ComErrorReportCount();
