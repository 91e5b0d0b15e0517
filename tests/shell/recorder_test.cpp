// The data recorder against the simulated sensor: timed and triggered recordings, their end
// states, the record file's choice, and lines that survive a killed program or a full disk.
#include "program_fixture.h"
#include "steppedclock.h"

#include "../support/test_user.h"

#include "data/link/status.h"
#include "data/measurement/measurement.h"
#include "data/measurement/runstate.h"
#include "data/recorder/recfile.h"
#include "protocol/exchange/exchange.h"
#include "protocol/waits.h"
#include "shell/program.h"
#include "subsystems/panels/panels.h"
#include "subsystems/recorder/recorder.h"
#include "widgets/controls.h"
#include "widgets/pathfield.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

// The child's frame log is searched for the same number as text, "cmd=18 ", in the last test of
// this file; the two have to change together.
constexpr uint16_t kRecordCommand = 18;
// The crash test sets this variable for the process it starts, and the static initialiser near the
// end of the file registers the child's test if it finds it there. The variable's value is not
// looked at beyond being non-empty.
constexpr const char *kChildEnv = "ORBEX_RECORDER_CHILD";
// The child prints this mark followed by its folder, and the parent takes the rest of the line
// after the mark's full length. The closing blank therefore belongs to the mark.
constexpr const char *kChildDirMark = "record folder: ";

QList<QByteArray> dataLines(const QString &path)
{
    // mid() past the end gives an empty list, so a missing file and a file with nothing but its
    // header both count as zero data lines.
    return fileLines(path).mid(kRecordHeaderLines);
}

QRgb background(const QWidget *w)
{
    // rgb() carries the alpha value in its top byte. The mask drops it, so that the result
    // compares with a plain 0xRRGGBB number.
    return w->palette().color(QPalette::Base).rgb() & 0xFFFFFF;
}
QRgb foreground(const QWidget *w)
{
    return w->palette().color(QPalette::Text).rgb() & 0xFFFFFF;
}

// A recording that has ended or was refused must leave these buttons usable, whatever its outcome,
// so the tests ask for this after success, time-out, refusal and write failure alike.
bool recordButtonsFree()
{
    return buttonsIdle() && pRec->CBTNStartRecord->isEnabled() && pPara2->ButtonTeach->isEnabled();
}

} // namespace

// Common steps of the recorder tests. A test that loops over cases calls startRecorder once per
// case and must end each pass with ShutdownProgram() and server.reset(), so that the next pass
// gets a new sensor with an empty frame log.
class Recorder : public ProgramFixture
{
  protected:
    // Starts the program against the sensor and shows the recorder panel.
    void startRecorder(sim::SimOptions options)
    {
        startWith(std::move(options));
        click(pPA->TOGGBTN_Recorder);
        // A failed ASSERT leaves just this helper, not the test that called it; the test's own
        // checks then run on and fail after it.
        ASSERT_TRUE(pRec->isVisible());
    }
    // A STATIC recording of `samples` at `increment` (as typed); returns when it has ended.
    void recordStatic(const QString &samples, const QString &increment)
    {
        typeInto(pRec->NUMsample, samples);
        typeInto(pRec->NUMinctime, increment);
        // The recording runs inside this click, with the event loop turning. Whatever has to
        // happen during it, such as a STOP or a removed file, must be armed with when() or a timer
        // before this call.
        click(pRec->CBTNStartRecord);
    }
    // Counts over the whole log of the present sensor, from frame 0, so a second recording against
    // the same sensor would add to the first one's number.
    int recordRequests() const { return countFrames(server->frames(), kRecordCommand); }
    QString recordPath() const { return dir.filePath(QStringLiteral("RECORD.DAT")); }
};

TEST_F(Recorder, StaticRecordingOfNSamplesCompletes)
{
    // `camera` selects the line format expected in the file: values with a decimal point for the
    // second variant, whole numbers for the first.
    struct Case {
        const char *variant;
        bool code19;
        bool camera;
    } cases[] = {{"MX-D5", false, false}, {"VIS-G1", true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variant);
        sim::SimOptions options = sensor(c.variant);
        options.state.recordCode19 = c.code19;
        startRecorder(options);
        // All cases share one folder. Without this the second case would find the first one's
        // record and be asked whether to overwrite it.
        QFile::remove(recordPath());
        EXPECT_EQ(recordPath(), rec_fname);
        recordStatic(QStringLiteral("5"), QStringLiteral("0.05"));

        EXPECT_EQ(RecEnd::Completed, stop_flag);
        const QList<QByteArray> lines = fileLines(recordPath());
        // Seven header lines and five samples make 12 lines. The indexes below count from 0, so
        // lines[6] is the column heading and lines[7] the first sample.
        ASSERT_EQ(kRecordHeaderLines + 5, lines.size());
        EXPECT_EQ("Time-Increment[s]:\t0.05", lines[2]);
        EXPECT_EQ("Number of Samples:\t5", lines[3]);
        EXPECT_EQ("M-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]", lines[6]);
        // The measurement globals still hold the last sample when the recording has ended, so
        // formatting them once more must give the file's last line. fileLines() has cut off the CR
        // LF, which is why the comparison puts it back.
        const QByteArray last = c.camera ? CameraRecordLine(Mvalue, Ledge, Redge, edcnt, umValue)
                                         : IntegerRecordLine(Mvalue, Ledge, Redge, edcnt, umValue);
        EXPECT_EQ(last, lines.last() + "\r\n");
        EXPECT_EQ(c.camera, lines.last().contains('.'));

        EXPECT_EQ(5, recordRequests());
        EXPECT_EQ(0, server->frames().back().arg);
        EXPECT_EQ(5, CtrlValue(pRec->NUMRecCount));
        EXPECT_EQ("DATA-RECORDER COMPLETED!", pRec->TEXTRecState->text());
        EXPECT_EQ(0xE0E0E0u, background(pRec->TEXTRecState));
        EXPECT_EQ(0x0000FFu, foreground(pRec->TEXTRecState));
        EXPECT_FALSE(pRec->TEXTRecState->font().bold());
        EXPECT_EQ("Data-Recorder completed successfully!", pPA->TEXTStatus->text());
        EXPECT_EQ(QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy")),
                  pRec->TEXTRecDate->text());
        EXPECT_TRUE(recordButtonsFree());
        // The program goes first, while its sensor is still there to talk to. TearDown repeats
        // both calls after the last case, so they have to bear being made twice.
        ShutdownProgram();
        server.reset();
    }
}

// The recorder's interval is kept on the program's clock. On a clock that moves only while no
// exchange waits for its reply (a millisecond at each pass of the event loop), the samples of a
// STATIC recording are asked for an interval apart, to the step, however long the sensor takes
// to answer in real time.
TEST_F(Recorder, SamplesAreAskedForAnIntervalApartOnTheProgramsClock)
{
    startRecorder(sensor("MX-D5"));
    QFile::remove(recordPath());
    typeInto(pRec->NUMsample, QStringLiteral("4"));
    typeInto(pRec->NUMinctime, QStringLiteral("0.5"));
    SteppedClock clock;
    std::vector<qint64> asked; // when each exchange began, on the program's clock
    // Remembers whether the previous pass already saw the exchange. An exchange stays in its
    // waiting state over many passes, and just the first of them may be noted as the moment of
    // asking.
    bool waiting = false;
    // Declared after the clock and the variables its handler uses by reference, so it is destroyed
    // before them.
    QTimer stepper;
    QObject::connect(&stepper, &QTimer::timeout, [&] {
        if (ExchangeWaiting()) {
            if (!waiting)
                asked.push_back(ProgramClock::nowMs());
            waiting = true;
            return; // the reply is on its way in real time; the clock waits for it
        }
        waiting = false;
        // The clock stands still in every pass that finds an exchange waiting, so the sensor's
        // real answering time adds nothing to the gaps measured below.
        clock.advanceMs(1);
    });
    // A timer of 0 ms fires at each pass of the event loop. Four intervals of 500 ms thus take
    // about 2000 passes, however fast the machine runs them.
    stepper.start(0);
    const qint64 started = ProgramClock::nowMs();
    click(pRec->CBTNStartRecord);
    stepper.stop();

    EXPECT_EQ(RecEnd::Completed, stop_flag);
    ASSERT_EQ(4u, asked.size()) << "one exchange a sample";
    // With the start in front there are five times and four gaps. A start at 1000 and requests at
    // 1500, 2000, 2501 and 3001 would give gaps of 500, 500, 501 and 500, all within the limits.
    asked.insert(asked.begin(), started); // the first sample comes an interval after the start
    for (std::size_t i = 1; i < asked.size(); ++i) {
        SCOPED_TRACE(i);
        const qint64 gap = asked[i] - asked[i - 1];
        EXPECT_GE(gap, 500) << "a sample asked for before its interval was over";
        EXPECT_LE(gap, 501) << "a sample asked for later than the step after its interval";
    }
    EXPECT_EQ(kRecordHeaderLines + 4, fileLines(recordPath()).size());
}

TEST_F(Recorder, TimeoutEndsTheRecordingAndKeepsTheLinesSoFar)
{
    sim::SimOptions options = sensor("MX-D5");
    // The sensor answers 9 + 3 = 12 times: the nine start-up replies and three samples. The fourth
    // request goes out and stays unanswered, hence three lines in the file but four requests in
    // the log.
    options.faults.silentAfter = kStartupReplies + 3;
    startRecorder(options);
    std::vector<QString> shown;
    // Connected after the start-up, so the list holds the texts shown from here on. The order of
    // the last three matters: the sample count, then the line's time-out, then the recorder's own
    // message, which has to be the one left standing.
    QObject::connect(pPA->TEXTStatus, &TextReadout::textChanged,
                     [&](const QString &t) { shown.push_back(t); });
    // 100 samples are out of reach with three replies, so the recording can end by the time-out
    // alone.
    recordStatic(QStringLiteral("100"), QStringLiteral("0"));

    EXPECT_EQ(RecEnd::Timeout, stop_flag);
    EXPECT_EQ(3, dataLines(recordPath()).size());
    EXPECT_EQ(4, recordRequests());
    EXPECT_EQ("DATA-REC. ERROR - TIMEOUT!", pRec->TEXTRecState->text());
    EXPECT_EQ(0xFF0000u, background(pRec->TEXTRecState));
    EXPECT_EQ(0xFFFFFFu, foreground(pRec->TEXTRecState)) << "the recording's white stays";
    EXPECT_TRUE(pRec->TEXTRecState->font().bold());
    // Must be an ASSERT: with fewer than three texts the indexes below would wrap around, as
    // size() is unsigned.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ("Data-Recorder active!   Sample: 3", shown[shown.size() - 3]);
    EXPECT_EQ("Timeout RS232-Line!", shown[shown.size() - 2]);
    EXPECT_EQ("Data-Recorder error - rs232 timeout!", shown.back());
    EXPECT_TRUE(recordButtonsFree());
}

TEST_F(Recorder, StopDuringTheWaitStillRecordsTheLateReply)
{
    // The same STOP with two outcomes. With 100 samples the late reply is sample 1 of 100 and the
    // recording counts as stopped; with a limit of 1 that reply reaches the limit, and completion
    // wins over the stop.
    struct Case {
        const char *samples;
        int end;
        const char *state;
    } cases[] = {{"100", RecEnd::Stopped, "DATA-RECORDER STOPPED!"},
                 {"1", RecEnd::Completed, "DATA-RECORDER COMPLETED!"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.samples);
        sim::SimOptions options = sensor("MX-D5");
        // The poll in when() looks every 2 ms, so a reply held back for 300 ms leaves ample time
        // for both clicks to fall into the wait.
        options.replyDelayS = 0.3;
        startRecorder(options);
        QFile::remove(recordPath());
        // STOP as soon as the sensor has the first request, long before its reply comes.
        // The stop frees the start button; a click on it must not start a second recording.
        when([this] { return recordRequests() > 0; },
             [] {
                 click(pRec->PICBTNStopRecord);
                 click(pRec->CBTNStartRecord);
             });
        popups.clear();
        recordStatic(QString::fromLatin1(c.samples), QStringLiteral("0"));

        EXPECT_EQ(c.end, stop_flag);
        EXPECT_EQ(1, recordRequests());
        EXPECT_TRUE(popups.empty()) << "no second start asked to overwrite the file";
        EXPECT_EQ(1, dataLines(recordPath()).size());
        EXPECT_EQ(c.state, pRec->TEXTRecState->text());
        const auto frames = server->frames();
        EXPECT_EQ(0, frames.back().code) << "the stop button's dummy frame";
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(Recorder, LimitOfZeroCompletesAfterTheFirstPass)
{
    startRecorder(sensor("MX-D5"));
    // The limit takes effect after a sample has been written, not before the first one. A limit of
    // 0 therefore still gives one data line, 7 + 1 = 8 lines in all.
    recordStatic(QStringLiteral("0"), QStringLiteral("0"));
    EXPECT_EQ(RecEnd::Completed, stop_flag);
    const QList<QByteArray> lines = fileLines(recordPath());
    ASSERT_EQ(kRecordHeaderLines + 1, lines.size());
    EXPECT_EQ("Number of Samples:\t0", lines[3]);
    EXPECT_EQ("DATA-RECORDER COMPLETED!", pRec->TEXTRecState->text());
}

TEST_F(Recorder, TriggerModeTakesTheFramesTheSensorSendsByItself)
{
    sim::SimOptions options = sensor("MX-D5");
    options.triggerPeriodS = 0.03;
    startRecorder(options);
    // The mode has to be chosen before BTNSend passes it to the sensor, and both must be done
    // before the recording starts, since it sends no requests of its own in this mode.
    choose(pRec->DROPrs232mode, QStringLiteral("TRIG-IN0"));
    click(pPA->BTNSend); // the sensor now transmits on each trigger edge
    // Armed before the start, because the click on the start button returns when the recording is
    // over. At a trigger every 0.03 s the fourth sample comes after roughly 0.12 s.
    when([] { return CtrlValue(pRec->NUMRecCount) >= 4; }, [] { click(pRec->PICBTNStopRecord); });
    click(pRec->CBTNStartRecord);

    EXPECT_EQ(RecEnd::Stopped, stop_flag) << "the panel's sample count does not end it";
    EXPECT_EQ(0, recordRequests());
    const QList<QByteArray> lines = fileLines(recordPath());
    // More than four lines are allowed, as frames may still come in between the poll and the stop.
    // The exact check is the next one: the counter on the panel and the lines in the file must
    // agree.
    ASSERT_GE(lines.size(), kRecordHeaderLines + 4);
    EXPECT_EQ(CtrlValue(pRec->NUMRecCount), lines.size() - kRecordHeaderLines);
    EXPECT_EQ("Time-Increment[s]:\t0", lines[2]);
    EXPECT_EQ("Number of Samples:\t32000", lines[3]);
    for (const QByteArray &line : lines.mid(kRecordHeaderLines))
        EXPECT_TRUE(wholeDataLine(line)) << line.constData();
    EXPECT_EQ("DATA-RECORDER STOPPED!", pRec->TEXTRecState->text());
    EXPECT_EQ("Data-Recorder stopped!", pPA->TEXTStatus->text());
}

TEST_F(Recorder, OverwriteQuestionAtTheStart)
{
    for (int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        startRecorder(sensor("MX-D5"));
        // Made after the program has started and closed before the recording, so that its content
        // is on disk when the recorder looks for it.
        QFile old(recordPath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old recording\r\n");
        old.close();
        // Taken before the attempt. After a No the panel must show exactly this again, which
        // proves that the question comes before anything of the recording is set up.
        const QString stateBefore = pRec->TEXTRecState->text();
        const QString dateBefore = pRec->TEXTRecTime->text();
        popups.clear();
        confirmAnswer = answer;
        recordStatic(QStringLiteral("2"), QStringLiteral("0"));

        ASSERT_EQ(1u, popups.size());
        EXPECT_EQ("ATTENTION !", popups[0].title);
        EXPECT_EQ("File already exist - overwrite ?", popups[0].text);
        if (answer == 0) {
            EXPECT_EQ("old recording\r\n", contents(recordPath()));
            EXPECT_EQ(0, recordRequests());
            EXPECT_EQ(stateBefore, pRec->TEXTRecState->text());
            EXPECT_EQ(dateBefore, pRec->TEXTRecTime->text());
        } else {
            const QByteArray text = contents(recordPath());
            EXPECT_TRUE(text.startsWith("Date:\t"));
            // A single header and 7 + 2 = 9 lines show that the old file was replaced; a recording
            // appended to it would keep the old line at the front.
            EXPECT_EQ(1, text.count("Date:\t")) << "one header";
            EXPECT_EQ(kRecordHeaderLines + 2, fileLines(recordPath()).size());
        }
        EXPECT_TRUE(recordButtonsFree());
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(Recorder, ChoosingTheRecordFile)
{
    // The rows run in order against one program. The second one ends with old.dat deleted, and the
    // third makes it anew before choosing it.
    struct Case {
        const char *name;
        bool exists;
        const char *chosen; // empty: cancelled
        int answer;
        bool shown;   // TEXTRecFile shows the choice
        bool deleted; // the chosen file is gone
    } cases[] = {
        {"new name", false, "new.dat", 1, true, false},
        {"existing, overwrite", true, "old.dat", 1, true, true},
        {"existing, keep", true, "old.dat", 0, false, false},
        {"cancelled", true, "", 1, false, false},
    };
    startRecorder(sensor("MX-D5"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = pRec->TEXTRecFile->text();
        const QString path = *c.chosen ? dir.filePath(QString::fromLatin1(c.chosen)) : QString();
        if (c.exists && !path.isEmpty()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        // The previous row has changed the record file, so it is put back; otherwise the check for
        // the cancelled row could not tell an unchanged name from a leftover one.
        rec_fname = recordPath();
        popups.clear();
        fileAnswer = path;
        confirmAnswer = c.answer;
        click(pRec->PICBTNrecfile);

        ASSERT_FALSE(popups.empty());
        EXPECT_EQ("ORBEX-Series Recorder-File:", popups[0].title);
        if (c.exists && !path.isEmpty()) {
            ASSERT_EQ(2u, popups.size());
            EXPECT_EQ("ATTENTION!", popups[1].title);
            EXPECT_EQ("Output-File already exist! - Overwrite ?", popups[1].text);
        }
        // On a No and on a cancel the line keeps what it showed before this row, which may be the
        // choice of an earlier row.
        EXPECT_EQ(c.shown ? path : before, pRec->TEXTRecFile->text());
        // The name in rec_fname follows the file popup: a picked path is taken over with either
        // answer to the overwrite question, and a cancelled popup leaves the old one.
        EXPECT_EQ(path.isEmpty() ? recordPath() : path, rec_fname);
        if (!path.isEmpty()) {
            // A Yes removes the old file at the choice itself, before any recording, and a new
            // name is not created yet. Of the rows with a path, just the kept file may exist here.
            EXPECT_EQ(c.deleted || !c.exists, !QFile::exists(path));
        }
    }
}

TEST_F(Recorder, TheFileLineShowsTheChosenFilesName)
{
    startRecorder(sensor("MX-D5"));
    auto *line = qobject_cast<PathField *>(pRec->TEXTRecFile);
    ASSERT_NE(line, nullptr);
    const QString deep = QStringLiteral("ORBEX-MX-Tracer/build/records/line-4/shift-2/week-19");
    ASSERT_TRUE(QDir(dir.path()).mkpath(deep));
    // Guards the test itself: with a wide line or a small font the deep path would fit, and the
    // shortening would go untested.
    ASSERT_GT(line->fontMetrics().horizontalAdvance(dir.filePath(deep)), line->width())
        << "the deep path is longer than the line";
    struct Case {
        const char *name;
        QString path;
    } cases[] = {
        {"the start-up file", rec_fname},
        {"deep in folders", dir.filePath(deep + QStringLiteral("/RECORD-line4.DAT"))},
        {"short", QStringLiteral("/tmp/r.dat")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The start-up file is already shown and is checked without a click. The other paths go
        // through the file popup, as a user's choice would.
        if (c.path != rec_fname) {
            fileAnswer = c.path;
            click(pRec->PICBTNrecfile);
        }
        ASSERT_EQ(c.path, line->text()) << "the whole path stays the line's text";
        const QString shown = line->shownText();
        const QString name = QFileInfo(c.path).fileName();
        EXPECT_TRUE(shown.endsWith(QLatin1Char('/') + name)) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(c.path.left(2))) << "where the path starts: " << shown.toStdString();
        const int room = line->contentsRect().width();
        // Four pixels have to stay free for a path to be shown whole, while shortened text may use
        // the full room. With a room of 200, a path 196 wide appears whole and one 198 wide is
        // shortened.
        const bool fits = line->fontMetrics().horizontalAdvance(c.path) <= room - 4;
        EXPECT_EQ(fits, shown == c.path) << "a path that fits shows whole: " << shown.toStdString();
        EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), room);

        // The tooltip names the whole path.
        QHelpEvent tip(QEvent::ToolTip, QPoint(4, 4), line->mapToGlobal(QPoint(4, 4)));
        // sendEvent() delivers the event before it returns, so the tooltip can be read on the next
        // line without waiting for the mouse to rest.
        QApplication::sendEvent(line, &tip);
        EXPECT_TRUE(QToolTip::text().contains(c.path)) << QToolTip::text().toStdString();
        QToolTip::hideText();
    }
}

// What the tests put at the record path: a node of each kind that is no regular file.
struct NotAFileRow {
    const char *name;
    std::function<bool(const QString &)> make; // false: not permitted here
};

// Each row's `make` puts one kind of node at the given path and returns false if the system
// refuses. The last row holds its own copy of `d`, because the caller passes a temporary that is
// gone by the time the row is used.
std::vector<NotAFileRow> notAFileRows(const QDir &d)
{
    return {
        {"FIFO", [](const QString &p) { return ::mkfifo(QFile::encodeName(p), 0666) == 0; }},
        // A node of the kind /dev/null is, in the test's own folder.
        {"character device",
         [](const QString &p) {
             // Making a device node takes a privilege ordinary users lack. The call then fails and
             // the row is skipped, not counted as an error.
             return ::mknod(QFile::encodeName(p), S_IFCHR | 0666, makedev(1, 3)) == 0;
         }},
        {"socket",
         [](const QString &p) {
             sockaddr_un address = {};
             address.sun_family = AF_UNIX;
             const QByteArray name = QFile::encodeName(p);
             // A name as long as the array is refused too, since it would leave no room for the
             // closing zero. That zero comes from the cleared structure, as memcpy copies the name
             // alone.
             if (size_t(name.size()) >= sizeof address.sun_path)
                 return false;
             std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
             const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             // bind() is what creates the node in the folder, and it stays there after close(). If
             // socket() failed, fd is -1, bind() fails as well and the row counts as not possible
             // here.
             const bool bound =
                 ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
             ::close(fd);
             return bound;
         }},
        {"folder", [](const QString &p) { return QDir().mkdir(p); }},
        {"link to a FIFO",
         [d](const QString &p) {
             // The link's target is a relative name and is resolved from the folder the link lies
             // in, so it meets the FIFO just made beside it.
             return ::mkfifo(QFile::encodeName(d.filePath("fifo")), 0666) == 0 &&
                    QFile::link(QStringLiteral("fifo"), p);
         }},
    };
}

struct stat nodeAt(const QString &path)
{
    // lstat() looks at the link itself and not at what it leads to, so a link replaced by
    // something else would be noticed. If the call fails, the test is marked as failed and a
    // zeroed structure is returned.
    struct stat status = {};
    EXPECT_EQ(0, ::lstat(QFile::encodeName(path).constData(), &status)) << path.toStdString();
    return status;
}

// A pipe, a device, a socket or a folder at the record path is refused at the start and at the
// choice of the file: never removed, never opened, no question asked.
TEST_F(Recorder, OnlyARegularFileAtTheRecordPathIsReplaced)
{
    std::vector<std::string> skipped;
    for (const NotAFileRow &row : notAFileRows(QDir(dir.path()))) {
        SCOPED_TRACE(row.name);
        startRecorder(sensor("MX-D5"));
        const QString path = dir.filePath(QStringLiteral("node.dat"));
        if (!row.make(path)) {
            // Only remembered here: GTEST_SKIP() leaves the test at once, and the kinds that can
            // be made would go unchecked.
            skipped.push_back(std::string(row.name) + ": cannot be made here");
            ShutdownProgram();
            server.reset();
            continue;
        }
        const struct stat before = nodeAt(path);

        // Chosen as the record file: refused, the record file stays what it was.
        rec_fname = recordPath();
        const QString shownBefore = pRec->TEXTRecFile->text();
        popups.clear();
        fileAnswer = path;
        confirmAnswer = 1;
        click(pRec->PICBTNrecfile);
        EXPECT_EQ(1u, popups.size()) << "the file popup only, no overwrite question";
        EXPECT_EQ("Data-Recorder file not chosen - not a regular file!", pPA->TEXTStatus->text());
        EXPECT_EQ(recordPath(), rec_fname);
        EXPECT_EQ(shownBefore, pRec->TEXTRecFile->text());

        // Already the record file when the recording starts: refused.
        rec_fname = path;
        popups.clear();
        const QString stateBefore = pRec->TEXTRecState->text();
        recordStatic(QStringLiteral("2"), QStringLiteral("0"));
        EXPECT_TRUE(popups.empty()) << "no overwrite question for what is not replaced";
        EXPECT_EQ("Data-Recorder not started - not a regular file!", pPA->TEXTStatus->text());
        EXPECT_EQ(stateBefore, pRec->TEXTRecState->text());
        EXPECT_EQ(0, recordRequests());
        EXPECT_TRUE(recordButtonsFree());

        const struct stat after = nodeAt(path);
        // The inode alone could be given out again after a removal, so the type with its
        // permissions and the device number are compared as well.
        EXPECT_EQ(before.st_ino, after.st_ino);
        EXPECT_EQ(before.st_mode, after.st_mode);
        EXPECT_EQ(before.st_rdev, after.st_rdev);
        ShutdownProgram();
        server.reset();
        // The next row needs the path free. remove() takes away files, links, pipes and the like,
        // rmdir() the folder; the call that does not suit the row fails without effect. The FIFO
        // behind the link has to go separately.
        QFile::remove(path);
        QDir().rmdir(path);
        QFile::remove(dir.filePath(QStringLiteral("fifo")));
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped.front();
}

// A link at the record path is a name that exists: it is asked about like a file, and on Yes
// the link itself goes and the recording is a new file in its place. Nothing is ever written
// through it, not even when it leads nowhere.
TEST_F(Recorder, ALinkAtTheRecordPathIsAskedAboutAndNeverWrittenThrough)
{
    const struct {
        const char *name;
        bool fileBehind;
        int answer;
    } rows[] = {
        {"a link to nowhere, kept", false, 0},
        {"a link to nowhere, overwritten", false, 1},
        {"a link to a file, overwritten", true, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        startRecorder(sensor("MX-D5"));
        QDir(dir.path()).mkdir(QStringLiteral("elsewhere"));
        const QString behind = dir.filePath(QStringLiteral("elsewhere/other.dat"));
        QFile::remove(behind);
        if (row.fileBehind) {
            QFile file(behind);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("another recording\r\n");
        }
        // Removes the previous row's link or record, for QFile::link() fails if the name is taken.
        // On a link, remove() deletes the link and not its target.
        QFile::remove(recordPath());
        ASSERT_TRUE(QFile::link(QStringLiteral("elsewhere/other.dat"), recordPath()));
        popups.clear();
        confirmAnswer = row.answer;
        recordStatic(QStringLiteral("2"), QStringLiteral("0"));

        ASSERT_EQ(1u, popups.size());
        EXPECT_EQ("File already exist - overwrite ?", popups[0].text);
        // Opening a link to nowhere for writing would create the file it names, so for those rows
        // the target's absence is the proof that nothing went through the link.
        EXPECT_EQ(row.fileBehind, QFileInfo::exists(behind)) << "nothing made behind the link";
        if (row.fileBehind) {
            EXPECT_EQ("another recording\r\n", contents(behind));
        }
        if (row.answer == 0) {
            EXPECT_TRUE(QFileInfo(recordPath()).isSymLink());
            EXPECT_EQ(0, recordRequests());
        } else {
            EXPECT_FALSE(QFileInfo(recordPath()).isSymLink());
            EXPECT_TRUE(contents(recordPath()).startsWith("Date:\t"));
            EXPECT_EQ(kRecordHeaderLines + 2, fileLines(recordPath()).size());
            EXPECT_EQ("Data-Recorder completed successfully!", pPA->TEXTStatus->text());
        }
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(Recorder, PlannedDurationAndTheServiceCode)
{
    // The planned duration and the service code are matters of the panel alone and must work just
    // the same when no sensor answers.
    for (bool withSensor : {true, false}) {
        SCOPED_TRACE(withSensor);
        if (withSensor)
            startRecorder(sensor("MX-D5"));
        else
            startWithoutSensor();
        click(pPA->TOGGBTN_Recorder);
        choose(pRec->DROPrs232mode, QStringLiteral("STATIC"));
        // Typed text is one change, on Return; a value at a limit leaves the read-outs as they
        // were.
        struct Step {
            QAbstractSpinBox *field;
            const char *typed;
            int shown[4]; // days, hours, minutes, seconds
        } steps[] = {
            {pRec->NUMsample, "100", {0, 0, 1, 40}},   // 100 x 1 s
            {pRec->NUMinctime, "2.5", {0, 0, 4, 10}},  // 100 x 2.5 s
            {pRec->NUMinctime, "3600", {0, 0, 4, 10}}, // 3600 s leaves 100 x 2.5 s
            {pRec->NUMinctime, "1", {0, 0, 1, 40}},    // 100 x 1 s
            {pRec->NUMsample, "40000", {0, 0, 1, 40}}, // 40000 leaves 100 x 1 s
            {pRec->NUMinctime, "1000", {0, 0, 1, 40}}, // nor does the increment with 40000
        };
        QWidget *readouts[] = {pRec->NUMRecDays, pRec->NUMRecHours, pRec->NUMRecMinutes,
                               pRec->NUMRecSeconds};
        // The steps build on one another: each changes one field and the other keeps its value,
        // and the first relies on an increment of 1 s at start-up. 100 x 2.5 s are 250 s, shown as
        // 4 minutes 10 seconds.
        for (const Step &step : steps) {
            typeInto(step.field, QString::fromLatin1(step.typed));
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(step.shown[i], CtrlValue(readouts[i])) << step.typed << " part " << i;
        }

        // The calibration panel is not opened here, so isVisible() would be false in any case.
        // isVisibleTo() asks whether the button would show if its panel did.
        EXPECT_FALSE(pCalib->BTNWriteXFLASH->isVisibleTo(pCalib));
        EXPECT_FALSE(pCalib->NUMumSlope->isEnabled());
        typeInto(pRec->NUMinctime, QStringLiteral("6842"));
        EXPECT_TRUE(pCalib->BTNWriteXFLASH->isVisibleTo(pCalib));
        EXPECT_TRUE(pCalib->BTNWriteXFLASH->isEnabled());
        EXPECT_TRUE(pCalib->NUMumSlope->isEnabled());
        ShutdownProgram();
        server.reset();
    }
}

TEST(RecordDuration, SplitIntoDaysHoursMinutesSeconds)
{
    // The values sit at the carries: 90061 = 86400 + 3600 + 60 + 1 puts a 1 in each part, and
    // 86399 is the last second before a full day.
    struct Case {
        int seconds;
        int parts[4];
    } cases[] = {{0, {0, 0, 0, 0}},
                 {59, {0, 0, 0, 59}},
                 {3661, {0, 1, 1, 1}},
                 {90061, {1, 1, 1, 1}},
                 {86399, {0, 23, 59, 59}}};
    // CalcRecTime() writes its result into the panel's fields, so the panels have to be loaded
    // although no program is started. As this test has no fixture, it also discards them itself.
    ASSERT_EQ(0, LoadPanels());
    for (const Case &c : cases) {
        CalcRecTime(c.seconds);
        EXPECT_EQ(c.parts[0], CtrlValue(pRec->NUMRecDays)) << c.seconds;
        EXPECT_EQ(c.parts[1], CtrlValue(pRec->NUMRecHours)) << c.seconds;
        EXPECT_EQ(c.parts[2], CtrlValue(pRec->NUMRecMinutes)) << c.seconds;
        EXPECT_EQ(c.parts[3], CtrlValue(pRec->NUMRecSeconds)) << c.seconds;
    }
    DiscardPanels();
}

TEST_F(Recorder, ALineThatCannotBeWrittenEndsTheRecording)
{
    struct Case {
        const char *name;
        enum { FullDisk, FullFileSystem, FileRemoved, FolderMissing } fault;
        const char *reason; // the system's reason the status line gives
    } cases[] = {{"full disk", Case::FullDisk, "File too large"},
                 {"a full file system", Case::FullFileSystem, "No space left on device"},
                 {"file removed", Case::FileRemoved, "the file was removed or replaced"},
                 {"folder missing: not even the header", Case::FolderMissing,
                  "No such file or directory"}};
    std::string skipped;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startRecorder(sensor("MX-D5"));
        QFile::remove(recordPath());
        // A file system of two pages, seen by this thread and the recorder's sync alone.
        std::optional<PrivateMount> small;
        if (c.fault == Case::FullFileSystem) {
            QDir(dir.path()).mkdir(QStringLiteral("small"));
            // Mounted before the record path is pointed into it. The mount lasts to the end of
            // this pass, so the file can still be read for the checks after the recording.
            small.emplace(QFile::encodeName(dir.filePath(QStringLiteral("small"))), "size=8k");
            if (!small->valid()) {
                skipped = "a full file system: no right to mount one here";
                small.reset();
                ShutdownProgram();
                server.reset();
                continue;
            }
            rec_fname = dir.filePath(QStringLiteral("small/RECORD.DAT"));
        }
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // A write beyond the file size limit raises SIGXFSZ, which by default ends the process.
        // Ignored, it lets the write fail with an error instead, the "File too large" expected
        // above.
        auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        if (c.fault == Case::FullDisk) {
            // Room for the header and a few lines; the file reaches the limit within a line.
            rlimit tiny = saved;
            // Lowers the soft limit alone. The hard limit stays as it was, which lets the process
            // raise the soft one again afterwards without special rights.
            tiny.rlim_cur = 400;
            setrlimit(RLIMIT_FSIZE, &tiny);
        } else if (c.fault == Case::FileRemoved) {
            // Waits for three recorded samples, so that the file is taken away from a recording
            // that is well under way.
            when([] { return CtrlValue(pRec->NUMRecCount) >= 3; },
                 [this] { QFile::remove(recordPath()); });
        } else if (c.fault == Case::FolderMissing) {
            rec_fname = dir.filePath(QStringLiteral("gone/RECORD.DAT"));
        }
        // 30000 samples are far more than any of these cases can store, so the fault must be what
        // ends the recording.
        recordStatic(QStringLiteral("30000"), QStringLiteral("0"));
        // The limit holds for every file the process writes, so it is lifted as soon as the
        // recording is over. It goes before the signal handling is restored; the other way round,
        // a write in between could end the process.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedSignal);

        EXPECT_EQ(RecEnd::WriteFailed, stop_flag);
        EXPECT_EQ("DATA-REC. ERROR - FILE WRITE!", pRec->TEXTRecState->text());
        EXPECT_EQ(QStringLiteral("Data-Recorder error - record file cannot be written! (%1)")
                      .arg(c.reason),
                  pPA->TEXTStatus->text());
        EXPECT_EQ(0xFF0000u, background(pRec->TEXTRecState));
        EXPECT_TRUE(recordButtonsFree());
        if (c.fault == Case::FullFileSystem) {
            const QByteArray text = contents(rec_fname);
            EXPECT_LE(text.size(), 8192);
            EXPECT_TRUE(text.endsWith("\r\n")) << "no half line";
            EXPECT_EQ(CtrlValue(pRec->NUMRecCount), dataLines(rec_fname).size());
        } else if (c.fault == Case::FullDisk) {
            const QByteArray text = contents(recordPath());
            EXPECT_LE(text.size(), 400);
            // The line that crosses byte 400 must leave no part of itself behind, and it must not
            // be counted: the counter on the panel has to equal the number of whole lines.
            EXPECT_TRUE(text.endsWith("\r\n")) << "no half line";
            const QList<QByteArray> lines = dataLines(recordPath());
            EXPECT_GT(lines.size(), 0);
            EXPECT_EQ(CtrlValue(pRec->NUMRecCount), lines.size());
            for (const QByteArray &line : lines)
                EXPECT_TRUE(wholeDataLine(line)) << line.constData();
        } else if (c.fault == Case::FileRemoved) {
            EXPECT_FALSE(QFile::exists(recordPath())) << "a removed file is not made again";
        } else {
            EXPECT_EQ(0, recordRequests()) << "nothing asked that could not be kept";
        }
        ShutdownProgram();
        server.reset();
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// The child process of KilledProgramKeepsEveryCompletedLine: records until it is killed. It is
// registered only in that child, so the test list of an ordinary run does not hold it.
class RecorderChild : public Recorder
{
  public:
    void TestBody() override
    {
        // The parent reads the record and the log after this process is gone, and removes the
        // folder itself at its end.
        dir.setAutoRemove(false);
        sim::SimOptions options = sensor("MX-D5");
        // The log file is how the parent learns, from outside, how many requests have been sent.
        options.logPath = dir.filePath(QStringLiteral("frames.log")).toStdString();
        startRecorder(options);
        std::printf("%s%s\n", kChildDirMark, qPrintable(dir.path()));
        // Standard output into a pipe is buffered in blocks. Without the flush the folder's name
        // could stay in the buffer until the kill, and the parent would wait in vain.
        std::fflush(stdout);
        recordStatic(QStringLiteral("30000"), QStringLiteral("0"));
    }
};

// Initialised before main(), hence before the tests are run, which is the latest point at which a
// test may be registered.
[[maybe_unused]] const bool childRegistered = [] {
    if (qEnvironmentVariableIsEmpty(kChildEnv))
        return false;
    // The factory's return type is the fixture class, not RecorderChild: GoogleTest wants all
    // tests of a suite to share one fixture class, and the TEST_F tests above use Recorder.
    testing::RegisterTest("Recorder", "ChildRecordsUntilKilled", nullptr, nullptr, __FILE__,
                          __LINE__, []() -> Recorder * { return new RecorderChild; });
    return true;
}();

TEST(RecorderCrash, KilledProgramKeepsEveryCompletedLine)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildEnv), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // The child is this same test binary. The filter limits it to the one test that exists only
    // with the variable set.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=Recorder.ChildRecordsUntilKilled")});
    ASSERT_TRUE(child.waitForStarted());
    QString childDir;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Just whole lines are read, so a folder name that has arrived in part is left for the
            // next look. GoogleTest's own output lacks the mark and is passed over.
            while (child.canReadLine()) {
                const QString line = QString::fromLocal8Bit(child.readLine()).trimmed();
                if (line.startsWith(QLatin1String(kChildDirMark)))
                    childDir = line.mid(int(std::strlen(kChildDirMark)));
            }
            return !childDir.isEmpty() || child.state() == QProcess::NotRunning;
        },
        20000));
    // The wait also ends when the child has stopped early, which saves the full 20 seconds; this
    // check tells the two endings apart.
    ASSERT_FALSE(childDir.isEmpty());
    const QString log = QDir(childDir).filePath(QStringLiteral("frames.log"));
    // The blank after the number keeps longer codes that begin with 18 out of the count.
    auto requests = [&log] { return int(contents(log).count("cmd=18 ")); };
    // 200 requests make sure that the kill strikes in the middle of a running recording with many
    // lines already written.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests() >= 200; }, 20000));
    child.kill(); // SIGKILL: nothing of the program runs after this
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_EQ(QProcess::CrashExit, child.exitStatus());

    const QString record = QDir(childDir).filePath(QStringLiteral("RECORD.DAT"));
    const QList<QByteArray> lines = dataLines(record);
    // Counted afresh, since requests went on between the end of the wait and the kill.
    const int sent = requests();
    // A request goes out only after the line of the previous reply reached the system.
    EXPECT_GE(lines.size(), sent - 1);
    // With 203 requests sent, the file holds 202 lines if the kill came before the last reply was
    // written, and 203 if it came after.
    EXPECT_LE(lines.size(), sent);
    EXPECT_TRUE(contents(record).endsWith("\r\n"));
    for (const QByteArray &line : lines)
        EXPECT_TRUE(wholeDataLine(line)) << line.constData();
    QDir(childDir).removeRecursively();
}
