#include "subsystems/recorder/recorder.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/identify.h"
#include "data/link/status.h"
#include "data/measurement/runstate.h"
#include "data/parameters/record.h"
#include "data/recorder/recfile.h"
#include "protocol/exchange/exchange.h"
#include "protocol/exchange/operation.h"
#include "protocol/exchange/sensorport.h"
#include "protocol/sensor/sensorapi.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "subsystems/acquisition/runloop.h"
#include "subsystems/display/bargraph.h"
#include "subsystems/display/paced.h"
#include "subsystems/panels/panels.h"
#include "subsystems/parameters/transfer.h"
#include "widgets/controls.h"
#include "widgets/popups.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace
{

constexpr uint16_t kCameraHwType = 10522; // ORBEX-VIS-G1 reports values in its own form
constexpr double kTriggerPass = 0.1;      // modes 1-3 take at most one sample this often
constexpr int kTriggerLimit = 32000;
constexpr int kMaxPlannedSamples = 32000;
constexpr double kMaxPlannedIncrement = 3600;
constexpr double kSyncInterval = 1.0; // the disk holds every line older than this
constexpr double kDisplayStep = 0.1;  // the elapsed time is shown at least this often

constexpr QRgb kDarkGreen = 0x008000;
constexpr QRgb kWhite = 0xFFFFFF;
constexpr QRgb kLightGrey = 0xE0E0E0;
constexpr QRgb kBlue = 0x0000FF;
constexpr QRgb kRed = 0xFF0000;

QWidget *const *durationReadouts()
{
    static QWidget *readouts[4];
    readouts[0] = pRec->NUMRecDays;
    readouts[1] = pRec->NUMRecHours;
    readouts[2] = pRec->NUMRecMinutes;
    readouts[3] = pRec->NUMRecSeconds;
    return readouts;
}

// Days, hours, minutes and seconds of a duration; paced like the measured values while recording.
void showDuration(int seconds, bool paced)
{
    const int parts[4] = {seconds / 86400, seconds % 86400 / 3600, seconds % 3600 / 60,
                          seconds % 60};
    QWidget *const *readouts = durationReadouts();
    for (int i = 0; i < 4; ++i) {
        if (paced)
            ShowReadout(readouts[i], parts[i]);
        else
            SetCtrlValue(readouts[i], parts[i]);
    }
}

// The planned duration of the panel's inputs in whole seconds, shown while the sample count is
// below 32000 (and, when the increment was changed, the increment below 3600 s).
void showPlannedDuration(bool incrementChanged)
{
    const int count = CtrlValue(pRec->NUMsample);
    const double increment = CtrlDouble(pRec->NUMinctime);
    if (count >= kMaxPlannedSamples || (incrementChanged && increment >= kMaxPlannedIncrement))
        return;
    const double most = std::numeric_limits<int>::max();
    CalcRecTime(static_cast<int>(std::min(count * increment, most)));
}

void setRecStateLook(QRgb background, QRgb text, bool bold)
{
    QPalette palette = pRec->TEXTRecState->palette();
    palette.setColor(QPalette::Base, QColor::fromRgb(background));
    palette.setColor(QPalette::Text, QColor::fromRgb(text));
    pRec->TEXTRecState->setPalette(palette);
    QFont font = pRec->TEXTRecState->font();
    font.setBold(bold);
    pRec->TEXTRecState->setFont(font);
}

void setRecStateBackground(QRgb background)
{
    QPalette palette = pRec->TEXTRecState->palette();
    palette.setColor(QPalette::Base, QColor::fromRgb(background));
    pRec->TEXTRecState->setPalette(palette);
}

// Texts that change with every sample are shown with the display's frames, as the measured
// values are: at a hundred samples a second nobody could read them, and painting each would
// slow the recording down.
void showRecState(const char *text)
{
    ShowReadoutText(pRec->TEXTRecState, QString::fromLatin1(text));
}

// The message of each sampling pass: what the recorder is waiting for.
void showPassMessage(int mode)
{
    if (mode == 0)
        showRecState("DATA-RECORDER: RS-232-BUSY ...");
    else if (mode == 1)
        showRecState("WAITING FOR EXT.-TRIGGER ...");
    else if (mode == 2)
        showRecState("DATA-RECORDING NOT POSSIBLE!");
}

// The controls that start other exchanges with the sensor.
void setSensorButtonsDimmed(bool dimmed)
{
    // Without an accepted sensor they stay dimmed until a connection succeeds.
    if (dimmed || SensorReady()) {
        for (QWidget *w :
             {static_cast<QWidget *>(pPA->BTNRun), static_cast<QWidget *>(pPA->BTNVideo),
              static_cast<QWidget *>(pPara2->ButtonTeach)})
            SetDimmed(w, dimmed);
    }
    SetDimmed(pRec->CBTNStartRecord, dimmed);
}

// The bar graph shows a recorded sample while the next request is on the line, so that drawing
// never delays it. The measured values stay until the next reply is decoded.
bool plotPending = false;

void plotRecordedSample()
{
    if (plotPending)
        PlotVIDEOBarGraph();
    plotPending = false;
}

// Asks the sensor for one sample and waits for its answer; a time-out ends the recording.
void requestSample()
{
    // The bar graph draws the last sample once the request is out; a stop request does not cut
    // the wait short: a reply that still comes is recorded.
    plotRecordedSample();
    const RecordOutcome reply = TakeRecord();
    if (!reply.answered) {
        FlushReadouts();
        ShowStatusText(FailureText(reply, "Timeout RS232-Line!"));
        stop_flag = RecEnd::Timeout;
    }
}

// Appends the last measured values as one line; false when the file did not take it.
bool appendSample()
{
    if (hwtype == kCameraHwType)
        return storeRecData(rec_fname) == 0;
    return storeRecLine(rec_fname) == 0;
}

void showEndState()
{
    FlushReadouts();
    switch (stop_flag) {
    case RecEnd::Completed:
        setRecStateLook(kLightGrey, kBlue, false);
        SetCtrlText(pRec->TEXTRecState, QStringLiteral("DATA-RECORDER COMPLETED!"));
        SetStatus("Data-Recorder completed successfully!");
        break;
    case RecEnd::Timeout:
        setRecStateBackground(kRed);
        SetCtrlText(pRec->TEXTRecState, QStringLiteral("DATA-REC. ERROR - TIMEOUT!"));
        SetStatus("Data-Recorder error - rs232 timeout!");
        break;
    case RecEnd::WriteFailed:
        setRecStateBackground(kRed);
        SetCtrlText(pRec->TEXTRecState, QStringLiteral("DATA-REC. ERROR - FILE WRITE!"));
        SetStatus(QStringLiteral("Data-Recorder error - record file cannot be written! (%1)")
                      .arg(RecordFileError())
                      .toLocal8Bit()
                      .constData());
        break;
    default:
        setRecStateBackground(kRed);
        SetCtrlText(pRec->TEXTRecState, QStringLiteral("DATA-RECORDER STOPPED!"));
        SetStatus("Data-Recorder stopped!");
        break;
    }
    ShowStatus();
}

// The recording loop; returns with stop_flag telling how it ended.
void runRecording(int mode, double increment, int limit)
{
    const double start = Timer();
    double lastPass = start;
    const RecordFileHold hold(rec_fname);
    RecordSyncer syncer;
    double lastSync = start;
    bool unsynced = true; // the header
    graph_flag = 0;
    rx_flag = 0;
    int counter = 0;
    char status[kStatusSize];
    const PacedStatusTexts pacedStatus;
    const PacedDisplay pacedDisplay;

    while (stop_flag == 0) {
        if (Timer() - lastPass >= increment) {
            lastPass = Timer();
            showPassMessage(mode);
            if (mode == 0)
                requestSample();
            if (rx_flag == ReplyKind::RecordReply) {
                CopyPPtoRAW18();
                plotPending = true;
                if (mode != 0)
                    plotRecordedSample();
                showRecState("APPEND TO DATA-FILE...");
                if (!appendSample()) {
                    stop_flag = RecEnd::WriteFailed;
                    break;
                }
                unsynced = true;
                ++counter;
                ShowReadout(pRec->NUMRecCount, counter);
                std::snprintf(status, sizeof status, "Data-Recorder active!   Sample: %d", counter);
                SetStatus(status);
                ShowProgressText(szStatus);
                rx_flag = 0;
                graph_flag = 0;
                FlushOutQ(rs232port);
            }
        }
        const double now = Timer();
        showDuration(static_cast<int>(now - start), true);
        if (unsynced && now - lastSync >= kSyncInterval && syncer.start(rec_fname)) {
            lastSync = now;
            unsynced = false;
        }
        if (syncer.failed()) {
            stop_flag = RecEnd::WriteFailed;
            break;
        }
        if (counter >= limit)
            stop_flag = RecEnd::Completed;
        // The exchange boundary: what another control asked for meanwhile runs now.
        if (stop_flag == 0)
            HandOverLine();
        // Sleeps until the next pass is due, a reply or a click, instead of spinning. When the
        // next request is due at once, the wait for its reply runs the events: the line is
        // busy then, and the next sample is not held up.
        const double untilPass = increment - (Timer() - lastPass);
        if (stop_flag != 0 || (untilPass <= 0 && mode != 0))
            ProcessSystemEvents();
        else if (untilPass > 0)
            WaitForNextEvent(std::min(untilPass, kDisplayStep));
    }
    plotRecordedSample();
    // Whatever the end, the lines written so far go to the disk.
    syncer.wait();
    if (!SyncRecordFile(rec_fname) || syncer.failed())
        stop_flag = RecEnd::WriteFailed;
}

} // namespace

void CalcRecTime(int seconds)
{
    showDuration(seconds, false);
}

int CC_CBTNStartRecord(Event event)
{
    // STOP frees the start button before a reply still awaited has come: no second recording
    // may start inside this one.
    static bool recording = false;
    if (event != Event::Commit || recording)
        return 0;
    const LineOperation recordingOp(LineOp::Recording);
    if (!recordingOp)
        return 0;
    const struct Running {
        Running() { recording = true; }
        ~Running() { recording = false; }
    } running;
    // A pipe, a device or a folder at the record path is neither removed nor opened; a link
    // (to a file or to nothing) is asked about like a file, and then the link itself goes.
    const RecordTarget existing = RecordTargetAt(rec_fname);
    if (existing == RecordTarget::NotAFile) {
        ShowStatusText("Data-Recorder not started - not a regular file!");
        return 0;
    }
    if (existing != RecordTarget::None) {
        if (!ConfirmPopup(QStringLiteral("ATTENTION !"),
                          QStringLiteral("File already exist - overwrite ?")))
            return 0;
        RemoveRecordFile(rec_fname);
    }

    setSensorButtonsDimmed(true);
    setRecStateLook(kDarkGreen, kWhite, true);
    for (QWidget *w :
         {static_cast<QWidget *>(pRec->TEXTRecDate), static_cast<QWidget *>(pRec->TEXTRecTime),
          static_cast<QWidget *>(pRec->NUMRecCount)})
        SetDimmed(w, false);
    QWidget *const *readouts = durationReadouts();
    for (int i = 0; i < 4; ++i)
        SetDimmed(readouts[i], false);

    const QDateTime started = QDateTime::currentDateTime();
    SetCtrlText(pRec->TEXTRecDate, started.toString(QStringLiteral("MM-dd-yyyy")));
    SetCtrlText(pRec->TEXTRecTime, started.toString(QStringLiteral("HH:mm:ss")));
    SetCtrlValue(pRec->NUMRecCount, 0);

    const int mode = CtrlValue(pRec->DROPrs232mode);
    // A file that could not be removed would get a second header: record nothing into it.
    const bool headerWritten =
        !QFileInfo::exists(rec_fname) && writeFileHeader(static_cast<uint16_t>(mode)) == 1;
    DiscardStaleInput(rs232port);
    FlushOutQ(rs232port);

    const double increment = mode == 0 ? CtrlDouble(pRec->NUMinctime) : kTriggerPass;
    const int limit = mode == 0 ? CtrlValue(pRec->NUMsample) : kTriggerLimit;
    stop_flag = headerWritten ? 0 : RecEnd::WriteFailed;
    // In the trigger modes the sensor sends its records by itself, unasked.
    if (mode != 0)
        TakeUnrequestedReplies(ReplyKind::RecordReply);
    if (headerWritten)
        runRecording(mode, increment, limit);
    TakeUnrequestedReplies(ReplyKind::None);
    // Asked for during the last sample (a GET after the stop): handled now the recording ended.
    HandOverLine();

    rx_flag = 0;
    graph_flag = 0;
    DiscardStaleInput(rs232port);
    FlushOutQ(rs232port);
    InstallRxNotification(rs232port);
    ProcessSystemEvents();
    setSensorButtonsDimmed(false);
    FlushReadouts();
    showEndState();
    return 0;
}

int CC_PICBTNStopRecord(Event event)
{
    if (event == Event::LeftClick) {
        stop_flag = RecEnd::Stopped;
        WriteDummyFrame(rs232port);
    } else if (event == Event::Commit) {
        stop_flag = RecEnd::Stopped;
        setSensorButtonsDimmed(false);
    }
    return 0;
}

int CC_NUMsample(Event event)
{
    if (event == Event::ValueChanged)
        showPlannedDuration(false);
    return 0;
}

int CC_NUMinctime(Event event)
{
    if (event != Event::ValueChanged)
        return 0;
    showPlannedDuration(true);
    if (CtrlDouble(pRec->NUMinctime) == kServiceCode) {
        pCalib->BTNWriteXFLASH->setVisible(true);
        SetDimmed(pCalib->BTNWriteXFLASH, false);
        SetDimmed(pCalib->NUMumSlope, false);
    }
    return 0;
}

void ConnectRecorderHandlers()
{
    OnButton(pRec->CBTNStartRecord, CC_CBTNStartRecord);
    OnButton(pRec->PICBTNStopRecord, CC_PICBTNStopRecord);
    OnButton(pRec->PICBTNrecfile, CC_PICBTNrecfile);
    OnValue(pRec->NUMsample, CC_NUMsample);
    OnValue(pRec->NUMinctime, CC_NUMinctime);
}

int writeFileHeader(uint16_t mode)
{
    RecordHeader header;
    header.written = QDateTime::currentDateTime();
    header.mode = mode;
    header.incrementS = CtrlDouble(pRec->NUMinctime);
    header.samples = static_cast<uint16_t>(CtrlValue(pRec->NUMsample));
    header.umSlope = parameter.umSlope;
    header.umSlopeWidth = parameter.umSlopeWidth;
    return AppendToRecordFile(rec_fname, RecordHeaderText(header), true) ? 1 : 0;
}

int CC_PICBTNrecfile(Event event)
{
    if (event != Event::Commit)
        return 0;
    FileSelection selection;
    selection.directory = proj_dir;
    selection.defaultName = QStringLiteral("RECORD.DAT");
    selection.filter = QStringLiteral("*.dat");
    selection.title = QStringLiteral("ORBEX-Series Recorder-File:");
    selection.buttonLabel = QStringLiteral("OK");
    selection.save = true;
    QString path;
    const int chosen = FileSelectPopup(selection, &path);
    if (chosen <= 0)
        return 0;
    const RecordTarget existing = RecordTargetAt(path);
    if (existing == RecordTarget::NotAFile) {
        ShowStatusText("Data-Recorder file not chosen - not a regular file!");
        return 0;
    }
    rec_fname = path;
    if (existing != RecordTarget::None) {
        if (!ConfirmPopup(QStringLiteral("ATTENTION!"),
                          QStringLiteral("Output-File already exist! - Overwrite ?")))
            return 0; // the start of the recording asks again
        RemoveRecordFile(rec_fname);
    }
    SetCtrlText(pRec->TEXTRecFile, rec_fname);
    return 0;
}
