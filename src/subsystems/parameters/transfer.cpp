#include "subsystems/parameters/transfer.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/status.h"
#include "data/measurement/runstate.h"
#include "data/parameters/parafile.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/exchange/operation.h"
#include "protocol/sensor/sensorapi.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "subsystems/panels/panels.h"
#include "subsystems/parameters/binding.h"
#include "subsystems/parameters/threshold.h"
#include "widgets/controls.h"
#include "widgets/popups.h"

#include <QFileInfo>

int target = RAM;
QString proj_dir;
QString para_pathname;

namespace {

constexpr double kSetPause = 0.1;    // after each set of a GET or SEND pair
constexpr double kDummyPause = 0.05; // after the dummy frame of a GET press

FileSelection parameterFile(bool save)
{
    FileSelection f;
    f.directory = proj_dir;
    f.defaultName = QStringLiteral("ORBEX-PARA.ini");
    f.filter = QStringLiteral("*.ini");
    f.title = save ? QStringLiteral("ORBEX-MX-Series Parameter File")
                   : QStringLiteral("ORBEX-MX-Series-Parameter-File");
    f.buttonLabel = save ? QStringLiteral("OK") : QStringLiteral("Load");
    f.save = save;
    return f;
}

// A save that failed, with the system's reason: a full disk, a read-only file system...
void showSaveFailed(const QString &why)
{
    const QByteArray text =
        QStringLiteral("Parameter saving to file failed! (%1)").arg(why).toLocal8Bit();
    ShowStatusText(text.constData());
}

void sendToFile()
{
    QString path;
    if (FileSelectPopup(parameterFile(true), &path) <= 0) {
        ShowStatusText("Parameter saving to file failed!");
        return;
    }
    para_pathname = path;
    // A folder, pipe or device under the chosen name is not ours to replace, and a name that
    // cannot be written is not asked about.
    QString why;
    const FileWrite possible = checkReplaceable(para_pathname, &why);
    if (possible == FileWrite::NotAFile) {
        ShowStatusText("Parameter not saved - not a regular file!");
        return;
    }
    if (possible != FileWrite::Written) {
        showSaveFailed(why);
        return;
    }
    // A link whose file is not there yet is a name that exists all the same.
    const QFileInfo chosen(para_pathname);
    if ((chosen.exists() || chosen.isSymLink()) &&
        !ConfirmPopup(QStringLiteral("ATTENTION!"),
                      QStringLiteral("Parameter-File already exists - overwrite ?"))) {
        ShowStatusText("Parameter not saved to file!");
        return;
    }
    if (SendParaToFileI(para_pathname, &why) == 0) {
        showSaveFailed(why);
        return;
    }
    ShowStatusText("Parameter saved to file!");
}

// Why a chosen parameter file was refused.
const char *notReadText(FileRead read)
{
    switch (read) {
    case FileRead::NotAFile:
        return "Parameter not read - not a regular file!";
    case FileRead::TooLarge:
        return "Parameter not read - file too large!";
    case FileRead::NotText:
        return "Parameter not read - not an 8-bit text file!";
    // FileRead::Read does not get this far, as the caller asks for a text only after a refusal.
    default:
        return "Parameter not read - file cannot be opened!";
    }
}

// The panels show the record (and in automatic threshold mode the stored curve beside it).
void showRecord()
{
    if (parameter.vthdMode == 1) {
        ShowVideoGraph();
        GetEEThresholdAsCandidate();
    }
    SetPanelValues();
    recordKnown = true;
}

} // namespace

void ShowSetGot(uint16_t set, bool read)
{
    if (!read) {
        // The record no longer tells what the sensor holds.
        recordKnown = false;
    } else if (set == 1) {
        showRecord();
    }
    ShowStatus();
}

void ShowSetSent(uint16_t, bool) { ShowStatus(); }

int CC_BTNGet(Event event)
{
    if (event == Event::LeftClick) {
        stop_flag = 1;
        if (target != DATFILE) {
            WriteDummyFrame(rs232port);
            Delay(kDummyPause);
        }
        return 0;
    }
    if (event != Event::Commit)
        return 0;
    // A recording hands the line over between two samples; anything else refuses.
    const LineOperation get(LineOp::Get, [] { CC_BTNGet(Event::Commit); });
    if (!get)
        return 0;
    if (target == DATFILE) {
        QString path;
        if (FileSelectPopup(parameterFile(false), &path) < 1) {
            ShowStatusText("Parameter not read from file!");
            return 0;
        }
        para_pathname = path;
        QList<int> damaged; // lines of a damaged file that were skipped, named in the status
        if (const FileRead read = ReadParaFromFileI(para_pathname, &damaged); read != FileRead::Read) {
            ShowStatusText(notReadText(read));
            return 0;
        }
        SetStatus(parameterFileReadText(damaged).toLatin1().constData());
        ShowStatus();
        // The panels show the file's record, once for each set as a GET from the sensor does.
        for (int set : {0, 1}) {
            if (set == 1)
                Delay(kSetPause);
            showRecord();
            ShowStatus();
        }
    } else {
        GetParameterSets(target, kSetPause, ShowSetGot);
    }
    Delay(kSetPause);
    return 0;
}

int CC_BTNSend(Event event)
{
    if (event != Event::Commit)
        return 0;
    // A run, video fetch or recording hands the line over between two of its exchanges.
    const LineOperation send(LineOp::Send, [] { CC_BTNSend(Event::Commit); });
    if (send.handedOver() && LineOwner() == LineOp::Video)
        ShowStatusText("Transmit after the video profile ...");
    if (!send)
        return 0;
    ShowStatusText("Transmit...");
    GetPanelValues();
    if (target == DATFILE) {
        sendToFile();
        return 0;
    }
    if (!recordKnown &&
        ConfirmPopup(
            QStringLiteral("ATTENTION!"),
            QStringLiteral("Parameters were not read from the sensor - send the values shown?")) !=
            1) {
        ShowStatusText("Parameter not sent!");
    } else {
        const SendOutcome sent = SendParameterSets(target, kSetPause, ShowSetSent);
        if (sent.setsAnswered > 0)
            recordKnown = sent.complete();
        if (!sent.complete()) {
            char text[kStatusSize];
            SendOutcomeText(sent, text, sizeof text);
            SetStatus(text);
            ShowStatus();
        }
    }
    return 0;
}

void SelectTarget(int t)
{
    // target is set before the buttons, and each button's state is derived from it, so at most one
    // is ticked.
    target = t;
    SetCtrlValue(pPA->RBTRam, t == RAM);
    SetCtrlValue(pPA->RBTEeprom, t == EEPROM);
    SetCtrlValue(pPA->RBTFile, t == DATFILE);
}

namespace {

int radioChanged(QAbstractButton *button, int buttonTarget, Event event)
{
    if (event != Event::ValueChanged)
        return 0;
    // Unticking a button selects RAM: with EEPROM ticked, clearing it moves the tick to RBTRam, so
    // there is never a press without a target.
    SelectTarget(button->isChecked() ? buttonTarget : RAM);
    return 0;
}

} // namespace

int CC_RBTRam(Event event) { return radioChanged(pPA->RBTRam, RAM, event); }
int CC_RBTEeprom(Event event) { return radioChanged(pPA->RBTEeprom, EEPROM, event); }
int CC_RBTFile(Event event) { return radioChanged(pPA->RBTFile, DATFILE, event); }
