// The connection settings popup: port, baud rate, connection type, and the
// copies its discard button restores.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

constexpr int kIpAddressSize = 256;
constexpr int kIpPortSize = 32;

extern uint16_t comtype;       // 0 RS-232, 1 IP
extern uint16_t rs232baudrate; // baud index, 0-4
extern char szIPadress[kIpAddressSize];
extern char szIPportnum[kIpPortSize];

// With the IP type: 1 the converter speaks RFC 2217 (Telnet with the COM-PORT option), so the
// program sets its serial rate; 0 it passes bytes through as they are (raw TCP).
extern uint16_t iprfc2217;

extern uint16_t comtypeOld, rs232portOld, rs232baudrateOld, iprfc2217Old;
extern char szIPadressOld[kIpAddressSize];
extern char szIPportnumOld[kIpPortSize];
extern int32_t ipportOld;

// Copies a text into a fixed buffer of `size` bytes, cut to fit and always terminated.
void CopyConnectionText(char *destination, int size, const QString &text);
// Start values of the connection settings.
void InitConnectionSettings();
// Takes the popup's present values as the copies that discard restores.
void TakeOldConnectionCopies(bool withBaudRate);

// The device name (socket://HOST:PORT or rfc2217://HOST:PORT) of the popup's IP fields; empty
// when they cannot be used, with what is wrong in *error.
QString PopupNetDevice(QString *error);
// Addresses kept in the address field's list: the last ones connected to, newest first.
constexpr int kRecentAddresses = 5;
// Puts an address at the top of the address field's list, the oldest beyond the count dropped.
void RememberIpAddress(const QString &address);
// The address field's list, newest first.
QStringList RecentIpAddresses();
