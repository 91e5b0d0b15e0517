#include "data/parameters/filestore.h"

#include <QFileInfo>

#include <cerrno>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

namespace
{

constexpr int kTempNames = 1000; // ini$$0.TMP .. ini$$999.TMP
constexpr int kMaxLinkHops = 40; // a longer chain of links is taken for a loop

// Files are opened by their local 8-bit name on Unix and by their wide name on Windows.
std::filesystem::path fsPath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

#ifdef Q_OS_UNIX

// True when path names a folder, pipe, device or socket: something a rename must not replace.
// A link at its end (a loop) is left to the open, which fails.
bool namesOtherThanFile(const QString &path)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode) &&
           !S_ISLNK(status.st_mode);
}

// A file that cannot be opened for update (or is marked read-only) must not be replaced.
// The owner's write bit is honoured even where the process could write anyway (root): a file
// its owner marked read-only is kept as it is. The open never waits, should a pipe have taken
// the file's place since it was looked at.
bool targetWritable(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat status = {};
        const bool writable =
            ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) != 0;
        ::close(fd);
        return writable;
    }
    if (errno != ENOENT)
        return false;
    const int created =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (created < 0)
        return false;
    ::close(created);
    ::unlink(name.constData());
    return true;
}

#else

bool namesOtherThanFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isSymLink() && !info.isFile();
}

bool targetWritable(const QString &path)
{
    QFile file(path);
    if (file.exists()) {
        if (!(file.permissions() & QFileDevice::WriteOwner))
            return false;
        if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
            return false;
        file.close();
        return true;
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    file.close();
    file.remove();
    return true;
}

#endif

#ifdef Q_OS_UNIX

// Marks the open temporary file as owned by this save; false when another save holds it.
bool holdExclusively(QFile &temp)
{
    return ::flock(temp.handle(), LOCK_EX | LOCK_NB) == 0;
}

// True while the temporary file's name still leads to the file that is open.
bool stillNamedBy(const QFile &temp)
{
    struct stat opened = {};
    struct stat named = {};
    return ::fstat(temp.handle(), &opened) == 0 &&
           ::lstat(QFile::encodeName(temp.fileName()).constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// True for a file of this user with no other name: emptying a file with other names would
// empty those too.
bool ownWithOneName(const QFile &temp)
{
    struct stat status = {};
    return ::fstat(temp.handle(), &status) == 0 && status.st_nlink == 1 &&
           status.st_uid == ::geteuid();
}

// A temporary file that no save holds is what a killed save left: it is emptied and used.
bool takeLeftover(QFile &temp)
{
    const QFileInfo info(temp.fileName());
    if (info.isSymLink() || !info.isFile())
        return false;
    if (!temp.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return false;
    if (holdExclusively(temp) && stillNamedBy(temp) && ownWithOneName(temp) && temp.resize(0))
        return true;
    temp.close();
    return false;
}

bool syncFile(QFile &file)
{
    return ::fsync(file.handle()) == 0;
}

// Makes a rename in the folder survive a power cut.
void syncFolder(const QString &folder)
{
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

#else

// An open file cannot be removed there, so an open temporary file is always held.
bool holdExclusively(QFile &)
{
    return true;
}
bool stillNamedBy(const QFile &)
{
    return true;
}

// A temporary file that can be removed is not open in any save: it is replaced by a new one.
bool takeLeftover(QFile &temp)
{
    return QFile::remove(temp.fileName()) && temp.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

bool syncFile(QFile &file)
{
#ifdef Q_OS_WIN
    return ::_commit(file.handle()) == 0;
#else
    return file.flush();
#endif
}

void syncFolder(const QString &) {}

#endif

// Opens ini$$<n>.TMP in the folder: the first name that is free or a leftover nobody holds.
bool openTempFile(const QString &folder, QFile &temp)
{
    for (int n = 0; n < kTempNames; ++n) {
        const QString name = folder + QStringLiteral("/ini$$%1.TMP").arg(n);
        temp.setFileName(name);
        if (temp.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // Another save may have taken the new file for a leftover before the lock.
            if (holdExclusively(temp) && stillNamedBy(temp))
                return true;
            temp.close();
            continue;
        }
        const QFileInfo info(name);
        if (!info.exists() && !info.isSymLink())
            break; // the folder takes no new files
        if (takeLeftover(temp))
            return true;
    }
    temp.setFileName(QString());
    return false;
}

} // namespace

FileRead readSmallFile(const QString &path, qsizetype maxBytes, QByteArray *bytes)
{
    bytes->clear();
    QFile file;
#ifdef Q_OS_UNIX
    // Opening a pipe for reading would wait for a writer: open without waiting, then
    // take regular files only.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return FileRead::CannotOpen;
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return FileRead::NotAFile;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return FileRead::CannotOpen;
    }
#else
    const QFileInfo info(path);
    if (!info.exists())
        return FileRead::CannotOpen;
    if (!info.isFile())
        return FileRead::NotAFile;
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return FileRead::CannotOpen;
    if (file.isSequential())
        return FileRead::NotAFile;
#endif
    if (file.size() > maxBytes)
        return FileRead::TooLarge;
    // A file may grow after its size was taken: never more than one byte past the limit is read.
    QByteArray content = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return FileRead::CannotOpen;
    if (content.size() > maxBytes)
        return FileRead::TooLarge;
    *bytes = std::move(content);
    return FileRead::Read;
}

QString linkedFilePath(const QString &path)
{
    QString file = path;
    for (int hops = 0; hops < kMaxLinkHops; ++hops) {
        const QFileInfo info(file);
        if (!info.isSymLink())
            return file;
        file = info.symLinkTarget();
    }
    return path;
}

ReplacementFile::ReplacementFile(const QString &path) : m_target(linkedFilePath(path))
{
    if (namesOtherThanFile(m_target))
        m_notAFile = true;
    else if (targetWritable(m_target))
        openTempFile(QFileInfo(m_target).absolutePath(), m_temp);
}

ReplacementFile::~ReplacementFile()
{
    if (m_committed || m_temp.fileName().isEmpty())
        return;
#ifdef Q_OS_UNIX
    // Removed while still held, so no other save can take it over in between.
    QFile::remove(m_temp.fileName());
    m_temp.close();
#else
    m_temp.remove();
#endif
}

bool ReplacementFile::write(QByteArrayView bytes)
{
    return isOpen() && m_temp.write(bytes.data(), bytes.size()) == bytes.size() && m_temp.flush() &&
           syncFile(m_temp);
}

bool ReplacementFile::commit()
{
    if (!isOpen())
        return false;
    if (namesOtherThanFile(m_target)) {
        m_notAFile = true;
        return false;
    }
    if (QFile::exists(m_target)) {
        // The new file keeps the old one's mode; Qt's "user" bits are this process's rights.
        const auto userBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
        if (!m_temp.setPermissions(QFile::permissions(m_target) & ~userBits))
            return false;
    }
#ifndef Q_OS_UNIX
    m_temp.close(); // an open file cannot be renamed there
#endif
    // One rename replaces the old file, so a reader sees either the old or the new one.
    std::error_code error;
    std::filesystem::rename(fsPath(m_temp.fileName()), fsPath(m_target), error);
    if (error)
        return false;
    m_committed = true;
    m_temp.close();
    syncFolder(QFileInfo(m_target).absolutePath());
    return true;
}

FileWrite ReplacementFile::outcome() const
{
    if (m_committed)
        return FileWrite::Written;
    return m_notAFile ? FileWrite::NotAFile : FileWrite::Failed;
}

FileWrite replaceFile(const QString &path, QByteArrayView bytes)
{
    ReplacementFile file(path);
    if (file.write(bytes))
        file.commit();
    return file.outcome();
}
