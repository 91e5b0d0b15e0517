/*
 * Keeps the connection settings in globals, with a second set of copies ending in Old, and moves
 * texts and numbers between them and the popup's controls. InitConnectionSettings gives both sets
 * equal start values, while TakeOldConnectionCopies refreshes the Old set from the controls, so
 * the panels must exist by then. The list of recent addresses has no storage of its own: it lives
 * in the combo box's items.
 */
#include "subsystems/line/connsettings.h"

#include "protocol/exchange/exchange.h"
#include "protocol/serial/netlink.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"
#include "widgets/events.h"

#include <QCheckBox>
#include <QComboBox>

#include <cstring>

uint16_t comtype, rs232baudrate;
char szIPadress[kIpAddressSize];
char szIPportnum[kIpPortSize];
uint16_t iprfc2217;
uint16_t comtypeOld, rs232portOld, rs232baudrateOld, iprfc2217Old;
char szIPadressOld[kIpAddressSize];
char szIPportnumOld[kIpPortSize];
int32_t ipportOld;

void CopyConnectionText(char *destination, int size, const QString &text)
{
    // The size counts UTF-8 bytes, not characters: 40 ASCII characters put into the 32-byte port
    // buffer keep the first 31, and the last byte holds the terminator.
    std::strncpy(destination, text.toUtf8().constData(), size - 1);
    destination[size - 1] = '\0';
}

void InitConnectionSettings()
{
    comtype = comtypeOld = 0;
    iprfc2217 = iprfc2217Old = 0;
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
    iprfc2217Old = static_cast<uint16_t>(CtrlValue(pConn->CHECKRfc2217));
    rs232portOld = static_cast<uint16_t>(CtrlValue(pConn->NUMrs232comport));
    // Without the flag the earlier baud rate copy stays valid.
    if (withBaudRate)
        rs232baudrateOld = static_cast<uint16_t>(CtrlValue(pConn->DROPBaudRate));
    CopyConnectionText(szIPadressOld, kIpAddressSize, CtrlText(pConn->EDITIpAdress));
    CopyConnectionText(szIPportnumOld, kIpPortSize, CtrlText(pConn->STRINGIpPort));
    // A text that is not a number gives 0.
    ipportOld = CtrlText(pConn->STRINGIpPort).trimmed().toInt();
}

QString PopupNetDevice(QString *error)
{
    const QString host = CtrlText(pConn->EDITIpAdress);
    const QString port = CtrlText(pConn->STRINGIpPort);
    *error = CheckNetAddress(host, port);
    if (!error->isEmpty())
        return {};
    return NetDeviceName(CtrlValue(pConn->CHECKRfc2217) ? NetKind::Rfc2217 : NetKind::Raw, host,
                         port);
}

void RememberIpAddress(const QString &text)
{
    const QString address = text.trimmed();
    if (address.isEmpty())
        return;
    QComboBox *box = pConn->EDITIpAdress;
    // Changing the items can change the text in the edit field, so it is saved here and put back
    // at the end.
    const QString shown = box->currentText();
    ProgrammaticChange quiet;
    // Runs from the end so that a removal does not shift the entries still to be checked. With A,
    // B, C in the list, remembering B gives B, A, C.
    for (int i = box->count() - 1; i >= 0; --i)
        if (box->itemText(i) == address)
            box->removeItem(i);
    box->insertItem(0, address);
    while (box->count() > kRecentAddresses)
        box->removeItem(box->count() - 1);
    box->setCurrentText(shown);
}

QStringList RecentIpAddresses()
{
    QStringList out;
    for (int i = 0; i < pConn->EDITIpAdress->count(); ++i)
        out << pConn->EDITIpAdress->itemText(i);
    return out;
}
