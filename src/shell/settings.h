// The settings file in the program's directory: port, baud index, main window state.
#pragma once

#include <QString>

extern QString dir_name;        // the program's directory
extern QString appini_pathname; // the settings file's path

// Writes the settings file from the popup's port and baud index, the main window and hwtype.
void WriteAppVarToIniFile(const QString &path);
// Reads the settings file at start-up (the window fitted to the screens) and shows the
// parameter record when one was read.
void ReadAppVarFromIniFile(const QString &path);

// Whether the program may write files into a folder: it exists, its owner may write it (even
// root keeps off a folder marked read-only), and it is not on a read-only file system.
bool DirectoryWritable(const QString &directory);
// Whether a folder is one where an installed program lives (/usr/bin, /usr/local/bin, /opt/...):
// the program keeps nothing there, even when it runs as root and could write it.
bool SystemProgramFolder(const QString &directory);
// The settings file in the user's configuration folder, for a program that cannot write its own.
QString UserSettingsPath();
// Sets the user's configuration folder (tests); empty: the system's.
void SetUserConfigDirectory(const QString &directory);
