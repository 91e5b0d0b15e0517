#include "data/parameters/filestore.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <utility>

#ifdef Q_OS_UNIX
#include <deque>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <filesystem>
#include <system_error>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#endif

namespace
{

constexpr int kTempNames = 1000; // ini$$0.TMP .. ini$$999.TMP
constexpr int kMaxLinkHops = 40; // a longer chain of links is taken for a loop, as the kernel does

constexpr char16_t kEscapedByte = 0xDC00; // U+DC80..U+DCFF: the bytes of a name that are no UTF-8

// The length of the UTF-8 sequence at text[i], or 0 where the byte starts none.
qsizetype utf8SequenceLength(QByteArrayView text, qsizetype i)
{
    const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        least = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    char32_t code = lead & (0x7F >> length);
    for (qsizetype k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and code points past Unicode's end are no UTF-8.
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return length;
}

// Whether name[i] stands for a byte of a name that is no UTF-8: U+DC80..U+DCFF alone, not
// the second half of a pair.
bool isEscapedByte(const QString &name, qsizetype i)
{
    const char16_t c = name[i].unicode();
    return c >= kEscapedByte + 0x80 && c <= kEscapedByte + 0xFF &&
           (i == 0 || !name[i - 1].isHighSurrogate());
}

#ifdef Q_OS_UNIX

// A descriptor closed when it goes out of scope.
class Fd
{
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

  private:
    int m_fd;
};

// Whether a link may be followed by this process, by the rule the kernel applies to opens
// with fs.protected_symlinks: in a sticky folder anyone may write, only a link of the one who
// follows it or of the folder's owner.
bool mayFollowLink(const struct stat &folder, const struct stat &link)
{
    if (link.st_uid == ::geteuid())
        return true;
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return true;
    return folder.st_uid == link.st_uid;
}

// The names of a path in order; a path that ends in "/" names a folder, so "." ends it then.
std::deque<QByteArray> pathNames(const QByteArray &path)
{
    std::deque<QByteArray> names;
    for (const QByteArray &name : path.split('/')) {
        if (!name.isEmpty())
            names.push_back(name);
    }
    if (path.endsWith('/'))
        names.push_back(QByteArrayLiteral("."));
    return names;
}

QByteArray readLink(int folder, const QByteArray &name, const struct stat &link, int *error)
{
    QByteArray target(std::max<qsizetype>(link.st_size, 64) + 1, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlinkat(folder, name.constData(), target.data(), target.size());
        if (n < 0) {
            *error = errno;
            return {};
        }
        if (n < target.size()) {
            target.truncate(n);
            return target;
        }
        target.resize(target.size() * 2); // the link grew since it was looked at
    }
}

// Where a path leads: the folder its file is in (held open) and the file's name there.
struct Resolved {
    Fd folder;
    QByteArray name;
    bool exists = false;   // a regular file has the name
    bool notAFile = false; // the name is a folder, pipe, device or socket
    int error = 0;         // errno of the step that failed
    QString reason;        // where no errno says it: why the path is refused
};

// Walks the path one name at a time from a folder held open, following symbolic links by
// the sticky-folder rule; nothing on the way can be swapped for a link once it was judged.
void resolve(const QByteArray &path, Resolved *r)
{
    if (path.isEmpty()) {
        r->error = ENOENT;
        return;
    }
    r->folder.reset(::open(path.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (r->folder.get() < 0) {
        r->error = errno;
        return;
    }
    std::deque<QByteArray> names = pathNames(path);
    if (names.empty())
        names.push_back(QByteArrayLiteral("."));
    int hops = 0;
    while (!names.empty()) {
        const QByteArray name = names.front();
        names.pop_front();
        const bool last = names.empty();
        if (last && (name == "." || name == "..")) {
            r->notAFile = true;
            return;
        }
        if (name == ".")
            continue;
        struct stat status = {};
        if (::fstatat(r->folder.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && last) {
                r->name = name;
                return; // a new file
            }
            r->error = errno;
            return;
        }
        if (S_ISLNK(status.st_mode)) {
            struct stat folder = {};
            if (++hops > kMaxLinkHops) {
                r->error = ELOOP;
                return;
            }
            if (::fstat(r->folder.get(), &folder) != 0) {
                r->error = errno;
                return;
            }
            if (!mayFollowLink(folder, status)) {
                r->reason = QStringLiteral("a link another user made in a folder open to all "
                                           "(sticky) is not followed");
                return;
            }
            const QByteArray target = readLink(r->folder.get(), name, status, &r->error);
            if (r->error != 0)
                return;
            if (target.isEmpty()) {
                r->error = ENOENT;
                return;
            }
            if (target.startsWith('/')) {
                r->folder.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (r->folder.get() < 0) {
                    r->error = errno;
                    return;
                }
            }
            std::deque<QByteArray> linked = pathNames(target);
            names.insert(names.begin(), linked.begin(), linked.end());
            if (names.empty())
                names.push_back(QByteArrayLiteral("."));
            continue;
        }
        if (last) {
            r->name = name;
            r->exists = S_ISREG(status.st_mode);
            r->notAFile = !r->exists;
            return;
        }
        if (!S_ISDIR(status.st_mode)) {
            r->error = ENOTDIR;
            return;
        }
        const int next = ::openat(r->folder.get(), name.constData(),
                                  O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            r->error = errno;
            return;
        }
        r->folder.reset(next);
    }
}

// The target's status now, without following a link; false (errno set) when it cannot be had.
bool targetStatus(int folder, const QByteArray &name, struct stat *status)
{
    return ::fstatat(folder, name.constData(), status, AT_SYMLINK_NOFOLLOW) == 0;
}

// True while the name in the folder still leads to the open file.
bool stillNamedBy(int folder, const QByteArray &name, int fd)
{
    struct stat opened = {};
    struct stat named = {};
    return ::fstat(fd, &opened) == 0 && targetStatus(folder, name, &named) &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Marks the open temporary file as owned by this save; false when another save holds it.
bool holdExclusively(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// A temporary file that no save holds is what a killed save left: it is emptied and used,
// when it is a regular file of this user with no other name (emptying a file with other
// names would empty those too).
int takeLeftover(int folder, const QByteArray &name)
{
    Fd fd(::openat(folder, name.constData(),
                   O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return -1;
    struct stat status = {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
        status.st_uid != ::geteuid() || !holdExclusively(fd.get()) ||
        !stillNamedBy(folder, name, fd.get()) || ::ftruncate(fd.get(), 0) != 0)
        return -1;
    return fd.release();
}

// Opens ini$$<n>.TMP in the folder: the first name that is free or a leftover nobody holds.
// A file that will replace another is made readable by its owner alone until it takes the
// old file's mode, so no one reads the new content through a wider mode meanwhile.
int openTempFile(int folder, bool replacing, QByteArray *tempName, int *error)
{
    const mode_t mode = replacing ? 0600 : 0666;
    for (int n = 0; n < kTempNames; ++n) {
        const QByteArray name = "ini$$" + QByteArray::number(n) + ".TMP";
        Fd fd(::openat(folder, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       mode));
        if (fd.get() < 0) {
            if (errno != EEXIST) {
                *error = errno; // the folder takes no new files
                return -1;
            }
            fd.reset(takeLeftover(folder, name));
            if (fd.get() < 0 || (replacing && ::fchmod(fd.get(), mode) != 0))
                continue;
        } else if (!holdExclusively(fd.get()) || !stillNamedBy(folder, name, fd.get())) {
            continue; // another save took the new file for a leftover before the lock
        }
        *tempName = name;
        return fd.release();
    }
    *error = EEXIST;
    return -1;
}

// Makes a rename in the folder survive a power cut.
void syncFolder(int folder)
{
    const Fd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

#endif

} // namespace

QString fileNameFromNative(QByteArrayView name)
{
    QString text;
    text.reserve(name.size());
    qsizetype i = 0;
    while (i < name.size()) {
        qsizetype valid = i;
        qsizetype length = 0;
        while (valid < name.size() && (length = utf8SequenceLength(name, valid)) > 0)
            valid += length;
        text += QString::fromUtf8(name.sliced(i, valid - i));
        if (valid < name.size())
            text += QChar(char16_t(kEscapedByte + static_cast<unsigned char>(name[valid++])));
        i = valid;
    }
    return text;
}

QByteArray nativeFileName(const QString &name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype i = 0;
    while (i < name.size()) {
        qsizetype run = i;
        while (run < name.size() && !isEscapedByte(name, run))
            ++run;
        bytes += QFile::encodeName(name.sliced(i, run - i));
        if (run < name.size())
            bytes += char(name[run++].unicode() - kEscapedByte);
        i = run;
    }
    return bytes;
}

QStringList argumentsFromNative(int argc, const char *const *argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments += fileNameFromNative(argv[i]);
    return arguments;
}

FileRead readSmallFile(const QString &path, qsizetype maxBytes, QByteArray *bytes)
{
    bytes->clear();
    QFile file;
#ifdef Q_OS_UNIX
    // Opening a pipe for reading would wait for a writer: open without waiting, then
    // take regular files only.
    const int fd =
        ::open(nativeFileName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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

void ReplacementFile::fail(int error, const QString &reason)
{
    if (m_error.isEmpty())
        m_error = reason.isEmpty() ? qt_error_string(error) : reason;
}

QString ReplacementFile::errorString() const
{
    if (m_committed)
        return QString();
    if (m_notAFile)
        return QStringLiteral("not a regular file");
    return m_error.isEmpty() ? QStringLiteral("not written") : m_error;
}

FileWrite ReplacementFile::outcome() const
{
    if (m_committed)
        return FileWrite::Written;
    return m_notAFile ? FileWrite::NotAFile : FileWrite::Failed;
}

#ifdef Q_OS_UNIX

ReplacementFile::ReplacementFile(const QString &path)
{
    Resolved target;
    resolve(nativeFileName(path), &target);
    if (target.notAFile) {
        m_notAFile = true;
        return;
    }
    if (target.error != 0 || !target.reason.isEmpty()) {
        fail(target.error, target.reason);
        return;
    }
    if (target.exists) {
        // A file that cannot be opened for update (or is marked read-only) must not be
        // replaced. The owner's write bit is honoured even where the process could write
        // anyway (root): a file its owner marked read-only is kept as it is. The open never
        // waits, should a pipe have taken the file's place since it was looked at.
        const Fd fd(::openat(target.folder.get(), target.name.constData(),
                             O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat status = {};
        if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0) {
            fail(errno);
            return;
        }
        if (!S_ISREG(status.st_mode)) {
            m_notAFile = true;
            return;
        }
        if ((status.st_mode & S_IWUSR) == 0) {
            fail(0, QStringLiteral("the file is marked read-only"));
            return;
        }
    }
    int error = 0;
    m_temp = openTempFile(target.folder.get(), target.exists, &m_tempName, &error);
    if (m_temp < 0) {
        fail(error);
        return;
    }
    m_folder = target.folder.release();
    m_name = target.name;
}

ReplacementFile::~ReplacementFile()
{
    // Removed while still held, so no other save can take it over in between.
    if (m_temp >= 0 && !m_committed)
        ::unlinkat(m_folder, m_tempName.constData(), 0);
    if (m_temp >= 0)
        ::close(m_temp);
    if (m_folder >= 0)
        ::close(m_folder);
}

bool ReplacementFile::isOpen() const
{
    return m_temp >= 0;
}

bool ReplacementFile::write(QByteArrayView bytes)
{
    if (!isOpen())
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_temp, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += n;
    }
    if (::fsync(m_temp) != 0) {
        fail(errno);
        return false;
    }
    return true;
}

bool ReplacementFile::commit()
{
    if (!isOpen() || !m_error.isEmpty())
        return false;
    // The target is looked at again: one that has become something other than a regular
    // file is left alone.
    struct stat old = {};
    const bool exists = targetStatus(m_folder, m_name, &old);
    if (!exists && errno != ENOENT) {
        fail(errno);
        return false;
    }
    if (exists && !S_ISREG(old.st_mode)) {
        m_notAFile = true;
        return false;
    }
    if (exists) {
        // The new file takes the old one's owner and group, then its mode (a change of owner
        // clears the set-user and set-group bits). A writer that may not give a file away is
        // refused rather than leave the file to a new owner.
        struct stat temp = {};
        if (::fstat(m_temp, &temp) != 0) {
            fail(errno);
            return false;
        }
        if ((temp.st_uid != old.st_uid || temp.st_gid != old.st_gid) &&
            ::fchown(m_temp, old.st_uid, old.st_gid) != 0) {
            fail(0, QStringLiteral("the file's owner cannot be kept: ") + qt_error_string(errno));
            return false;
        }
        if (::fchmod(m_temp, old.st_mode & 07777) != 0) {
            fail(0, QStringLiteral("the file's mode cannot be kept: ") + qt_error_string(errno));
            return false;
        }
    }
    // One rename replaces the old file, so a reader sees either the old or the new one.
    if (::renameat(m_folder, m_tempName.constData(), m_folder, m_name.constData()) != 0) {
        fail(errno);
        return false;
    }
    m_committed = true;
    syncFolder(m_folder);
    return true;
}

FileWrite checkReplaceable(const QString &path, QString *why)
{
    Resolved target;
    resolve(nativeFileName(path), &target);
    FileWrite outcome = FileWrite::Written;
    QString reason;
    if (target.notAFile) {
        outcome = FileWrite::NotAFile;
        reason = QStringLiteral("not a regular file");
    } else if (target.error != 0 || !target.reason.isEmpty()) {
        outcome = FileWrite::Failed;
        reason = target.reason.isEmpty() ? qt_error_string(target.error) : target.reason;
    }
    if (why)
        *why = reason;
    return outcome;
}

#else

// Elsewhere the file is replaced by its name: no links to judge, no owner to keep.
ReplacementFile::ReplacementFile(const QString &path) : m_target(path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        m_notAFile = true;
        return;
    }
    if (info.exists() && !(info.permissions() & QFileDevice::WriteOwner)) {
        fail(0, QStringLiteral("the file is marked read-only"));
        return;
    }
    for (int n = 0; n < kTempNames; ++n) {
        m_tempFile.setFileName(info.absolutePath() + QStringLiteral("/ini$$%1.TMP").arg(n));
        // A temporary file that can be removed is not open in any save: it is replaced.
        if (m_tempFile.exists() && !m_tempFile.remove())
            continue;
        if (m_tempFile.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return;
        fail(0, m_tempFile.errorString());
        break;
    }
    m_tempFile.setFileName(QString());
}

ReplacementFile::~ReplacementFile()
{
    if (!m_committed && m_tempFile.isOpen())
        m_tempFile.remove();
}

bool ReplacementFile::isOpen() const
{
    return m_tempFile.isOpen();
}

bool ReplacementFile::write(QByteArrayView bytes)
{
    if (!isOpen())
        return false;
    if (m_tempFile.write(bytes.data(), bytes.size()) != bytes.size() || !m_tempFile.flush()) {
        fail(0, m_tempFile.errorString());
        return false;
    }
#ifdef Q_OS_WIN
    if (::_commit(m_tempFile.handle()) != 0) {
        fail(errno);
        return false;
    }
#endif
    return true;
}

bool ReplacementFile::commit()
{
    if (!isOpen() || !m_error.isEmpty())
        return false;
    const QFileInfo info(m_target);
    if (info.exists() && !info.isFile()) {
        m_notAFile = true;
        return false;
    }
    if (info.exists())
        m_tempFile.setPermissions(QFile::permissions(m_target));
    m_tempFile.close(); // an open file cannot be renamed there
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(m_tempFile.fileName().toStdWString()),
                            std::filesystem::path(m_target.toStdWString()), error);
    if (error) {
        fail(0, QString::fromStdString(error.message()));
        QFile::remove(m_tempFile.fileName());
        return false;
    }
    m_committed = true;
    return true;
}

FileWrite checkReplaceable(const QString &path, QString *why)
{
    const QFileInfo info(path);
    const bool notAFile = info.exists() && !info.isFile();
    if (why)
        *why = notAFile ? QStringLiteral("not a regular file") : QString();
    return notAFile ? FileWrite::NotAFile : FileWrite::Written;
}

#endif

FileWrite replaceFile(const QString &path, QByteArrayView bytes, QString *why)
{
    ReplacementFile file(path);
    if (file.write(bytes))
        file.commit();
    if (why)
        *why = file.errorString();
    return file.outcome();
}
