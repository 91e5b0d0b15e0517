// Where the files go: the program's parameter save and orbex-cli's get and video over every
// kind of target, and orbex-cli's standard output when it cannot take what is written.
#include "cli_fixture.h"

#include "data/parameters/parafile.h"
#include "data/parameters/record.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{

// Crosses three writers with six kinds of target: each instance prepares the target in its own
// folder, lets one writer write to it, then checks the content, the message and what the folder
// holds afterwards. The naming functions label the instances, and contentOf says what each writer
// must produce. The single tests after it run orbex-cli against a full device, a pipe without a
// reader and a limit on the file size. The sensor is started before a command runs, so that its
// frames show afterwards whether the command asked it for anything.
enum class Writer { ProgramSave, CliGet, CliVideo };
// Each writer must write RegularFile and LinkToFile and must leave CharDevice, Fifo and Folder
// alone; what Dash means depends on the writer.
enum class Target { RegularFile, LinkToFile, CharDevice, Fifo, Folder, Dash };

// CliVideo is the default branch, so that each path returns a name. A value added to Writer
// without its own case would share that name, and gtest needs the names of the instances to be
// unique.
const char *writerName(Writer w)
{
    switch (w) {
    case Writer::ProgramSave:
        return "ProgramSave";
    case Writer::CliGet:
        return "CliGet";
    default:
        return "CliVideo";
    }
}

const char *targetName(Target t)
{
    switch (t) {
    case Target::RegularFile:
        return "RegularFile";
    case Target::LinkToFile:
        return "LinkToFile";
    case Target::CharDevice:
        return "CharDevice";
    case Target::Fifo:
        return "Fifo";
    case Target::Folder:
        return "Folder";
    default:
        return "Dash";
    }
}

// A file that cannot be opened reads as empty, which expectContent then reports as a missing first
// line and 0 lines.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly empties a file that exists. The destructor flushes and closes it on return, so the
// bytes are in place before a writer under test starts.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// lstat looks at the name itself: a link is reported as a link, and a FIFO is examined without
// being opened. On failure the test is marked as failed and the zeroed status is returned.
struct stat statusOf(const QString &path)
{
    struct stat status = {};
    EXPECT_EQ(0, ::lstat(QFile::encodeName(path).constData(), &status)) << path.toStdString();
    return status;
}

// A character device of the kind the system's /dev/null (1:3) or /dev/full (1:7) is, made in
// the test's own folder; false where making device nodes is not permitted.
bool makeCharDevice(const QString &path, unsigned minor)
{
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, minor)) == 0;
}

// The content a writer produces: its first line and its number of lines.
struct Content {
    // Includes the line end, so CR LF for the parameter file and a bare LF for the CSV are checked
    // too.
    QByteArray firstLine;
    int lines;
};

Content contentOf(Writer w)
{
    // 257 is the header and one row for each of 256 pixels.
    if (w == Writer::CliVideo)
        return {"sample,pixel,video,threshold\n", 257};
    return {"[PARA0]\r\n", 32};
}

// Counts line feeds, so CR LF counts once and a last line without one is not counted. Old content
// left in place fails both checks: it has another first line and 1 line only.
void expectContent(Writer w, const QByteArray &bytes)
{
    const Content c = contentOf(w);
    EXPECT_TRUE(bytes.startsWith(c.firstLine)) << bytes.left(80).toStdString();
    EXPECT_EQ(c.lines, bytes.count('\n'));
}

class WriterTarget : public Cli, public ::testing::WithParamInterface<std::tuple<Writer, Target>>
{
};

// Three writers and six targets make 18 instances; where device nodes cannot be made, the three
// for CharDevice are skipped.
TEST_P(WriterTarget, ReplacesOnlyARegularFile)
{
    const auto [writer, target] = GetParam();
    startSensor();
    const QString work = file("work");
    ASSERT_TRUE(QDir().mkpath(work));
    const QString behind = work + QStringLiteral("/behind.txt");
    QString path = work + QStringLiteral("/target");
    const QByteArray old = "old content\n";

    switch (target) {
    case Target::RegularFile:
        ASSERT_TRUE(writeFile(path, old));
        break;
    case Target::LinkToFile:
        ASSERT_TRUE(writeFile(behind, old));
        // The link's text is relative and resolves against the folder the link is in, whatever the
        // working folder is.
        ASSERT_EQ(0, ::symlink("behind.txt", QFile::encodeName(path).constData()));
        break;
    case Target::CharDevice:
        if (!makeCharDevice(path, 3))
            GTEST_SKIP() << "making a character device node is not permitted here: "
                         << std::strerror(errno);
        break;
    case Target::Fifo:
        // Nobody reads this FIFO, so a writer that opened it in the ordinary blocking way would
        // hang instead of failing.
        ASSERT_EQ(0, ::mkfifo(QFile::encodeName(path).constData(), 0666));
        break;
    case Target::Folder:
        ASSERT_TRUE(QDir().mkdir(path));
        break;
    case Target::Dash:
        path = QStringLiteral("-");
        break;
    }
    // Stays zeroed for Dash, where no node exists yet; only the branch for CharDevice, Fifo and
    // Folder reads it.
    struct stat before = {};
    if (target != Target::Dash)
        before = statusOf(path);

    // The program saves through its file dialog's path, in its working folder; orbex-cli
    // runs in the same folder.
    bool written = false;
    // ProgramSave does not fill this, so status and messages are checked for the two orbex-cli
    // writers only; written carries the outcome for all three.
    CliResult r;
    if (writer == Writer::ProgramSave) {
        InitParameterRecord();
        // SendParaToFileI runs inside the test process, whose working folder all its code shares,
        // so the folder is put back right after the save.
        const QString previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(work));
        written = SendParaToFileI(path) == 1;
        ASSERT_TRUE(QDir::setCurrent(previous));
    } else {
        CliRun run;
        run.workingFolder = work;
        r = cli({QString::fromLatin1(writer == Writer::CliGet ? "get" : "video"),
                 QStringLiteral("--out"), path},
                run);
        written = r.status == 0;
    }

    const bool regular = target == Target::RegularFile || target == Target::LinkToFile ||
                         (target == Target::Dash && writer == Writer::ProgramSave);
    // CliGet with Dash is no regular file, yet must succeed because the content goes to standard
    // output; CliGet with Fifo fails both halves and must be refused.
    EXPECT_EQ(regular || target == Target::Dash, written) << r.err.toStdString();
    switch (target) {
    case Target::RegularFile:
        expectContent(writer, readAll(path));
        break;
    case Target::LinkToFile:
        // A writer that replaced the link itself would leave a regular file here and the old
        // content in behind.txt.
        EXPECT_TRUE(QFileInfo(path).isSymLink());
        expectContent(writer, readAll(behind));
        break;
    case Target::CharDevice:
    case Target::Fifo:
    case Target::Folder: {
        // Left as it was: the same node of the same kind.
        const struct stat after = statusOf(path);
        EXPECT_EQ(before.st_mode, after.st_mode);
        EXPECT_EQ(before.st_ino, after.st_ino);
        EXPECT_EQ(before.st_rdev, after.st_rdev);
        if (writer != Writer::ProgramSave) {
            EXPECT_EQ(5, r.status);
            // get puts words before the path in its message, video gives the path alone.
            const QString name =
                writer == Writer::CliGet ? QStringLiteral("the parameter file ") + path : path;
            EXPECT_EQ(QStringLiteral("orbex-cli: cannot write %1: not a regular file, left as it "
                                     "is (- is standard output)\n")
                          .arg(name)
                          .toStdString(),
                      r.err.toStdString());
            // Refused before the sensor was asked anything.
            EXPECT_TRUE(sensor->frames().empty());
        }
        break;
    }
    case Target::Dash:
        if (writer == Writer::ProgramSave) {
            // The program names files by path only: "-" is a file of that name.
            EXPECT_TRUE(QFileInfo(work + QStringLiteral("/-")).isFile());
            expectContent(writer, readAll(work + QStringLiteral("/-")));
        } else {
            EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/-")));
            expectContent(writer, r.out.toLatin1());
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        }
        break;
    }
    // No temporary file is left behind, and nothing else appeared.
    QStringList expected;
    // LinkToFile expects behind.txt and target, while CliGet with Dash expects an empty folder.
    if (target == Target::LinkToFile)
        expected << QStringLiteral("behind.txt");
    if (target == Target::Dash && writer == Writer::ProgramSave)
        expected << QStringLiteral("-");
    if (target != Target::Dash)
        expected << QStringLiteral("target");
    expected.sort();
    // QDir::System is needed for the FIFO and the device node, which the listing would otherwise
    // leave out. The expected names are sorted because this list is.
    EXPECT_EQ(expected, QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                                             QDir::Name));
    // A file written into the folder would not show in the listing of work, so its own content is
    // checked as well.
    if (target == Target::Folder) {
        EXPECT_TRUE(QDir(path).isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, WriterTarget,
    ::testing::Combine(::testing::Values(Writer::ProgramSave, Writer::CliGet, Writer::CliVideo),
                       ::testing::Values(Target::RegularFile, Target::LinkToFile,
                                         Target::CharDevice, Target::Fifo, Target::Folder,
                                         Target::Dash)),
    [](const ::testing::TestParamInfo<std::tuple<Writer, Target>> &info) {
        // Gives names such as CliGet_Fifo in place of a running index.
        return std::string(writerName(std::get<0>(info.param))) + "_" +
               targetName(std::get<1>(info.param));
    });

// Every command that writes to standard output, and the words it needs.
const QStringList kOutputCommands[] = {
    {QStringLiteral("identify")},
    {QStringLiteral("measure"), QStringLiteral("--count"), QStringLiteral("3")},
    {QStringLiteral("get"), QStringLiteral("--out"), QStringLiteral("-")},
    {QStringLiteral("video"), QStringLiteral("--out"), QStringLiteral("-")},
};

// Compares all of standard error, so a second message fails the test just as a wrong one does.
void expectOneLine(const CliResult &r, const char *line)
{
    EXPECT_EQ(5, r.status);
    EXPECT_EQ(std::string("orbex-cli: ") + line + "\n", r.err.toStdString());
}

TEST_F(Cli, AFullDeviceOnStandardOutputEndsWithOneLine)
{
    startSensor();
    const QString full = file("full");
    if (!makeCharDevice(full, 7))
        GTEST_SKIP() << "making a character device node is not permitted here: "
                     << std::strerror(errno);
    for (const QStringList &args : kOutputCommands) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        CliRun run;
        run.outputFile = full;
        expectOneLine(cli(args, run), "cannot write to standard output: No space left on device");
    }
    // The mask drops the permission bits: after four runs the node must still be a character
    // device, not a file put in its place.
    EXPECT_EQ(S_IFCHR, statusOf(full).st_mode & S_IFMT);
}

TEST_F(Cli, AClosedPipeOnStandardOutputEndsAtOnceWithOneLine)
{
    startSensor();
    // At its default SIGPIPE kills a process that writes to a pipe without a reader; when ignored,
    // the write fails with EPIPE instead. A started program inherits an ignored signal, so both
    // states are tried and must end alike.
    for (const bool ignored : {false, true}) {
        for (const QStringList &args :
             {QStringList{QStringLiteral("measure"), QStringLiteral("--count"),
                          QStringLiteral("2000")},
              QStringList{QStringLiteral("identify")}}) {
            SCOPED_TRACE(std::string(ignored ? "SIGPIPE ignored: " : "SIGPIPE default: ") +
                         args.join(QLatin1Char(' ')).toStdString());
            int ends[2];
            ASSERT_EQ(0, ::pipe2(ends, O_CLOEXEC));
            ::close(ends[0]); // the reader has gone before the first line
            // One sensor serves all four runs, so the count is compared with the one before the
            // run and not with 0.
            const int runsBefore = framesOf(8);
            CliRun run;
            run.outputFd = ends[1];
            run.ignoreSigpipe = ignored;
            const CliResult r = cli(args, run);
            ::close(ends[1]);
            expectOneLine(r, "cannot write to standard output: Broken pipe");
            EXPECT_EQ(runsBefore, framesOf(8)) << "no measurement once nobody reads";
        }
    }
}

TEST_F(Cli, AVideoFileWhoseWriteFailsLeavesTheOldFileWhole)
{
    startSensor();
    const QString path = file("video.csv");
    // 20 lines of 37 bytes make 740, below the limit of 1024. The CSV passes it: four one-digit
    // fields already take 8 bytes a row, and 256 such rows 2048.
    QByteArray old;
    for (int i = 0; i < 20; ++i)
        old += "old line of an earlier video profile\n";
    ASSERT_TRUE(writeFile(path, old));
    CliRun run;
    run.fileSizeLimit = 1024; // the new CSV is larger: its write fails half-way
    const CliResult r = cli({QStringLiteral("video"), QStringLiteral("--out"), path}, run);
    EXPECT_EQ(5, r.status);
    EXPECT_EQ(QStringLiteral("orbex-cli: cannot write %1: File too large\n").arg(path).toStdString(),
              r.err.toStdString());
    // Writing in place would have emptied or cut the old file before the limit was hit; equal
    // bytes show that it was not touched.
    EXPECT_EQ(old, readAll(path));
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("ini$$*")}, QDir::Files).isEmpty());

    // Without the limit the same command replaces it whole.
    const CliResult again = cli({QStringLiteral("video"), QStringLiteral("--out"), path});
    EXPECT_EQ(0, again.status) << again.err.toStdString();
    expectContent(Writer::CliVideo, readAll(path));
}

} // namespace
