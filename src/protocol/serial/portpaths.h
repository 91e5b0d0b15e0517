// Which device file a port number opens.
//
// Port n is, in this order: the link "COMn" in the port directory (the program's directory
// unless set), the link "COMn" in the user's port folder, else /dev/ttyS<n-1>. On Windows
// port n is COMn.
#pragma once

#include <QString>

// The device file that a port number stands for (shown to the operator).
QString ComDevicePath(int port);
// Directory searched for COMn links; the program directory unless set (tests set it).
void SetComPortDirectory(const QString &directory);
QString ComPortDirectory();
// The user's port folder (the settings folder unless set; tests set their own).
QString ComLinkDirectory();
void SetComLinkDirectory(const QString &directory);
