#include "subsystems/procedures/xflash.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/identify.h"
#include "data/link/status.h"
#include "data/measurement/runstate.h"
#include "data/parameters/record.h"
#include "data/procedures/linfile.h"
#include "protocol/exchange/exchange.h"
#include "protocol/exchange/operation.h"
#include "protocol/sensor/sensorapi.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "subsystems/display/displayhandlers.h"
#include "subsystems/display/geometry.h"
#include "subsystems/panels/panels.h"
#include "subsystems/parameters/transfer.h"
#include "subsystems/procedures/teach.h"
#include "widgets/controls.h"
#include "widgets/graphs/graph.h"
#include "widgets/popups.h"


uint16_t linArray[kLinearisationEntries];
QString file_name;

namespace
{

constexpr int kProgressRgb = 0x00FF00;
// The finished table stands out from the grey evaluation window the bar graph shows otherwise.
constexpr int kDoneRgb = DisplayColour::kDarkGreen;
constexpr int kSetPointCursor = 1;
constexpr double kCursorY = 0.75;

// The progress of one block on the bar graph and in the status line.
void showBlock(const FlashBlock &block)
{
    if (block.answered)
        SetCtrlValue(pPA->NUMAnaMax, block.first);
    Graph *bar = pPA->GRAPHBar;
    if (block.tableDone) {
        bar->plotRectangle(1, 0, ccdsubpixel, 1, kDoneRgb, kDoneRgb);
        ShowStatusText("X-FLASH Data successfully written!");
    } else {
        bar->plotRectangle(1, 0, block.first, 1, kProgressRgb, kProgressRgb);
        ShowStatus();
    }
}

// Clears the flash and writes the table in linArray block by block; the status line ends with
// the outcome.
void writeTable()
{
    FlashProgress progress;
    progress.cleared = [] {
        Graph *bar = pPA->GRAPHBar;
        bar->setAxisRange(GraphAxis::X, 1, ccdvirtpixel);
        bar->deleteAllPlots();
    };
    progress.block = showBlock;
    const FlashOutcome outcome = WriteLinearisationTable(linArray, progress);
    char text[kStatusSize];
    if (!outcome.cleared) {
        XFlashOutcomeText(outcome, text, sizeof text);
        ShowStatusText(text);
        return;
    }
    // The set point stands on the bar graph again beside the outcome of the transfer.
    pPA->GRAPHBar->setCursorPosition(kSetPointCursor,
                                     TeachCursorX(parameter.teachValue, ccdvirtpixel), kCursorY);
    if (!XFlashOutcomeText(outcome, text, sizeof text))
        return;
    // The lost device's text stands until the operator acts: this one takes its place.
    if (outcome.lineLost)
        HoldStatus(text);
    else
        ShowStatusText(text);
}

} // namespace

int ReadLinDataFromFile()
{
    FileSelection f;
    f.directory = proj_dir;
    f.defaultName = QStringLiteral("XF-LINEAR.DAT");
    f.filter = QStringLiteral("*.dat");
    f.title = QStringLiteral("ORBEX-QN-Series-Linearisation-File");
    f.buttonLabel = QStringLiteral("Load");
    QString path;
    if (FileSelectPopup(f, &path) <= 0)
        return 1;
    file_name = path;
    uint16_t values[kLinearisationEntries];
    QString error;
    const int count = LinearisationEntries();
    if (!ReadLinearisationFile(file_name, count, values, &error)) {
        // Nothing goes to the sensor unless every value of the table was read.
        const QByteArray text = ("Linearisation file not read: " + error).toLocal8Bit();
        SetStatus(text.constData());
        ShowStatus();
        return 2;
    }
    for (int k = 0; k < count; ++k)
        linArray[k] = LinearisationEntry(values[k]);
    return 0;
}

int CC_WriteXFLASH(Event event)
{
    if (event == Event::RightClick)
        return HelpOnRightClick(event, pCalib->BTNWriteXFLASH);
    if (event != Event::Commit)
        return 0;
    // A run hands the line over between two RUN commands.
    const LineOperation write(LineOp::FlashWrite, [] { CC_WriteXFLASH(Event::Commit); });
    if (!write)
        return 0;
    if (ReadLinDataFromFile() == 0)
        writeTable();
    pCalib->BTNWriteXFLASH->hide();
    SetDimmed(pCalib->NUMumSlope, true);
    return 0;
}

int CC_ReadXFLASH(Event event)
{
    if (event == Event::RightClick)
        return HelpOnRightClick(event, pCalib->BTNReadXFLASH);
    if (event != Event::Commit)
        return 0;
    Graph *bar = pPA->GRAPHBar;
    bar->setAxisRange(GraphAxis::X, 1, ccdsubpixel);
    bar->deleteAllPlots();
    return 0;
}

void ConnectFlashHandlers()
{
    OnButton(pCalib->BTNWriteXFLASH, CC_WriteXFLASH);
    OnButton(pCalib->BTNReadXFLASH, CC_ReadXFLASH);
    OnRightClick(pCalib->BTNWriteXFLASH, CC_WriteXFLASH);
    OnRightClick(pCalib->BTNReadXFLASH, CC_ReadXFLASH);
}
