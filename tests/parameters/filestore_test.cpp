// The safe writer run as root beside other users: links in shared folders, the owner and mode
// of the file it replaces, names that are no UTF-8 or very long, and the system's reason for
// every write that fails. A test user is an id no account has; where this process may not act
// as another user or mount a file system, the test says so and skips.
#include "data/parameters/filestore.h"
#include "data/parameters/inifile.h"

#include "../support/folder_names.h"
#include "../support/test_user.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace
{

const QByteArray kOld = "[PARA0]\r\nPower = 1\r\n\r\n";
const QByteArray kNew = "[PARA0]\r\nPower = 432\r\n\r\n";

QByteArray native(const QString &path)
{
    return nativeFileName(path);
}

bool writeFile(const QString &path, const QByteArray &bytes, mode_t mode = 0644)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::fchmod(fd, mode); // whatever the umask
    ::close(fd);
    return written;
}

QByteArray readAll(const QString &path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<cannot be opened>";
    QByteArray bytes;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

struct stat statusOf(const QString &path)
{
    struct stat status = {};
    EXPECT_EQ(0, ::lstat(native(path).constData(), &status)) << path.toStdString();
    return status;
}

bool makeLink(const QByteArray &target, const QString &path)
{
    return ::symlink(target.constData(), native(path).constData()) == 0;
}

// Replaces `target` with the new content in a child acting as `writer` (this process's own user
// when none): its code is 0 when the file was written, 1 when not, and its text the writer's
// reason.
ChildOutcome replaceInChild(const std::optional<TestUser> &writer, const QString &target)
{
    ChildSetup setup;
    setup.as = writer;
    return RunInChild(setup, [&](QByteArray *why) {
        QString reason;
        const FileWrite written = replaceFile(target, kNew, &reason);
        *why = reason.toUtf8();
        return written == FileWrite::Written ? 0 : 1;
    });
}

#define REQUIRE_TEST_USER(user)                                                                   \
    const std::optional<TestUser> user = MakeTestUser();                                          \
    if (!user)                                                                                    \
    GTEST_SKIP() << "needs root: files are given to a test user and written as that user"

} // namespace

// A link in a folder anyone may write and that is sticky is followed only when it belongs to
// the writer or to the folder's owner, at every step of the path; elsewhere links are followed.
TEST(SafeWriter, LinksInAStickyFolderOpenToAllAreFollowedOnlyWhenTheWriterOrTheFolderOwnerMadeThem)
{
    REQUIRE_TEST_USER(stranger);
    enum Owner { Root, Stranger };
    struct Link {
        const char *name; // in the shared folder
        const char *target;
        Owner owner;
    };
    const Link toSecret = {"backup.ini", "../private/secret.ini", Stranger};
    const struct {
        const char *name;
        mode_t folderMode;
        Owner folderOwner;
        std::vector<Link> links;
        Owner writer;
        const char *written; // the path written, in the shared folder
        bool followed;
    } rows[] = {
        {"another user's link in a sticky folder open to all", 01777, Root, {toSecret}, Root,
         "backup.ini", false},
        {"the writer's own link there", 01777, Root,
         {{"backup.ini", "../private/secret.ini", Root}}, Root, "backup.ini", true},
        {"the folder owner's link there", 01777, Stranger, {toSecret}, Root, "backup.ini", true},
        {"another user's link in a folder open to all, not sticky", 0777, Root, {toSecret}, Root,
         "backup.ini", true},
        {"another user's link in a sticky folder not open to all", 01775, Root, {toSecret}, Root,
         "backup.ini", true},
        {"another user's link to a folder on the way", 01777, Root,
         {{"folder", "../private", Stranger}}, Root, "folder/secret.ini", false},
        {"the writer's link to another user's link", 01777, Root,
         {{"mine.ini", "theirs.ini", Root}, {"theirs.ini", "../private/secret.ini", Stranger}},
         Root, "mine.ini", false},
        {"a user writing through a link of its own", 01777, Root,
         {{"own.ini", "own-file.ini", Stranger}}, Stranger, "own.ini", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(0, ::chmod(native(dir.path()).constData(), 0755));
        const QDir d(dir.path());
        // A file only root may read and write, in a folder only root may enter.
        ASSERT_TRUE(d.mkdir("private"));
        ASSERT_EQ(0, ::chmod(native(d.filePath("private")).constData(), 0700));
        const QString secret = d.filePath("private/secret.ini");
        ASSERT_TRUE(writeFile(secret, kOld, 0600));
        ASSERT_TRUE(d.mkdir("shared"));
        const QDir shared(d.filePath("shared"));
        // A user's own link leads to that user's file in the shared folder.
        const bool own = row.writer == Stranger;
        const QString behind = own ? shared.filePath("own-file.ini") : secret;
        if (own) {
            ASSERT_TRUE(writeFile(behind, kOld, 0600));
            ASSERT_TRUE(GiveTo(*stranger, behind));
        }
        const auto owner = [&](Owner o) { return o == Root ? TestUser{0, 0} : *stranger; };
        for (const Link &link : row.links) {
            ASSERT_TRUE(makeLink(link.target, shared.filePath(link.name)));
            ASSERT_TRUE(GiveTo(owner(link.owner), shared.filePath(link.name)));
        }
        ASSERT_TRUE(GiveTo(owner(row.folderOwner), shared.path()));
        ASSERT_EQ(0, ::chmod(native(shared.path()).constData(), row.folderMode));
        const struct stat before = statusOf(behind);

        const QString target = shared.filePath(row.written);
        const ChildOutcome outcome =
            replaceInChild(row.writer == Stranger ? stranger : std::nullopt, target);

        ASSERT_NE(kChildCannotSetUp, outcome.code);
        const struct stat after = statusOf(behind);
        EXPECT_EQ(before.st_uid, after.st_uid);
        EXPECT_EQ(before.st_mode, after.st_mode);
        if (row.followed) {
            EXPECT_EQ(0, outcome.code) << outcome.text.constData();
            EXPECT_EQ(kNew, readAll(behind));
        } else {
            EXPECT_EQ(1, outcome.code);
            EXPECT_EQ("a link another user made in a folder open to all (sticky) is not followed",
                      outcome.text);
            EXPECT_EQ(kOld, readAll(behind));
            EXPECT_EQ(before.st_ino, after.st_ino) << "the file behind the link was not replaced";
        }
        for (const Link &link : row.links)
            EXPECT_TRUE(S_ISLNK(statusOf(shared.filePath(link.name)).st_mode)) << "still a link";
        EXPECT_TRUE(shared.entryList({"ini$$*"}, QDir::AllEntries | QDir::System).isEmpty());
        EXPECT_TRUE(QDir(d.filePath("private")).entryList({"ini$$*"}, QDir::Files).isEmpty());
    }
}

// The new file takes the old one's owner, group and mode, set-group bit included, whoever
// writes it; a writer that may not give the file away leaves it as it was and says why.
TEST(SafeWriter, TheReplacedFileKeepsItsOwnerAndMode)
{
    REQUIRE_TEST_USER(stranger);
    const struct {
        const char *name;
        bool strangersFile;
        mode_t mode;
        bool throughLink; // root's link in a folder of root's
        bool writtenByStranger;
        bool written;
        const char *reason;
    } rows[] = {
        {"a user's file written by root", true, 0640, false, false, true, ""},
        {"a user's shared file with its set-group bit", true, 02664, false, false, true, ""},
        {"a file only root may read", false, 0600, false, false, true, ""},
        {"a user's file behind root's link", true, 0604, true, false, true, ""},
        {"a user's own file written by that user", true, 0600, false, true, true, ""},
        {"root's file that a user may write, written by that user", false, 0666, false, true,
         false, "the file's owner cannot be kept: Operation not permitted"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(0, ::chmod(native(dir.path()).constData(), 0777)); // anyone may make files
        const QDir d(dir.path());
        const QString file = d.filePath("para.ini");
        ASSERT_TRUE(writeFile(file, kOld, row.mode));
        if (row.strangersFile) {
            ASSERT_TRUE(GiveTo(*stranger, file));
            ASSERT_EQ(0, ::chmod(native(file).constData(), row.mode)); // chown clears set-group
        }
        QString target = file;
        if (row.throughLink) {
            ASSERT_TRUE(d.mkdir("links"));
            target = d.filePath("links/para.ini");
            ASSERT_TRUE(makeLink("../para.ini", target));
        }
        const struct stat before = statusOf(file);

        const ChildOutcome outcome =
            replaceInChild(row.writtenByStranger ? stranger : std::nullopt, target);

        ASSERT_NE(kChildCannotSetUp, outcome.code);
        const struct stat after = statusOf(file);
        EXPECT_EQ(before.st_uid, after.st_uid);
        EXPECT_EQ(before.st_gid, after.st_gid);
        EXPECT_EQ(before.st_mode, after.st_mode);
        EXPECT_EQ(row.written ? 0 : 1, outcome.code);
        EXPECT_EQ(row.reason, outcome.text);
        EXPECT_EQ(row.written ? kNew : kOld, readAll(file));
        EXPECT_TRUE(d.entryList({"ini$$*"}, QDir::Files).isEmpty()) << "no temporary file is left";
    }
}

// While the new content is written, no one but the writer may read it: a file only its owner
// reads does not pass through a temporary file others may read.
TEST(SafeWriter, TheNewContentOfAPrivateFileIsNeverReadableByOthers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = QDir(dir.path()).filePath("para.ini");
    ASSERT_TRUE(writeFile(file, kOld, 0600));
    ReplacementFile replacement(file);
    ASSERT_TRUE(replacement.write(kNew));
    EXPECT_EQ(0600u, statusOf(QDir(dir.path()).filePath("ini$$0.TMP")).st_mode & 07777);
    ASSERT_TRUE(replacement.commit());
    EXPECT_EQ(0600u, statusOf(file).st_mode & 07777);
}

// A name is written as the system's bytes it was given: no UTF-8, four-byte UTF-8, the longest
// name a folder takes, a path longer than the system's longest; a name too long is refused.
TEST(SafeWriter, NamesAreWrittenByteForByte)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = native(dir.path());
    const QByteArray longest(251, 'n');
    const struct {
        const char *name;
        QByteArray bytes;
        bool written;
        const char *reason;
    } rows[] = {
        {"Latin-1", "para\xe9.ini", true, ""},
        {"UTF-8", "par\xc3\xa4.ini", true, ""},
        {"UTF-8 of four bytes", "para\xf0\x9f\x92\x80.ini", true, ""},
        {"bytes that are no UTF-8 after a four-byte character", "\xf0\x9f\x92\x80\xed\xb2\x80.ini",
         true, ""},
        {"the longest name", longest + ".ini", true, ""},
        {"a name too long", longest + "x.ini", false, "File name too long"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString target = dir.path() + '/' + fileNameFromNative(row.bytes);
        QString why;
        EXPECT_EQ(row.written ? FileWrite::Written : FileWrite::Failed,
                  replaceFile(target, kNew, &why));
        EXPECT_EQ(row.reason, why);
        const std::set<QByteArray> names = namesIn(folder);
        EXPECT_EQ(row.written ? std::set<QByteArray>{row.bytes} : std::set<QByteArray>{}, names);
        if (row.written) {
            EXPECT_EQ(kNew, readAll(target));
        }
        for (const QByteArray &name : names)
            ::unlink((folder + '/' + name).constData());
    }

    // Folders nested deeper than the longest path the system takes in one piece.
    // They are removed here one by one: a path that long cannot be removed in one piece.
    struct Nested {
        std::vector<int> folders;
        std::vector<QByteArray> names;
        ~Nested()
        {
            ::unlinkat(folders.back(), "para.ini", 0);
            for (size_t i = names.size(); i-- > 0;) {
                ::unlinkat(folders[i], names[i].constData(), AT_REMOVEDIR);
                ::close(folders[i + 1]);
            }
            ::close(folders.front());
        }
    } nested;
    QByteArray path = folder;
    nested.folders.push_back(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (int depth = 0; depth < 24; ++depth) {
        const QByteArray name = QByteArray(200, char('a' + depth));
        ASSERT_EQ(0, ::mkdirat(nested.folders.back(), name.constData(), 0755));
        nested.names.push_back(name);
        nested.folders.push_back(
            ::openat(nested.folders.back(), name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        path += '/' + name;
    }
    ASSERT_GT(path.size(), PATH_MAX);
    QString why;
    EXPECT_EQ(FileWrite::Written, replaceFile(fileNameFromNative(path + "/para.ini"), kNew, &why))
        << why.toStdString();
    const int written = ::openat(nested.folders.back(), "para.ini", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(written, 0) << "written under its own name at the end of the path";
    char content[64] = {};
    EXPECT_EQ(kNew.size(), ::read(written, content, sizeof content));
    ::close(written);
}

// The bytes of a name survive the way into text and back, whatever they are.
TEST(SafeWriter, NameBytesRoundTripThroughText)
{
    std::vector<QByteArray> names = {
        "para.ini", "para\xe9.ini", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82",
        "\xff\xfe", "a\xe9" "b\xc3\xa9" "c", "\xf0\x9f\x92\x80", "\xed\xb2\x80\xf0\x9f\x92\x80",
        "\xc3", "\x80\x80\x80",
    };
    for (int byte = 1; byte < 256; ++byte)
        names.push_back(QByteArray(1, char(byte)) + "x");
    for (const QByteArray &name : names) {
        SCOPED_TRACE(name.toHex().toStdString());
        EXPECT_EQ(name, nativeFileName(fileNameFromNative(name)));
    }
    // UTF-8 reads as the text it is.
    EXPECT_EQ(QString::fromUtf8("par\xc3\xa4 \xf0\x9f\x92\x80.ini"),
              fileNameFromNative("par\xc3\xa4 \xf0\x9f\x92\x80.ini"));
    const char *argv[] = {"orbex-cli", "get", "--out", "para\xe9.ini"};
    const QStringList arguments = argumentsFromNative(4, argv);
    ASSERT_EQ(4, arguments.size());
    EXPECT_EQ(QByteArray("para\xe9.ini"), nativeFileName(arguments[3]));
}

// Every write that fails says why in the system's words: a missing folder, a full disk, a
// read-only file system, a folder the writer may not write, a name too long.
TEST(SafeWriter, AFailedWriteGivesTheSystemsReason)
{
    const std::optional<TestUser> stranger = MakeTestUser();
    const QByteArray large(256 * 1024, 'x');
    const struct {
        const char *name;
        const char *target; // below the test's folder; "mnt" is a small file system when mounted
        bool mounted;
        bool readOnly;
        bool oldFile;
        bool asStranger;
        const char *reason;
    } rows[] = {
        {"missing folder", "gone/para.ini", false, false, false, false,
         "No such file or directory"},
        {"a file where a folder should be", "file/para.ini", false, false, false, false,
         "Not a directory"},
        {"a loop of links", "loop-a.ini", false, false, false, false,
         "Too many levels of symbolic links"},
        {"a full disk", "mnt/para.ini", true, false, true, false, "No space left on device"},
        {"a read-only file system, a file there", "mnt/para.ini", true, true, true, false,
         "Read-only file system"},
        {"a read-only file system, a new file", "mnt/para.ini", true, true, false, false,
         "Read-only file system"},
        {"a folder the writer may not write", "para.ini", false, false, false, true,
         "Permission denied"},
        {"a file marked read-only", "readonly.ini", false, false, true, false,
         "the file is marked read-only"},
    };
    std::vector<std::string> skipped;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.asStranger && !stranger) {
            skipped.push_back(std::string(row.name) + ": needs root to act as a test user");
            continue;
        }
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(0, ::chmod(native(dir.path()).constData(), 0755));
        const QDir d(dir.path());
        ASSERT_TRUE(d.mkdir("mnt"));
        ASSERT_TRUE(writeFile(d.filePath("file"), kOld));
        ASSERT_TRUE(makeLink("loop-b.ini", d.filePath("loop-a.ini")));
        ASSERT_TRUE(makeLink("loop-a.ini", d.filePath("loop-b.ini")));
        ASSERT_TRUE(writeFile(d.filePath("readonly.ini"), kOld, 0444));
        const QString target = d.filePath(row.target);
        ChildSetup setup;
        if (row.mounted) {
            setup.mountAt = native(d.filePath("mnt"));
            setup.mountOptions = "size=64k";
            setup.readOnly = row.readOnly;
        }
        if (row.oldFile && row.mounted)
            setup.ready = [&] { writeFile(target, kOld); };
        if (row.asStranger)
            setup.as = stranger;

        const ChildOutcome outcome = RunInChild(setup, [&](QByteArray *text) {
            QString why;
            const FileWrite written = replaceFile(target, large, &why);
            // What the folder holds afterwards, to be told from what it held: nothing new.
            const bool unchanged = !row.oldFile || readAll(target) == kOld;
            const bool noTemporary =
                QDir(QFileInfo(target).absolutePath()).entryList({"ini$$*"}, QDir::Files).isEmpty();
            *text = why.toUtf8();
            return written == FileWrite::Failed && unchanged && noTemporary ? 0 : 1;
        });

        if (outcome.code == kChildCannotSetUp) {
            skipped.push_back(std::string(row.name) + ": no right to mount a file system here");
            continue;
        }
        EXPECT_EQ(0, outcome.code) << "refused, the old file kept and no temporary file left";
        EXPECT_EQ(row.reason, outcome.text);
    }
    if (!skipped.empty()) {
        std::string text;
        for (const std::string &s : skipped)
            text += s + "; ";
        GTEST_SKIP() << text;
    }
}
