#include "parameters/inifile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>

using namespace std::literals;

void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace
{

struct LookupRow {
    const char *rule;
    std::string text;
    const char *section;
    const char *key;
    std::optional<QString> expected; // nullopt: the look-up finds nothing
};

std::vector<LookupRow> lookupRows()
{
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
    };
}

} // namespace

TEST(IniText, ReadingRules)
{
    for (const LookupRow &row : lookupRows()) {
        SCOPED_TRACE(row.rule);
        const IniDocument document =
            IniDocument::fromText(QByteArrayView(row.text.data(), qsizetype(row.text.size())));
        EXPECT_EQ(row.expected, document.stringValue(row.section, row.key));
    }
}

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
        int32_t value = 99;
        EXPECT_EQ(row.expected, document.intItem("S", row.key, &value));
        EXPECT_EQ(row.value, value);
    }
    EXPECT_EQ(0xFFFFFFFFu, document.unsignedValue("s", "ALL"));
    EXPECT_EQ(std::nullopt, document.unsignedValue("S", "word"));
}

TEST(IniText, WritesBlocksInOrderOfFirstUse)
{
    IniDocument document;
    EXPECT_EQ(QByteArray(), document.toText());

    document.setInt("CONNECTION", "COM Port", 3);
    document.setInt("APPLICATION", "Panel pos. x", -20);
    document.setInt("CONNECTION", "BAUDRATE", 4);
    document.setInt("APPLICATION", "Panel width ", 800);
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
    std::map<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QByteArray entry = QByteArray::number(int(file.permissions() & kModeBits), 16) + ' ';
        if (it.fileInfo().isDir())
            entry += "<dir>";
        else if (file.open(QIODevice::ReadOnly))
            entry += file.readAll();
        entries[QDir(folder).relativeFilePath(path)] = entry;
    }
    return entries;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

IniDocument sampleDocument()
{
    IniDocument document;
    document.setInt("PARA0", "Power", 500);
    document.setInt("PARA0", "Teach-Value", 512);
    document.setInt("PARA1", "um-Slope", 1024);
    return document;
}

// Lowers the largest file this process may write, so a write fails half-way as it
// would on a full disk; permission bits cannot make a write fail for root.
class FileSizeLimit
{
  public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

  private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

TEST(IniFile, WriteReplacesAnExistingFileWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("ORBEX-PARA.ini");
    ASSERT_TRUE(writeFile(target, QByteArray(4000, 'x')));
    const auto permissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(target, permissions));

    EXPECT_TRUE(writeIniFile(sampleDocument(), target));

    const std::map<QString, QByteArray> expected = {
        {"ORBEX-PARA.ini",
         QByteArray::number(int(permissions), 16) + ' ' + sampleDocument().toText()}};
    EXPECT_EQ(expected, folderSnapshot(dir.path()));

    IniDocument reread;
    EXPECT_TRUE(readIniFile(target, reread));
    EXPECT_EQ(512, reread.intValue("PARA0", "Teach-Value"));
}

TEST(IniFile, WriteSkipsTemporaryNamesInUse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(writeFile(dir.filePath("ini$$0.TMP"), "someone else's"));
    ASSERT_TRUE(writeFile(dir.filePath("ini$$1.TMP"), "someone else's"));
    auto expected = folderSnapshot(dir.path());

    EXPECT_TRUE(writeIniFile(sampleDocument(), dir.filePath("new.ini")));

    auto after = folderSnapshot(dir.path());
    ASSERT_EQ(1u, after.erase("new.ini"));
    EXPECT_EQ(expected, after);
}

TEST(IniFile, RefusedOrFailedWriteLeavesTheFolderAsItWas)
{
    const struct {
        const char *name;
        std::function<QString(const QDir &)> prepare; // returns the target
        bool limitFileSize;
    } rows[] = {
        {"read-only file",
         [](const QDir &d) {
             const QString target = d.filePath("para.ini");
             writeFile(target, "[PARA0]\r\nPower = 1\r\n\r\n");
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
        {"every temporary name in use",
         [](const QDir &d) {
             for (int n = 0; n < 1000; ++n)
                 writeFile(d.filePath(QStringLiteral("ini$$%1.TMP").arg(n)), {});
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
        const auto before = folderSnapshot(dir.path());

        bool written = false;
        if (row.limitFileSize) {
            FileSizeLimit limit(16);
            written = writeIniFile(sampleDocument(), target);
        } else {
            written = writeIniFile(sampleDocument(), target);
        }

        EXPECT_FALSE(written);
        EXPECT_EQ(before, folderSnapshot(dir.path()));
    }
}

TEST(IniFile, UnreadableFileReadsAsEmpty)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    IniDocument document = sampleDocument();
    EXPECT_FALSE(readIniFile(dir.filePath("absent.ini"), document));
    EXPECT_TRUE(document.sections().isEmpty());
    EXPECT_FALSE(readIniFile(dir.path(), document)); // a folder
}
