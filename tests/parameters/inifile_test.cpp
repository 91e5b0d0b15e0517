/*
 * Checks the INI code from text to disk: text is parsed into an IniDocument and looked up,
 * documents are turned back into text, and files are replaced or read with every refusal told
 * apart. The text tests run tables of small inputs and need no disk. The file tests work in
 * temporary folders and compare what a folder holds before and after a save, so a leftover
 * temporary file or a changed mode shows up as well as wrong content. A save goes through a
 * temporary file ini$$N.TMP beside the target, which is then renamed over it; several tests occupy
 * those names beforehand to steer which one the save can use.
 */
#include "data/parameters/inifile.h"

#include "../support/file_faults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace std::literals;

// GoogleTest finds this by argument-dependent lookup in the namespace of QString, so it has to
// stay outside the unnamed namespaces; a failed comparison then shows readable text.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace
{

struct LookupRow {
    const char *rule;
    // A std::string and not a char pointer, because one row holds zero bytes that must reach the
    // parser.
    std::string text;
    const char *section;
    const char *key;
    std::optional<QString> expected; // nullopt: the look-up finds nothing
};

// The parser's rules as data, one row for each rule. Rows that expect nullopt matter as much as
// the others: they show that a line was dropped or a section not searched, where an empty value
// gives empty text.
std::vector<LookupRow> lookupRows()
{
    // "k = " takes 4 characters and the value 251, which fills the 255 that count; the "89"
    // appended in the row must be cut off. In the row after it 260 letters push the ']' past the
    // same limit, so that line opens no section and k stays in S.
    const std::string longValue(251, '7');
    return {
        {"CR LF line ends", "[S]\r\nk = 1\r\n", "S", "k", "1"},
        {"LF line ends", "[S]\nk = 1\n", "S", "k", "1"},
        {"CR line ends", "[S]\rk = 1\r", "S", "k", "1"},
        {"LF CR line ends", "[S]\n\rk = 1\n\r", "S", "k", "1"},
        {"a zero byte ends a line", "[S]\0k = 1\0x = 2"s, "S", "k", "1"},
        {"repeated line ends are empty lines", "[S]\r\r\n\n\n\rk = 1", "S", "k", "1"},
        {"only 255 characters of a line count", "[S]\r\nk = " + longValue + "89\r\n", "S", "k",
         QString::fromStdString(longValue)},
        {"a section line cut before its ']' is ignored",
         "[S]\r\n[" + std::string(260, 'T') + "]\r\nk = 1\r\n", "S", "k", "1"},
        {"comment lines", "[S]\r\n;k = 2\r\n \t; k = 3\r\nk = 1\r\n", "S", "k", "1"},
        {"blanks and tabs around key, '=' and value", "[S]\r\n \t k \t=\t 1 \t\r\n", "S", "k", "1"},
        {"no blanks at all", "[S]\r\nk=1\r\n", "S", "k", "1"},
        {"blanks inside the brackets", "  [ \tS  ]  \r\nk = 1\r\n", "S", "k", "1"},
        {"letter case of section and key", "[para0]\r\nPOWER = 1\r\n", "PARA0", "power", "1"},
        {"blanks around the looked-up names", "[A]\r\nPanel width  = 800\r\n", " A ",
         "Panel width ", "800"},
        {"blanks inside a key", "[A]\r\nPanel pos. x = 5\r\n", "a", "panel POS. X", "5"},
        {"the first of two equal keys", "[S]\r\nk = 1\r\nK = 2\r\n", "S", "k", "1"},
        {"the first of two equal sections", "[S]\r\na = 1\r\n[s]\r\nk = 2\r\n", "S", "k",
         std::nullopt},
        {"items before the first section", "k = 1\r\n[S]\r\n", "S", "k", std::nullopt},
        {"text after ']' makes no section", "[A]\r\n[B] x\r\nk = 2\r\n", "B", "k", std::nullopt},
        {"items after an ignored section line stay in the section before",
         "[A]\r\n[B] x\r\nk = 2\r\n", "A", "k", "2"},
        {"an unclosed section line is ignored", "[A]\r\n[B\r\nk = 2\r\n", "A", "k", "2"},
        {"the name runs to the last ']'", "[a]b]\r\nk = 1\r\n", "A]B", "k", "1"},
        {"a line without '='", "[S]\r\nk 1\r\nk = 2\r\n", "S", "k", "2"},
        {"an empty key", "[S]\r\n = 1\r\n", "S", "", std::nullopt},
        {"the value keeps later '='", "[S]\r\nk = a = b\r\n", "S", "k", "a = b"},
        {"an empty value is empty text", "[S]\r\nk =  \r\n", "S", "k", ""},
        {"a missing section", "[S]\r\nk = 1\r\n", "T", "k", std::nullopt},
        {"a UTF-8 mark before the text is skipped", "\xEF\xBB\xBF[S]\r\nk = 1\r\n", "S", "k", "1"},
        {"a UTF-8 mark inside the text is text", "[S]\r\n\xEF\xBB\xBFk = 1\r\n", "S", "k",
         std::nullopt},
    };
}

} // namespace

TEST(IniText, ReadingRules)
{
    for (const LookupRow &row : lookupRows()) {
        SCOPED_TRACE(row.rule);
        // The size is passed along because a view made from the pointer alone would end at the
        // first zero byte.
        const IniDocument document =
            IniDocument::fromText(QByteArrayView(row.text.data(), qsizetype(row.text.size())));
        // Both sides can be empty optionals, so "nothing found" and "found, but empty text" stay
        // different results.
        EXPECT_EQ(row.expected, document.stringValue(row.section, row.key));
    }
}

// The accepted form is an optional single sign and decimal digits, with blanks or tabs allowed
// only around the whole. The range is that of int32_t, both ends included: 2147483647 passes and
// 2147483648 does not. Leading zeros do not count against the range, and a number too large even
// for 64 bits must be refused, not wrapped.
TEST(IniText, IntegerGrammar)
{
    const struct {
        const char *text;
        std::optional<int32_t> expected;
    } rows[] = {
        {"0", 0},
        {"42", 42},
        {"+5", 5},
        {"-5", -5},
        {"007", 7},
        {" \t42 \t", 42},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"00000000002147483647", 2147483647},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"1.0", std::nullopt},
        {"0x10", std::nullopt},
        {"12a", std::nullopt},
        {"1e3", std::nullopt},
        {"- 5", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {"5 6", std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.expected, parseIniInteger(QString::fromLatin1(row.text)));
    }
}

// An item with an empty value counts as Missing for integers, although a text look-up finds it as
// empty text; only a value that is there and does not parse is NotInteger.
TEST(IniText, IntegerLookupTellsMissingFromNotAnInteger)
{
    const IniDocument document =
        IniDocument::fromText("[S]\r\nempty =\r\nword = abc\r\nnumber = -12\r\nall = -1\r\n");
    const struct {
        const char *key;
        IniLookup expected;
        int32_t value;
    } rows[] = {
        {"empty", IniLookup::Missing, 99},
        {"absent", IniLookup::Missing, 99},
        {"word", IniLookup::NotInteger, 99},
        {"number", IniLookup::Found, -12},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.key);
        // 99 is in none of the items, so a row that still expects 99 proves that a failed look-up
        // leaves the caller's variable alone. Callers can therefore put their default in it first.
        int32_t value = 99;
        EXPECT_EQ(row.expected, document.intItem("S", row.key, &value));
        EXPECT_EQ(row.value, value);
    }
    // Unsigned values are stored in signed form: -1 reads back as 4294967295. The names differ in
    // letter case from the text on purpose.
    EXPECT_EQ(0xFFFFFFFFu, document.unsignedValue("s", "ALL"));
    EXPECT_EQ(std::nullopt, document.unsignedValue("S", "word"));
}

// The sections are filled alternately, so the expected text shows that a later item joins its
// section's existing block and does not open a second one.
TEST(IniText, WritesBlocksInOrderOfFirstUse)
{
    IniDocument document;
    EXPECT_EQ(QByteArray(), document.toText());

    document.setInt("CONNECTION", "COM Port", 3);
    document.setInt("APPLICATION", "Panel pos. x", -20);
    document.setInt("CONNECTION", "BAUDRATE", 4);
    // The blank at the end of the key is kept in the output, which is why the expected line has
    // two blanks before '='.
    document.setInt("APPLICATION", "Panel width ", 800);
    // The top bit is set, so the text holds the same 32 bits as a signed number, -2147483648.
    document.setUnsigned("APPLICATION", "Slope", 0x80000000u);
    document.setString("Connection", "com port", "7"); // replaces in place, keeps the spelling
    document.setUnsigned("HARDWAREINFO", "Hardware-Type", 80);

    EXPECT_EQ(QByteArray("[CONNECTION]\r\n"
                         "COM Port = 7\r\n"
                         "BAUDRATE = 4\r\n"
                         "\r\n"
                         "[APPLICATION]\r\n"
                         "Panel pos. x = -20\r\n"
                         "Panel width  = 800\r\n"
                         "Slope = -2147483648\r\n"
                         "\r\n"
                         "[HARDWAREINFO]\r\n"
                         "Hardware-Type = 80\r\n"
                         "\r\n"),
              document.toText());

    // Reading back closes the circle: "Panel width" finds the key written with a trailing blank,
    // since names are trimmed on reading, and the negative Slope becomes 0x80000000 again.
    const IniDocument reread = IniDocument::fromText(document.toText());
    EXPECT_EQ(7, reread.intValue("CONNECTION", "COM Port"));
    EXPECT_EQ(800, reread.intValue("APPLICATION", "Panel width"));
    EXPECT_EQ(0x80000000u, reread.unsignedValue("APPLICATION", "Slope"));
}

namespace
{

// The permission bits a file carries; Qt's "user" bits say what this process may do.
constexpr QFileDevice::Permissions kModeBits =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
    QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Every entry below a folder: relative path -> permissions and content ("<dir>" for folders).
std::map<QString, QByteArray> folderSnapshot(const QString &folder)
{
    // The map sorts by path, so two snapshots compare equal whatever order the folder lists its
    // entries in.
    std::map<QString, QByteArray> entries;
    // Hidden and System are needed to list dot files, broken links and special files too; without
    // them a stray entry could go unnoticed.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // The mode comes first, in hexadecimal: a file its owner may read and write and its group
        // may read starts with "6040 ". Without the mask the bits for the current user would be
        // mixed in. A file that cannot be opened is left with its mode alone.
        QByteArray entry = QByteArray::number(int(file.permissions() & kModeBits), 16) + ' ';
        if (it.fileInfo().isDir())
            entry += "<dir>";
        else if (file.open(QIODevice::ReadOnly))
            entry += file.readAll();
        entries[QDir(folder).relativeFilePath(path)] = entry;
    }
    return entries;
}

// True only when all bytes were accepted. An existing file is emptied first, so its old content
// never remains behind shorter new content.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives the same empty result as an empty file, so compare with
// content that is not empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Temporary files that saves in progress hold, as another program's save would.
class HeldFiles
{
  public:
    // Returns void because the ASSERT macros leave the function with a plain return.
    void hold(const QString &path)
    {
        auto file = std::make_unique<QFile>(path);
        ASSERT_TRUE(file->open(QIODevice::ReadWrite));
        // A flock lock belongs to the open file and not to the process, so a save in this same
        // process meets it as it would another program's. For the same reason folderSnapshot may
        // open and close the file without dropping the lock. LOCK_NB turns a lock already held
        // into a failed test and not a hang.
        ASSERT_EQ(0, ::flock(file->handle(), LOCK_EX | LOCK_NB));
        m_files.push_back(std::move(file));
    }

  private:
    // Keeps the files open, and with them the locks, until the HeldFiles object is destroyed.
    std::vector<std::unique_ptr<QFile>> m_files;
};

// Builds an equal document on each call, so tests take the expected bytes from toText() and repeat
// no literal.
IniDocument sampleDocument()
{
    IniDocument document;
    document.setInt("PARA0", "Power", 500);
    document.setInt("PARA0", "Teach-Value", 512);
    document.setInt("PARA1", "um-Slope", 1024);
    return document;
}

} // namespace

TEST(IniFile, WriteReplacesAnExistingFileWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("ORBEX-PARA.ini");
    // Longer than the new text, so that writing over the old bytes without shortening the file
    // would leave a tail of x.
    ASSERT_TRUE(writeFile(target, QByteArray(4000, 'x')));
    // A mode with a group bit and nothing for others, unlikely to come from the umask by chance:
    // the new file must take it from the old one.
    const auto permissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(target, permissions));

    EXPECT_TRUE(writeIniFile(sampleDocument(), target));

    // The only entry expected, so a temporary file left behind fails the comparison too.
    const std::map<QString, QByteArray> expected = {
        {"ORBEX-PARA.ini",
         QByteArray::number(int(permissions), 16) + ' ' + sampleDocument().toText()}};
    EXPECT_EQ(expected, folderSnapshot(dir.path()));

    IniDocument reread;
    EXPECT_EQ(FileRead::Read, readIniFile(target, reread));
    EXPECT_EQ(512, reread.intValue("PARA0", "Teach-Value"));
}

// Names are tried from 0 upwards. 0 and 1 are locked and 2 has a second name, so the save must
// pass over them and take 3; 4 is never reached and stays.
TEST(IniFile, WriteSkipsTemporaryFilesOfSavesInProgressAndTakesOverLeftovers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    HeldFiles saving;
    for (const char *name : {"ini$$0.TMP", "ini$$1.TMP"}) {
        ASSERT_TRUE(writeFile(dir.filePath(name), "another save's"));
        saving.hold(dir.filePath(name));
    }
    // A file with a second name is not emptied through its temporary name.
    ASSERT_TRUE(writeFile(dir.filePath("precious.txt"), "kept"));
    // A hard link: both names lead to one file, and emptying ini$$2.TMP would destroy
    // precious.txt.
    ASSERT_EQ(0, ::link(QFile::encodeName(dir.filePath("precious.txt")),
                        QFile::encodeName(dir.filePath("ini$$2.TMP"))));
    ASSERT_TRUE(writeFile(dir.filePath("ini$$3.TMP"), "left by a killed save"));
    ASSERT_TRUE(writeFile(dir.filePath("ini$$4.TMP"), "left by a killed save"));
    auto expected = folderSnapshot(dir.path());
    // The save writes into this leftover and renames it to new.ini, so its name is gone
    // afterwards.
    expected.erase("ini$$3.TMP");

    EXPECT_TRUE(writeIniFile(sampleDocument(), dir.filePath("new.ini")));

    auto after = folderSnapshot(dir.path());
    // erase returns how many entries it removed; 1 proves that new.ini was made, and what remains
    // must match the folder before the save.
    ASSERT_EQ(1u, after.erase("new.ini"));
    EXPECT_EQ(expected, after);
    EXPECT_EQ(sampleDocument().toText(), readAll(dir.filePath("new.ini")));
}

// All names from ini$$0.TMP to ini$$999.TMP exist but none is locked, so each may be taken over.
TEST(IniFile, ThousandLeftoversDoNotStopTheNextSave)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (int n = 0; n < 1000; ++n)
        ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("ini$$%1.TMP").arg(n)), "left"));

    for (int save = 0; save < 3; ++save)
        EXPECT_TRUE(writeIniFile(sampleDocument(), dir.filePath("para.ini")));

    EXPECT_EQ(sampleDocument().toText(), readAll(dir.filePath("para.ini")));
    // The first save uses up one leftover by renaming it. The next two make the freed name anew
    // and rename it away again, so 999 remain after three saves and not 997.
    EXPECT_EQ(999, QDir(dir.path()).entryList({"ini$$*.TMP"}, QDir::Files).size());
}

TEST(IniFile, SaveKilledBeforeItsRenameLeavesTheOldFileAndTheNextSaveWorks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("para.ini");
    const QByteArray old = "[PARA0]\r\nPower = 1\r\n\r\n";
    ASSERT_TRUE(writeFile(target, old));

    // The block runs in a child process. SIGKILL lets no destructor run, so the temporary file
    // cannot be cleaned up, just as when a real save is killed between write and commit.
    EXPECT_EXIT(
        {
            ReplacementFile file(target);
            file.write(sampleDocument().toText());
            std::raise(SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");

    // The new content had gone only to the temporary file; the target is touched by the rename
    // alone.
    EXPECT_EQ(old, readAll(target));
    EXPECT_EQ(QStringList({"ini$$0.TMP", "para.ini"}),
              QDir(dir.path()).entryList(QDir::Files, QDir::Name));

    // The lock ended with the killed process, so the next save may take over ini$$0.TMP, and its
    // rename removes the leftover.
    EXPECT_TRUE(writeIniFile(sampleDocument(), target));
    EXPECT_EQ(sampleDocument().toText(), readAll(target));
    EXPECT_EQ(QStringList({"para.ini"}), QDir(dir.path()).entryList(QDir::Files));
}

TEST(IniFile, SaveThroughSymbolicLinksUpdatesTheFileBehindThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir root(dir.path());
    ASSERT_TRUE(root.mkpath("store/sub"));
    const QString file = root.filePath("store/sub/para.ini");
    ASSERT_TRUE(writeFile(file, "old"));
    const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    ASSERT_TRUE(QFile::setPermissions(file, permissions));
    // A relative link to a link in another folder.
    ASSERT_EQ(0, ::symlink("sub/para.ini", QFile::encodeName(root.filePath("store/inner.ini"))));
    // A relative target counts from the folder that holds the link: outer.ini leads to
    // store/inner.ini, and from there "sub/para.ini" means store/sub/para.ini. Resolving it from
    // the top folder would miss the file.
    ASSERT_EQ(0, ::symlink("store/inner.ini", QFile::encodeName(root.filePath("outer.ini"))));

    EXPECT_TRUE(writeIniFile(sampleDocument(), root.filePath("outer.ini")));

    EXPECT_EQ(sampleDocument().toText(), readAll(file));
    EXPECT_EQ(permissions, QFile::permissions(file) & kModeBits);
    // Renaming onto the link's own name would have put a regular file in its place and left the
    // real one old.
    EXPECT_TRUE(QFileInfo(root.filePath("outer.ini")).isSymLink());
    EXPECT_TRUE(QFileInfo(root.filePath("store/inner.ini")).isSymLink());
    EXPECT_EQ(QStringList({"para.ini"}), QDir(root.filePath("store/sub")).entryList(QDir::Files));

    // Two links that point at each other: following them must end in a failed save, not in an
    // endless loop, and must not replace either link.
    ASSERT_EQ(0, ::symlink("loop-b.ini", QFile::encodeName(root.filePath("loop-a.ini"))));
    ASSERT_EQ(0, ::symlink("loop-a.ini", QFile::encodeName(root.filePath("loop-b.ini"))));
    EXPECT_FALSE(writeIniFile(sampleDocument(), root.filePath("loop-a.ini")));
    EXPECT_TRUE(QFileInfo(root.filePath("loop-a.ini")).isSymLink());
}

// Each row prepares a folder in which the save cannot succeed; the snapshots then compare names,
// modes and contents.
TEST(IniFile, RefusedOrFailedWriteLeavesTheFolderAsItWas)
{
    // Declared outside the loop and before the rows, because a row's lambda keeps a reference to
    // it and the locks must still be held when the save runs.
    HeldFiles saving;
    const struct {
        const char *name;
        std::function<QString(const QDir &)> prepare; // returns the target
        bool limitFileSize;
    } rows[] = {
        {"read-only file",
         [](const QDir &d) {
             const QString target = d.filePath("para.ini");
             writeFile(target, "[PARA0]\r\nPower = 1\r\n\r\n");
             // A rename asks only for rights on the folder, so the system would let a read-only
             // file be replaced; the writer itself has to refuse.
             QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ReadOther);
             return target;
         },
         false},
        {"folder does not exist", [](const QDir &d) { return d.filePath("missing/para.ini"); },
         false},
        {"target is a folder",
         [](const QDir &d) {
             d.mkdir("para.ini");
             return d.filePath("para.ini");
         },
         false},
        {"every temporary name held by a save in progress",
         [&saving](const QDir &d) {
             // Takes all 1000 names and locks them, so no temporary file can be had and the save
             // must give up.
             for (int n = 0; n < 1000; ++n) {
                 writeFile(d.filePath(QStringLiteral("ini$$%1.TMP").arg(n)), {});
                 saving.hold(d.filePath(QStringLiteral("ini$$%1.TMP").arg(n)));
             }
             return d.filePath("para.ini");
         },
         false},
        {"write fails half-way",
         [](const QDir &d) {
             const QString target = d.filePath("para.ini");
             writeFile(target, "old\r\n");
             return target;
         },
         true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString target = row.prepare(QDir(dir.path()));
        // Taken after prepare, so the files a row makes belong to the expected state.
        const auto before = folderSnapshot(dir.path());

        bool written = false;
        if (row.limitFileSize) {
            // The text passes 16 bytes within its second line, since "[PARA0]" and "Power = 500"
            // with their line ends make 9 + 13 = 22. The write thus starts and then fails, and the
            // inner block ends the limit's life before the folder is read again.
            FileSizeLimit limit(16);
            written = writeIniFile(sampleDocument(), target);
        } else {
            written = writeIniFile(sampleDocument(), target);
        }

        EXPECT_FALSE(written);
        EXPECT_EQ(before, folderSnapshot(dir.path()));
    }
}

// Renaming over a device or FIFO would replace it with a regular file, so such targets must be
// refused as NotAFile, also when a link leads to them. The name "-" is an ordinary file name here.
TEST(IniFile, OnlyARegularFileOrALinkToOneIsReplaced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir d(dir.path());
    const QByteArray old = "old\r\n";
    // Cleared by the device row where mknod is not permitted; the other rows still run, and the
    // test is reported as skipped only at the end.
    bool deviceMade = true;
    const struct {
        const char *name;
        std::function<bool(const QString &)> make; // makes the target at the path
        FileWrite outcome;
    } rows[] = {
        {"regular file", [&](const QString &p) { return writeFile(p, old); }, FileWrite::Written},
        {"link to a regular file",
         [&](const QString &p) {
             return writeFile(d.filePath("behind.ini"), old) &&
                    ::symlink("behind.ini", QFile::encodeName(p).constData()) == 0;
         },
         FileWrite::Written},
        {"character device",
         [&](const QString &p) {
             // A node of the kind /dev/null is, in the test's own folder.
             deviceMade =
                 ::mknod(QFile::encodeName(p).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
             return deviceMade;
         },
         FileWrite::NotAFile},
        {"FIFO",
         [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0666) == 0; },
         FileWrite::NotAFile},
        {"link to a FIFO",
         [&](const QString &p) {
             return ::mkfifo(QFile::encodeName(d.filePath("fifo")).constData(), 0666) == 0 &&
                    ::symlink("fifo", QFile::encodeName(p).constData()) == 0;
         },
         FileWrite::NotAFile},
        {"folder", [](const QString &p) { return QDir().mkdir(p); }, FileWrite::NotAFile},
        {"- in the working folder", [](const QString &) { return true; }, FileWrite::Written},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one folder, so it is emptied before each. remove takes files, links and
        // FIFOs; a folder needs removeRecursively.
        for (const QString &name :
             QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            ASSERT_TRUE(QFile::remove(d.filePath(name)) ||
                        QDir(d.filePath(name)).removeRecursively());
        // The row's name selects this case: a name that starts with '-' makes the target a bare
        // "-", relative to the working folder.
        const bool dash = std::string(row.name).front() == '-';
        const QString target = dash ? QStringLiteral("-") : d.filePath("target.ini");
        if (!row.make(d.filePath(dash ? "-" : "target.ini"))) {
            ASSERT_FALSE(deviceMade) << "cannot make the target";
            continue;
        }
        // lstat looks at the entry itself, so for a link it is the link's own inode that must stay
        // the same.
        struct stat before = {};
        ::lstat(QFile::encodeName(d.filePath(dash ? "-" : "target.ini")).constData(), &before);
        // Names only: opening a FIFO to look into it would wait for a writer.
        const QStringList names =
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);

        const QString previous = QDir::currentPath();
        // The working folder belongs to the whole process, so it is set just for the one call and
        // put back before the checks; the bare "-" needs it.
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        const FileWrite outcome = replaceFile(target, sampleDocument().toText());
        ASSERT_TRUE(QDir::setCurrent(previous));

        EXPECT_EQ(row.outcome, outcome);
        if (outcome == FileWrite::Written) {
            EXPECT_EQ(sampleDocument().toText(), readAll(d.filePath(dash ? "-" : "target.ini")));
        } else {
            struct stat after = {};
            ASSERT_EQ(0, ::lstat(QFile::encodeName(target).constData(), &after));
            EXPECT_EQ(before.st_mode, after.st_mode);
            // The same inode means the entry was not replaced, even by one of the same kind;
            // st_rdev adds that a device node still stands for the same device.
            EXPECT_EQ(before.st_ino, after.st_ino);
            EXPECT_EQ(before.st_rdev, after.st_rdev);
            EXPECT_EQ(names, QDir(dir.path())
                                 .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                            QDir::Name));
        }
        EXPECT_TRUE(
            QDir(dir.path()).entryList({"ini$$*"}, QDir::AllEntries | QDir::System).isEmpty());
    }
    if (!deviceMade)
        GTEST_SKIP() << "the character device row: making device nodes is not permitted here";
}

TEST(IniFile, SaveOnAReadOnlyMountFailsAndLeavesTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    const QString target = dir.filePath("para.ini");
    const QByteArray old = "[PARA0]\r\nPower = 1\r\n\r\n";
    // Exit codes by which the child reports to the parent. NoMount is kept apart from the failures
    // because it leads to a skip.
    enum Outcome { Refused = 0, Saved = 1, Changed = 2, NoMount = 77 };
    // A child mounts a small file system in a mount namespace of its own: nothing outside
    // it sees the mount.
    const pid_t child = fork();
    if (child == 0) {
        // The order matters. Mounts are made private first, so that nothing spreads out of the new
        // namespace, and the old file is written before the remount makes the file system
        // read-only.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0 ||
            !writeFile(target, old) ||
            ::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            _exit(NoMount);
        if (writeIniFile(sampleDocument(), target))
            _exit(Saved);
        const bool unchanged =
            readAll(target) == old && QDir(dir.path()).entryList(QDir::Files).size() == 1;
        // _exit leaves without running destructors, so the child's copy of the QTemporaryDir does
        // not remove the folder the parent still uses.
        _exit(unchanged ? Refused : Changed);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    // A child ended by a signal has no exit code to read, so that case has to fail here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == NoMount)
        GTEST_SKIP() << "no right to mount a file system here";
    EXPECT_EQ(Refused, WEXITSTATUS(status));
}

TEST(IniFile, FilesThatAreNoIniTextAreRefusedWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray binary;
    // 37 is odd, so every run of 256 steps goes through all 256 byte values, zero and control
    // codes included.
    for (int i = 0; i < 5000; ++i)
        binary.append(static_cast<char>((i * 37) & 0xFF));
    const QByteArray text = sampleDocument().toText();
    const struct {
        const char *name;
        std::function<void(const QString &)> make;
        FileRead expected;
    } rows[] = {
        {"missing", [](const QString &) {}, FileRead::CannotOpen},
        {"a folder", [](const QString &path) { QDir().mkdir(path); }, FileRead::NotAFile},
        {"a FIFO nobody writes to",
         [](const QString &path) { ::mkfifo(QFile::encodeName(path), 0600); }, FileRead::NotAFile},
        {"a link to the zero device", [](const QString &path) { QFile::link("/dev/zero", path); },
         FileRead::NotAFile},
        {"50 MB",
         [&](const QString &path) {
             writeFile(path, text);
             // The file starts as sound INI text and is only stretched to 50 MiB, so its size is
             // the sole reason to refuse it.
             QFile(path).resize(50 << 20);
         },
         FileRead::TooLarge},
        {"one byte over the limit",
         [&](const QString &path) {
             // The padding brings the file to exactly kMaxIniFileSize + 1 bytes; the row below
             // stops one blank earlier and must still be read.
             writeFile(path, text + QByteArray(kMaxIniFileSize - text.size() + 1, ' '));
         },
         FileRead::TooLarge},
        {"exactly the limit",
         [&](const QString &path) {
             writeFile(path, text + QByteArray(kMaxIniFileSize - text.size(), ' '));
         },
         FileRead::Read},
        {"UTF-16 with its mark",
         [&](const QString &path) {
             const QString wide = QString::fromLatin1(text);
             // The byte count is given, two for each UTF-16 unit, because every second byte of
             // this text is zero and would end a plain C string.
             writeFile(path, "\xFF\xFE" + QByteArray(reinterpret_cast<const char *>(wide.utf16()),
                                                     wide.size() * 2));
         },
         FileRead::NotText},
        {"binary", [&](const QString &path) { writeFile(path, binary); }, FileRead::NotText},
    };
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the highest memory use so far, in kB on Linux, and never falls, so it has to be
    // noted before the rows run.
    const long peakBefore = usage.ru_maxrss;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The row's name is also the file's name, so it must hold no slash.
        const QString path = dir.filePath(row.name);
        row.make(path);
        // The document starts out filled, so the sections check below shows that a refused read
        // empties it and leaves no old items to be taken for the file's.
        IniDocument document = sampleDocument();
        EXPECT_EQ(row.expected, readIniFile(path, document));
        EXPECT_EQ(row.expected == FileRead::Read, !document.sections().isEmpty());
    }
    getrusage(RUSAGE_SELF, &usage);
    // Loading the 50 MiB file before refusing it would raise the peak well past these 16 MB.
    EXPECT_LT(usage.ru_maxrss - peakBefore, 16 * 1024) << "kB more at the peak";
}

// Zero bytes are accepted as line ends yet must not let 16-bit text through. Rows that hold zero
// bytes give their length; the two rows with a UTF-16 mark do not, so they end at their first zero
// and are refused with little more than the mark.
TEST(IniText, EightBitTextOnly)
{
    const struct {
        const char *name;
        QByteArray bytes;
        bool text;
    } rows[] = {
        {"the program's own file", sampleDocument().toText(), true},
        {"empty", "", true},
        {"Latin-1 letters and a UTF-8 mark", "\xEF\xBB\xBF[S]\r\nk = \xE4\xF6\xFC\r\n", true},
        {"tabs, form feed, vertical tab", "[S]\r\n\tk\v=\f1\r\n", true},
        {"zero bytes as line ends", QByteArray("[S]\0k = 1\0\0\0x = 2\0", 18), true},
        {"DOS end-of-file mark", "[S]\r\nk = 1\r\n\x1A", true},
        {"UTF-16LE mark", "\xFF\xFE[\0S\0]\0", false},
        {"UTF-16BE mark", "\xFE\xFF\0[\0S\0]", false},
        {"UTF-16 without a mark", QByteArray("[\0S\0]\0", 6), false},
        {"a control code", "[S]\r\nk = \x01\r\n", false},
        {"an escape code", "[S]\r\nk = \x1B[1m\r\n", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.text, isIniText(row.bytes));
    }
}

// A line with a control code is dropped whole, and its number, counted from 1, goes into the list.
// In "a stray byte" item a is therefore missing and not 1; where the section line is damaged, a
// belongs to no section and is not found.
TEST(IniText, DamagedLinesAreSkippedAndNamedWhenAsked)
{
    const struct {
        const char *name;
        QByteArray bytes;
        QList<int> damaged;
        std::optional<int32_t> a, b; // items a and b of section S
    } rows[] = {
        {"sound", "[S]\r\na = 1\r\nb = 2\r\n", {}, 1, 2},
        {"a stray byte", "[S]\r\na = 1\x01\r\nb = 2\r\n", {2}, std::nullopt, 2},
        {"a damaged section line", "[S\x02]\r\na = 1\r\n", {1}, std::nullopt, std::nullopt},
        {"LF, LF CR, CR and zero-byte line ends",
         QByteArray("[S]\n\x1b\n\ra = 1\r\x7f\x03\0b = 2", 21), {2, 4}, 1, 2},
        {"empty lines count", "[S]\r\n\r\n\r\n\x04\r\nb = 2", {4}, std::nullopt, 2},
    };
    // In the row of mixed line ends LF CR counts as one end, so the lines are [S], the escape
    // code, a, two control codes and b, which makes 2 and 4 the damaged ones.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QList<int> damaged;
        const IniDocument document = IniDocument::fromText(row.bytes, &damaged);
        EXPECT_EQ(row.damaged, damaged);
        EXPECT_EQ(row.a, document.intValue("S", "a"));
        EXPECT_EQ(row.b, document.intValue("S", "b"));
    }
    EXPECT_EQ("line 4", damagedLinesText({4}));
    // Five numbers at most are written out; of seven the last two are only counted.
    EXPECT_EQ("lines 1, 2, 3, 4, 5 and 2 more", damagedLinesText({1, 2, 3, 4, 5, 6, 7}));
}

TEST(IniFile, ReaderThatAsksForDamagedLinesGetsTheRestOfTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("damaged.ini");
    writeFile(path, "[S]\r\na = 1\x1b\r\nb = 2\r\n");
    IniDocument document;
    EXPECT_EQ(FileRead::NotText, readIniFile(path, document)) << "a reader that does not ask";
    QList<int> damaged;
    // The same file as above: passing the list is what turns the refusal into a partial read, so a
    // caller that passes it has to look at it.
    EXPECT_EQ(FileRead::Read, readIniFile(path, document, &damaged));
    EXPECT_EQ(QList<int>{2}, damaged);
    EXPECT_EQ(2, document.intValue("S", "b"));
    const QString wide = QStringLiteral("[S]\r\nb = 2\r\n");
    writeFile(path, "\xFF\xFE" + QByteArray(reinterpret_cast<const char *>(wide.utf16()), wide.size() * 2));
    // Asking for damaged lines excuses single lines only, not a file in another encoding.
    EXPECT_EQ(FileRead::NotText, readIniFile(path, document, &damaged)) << "16-bit text stays refused";
}
