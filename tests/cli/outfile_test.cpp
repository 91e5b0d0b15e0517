// The file orbex-cli get --out writes when it runs as root beside other users: links in shared
// folders, the owner and mode of the file it replaces, and names that are no UTF-8 text.
#include "cli_fixture.h"

#include "../support/folder_names.h"
#include "../support/test_user.h"

#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

namespace
{

const QByteArray kOld = "old content\n";

bool writeFile(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
           ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

QByteArray readAll(const QByteArray &path)
{
    QFile file; // opened by the name's bytes
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return "<cannot be opened>";
    return file.readAll();
}

struct stat statusOf(const QString &path)
{
    struct stat status = {};
    EXPECT_EQ(0, ::lstat(QFile::encodeName(path).constData(), &status)) << path.toStdString();
    return status;
}

} // namespace

// Another user's link in a sticky folder open to all is refused before the sensor is asked and
// the file behind it is left alone; a file that is replaced keeps its owner and mode.
TEST_F(Cli, GetOutBesideOtherUsersKeepsTheirLinksAndFilesTheirOwn)
{
    const std::optional<TestUser> stranger = MakeTestUser();
    if (!stranger)
        GTEST_SKIP() << "needs root: files and links are given to a test user";
    const struct {
        const char *name;
        const char *linkTo; // the link shared/backup.ini leads here; nullptr: a file of the user
        bool strangersLink;
        bool written;
    } rows[] = {
        {"another user's link to a root-only file", "../private/secret.ini", true, false},
        {"root's own link to a root-only file", "../private/secret.ini", false, true},
        {"a file of another user", nullptr, false, true},
        {"root's link to another user's file", "users-file.ini", false, true},
    };
    startSensor();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir work(dir.filePath(QStringLiteral("work-XXXXXX")));
        ASSERT_TRUE(work.isValid());
        const QDir d(work.path());
        ASSERT_TRUE(d.mkdir("private"));
        ASSERT_TRUE(d.mkdir("shared"));
        const QString secret = d.filePath("private/secret.ini");
        ASSERT_TRUE(writeFile(secret, kOld, 0600));
        const QString usersFile = d.filePath("shared/users-file.ini");
        ASSERT_TRUE(writeFile(usersFile, kOld, 0640));
        ASSERT_TRUE(GiveTo(*stranger, usersFile));
        const QString out = d.filePath("shared/backup.ini");
        if (row.linkTo) {
            ASSERT_TRUE(QFile::link(QString::fromLatin1(row.linkTo), out));
            if (row.strangersLink) {
                ASSERT_TRUE(GiveTo(*stranger, out));
            }
        } else {
            ASSERT_TRUE(writeFile(out, kOld, 0604));
            ASSERT_TRUE(GiveTo(*stranger, out));
        }
        ASSERT_EQ(0, ::chmod(QFile::encodeName(d.filePath("shared")).constData(), 01777));
        const QString behind = !row.linkTo                               ? out
                               : QByteArray(row.linkTo).startsWith("..") ? secret
                                                                         : usersFile;
        const struct stat before = statusOf(behind);
        const int framesBefore = int(sensor->frames().size());

        const CliResult r = cli({QStringLiteral("get"), QStringLiteral("--out"), out});

        const struct stat after = statusOf(behind);
        EXPECT_EQ(before.st_uid, after.st_uid);
        EXPECT_EQ(before.st_gid, after.st_gid);
        EXPECT_EQ(before.st_mode, after.st_mode);
        if (row.written) {
            EXPECT_EQ(0, r.status) << r.err.toStdString();
            EXPECT_TRUE(readAll(QFile::encodeName(behind)).startsWith("[PARA0]\r\n"));
        } else {
            EXPECT_EQ(5, r.status);
            EXPECT_EQ(QStringLiteral("orbex-cli: cannot write the parameter file %1: a link "
                                     "another user made in a folder open to all (sticky) is not "
                                     "followed\n")
                          .arg(out)
                          .toStdString(),
                      r.err.toStdString());
            EXPECT_EQ(kOld, readAll(QFile::encodeName(behind)));
            EXPECT_EQ(before.st_ino, after.st_ino);
            EXPECT_EQ(framesBefore, int(sensor->frames().size()))
                << "refused before the sensor was asked anything";
        }
        if (row.linkTo) {
            EXPECT_TRUE(S_ISLNK(statusOf(out).st_mode));
        }
    }
}

// The name on the command line is the name written, byte for byte, UTF-8 or not; a name too
// long for the folder is refused with the system's reason before the sensor is asked.
TEST_F(Cli, GetOutWritesTheNameItWasGivenByteForByte)
{
    startSensor();
    const QByteArray folder = QFile::encodeName(dir.filePath(QStringLiteral("names")));
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(folder)));
    const struct {
        const char *name;
        QByteArray bytes;
        int status;
        const char *error; // after "cannot write the parameter file <path>"
    } rows[] = {
        {"Latin-1", "para\xe9.ini", 0, nullptr},
        {"UTF-8", "par\xc3\xa4.ini", 0, nullptr},
        {"the longest name", QByteArray(251, 'n') + ".ini", 0, nullptr},
        {"a name too long", QByteArray(252, 'n') + ".ini", 5, ": File name too long"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray path = folder + '/' + row.bytes;
        // QProcess passes its arguments as UTF-8: the shell puts the bytes themselves there.
        QByteArray escaped;
        for (const char c : path)
            escaped += "\\0" + QByteArray::number(static_cast<unsigned char>(c), 8);
        QProcess process;
        process.setProcessEnvironment(CliEnvironment(dir.path()));
        process.start(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("exec \"$0\" --port %1 get --out \"$(printf '%b' \"$1\")\"").arg(kPort),
             QStringLiteral(ORBEX_CLI), QString::fromLatin1(escaped)});
        ASSERT_TRUE(process.waitForFinished(60000));
        const QByteArray err = process.readAllStandardError();

        EXPECT_EQ(row.status, process.exitCode()) << err.constData();
        if (row.status == 0) {
            EXPECT_EQ(std::set<QByteArray>{row.bytes}, namesIn(folder));
            EXPECT_TRUE(readAll(path).startsWith("[PARA0]\r\n"));
            ::unlink(path.constData());
        } else {
            EXPECT_TRUE(namesIn(folder).empty());
            EXPECT_TRUE(err.endsWith(QByteArray(row.error) + "\n")) << err.constData();
        }
    }
}

// A write that fails names the file and the system's reason: a full file system, a read-only
// one. Each is a small tmpfs in the test thread's own mount namespace, which orbex-cli inherits.
TEST_F(Cli, GetOutOnAFullOrReadOnlyFileSystemSaysWhy)
{
    startSensor();
    const struct {
        const char *name;
        bool readOnly;
        const char *reason;
    } rows[] = {
        {"a full file system", false, "No space left on device"},
        {"a read-only file system", true, "Read-only file system"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString folder = dir.filePath(QStringLiteral("small"));
        ASSERT_TRUE(QDir().mkpath(folder));
        PrivateMount small(QFile::encodeName(folder), "size=4k");
        if (!small.valid())
            GTEST_SKIP() << "no right to mount a file system here";
        const QString out = folder + QStringLiteral("/para.ini");
        ASSERT_TRUE(writeFile(out, kOld, 0644));
        // The rest of its one page taken, so that the new file finds no room.
        QFile filler(folder + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        filler.write(QByteArray(4096, 'x'));
        filler.close();
        if (row.readOnly) {
            ASSERT_TRUE(QFile::remove(filler.fileName()));
            ASSERT_TRUE(small.makeReadOnly());
        }

        const CliResult r = cli({QStringLiteral("get"), QStringLiteral("--out"), out});

        EXPECT_EQ(5, r.status);
        EXPECT_EQ(QStringLiteral("orbex-cli: cannot write the parameter file %1: %2\n")
                      .arg(out, QLatin1String(row.reason))
                      .toStdString(),
                  r.err.toStdString());
        EXPECT_EQ(kOld, readAll(QFile::encodeName(out)));
        EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("ini$$*")}, QDir::Files).isEmpty());
    }
}
