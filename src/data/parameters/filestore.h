// Whole small files: a read that never waits on a pipe or device and never grows without
// bound, and a replacement that leaves either the old or the new file, even after a crash
// or a power cut.
//
// A new version is written beside its target as "ini$$<n>.TMP" (n from 0 to 999), synced
// to the disk, given the old file's owner and mode and renamed over the target; the folder
// is synced after the rename. While a save owns a temporary file it holds a lock on it, so a
// temporary file nobody holds is a leftover of a save that was killed, and the next save
// takes it over.
//
// Only a regular file is ever replaced (or a new one made): a rename would put a regular
// file in the place of a device, a pipe or a socket, so a target that exists and is none
// is refused and left alone, and so is a folder.
//
// The path is walked one name at a time from a folder held open, and every symbolic link on
// the way is judged as the kernel judges links for an open with fs.protected_symlinks: a link
// in a folder that anyone may write and that is sticky (such as /tmp) is followed only when
// it belongs to the writer or to the folder's owner. Another user's link there is refused, so
// a program run as root cannot be led to replace a file that user may not touch.
//
// File names are the system's bytes. A name that is no UTF-8 text keeps its other bytes as
// the code points U+DC80..U+DCFF (fileNameFromNative), and nativeFileName gives them back,
// so such a file is written under its own name and never under a look-alike.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringList>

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

// The system's bytes of a file name as text: UTF-8, with bytes that are none kept as
// U+DC80..U+DCFF. QFile::decodeName would put U+FFFD in their place and lose them.
QString fileNameFromNative(QByteArrayView name);
// The system's bytes of a file name given as text; the inverse of fileNameFromNative.
QByteArray nativeFileName(const QString &name);
// A program's arguments as text, file names among them kept byte for byte.
QStringList argumentsFromNative(int argc, const char *const *argv);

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
    bool isOpen() const;
    // Writes the whole content into the temporary file and syncs it to the disk.
    bool write(QByteArrayView bytes);
    // Gives it the old file's mode, renames it over the file and syncs the folder. The target
    // is looked at again first: one that has become something other than a regular file is
    // left alone.
    bool commit();
    // Written once committed; NotAFile when the target is no regular file; Failed otherwise.
    FileWrite outcome() const;
    // Why the file was not written: the system's own reason (a full disk, a read-only file
    // system, a missing folder...) or the rule that refused it. Empty once written.
    QString errorString() const;

  private:
    // Notes the first failure: the reason given, or the system's reason for errno.
    void fail(int error, const QString &reason = QString());

    bool m_committed = false;
    bool m_notAFile = false;
    QString m_error;
#ifdef Q_OS_UNIX
    int m_folder = -1;     // the target's folder, held open: every name below is in it
    QByteArray m_name;     // the target's name in the folder
    int m_temp = -1;       // the temporary file, open and locked
    QByteArray m_tempName; // its name in the folder
#else
    QString m_target;
    QFile m_tempFile;
#endif
};

// Replaces the regular file at path (or the one its links lead to), or makes it. Where it
// was not written, why gives the reason.
FileWrite replaceFile(const QString &path, QByteArrayView bytes, QString *why = nullptr);
// Whether replaceFile could put a file at path, without writing anything: Written when it
// may, else the outcome the write would have and its reason in why.
FileWrite checkReplaceable(const QString &path, QString *why = nullptr);
