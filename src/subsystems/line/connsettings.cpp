#include "subsystems/line/connsettings.h"

#include "protocol/exchange/exchange.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

#include <cstring>

uint16_t comtype, rs232baudrate;
char szIPadress[kIpAddressSize];
char szIPportnum[kIpPortSize];
uint16_t comtypeOld, rs232portOld, rs232baudrateOld;
char szIPadressOld[kIpAddressSize];
char szIPportnumOld[kIpPortSize];
int32_t ipportOld;

void CopyConnectionText(char *destination, int size, const QString &text)
{
    std::strncpy(destination, text.toUtf8().constData(), size - 1);
    destination[size - 1] = '\0';
}

void InitConnectionSettings()
{
    comtype = comtypeOld = 0;
    rs232port = 1;
    rs232portOld = 1;
    rs232baudrate = rs232baudrateOld = 1;
    std::memset(szIPadress, 0, sizeof szIPadress);
    std::memset(szIPportnum, 0, sizeof szIPportnum);
    std::memset(szIPadressOld, 0, sizeof szIPadressOld);
    std::memset(szIPportnumOld, 0, sizeof szIPportnumOld);
    ipportOld = 0;
}

void TakeOldConnectionCopies(bool withBaudRate)
{
    comtypeOld = static_cast<uint16_t>(CtrlValue(pConn->DROPCommType));
    rs232portOld = static_cast<uint16_t>(CtrlValue(pConn->NUMrs232comport));
    if (withBaudRate)
        rs232baudrateOld = static_cast<uint16_t>(CtrlValue(pConn->DROPBaudRate));
    CopyConnectionText(szIPadressOld, kIpAddressSize, CtrlText(pConn->EDITIpAdress));
    CopyConnectionText(szIPportnumOld, kIpPortSize, CtrlText(pConn->STRINGIpPort));
    ipportOld = CtrlText(pConn->STRINGIpPort).trimmed().toInt();
}
