// The parameter file through GET and SEND, and the settings file across runs.
#include "program_fixture.h"

#include "../support/file_faults.h"
#include "../support/test_user.h"

#include "data/link/status.h"
#include "data/parameters/inifile.h"
#include "data/parameters/record.h"
#include "protocol/serial/serial.h"
#include "shell/program.h"
#include "shell/settings.h"
#include "subsystems/panels/panels.h"
#include "subsystems/parameters/transfer.h"
#include "widgets/controls.h"
#include "widgets/popups.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

#include <sys/stat.h>
#include <optional>
#include <sys/stat.h>

namespace {

// Writes the bytes as given: without the Text flag Qt does no line-end conversion, so "\r\n"
// reaches the disk unchanged, and WriteOnly empties a file that is already there. A failed
// ASSERT_TRUE leaves this helper, not the calling test, which goes on with the failure recorded.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// lstat describes a link itself and not its target, which the owner checks on links and replaced
// files depend on. A value-returning function cannot use ASSERT, so a failed call records the
// failure and returns the zeroed structure. The word struct is needed because the function of the
// same name hides the type.
struct stat statusOf(const QString &path)
{
    struct stat status = {};
    EXPECT_EQ(0, ::lstat(QFile::encodeName(path).constData(), &status)) << path.toStdString();
    return status;
}

} // namespace

using ParameterFile = ProgramFixture;

TEST_F(ParameterFile, SendToANewFileThenGetItBack)
{
    startWith(sensor("MX-D5"));
    click(pPA->RBTFile);
    fileAnswer = dir.filePath("saved.ini");
    SetCtrlValue(pPara2->DROP_PowerMode, 0); // static power: the slider is the operator's
    SetCtrlValue(pPara2->SLIDEpower, 432);
    click(pPA->BTNSend);
    EXPECT_EQ("Parameter saved to file!", pPA->TEXTStatus->text());
    EXPECT_TRUE(contents(fileAnswer).contains("Power = 432\r\n"));

    // Both the slider and the record are moved away from 432, so finding 432 again after GET
    // proves that it came out of the file and reached both places.
    SetCtrlValue(pPara2->SLIDEpower, 10);
    parameter.power = 10;
    // Counted after SEND and before GET, so the comparison below covers the GET click alone.
    const std::size_t framesBefore = server->frames().size();
    click(pPA->BTNGet);
    EXPECT_EQ(432, parameter.power);
    EXPECT_EQ(432, CtrlValue(pPara2->SLIDEpower));
    EXPECT_EQ("Parameter read from file!", pPA->TEXTStatus->text());
    EXPECT_EQ(framesBefore, server->frames().size()) << "no sensor traffic for a file";
}

// A pipe or a folder under the chosen name is refused with a clear text and left as it was.
TEST_F(ParameterFile, OnlyARegularFileIsReplaced)
{
    startWith(sensor("MX-D5"));
    click(pPA->RBTFile);
    // Opening a pipe for writing blocks by default until a reader comes, so a save that opened the
    // target before looking at its type would hang here rather than fail.
    const QString fifo = dir.filePath("pipe.ini");
    ASSERT_EQ(0, ::mkfifo(fifo.toLocal8Bit().constData(), 0600));
    const QString folder = dir.filePath("folder.ini");
    ASSERT_TRUE(QDir().mkdir(folder));
    for (const QString &target : {fifo, folder}) {
        SCOPED_TRACE(target.toStdString());
        fileAnswer = target;
        // Emptied for each target, so the loop over the popups judges this click's questions and
        // not those of the target before.
        popups.clear();
        click(pPA->BTNSend);
        EXPECT_EQ("Parameter not saved - not a regular file!", pPA->TEXTStatus->text());
        for (const Popup &p : popups)
            EXPECT_NE("Parameter-File already exists - overwrite ?", p.text)
                << "no overwrite question for what is not replaced";
    }
    // A save that put a new file in place of the name would leave a regular file here, which the
    // type bits reveal even though the name still exists.
    struct stat info{};
    ASSERT_EQ(0, ::stat(fifo.toLocal8Bit().constData(), &info));
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the pipe is still a pipe";
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(ParameterFile, OverwriteAskedFirst)
{
    startWith(sensor("MX-D5"));
    click(pPA->RBTFile);
    fileAnswer = dir.filePath("existing.ini");
    writeFile(fileAnswer, "old");

    // Answer 0 declines the question and 1 accepts it. The same file goes through both in this
    // order: after the refusal it must still hold "old", which then makes the replacement visible.
    confirmAnswer = 0;
    click(pPA->BTNSend);
    EXPECT_EQ("Parameter not saved to file!", pPA->TEXTStatus->text());
    EXPECT_EQ("old", contents(fileAnswer));
    ASSERT_FALSE(popups.empty());
    EXPECT_EQ("ATTENTION!", popups.back().title);
    EXPECT_EQ("Parameter-File already exists - overwrite ?", popups.back().text);

    confirmAnswer = 1;
    click(pPA->BTNSend);
    EXPECT_EQ("Parameter saved to file!", pPA->TEXTStatus->text());
    EXPECT_TRUE(contents(fileAnswer).startsWith("["));
}

TEST_F(ParameterFile, FailedSaveSaysSoAndLeavesTheOldFile)
{
    const QByteArray old = "[PARA0]\r\nPower = 1\r\n\r\n";
    const struct {
        const char *name;
        std::function<QString(const QDir &)> prepare; // returns the chosen path
        bool fullDisk;
        // A null reason selects the other status text in the check below: the folder row is turned
        // down for its type, before any write could give a reason.
        const char *reason; // the system's reason the status line gives
    } rows[] = {
        {"read-only file",
         [&](const QDir &d) {
             writeFile(d.filePath("para.ini"), old);
             QFile::setPermissions(d.filePath("para.ini"),
                                   QFileDevice::ReadOwner | QFileDevice::ReadGroup);
             return d.filePath("para.ini");
         },
         false, "the file is marked read-only"},
        {"missing folder", [](const QDir &d) { return d.filePath("gone/para.ini"); }, false,
         "No such file or directory"},
        {"a folder as target",
         [](const QDir &d) { return d.mkdir("para.ini") ? d.filePath("para.ini") : QString(); },
         false, nullptr},
        {"full disk",
         [&](const QDir &d) {
             // The old content is written while no limit is in force, so that the limit meets the
             // save alone and the file is whole when its content is remembered.
             writeFile(d.filePath("para.ini"), old);
             return d.filePath("para.ini");
         },
         true, "File too large"},
    };
    startWith(sensor("MX-D5"));
    click(pPA->RBTFile);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row works in a folder of its own, named after the row. The rows can all use
        // para.ini, and a leftover found by the listing belongs to this row's save.
        QDir folder(dir.filePath(row.name));
        ASSERT_TRUE(folder.mkpath("."));
        fileAnswer = row.prepare(folder);
        // Empty for the missing folder and for the folder as target, where there is no old content
        // to compare. The other two rows must show the same bytes after the failed save.
        const std::optional<QByteArray> before =
            QFileInfo(fileAnswer).isFile() ? std::optional(contents(fileAnswer)) : std::nullopt;
        // Taken after the row is prepared, so the prepared entries count as expected. In the
        // "missing folder" row the list is empty before and after, which also means that the save
        // may not create "gone".
        const QStringList entries = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        {
            // The block ends the limit's life together with the click, before the checks run. The
            // optional leaves the other rows without a limit.
            std::optional<FileSizeLimit> limit;
            if (row.fullDisk)
                limit.emplace(16);
            click(pPA->BTNSend);
        }
        // A folder is not replaced at all, and says why; a failed write gives the system's reason.
        EXPECT_EQ(row.reason ? QStringLiteral("Parameter saving to file failed! (%1)").arg(row.reason)
                             : QStringLiteral("Parameter not saved - not a regular file!"),
                  pPA->TEXTStatus->text());
        if (before) {
            EXPECT_EQ(*before, contents(fileAnswer));
        }
        EXPECT_EQ(entries, folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            << "no temporary file is left";
    }
}

TEST_F(ParameterFile, RefusedFilesSaySoAndChangeNothing)
{
    // A readable set in itself: if any of the encodings or sizes below were accepted, 777 would
    // turn up as the power.
    const QString text = QStringLiteral("[PARA0]\r\nPower = 777\r\n\r\n");
    // Built by hand with the high byte first, so 'P' becomes 00 50. There is no mark at the start
    // to give the encoding away; what differs from 8-bit text is the zero byte in front of each
    // character.
    QByteArray utf16be;
    for (QChar c : text)
        utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    // The rows cover different ways a reader can get stuck or be misled: a pipe without a writer
    // blocks when opened in the ordinary way, and the zero device has no end. The link to nothing
    // gets the "cannot be opened" text, since there is no target whose type could be refused.
    const struct {
        const char *name;
        std::function<void(const QString &)> make;
        const char *status;
    } rows[] = {
        {"UTF-16 with its mark",
         [&](const QString &path) {
             // utf16() gives the units in the machine's own byte order, so the bytes agree with
             // the FF FE mark on a little-endian machine. Each unit takes two bytes, hence the
             // doubled size.
             writeFile(path, "\xFF\xFE" + QByteArray(reinterpret_cast<const char *>(text.utf16()),
                                                     text.size() * 2));
         },
         "Parameter not read - not an 8-bit text file!"},
        {"UTF-16 without a mark", [&](const QString &path) { writeFile(path, utf16be); },
         "Parameter not read - not an 8-bit text file!"},
        {"50 MB",
         [&](const QString &path) {
             writeFile(path, text.toLatin1());
             // 50 << 20 is 52428800 bytes. Growing the file keeps the valid text at its start and
             // fills the rest with zeros, so a reader that looked at the beginning alone would
             // find the power of 777.
             QFile(path).resize(50 << 20);
         },
         "Parameter not read - file too large!"},
        {"a FIFO nobody writes to",
         [](const QString &path) { ASSERT_EQ(0, mkfifo(QFile::encodeName(path), 0600)); },
         "Parameter not read - not a regular file!"},
        {"a link to the zero device",
         [](const QString &path) { ASSERT_TRUE(QFile::link("/dev/zero", path)); },
         "Parameter not read - not a regular file!"},
        {"a link to nothing",
         [](const QString &path) { ASSERT_TRUE(QFile::link("/nonexistent/para.ini", path)); },
         "Parameter not read - file cannot be opened!"},
    };
    sim::SimOptions options = sensor("MX-D5");
    options.state.ram[0][1] = 0; // fixed power, so the power slider holds the set's value
    startWith(options);
    click(pPA->RBTFile);
    const uint16_t power = parameter.power;
    const std::size_t framesBefore = server->frames().size();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The row names differ, so every row makes a new file. That matters for the pipe and the
        // links, which cannot be created over an existing name.
        fileAnswer = dir.filePath(row.name + QStringLiteral(".ini"));
        row.make(fileAnswer);
        click(pPA->BTNGet);
        EXPECT_EQ(row.status, pPA->TEXTStatus->text());
        EXPECT_EQ(power, parameter.power);
        EXPECT_EQ(power, CtrlValue(pPara2->SLIDEpower));
    }
    EXPECT_EQ(framesBefore, server->frames().size());
}

// Answers the real file dialog by typing a name and the real questions with Yes, as the
// operator does, and keeps the questions' texts.
class DialogOperator
{
  public:
    explicit DialogOperator(QString typedName) : m_typed(std::move(typedName))
    {
        // With no answerer set the program opens its real windows, which the timer then works. The
        // answerer is not put back when this object goes, so code that follows and wants a direct
        // answer has to set one, as the end of the dialog test does.
        SetPopupAnswerer(nullptr);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        // The click that opens a dialog does not return while the dialog is open, so the answers
        // must come from a timer that the dialog's own event loop keeps running.
        m_timer.start(10);
    }
    const QStringList &questions() const { return m_questions; }

  private:
    // Looks for a modal window that has not been dealt with yet. The timer goes on ticking while a
    // window is open, and without the comparison each tick would type the name again.
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_answered)
            return;
        // Remembered before the answer is queued, so a tick that comes in between does not queue a
        // second one. The window is also the context of the queued call, which Qt drops if the
        // window is destroyed first.
        m_answered = modal;
        // Answered from the event loop: this timer does not fire again while its handler
        // runs, and a question may open inside the answer.
        QTimer::singleShot(0, modal, [this, modal] { operate(modal); });
    }

    void operate(QWidget *modal)
    {
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            // This is the object name Qt gives the name field in its own file dialog; a native
            // system dialog has no such child, so the test depends on the Qt one being used.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            // Cleared first, so that a name the dialog suggests does not end up in front of the
            // typed one.
            name->clear();
            QTest::keyClicks(name, m_typed);
            QTest::keyClick(name, Qt::Key_Return);
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            // The text is kept before the click, because the click closes the box and the program
            // may then destroy it.
            m_questions << box->text();
            box->button(QMessageBox::Yes)->click();
        }
    }

    QString m_typed;
    QTimer m_timer;
    QPointer<QWidget> m_answered; // cleared when the window goes
    QStringList m_questions;
};

TEST_F(ParameterFile, SaveDialogAsksOnceAndKeepsTheExtension)
{
    startWith(sensor("MX-D5"));
    click(pPA->RBTFile);
    writeFile(dir.filePath("existing.ini"), "old");
    {
        // The name is typed without an extension and must lead to existing.ini. The list has to
        // hold exactly one question: a second one, such as the file dialog's own overwrite
        // question, would make the comparison fail.
        DialogOperator op(QStringLiteral("existing"));
        click(pPA->BTNSend);
        EXPECT_EQ(QStringList{"Parameter-File already exists - overwrite ?"}, op.questions());
    }
    EXPECT_EQ("Parameter saved to file!", pPA->TEXTStatus->text());
    EXPECT_TRUE(contents(dir.filePath("existing.ini")).startsWith("[PARA0]"));
    {
        // An extension other than .ini is kept and .ini is added after it, giving para.txt.ini.
        // That name is new, so no question is expected.
        DialogOperator op(QStringLiteral("para.txt"));
        click(pPA->BTNSend);
        EXPECT_TRUE(op.questions().isEmpty());
    }
    EXPECT_EQ("Parameter saved to file!", pPA->TEXTStatus->text());
    EXPECT_TRUE(QFileInfo(dir.filePath("para.txt.ini")).isFile());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("para.txt")));

    // From here the path is handed over directly, without a dialog, so a name without the .ini
    // ending reaches GET as it stands.
    SetPopupAnswerer([&](const PopupRequest &, QString *path) {
        *path = dir.filePath("para.txt");
        return 1;
    });
    // The content is a valid set, so it is the name that gets the file turned down; had it been
    // read, the power would be 777.
    writeFile(dir.filePath("para.txt"), "[PARA0]\r\nPower = 777\r\n");
    const uint16_t power = parameter.power;
    click(pPA->BTNGet);
    EXPECT_EQ("Parameter not read from file!", pPA->TEXTStatus->text());
    EXPECT_EQ(power, parameter.power);
}

TEST_F(ParameterFile, CancelledPopupsChangeNothing)
{
    sim::SimOptions options = sensor("MX-D5");
    options.state.ram[0][1] = 0; // fixed power, so the power slider holds the set's value
    startWith(options);
    click(pPA->RBTFile);
    // An empty answer stands for a cancelled dialog. SEND then reports a failure without a reason
    // in brackets, unlike a write that really failed.
    fileAnswer.clear();
    const Parameter before = parameter;
    click(pPA->BTNSend);
    EXPECT_EQ("Parameter saving to file failed!", pPA->TEXTStatus->text());
    click(pPA->BTNGet);
    EXPECT_EQ("Parameter not read from file!", pPA->TEXTStatus->text());
    EXPECT_EQ(before.power, parameter.power);
    EXPECT_EQ(before.evalEnd, parameter.evalEnd);
}

using SettingsFile = ProgramFixture;

TEST_F(SettingsFile, MissingFileUsesPort1At19200)
{
    startWith(sensor("MX-D5"));
    EXPECT_EQ(1, CtrlValue(pConn->NUMrs232comport));
    EXPECT_EQ(19200, ComBaudRate(1));
    EXPECT_EQ(QSize(780, 548), pPA->size());
}

TEST_F(SettingsFile, HandEditedValuesAreUsedAndBadOnesIgnored)
{
    struct Case {
        const char *text;
        long baud;
        int port;
    };
    // The baud rate is stored as an index: 2 is 38400 and 4 is 115200. An index of 7 falls back to
    // 19200, and ports 0 and 256 fall back to port 1. The fallbacks are separate, so the third row
    // loses its port but keeps its rate. Names match in any letter case, and both line endings
    // work.
    const Case cases[] = {
        {"[connection]\r\ncom port = 1\r\nbaudrate = 4\r\n", 115200, 1},
        {"[CONNECTION]\nCOM Port = 0\nBAUDRATE = 7\n", 19200, 1},
        {"[CONNECTION]\nCOM Port = 256\nBAUDRATE = 2\n", 38400, 1},
        {"[CONNECTION]\nCOM Port = 9\n", 0, 9},                      // no device at port 9
        {"\xEF\xBB\xBF[CONNECTION]\r\nBAUDRATE = 4\r\n", 115200, 1}, // an editor's UTF-8 mark
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Written before the start, because the settings are read when the program comes up.
        writeFile(dir.filePath("MX-Tracer.ini"), c.text);
        startWith(sensor("MX-D5"));
        EXPECT_EQ(c.port, CtrlValue(pConn->NUMrs232comport));
        EXPECT_EQ(c.baud, ComBaudRate(c.port));
        // Each row needs a fresh start to read its file. The program is shut down before its
        // simulated sensor is dropped, so the end of the row does not look to it like a lost
        // device.
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(SettingsFile, WindowStateComesBackOnlyAsWritten)
{
    struct Case {
        const char *application;
        // A position of (-1, -1) means that the row makes no claim about it, and the check below
        // is then skipped. A lone "Panel pos. x" is such a row; with both coordinates present the
        // window must be at (40, 50).
        QPoint pos;
        QSize size;
    };
    const Case cases[] = {
        {"Panel max = 0\nPanel pos. x = 40\n", QPoint(-1, -1), QSize(780, 548)},
        {"Panel max = 0\nPanel width = 790\nPanel height = 560\n", QPoint(-1, -1), QSize(790, 560)},
        // The design size is the smallest the window gets.
        {"Panel max = 0\nPanel width = 700\nPanel height = 500\n", QPoint(-1, -1), QSize(780, 548)},
        {"Panel pos. x = 40\nPanel pos. y = 50\nPanel width = 700\nPanel height = 500\n",
         QPoint(-1, -1), QSize(780, 548)}, // without "Panel max" nothing is read
        {"Panel max = 0\nPanel pos. x = 40\nPanel pos. y = 50\n", QPoint(40, 50), QSize(780, 548)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.application);
        writeFile(dir.filePath("MX-Tracer.ini"),
                  QByteArray("[APPLICATION]\n") + c.application);
        startWith(sensor("MX-D5"));
        EXPECT_EQ(c.size, pPA->size());
        if (c.pos.x() >= 0) {
            EXPECT_EQ(c.pos, pPA->pos());
        }
        EXPECT_FALSE(pPA->isMaximized());
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(SettingsFile, WindowFromTheFileIsFittedToTheScreenAndWrittenBackFitted)
{
    // Expected values for the edge cases are worked out from this area and not from a fixed screen
    // size. The rows with plain numbers need room for them: 790 x 560 at (10, 20) takes an area
    // reaching at least to 800 x 580.
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    const QSize design(780, 548);
    // QRect::right() is left + width - 1, hence the + 1 in the "off the screen" row: on an area
    // from 0 with 1920 x 1080 the window lands at x = 1920 - 780 = 1140 and y = 1080 - 548 = 532.
    // Sizes of zero or less become the design size. In the row at the end of the 32-bit range,
    // position plus size exceeds a 32-bit int, so the fitting must not add them in that type.
    const struct {
        const char *name;
        const char *application;
        QRect expected; // frame position and inner size after the start
    } rows[] = {
        {"normal", "Panel pos. x = 10\nPanel pos. y = 20\nPanel width = 790\nPanel height = 560\n",
         QRect(10, 20, 790, 560)},
        {"huge",
         "Panel pos. x = 0\nPanel pos. y = 0\nPanel width = 100000\nPanel height = 100000\n",
         QRect(area.topLeft(), area.size())},
        {"zero", "Panel pos. x = 10\nPanel pos. y = 20\nPanel width = 0\nPanel height = 0\n",
         QRect(QPoint(10, 20), design)},
        {"negative",
         "Panel pos. x = -100000\nPanel pos. y = -100000\nPanel width = -5\nPanel height = -300\n",
         QRect(area.topLeft(), design)},
        {"off the screen", "Panel pos. x = 5000\nPanel pos. y = 5000\n",
         QRect(area.right() + 1 - design.width(), area.bottom() + 1 - design.height(),
               design.width(), design.height())},
        {"title bar above the screen", "Panel pos. x = 10\nPanel pos. y = -10\n",
         QRect(QPoint(10, area.top()), design)},
        {"partly off, title bar in reach", "Panel pos. x = -300\nPanel pos. y = 30\n",
         QRect(QPoint(-300, 30), design)},
        {"at the end of the 32-bit range",
         "Panel pos. x = 2147483000\nPanel pos. y = 2147483647\nPanel width = 2147483647\n"
         "Panel height = 2147483000\n",
         QRect(area.topLeft(), area.size())},
        {"at the start of the 32-bit range",
         "Panel pos. x = -2147483648\nPanel pos. y = -2147483648\n", QRect(area.topLeft(), design)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(dir.filePath("MX-Tracer.ini"),
                  QByteArray("[APPLICATION]\nPanel max = 0\n") + row.application);
        startWith(sensor("MX-D5"));
        EXPECT_TRUE(pPA->isVisible());
        // The position is that of the frame, title bar included, while size() is the area inside
        // it. The file stores the same pair, so mixing the two would shift the window by its frame
        // on every restart.
        EXPECT_EQ(row.expected.topLeft(), pPA->frameGeometry().topLeft());
        EXPECT_EQ(row.expected.size(), pPA->size());

        pPA->close();
        // Closing writes the file, and it must hold the fitted values and not those read at the
        // start: after the "huge" row the width is the screen area's, no longer 100000. Parsing it
        // instead of comparing text leaves the spacing around the keys out of the check.
        const IniDocument written = IniDocument::fromText(contents(dir.filePath("MX-Tracer.ini")));
        EXPECT_EQ(row.expected.x(), written.intValue("APPLICATION", "Panel pos. x"));
        EXPECT_EQ(row.expected.y(), written.intValue("APPLICATION", "Panel pos. y"));
        EXPECT_EQ(row.expected.width(), written.intValue("APPLICATION", "Panel width"));
        EXPECT_EQ(row.expected.height(), written.intValue("APPLICATION", "Panel height"));
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(SettingsFile, CloseWritesTheFileAndTheNextStartUsesIt)
{
    startWith(sensor("MX-D5"));
    SetCtrlValue(pConn->NUMrs232comport, 1);
    // Index 3 stands for 57600. The change button is not clicked, so the rate found after the
    // second start has to come from the file.
    SetCtrlValue(pConn->DROPBaudRate, 3);
    writeFile(dir.filePath("MX-Tracer.ini"), "stale"); // a write must replace it
    pPA->close();
    EXPECT_TRUE(QuitRequested());
    const QByteArray text = contents(dir.filePath("MX-Tracer.ini"));
    // The start is compared byte for byte, so the order of sections and keys, the spacing and the
    // "\r\n" line ends are all fixed by this test.
    EXPECT_TRUE(text.startsWith("[CONNECTION]\r\nCOM Port = 1\r\nBAUDRATE = 3\r\n\r\n[APPLICATION]\r\nPanel max = 0\r\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Panel width  = 780\r\n"));
    EXPECT_TRUE(text.endsWith("[HARDWAREINFO]\r\nHardware-Type = 20200\r\n\r\n"));
    ShutdownProgram();
    server.reset();

    startWith(sensor("MX-D5"));
    EXPECT_EQ(57600, ComBaudRate(1));
}

// The settings file another user owns keeps its owner and mode when root's program writes
// it; a write that fails tells why on standard error.
TEST_F(SettingsFile, ClosingKeepsTheFilesOwnerAndModeAndAFailedWriteSaysWhy)
{
    const std::optional<TestUser> stranger = MakeTestUser();
    if (!stranger)
        GTEST_SKIP() << "needs root: the settings file is given to a test user";
    const QString path = dir.filePath("MX-Tracer.ini");
    writeFile(path, "stale");
    ASSERT_TRUE(GiveTo(*stranger, path));
    ASSERT_EQ(0, ::chmod(QFile::encodeName(path), 0640));
    startWith(sensor("MX-D5"));
    pPA->close();
    EXPECT_TRUE(contents(path).startsWith("[CONNECTION]\r\n"));
    EXPECT_EQ(stranger->uid, statusOf(path).st_uid);
    // st_mode carries the file type beside the permissions: 0100000 for a regular file plus 0640.
    EXPECT_EQ(0100640u, statusOf(path).st_mode);
    ShutdownProgram();
    server.reset();

    // A message handler is a plain function pointer, so the lambda cannot capture and needs a
    // static list. It is cleared because a static outlives the test and would keep the texts of an
    // earlier repetition.
    static QStringList warnings;
    warnings.clear();
    // This part runs as root, whom missing write bits do not stop, so the refusal has to come from
    // the program looking at the mode itself.
    ASSERT_EQ(0, ::chmod(QFile::encodeName(path), 0444));
    startWith(sensor("MX-D5"));
    // Installed around the close alone, so messages from the start are not collected, and the
    // previous handler is restored before the check. The list must equal one text, so a second
    // warning would fail too.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { warnings << text; });
    pPA->close();
    qInstallMessageHandler(previous);
    EXPECT_EQ(QStringList{QStringLiteral("cannot write the settings file %1: the file is marked "
                                         "read-only")
                              .arg(path)},
              warnings);
}

TEST_F(SettingsFile, MaximisedWindowOpensMaximised)
{
    startWith(sensor("MX-D5"));
    pPA->showMaximized();
    // The settings are written directly while the window is still maximised, without going through
    // a close.
    WriteAppVarToIniFile(appini_pathname);
    ShutdownProgram();
    server.reset();
    startWith(sensor("MX-D5"));
    EXPECT_TRUE(pPA->windowState() & Qt::WindowMaximized);
}

// Run as root beside other users: a save follows a link in a sticky folder open to all only
// when root or the folder's owner made it, and a file it replaces keeps its owner and mode.
TEST_F(ParameterFile, SaveBesideOtherUsersKeepsTheirLinksAndFilesTheirOwn)
{
    const std::optional<TestUser> stranger = MakeTestUser();
    if (!stranger)
        GTEST_SKIP() << "needs root: files and links are given to a test user";
    const QByteArray old = "[PARA0]\r\nPower = 1\r\n\r\n";
    QDir d(dir.path());
    ASSERT_TRUE(d.mkdir("private") && d.mkdir("shared"));
    const QString secret = d.filePath("private/secret.ini");
    writeFile(secret, old);
    ASSERT_EQ(0, ::chmod(QFile::encodeName(secret), 0600));
    const QString theirs = d.filePath("shared/theirs.ini");
    // The target is relative to the folder the link lies in, so from "shared" it leads to
    // private/secret.ini. The path given for saving thus lies in the open folder while its content
    // lies in the private one.
    ASSERT_TRUE(QFile::link(QStringLiteral("../private/secret.ini"), theirs));
    ASSERT_TRUE(GiveTo(*stranger, theirs));
    const QString usersFile = d.filePath("shared/users.ini");
    writeFile(usersFile, old);
    ASSERT_TRUE(GiveTo(*stranger, usersFile));
    ASSERT_EQ(0, ::chmod(QFile::encodeName(usersFile), 0640));
    // 01777 is the mode of a shared temporary folder: all may create entries, and the sticky bit
    // keeps users from removing each other's.
    ASSERT_EQ(0, ::chmod(QFile::encodeName(d.filePath("shared")), 01777));
    // The inode number is remembered beside the content, because a file replaced by a new one with
    // equal bytes would pass a comparison of the content alone.
    const struct stat secretBefore = statusOf(secret);
    startWith(sensor("MX-D5"));
    click(pPA->RBTFile);

    fileAnswer = theirs;
    popups.clear();
    // Yes is ready as the answer, so the refusal below cannot come from a declined question. The
    // same answer then lets the save to users.ini go through.
    confirmAnswer = 1;
    click(pPA->BTNSend);
    EXPECT_EQ("Parameter saving to file failed! (a link another user made in a folder open to "
              "all (sticky) is not followed)",
              pPA->TEXTStatus->text());
    for (const Popup &p : popups)
        EXPECT_NE("Parameter-File already exists - overwrite ?", p.text) << "nothing to ask";
    EXPECT_EQ(old, contents(secret));
    EXPECT_EQ(secretBefore.st_ino, statusOf(secret).st_ino);

    fileAnswer = usersFile;
    click(pPA->BTNSend);
    EXPECT_EQ("Parameter saved to file!", pPA->TEXTStatus->text());
    EXPECT_NE(old, contents(usersFile));
    EXPECT_TRUE(contents(usersFile).startsWith("[PARA0]\r\n"));
    // A replacement made by root would belong to root unless the owner is carried over, so owner,
    // group and mode are each checked against what the file had before.
    EXPECT_EQ(stranger->uid, statusOf(usersFile).st_uid);
    EXPECT_EQ(stranger->gid, statusOf(usersFile).st_gid);
    EXPECT_EQ(0100640u, statusOf(usersFile).st_mode);
}

// A link whose file is not there yet is a name that exists: the save asks before it writes.
TEST_F(ParameterFile, ALinkToNothingIsAskedAbout)
{
    startWith(sensor("MX-D5"));
    click(pPA->RBTFile);
    fileAnswer = dir.filePath("link.ini");
    ASSERT_TRUE(QFile::link(QStringLiteral("made.ini"), fileAnswer));
    confirmAnswer = 0;
    click(pPA->BTNSend);
    EXPECT_EQ("Parameter not saved to file!", pPA->TEXTStatus->text());
    ASSERT_FALSE(popups.empty());
    EXPECT_EQ("Parameter-File already exists - overwrite ?", popups.back().text);
    // QFileInfo::exists follows links and answers false for one without a target, so this looks
    // for the target file itself: a save that wrote through the link would have created made.ini.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("made.ini")));
}

TEST_F(ParameterFile, GarbageFilesChangeOnlyWhatTheRulesAllow)
{
    startWith(sensor("MX-D5"));
    QByteArray binary;
    // 37 is odd, so each run of 256 bytes holds every byte value once, starting 0, 37, 74. Zero
    // bytes and control characters are therefore certain to be present.
    for (int i = 0; i < 5000; ++i)
        binary.append(static_cast<char>((i * 37) & 0xFF));
    struct Case {
        QByteArray bytes;
        uint16_t power;
        const char *status;
    };
    const char *read = "Parameter read from file!";
    // A power of 500 means that the start value survived. The file of x characters and the entry
    // before the first section are read without an error but set no power. In the last row the
    // length is given because the literal holds a zero byte, where the constructor would otherwise
    // stop; 20 counts its closing zero too.
    const Case cases[] = {
        {binary, 500, "Parameter not read - not an 8-bit text file!"},
        {QByteArray(100000, 'x'), 500, read},
        {"[PARA0]\r\nPower = " + QByteArray(3000, '9') + "\r\n", 500, read}, // cut at 255
        {"Power = 123\r\n[PARA1]\r\nVideo-Thd-Fix = -5\r\n", 500, read},     // outside any section
        {QByteArray("[PARA0]\0Power = 1\r\n", 20), 1, read}, // a zero byte ends a line
    };
    click(pPA->RBTFile);
    for (const auto &[bytes, power, status] : cases) {
        SCOPED_TRACE(bytes.left(40).toStdString());
        const Parameter before = StartParameter();
        // Put back to the start values for each row, so that a power left by one row cannot pass
        // for the result of the next.
        parameter = before;
        fileAnswer = dir.filePath("garbage.ini");
        writeFile(fileAnswer, bytes);
        click(pPA->BTNGet);
        EXPECT_EQ(status, pPA->TEXTStatus->text());
        EXPECT_EQ(power, parameter.power);
        // The row with a threshold of -5 needs this: the value is inside a section and gets read,
        // but must end up between 10 and 950.
        EXPECT_GE(parameter.vthdFix, 10) << "shown values are repaired";
        EXPECT_LE(parameter.vthdFix, 950);
    }

    ShutdownProgram();
    server.reset();
    // The same bytes now serve as the settings file. The start must get through them and use port
    // 1 at 19200, as it does when there is no file.
    writeFile(dir.filePath("MX-Tracer.ini"), binary);
    startWith(sensor("MX-D5"));
    EXPECT_EQ(1, CtrlValue(pConn->NUMrs232comport));
    EXPECT_EQ(19200, ComBaudRate(1));
}
