// The pseudo-terminal the simulated sensor serves on, and the link <dir>/COM<n>
// a program opens in its place.
#pragma once

#include <string>

namespace sim
{

// A pseudo-terminal in raw mode: the master end the sensor reads and writes, and a handle of
// its own on the terminal, without which the master sees a hang-up whenever a program closes
// the port.
struct PseudoTerminal {
    int master = -1; // non-blocking
    int slave = -1;
    std::string device; // e.g. /dev/pts/4
};

// Opens a pseudo-terminal; in packet mode each read of the master starts with a status byte
// (data, or news such as the program having flushed its output). On failure nothing stays open.
bool openPseudoTerminal(PseudoTerminal &terminal, bool packetMode, std::string *error);
// Closes both ends; the device name stays.
void closePseudoTerminal(PseudoTerminal &terminal);
// Points link at target, replacing a stale link in one step. Refuses to replace anything else.
bool placeLink(const std::string &target, const std::string &link, std::string *error);
// Where a symbolic link points; empty when it is none.
std::string linkTarget(const std::string &link);
// The baud rate a terminal is set to, as a program that opens it sees it (9600-115200); 0 for
// another rate, -1 when it cannot be read.
long terminalBaudRate(const std::string &device);
// Closes a file descriptor if it is open and marks it closed.
void closeFd(int &fd);
// "what: " and the text of errno.
std::string systemError(const std::string &what);

} // namespace sim
