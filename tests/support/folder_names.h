// The names a folder holds, as the system keeps them: for tests of names that are no UTF-8.
#pragma once

#include <QByteArray>

#include <dirent.h>

#include <set>

// The names in a folder given by the system's bytes, without "." and "..": empty when the folder
// cannot be opened.
inline std::set<QByteArray> namesIn(const QByteArray &folder)
{
    std::set<QByteArray> names;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.insert(name);
    }
    ::closedir(dir);
    return names;
}
