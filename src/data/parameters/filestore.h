// Whole small files: a read that never waits on a pipe or device and never grows without
// bound, and a replacement that leaves either the old or the new file, even after a crash
// or a power cut.
//
// A new version is written beside its target as "ini$$<n>.TMP" (n from 0 to 999), synced
// to the disk and renamed over the target; the folder is synced after the rename. While a
// save owns a temporary file it holds a lock on it, so a temporary file nobody holds is a
// leftover of a save that was killed, and the next save takes it over.
//
// Only a regular file is ever replaced (or a new one made): a rename would put a regular
// file in the place of a device, a pipe or a socket, so a target that exists and is none
// is refused and left alone, and so is a folder.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

// What became of reading a file.
enum class FileRead {
    Read,       // the whole file was read
    CannotOpen, // missing or not readable
    NotAFile,   // a folder, pipe, device or socket
    TooLarge,   // larger than the caller accepts
    NotText,    // not the text the caller expects
};

// What became of writing a file.
enum class FileWrite {
    Written,  // the new content is in the file's place
    NotAFile, // the target is a folder, pipe, device or socket: left alone
    Failed,   // not writable, or the write failed: the old file stays as it was
};

// Reads the regular file at path whole into bytes, refusing one larger than maxBytes.
FileRead readSmallFile(const QString &path, qsizetype maxBytes, QByteArray *bytes);

// The file a path names: the end of its chain of symbolic links, or the path itself.
QString linkedFilePath(const QString &path);

// A new version of a file, written under a temporary name and put in the file's place at once.
class ReplacementFile
{
  public:
    // Checks that the file behind path is a regular file (or none) that may be replaced, and
    // opens a temporary file beside it.
    explicit ReplacementFile(const QString &path);
    // Removes the temporary file unless it was committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    // True when the temporary file is open and ready for the content.
    bool isOpen() const { return m_temp.isOpen(); }
    // Writes the whole content into the temporary file and syncs it to the disk.
    bool write(QByteArrayView bytes);
    // Gives it the old file's mode, renames it over the file and syncs the folder. The target
    // is looked at again first: one that has become something other than a regular file is
    // left alone.
    bool commit();
    // Written once committed; NotAFile when the target is no regular file; Failed otherwise.
    FileWrite outcome() const;

  private:
    QString m_target;
    QFile m_temp;
    bool m_committed = false;
    bool m_notAFile = false;
};

// Replaces the regular file at path (or the one its links lead to), or makes it.
FileWrite replaceFile(const QString &path, QByteArrayView bytes);
