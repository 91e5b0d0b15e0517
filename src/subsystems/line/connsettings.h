// The connection settings popup: port, baud rate, connection type, and the
// copies its discard button restores.
#pragma once

#include <QString>

#include <cstdint>

constexpr int kIpAddressSize = 256;
constexpr int kIpPortSize = 32;

extern uint16_t comtype;       // 0 RS-232, 1 IP
extern uint16_t rs232baudrate; // baud index, 0-4
extern char szIPadress[kIpAddressSize];
extern char szIPportnum[kIpPortSize];

extern uint16_t comtypeOld, rs232portOld, rs232baudrateOld;
extern char szIPadressOld[kIpAddressSize];
extern char szIPportnumOld[kIpPortSize];
extern int32_t ipportOld;

// Copies a text into a fixed buffer of `size` bytes, cut to fit and always terminated.
void CopyConnectionText(char *destination, int size, const QString &text);
// Start values of the connection settings.
void InitConnectionSettings();
// Takes the popup's present values as the copies that discard restores.
void TakeOldConnectionCopies(bool withBaudRate);
