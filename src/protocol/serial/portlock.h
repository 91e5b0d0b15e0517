// The lock that keeps two programs off one serial device, as Linux serial tools share it.
//
// One lock per device: the file LCK..<name> in the lock folder, where <name> is the device's
// name under /dev with every further slash made an underscore (/dev/ttyUSB0 -> LCK..ttyUSB0,
// /dev/pts/3 -> LCK..pts_3), whichever link the device was reached through. The file holds the
// holder's process id in ten columns and a newline ("      4711\n"). A lock whose holder runs is
// honoured; one whose holder is gone is removed. A lock file that is not a regular file (a FIFO,
// a link, a device planted in a world-writable folder) is never opened for reading and never
// removed: the device counts as locked then, and the operator is told. Nothing here waits.
#pragma once

#include <QString>

// The lock folder: $ORBEX_LOCK_DIR when set (tests give each run a folder of its own), else
// /var/lock.
QString PortLockFolder();
// The lock file of a device (any link to it is resolved first).
QString PortLockPath(const QString &device);

struct PortLockResult {
    bool taken = false; // the lock is this process's now (or no lock folder can be written)
    QString path;       // the lock file
    QString why;        // why not taken, for the operator: who holds it, or what is wrong
};

// Takes the device's lock for this process. A lock left by an ended process is removed first.
PortLockResult TakePortLock(const QString &device);
// Removes the lock file when it still names this process.
void ReleasePortLock(const QString &path);

// The process id a lock file's text names (ten columns or any blank-padded number, newline
// optional); 0 when the text holds none.
qint64 PortLockPid(const QByteArray &text);
