#include "subsystems/procedures/xflash.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/identify.h"
#include "data/link/status.h"
#include "data/measurement/runstate.h"
#include "data/parameters/record.h"
#include "data/procedures/linfile.h"
#include "protocol/exchange/exchange.h"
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

#include <cstring>

uint16_t linArray[kLinearisationEntries];
QString file_name;

namespace
{

constexpr uint16_t kFirstPage = 2;
constexpr int kPageEntries = 256;
constexpr int kBlockEntries = 8;
constexpr uint16_t kHalfTableType = 400;
constexpr uint16_t kClearWord = 0x00AA;
constexpr int kProgressRgb = 0x00FF00;
// The finished table stands out from the grey evaluation window the bar graph shows otherwise.
constexpr int kDoneRgb = DisplayColour::kDarkGreen;
constexpr int kSetPointCursor = 1;
constexpr double kCursorY = 0.75;

uint16_t lastPage()
{
    return static_cast<uint16_t>(kFirstPage + LinearisationEntries() / kPageEntries - 1);
}

// A frame built by hand: start word, code, argument; the payload words given, the rest kept.
void buildFrame(uint16_t code, uint16_t argument, const uint16_t *words, int count)
{
    auto put = [](int offset, uint16_t word) {
        szWriteBuf[offset] = static_cast<char>(word >> 8);
        szWriteBuf[offset + 1] = static_cast<char>(word & 0xFF);
    };
    put(0, parameter.frameStart);
    put(2, code);
    put(4, argument);
    for (int i = 0; i < count; ++i)
        put(6 + 2 * i, words[i]);
}

bool exchange()
{
    WriteFrame(rs232port);
    return WaitReply(ReplyKind::Plain, Timer()) == ReplyKind::Plain;
}

void flushQueues()
{
    DiscardStaleInput(rs232port);
    FlushOutQ(rs232port);
}

// Clears the flash and writes the table in linArray block by block; the status line ends with
// the outcome.
void writeTable()
{
    // A clear that was not confirmed may or may not have erased the flash; writing blocks
    // into it could leave old and new values mixed.
    if (ClearXFLASH() == 0) {
        ShowStatusText("X-FLASH write: clear not confirmed - nothing written, write again!");
        return;
    }
    Graph *bar = pPA->GRAPHBar;
    bar->setAxisRange(GraphAxis::X, 1, ccdvirtpixel);
    bar->deleteAllPlots();
    // The first unanswered block ends the transfer: its reply may still come, and must not
    // be taken for the next block's.
    const int blocks = LinearisationEntries() / kBlockEntries;
    int missed = 0;
    int sent = 0;
    for (uint16_t page = kFirstPage; page <= lastPage() && missed == 0; ++page)
        for (int offset = 0; offset < kPageEntries && missed == 0; offset += kBlockEntries) {
            const bool answered = WriteXFLASH(static_cast<uint16_t>(offset), page);
            ++sent;
            missed += answered ? 0 : 1;
        }
    // The set point stands on the bar graph again beside the outcome of the transfer.
    bar->setCursorPosition(kSetPointCursor, TeachCursorX(parameter.teachValue, ccdvirtpixel),
                           kCursorY);
    char text[kStatusSize];
    if (sent < blocks) {
        // The flash is erased and holds only the first blocks of the table.
        std::snprintf(text, sizeof text,
                      "X-FLASH write: stopped after %d of %d block(s) - write again!", sent,
                      blocks);
        ShowStatusText(text);
    } else if (missed > 0) {
        // The last block's reply alone does not make the table whole: a block the sensor
        // never confirmed may be missing from the flash.
        std::snprintf(text, sizeof text, "X-FLASH write: %d block(s) not confirmed - write again!",
                      missed);
        ShowStatusText(text);
    }
}

} // namespace

int LinearisationEntries()
{
    return hwtype == kHalfTableType ? 1024 : kLinearisationEntries;
}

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

int ClearXFLASH()
{
    flushQueues();
    rx_flag = 0;
    parameter.cmd = Cmd::ClearXFlash;
    parameter.arg = 0;
    uint16_t words[15];
    std::fill(std::begin(words), std::end(words), kClearWord);
    buildFrame(Cmd::ClearXFlash, 0, words, 15);
    ShowStatusText("clearing X-FLASH...");
    const bool answered = exchange();
    SetStatus(answered ? "X-FLASH-cleared!" : "Timeout-RS-232...");
    ShowStatus();
    return answered ? 1 : 0;
}

int WriteXFLASH(uint16_t offset, uint16_t page)
{
    flushQueues();
    rx_flag = 0;
    parameter.cmd = Cmd::WriteXFlash;
    const int first = (page - kFirstPage) * kPageEntries + offset;
    uint16_t words[1 + kBlockEntries];
    words[0] = page;
    std::memcpy(words + 1, linArray + first, sizeof linArray[0] * kBlockEntries);
    buildFrame(Cmd::WriteXFlash, offset, words, 1 + kBlockEntries);

    const bool answered = exchange();
    if (answered) {
        SetCtrlValue(pPA->NUMAnaMax, first);
        const uint16_t ackedPage = pp[1];
        if (ackedPage >= 2 && ackedPage <= 9) {
            char text[kStatusSize];
            std::snprintf(text, sizeof text, "X-FLASH-write OK: PAGE%u ...", ackedPage);
            SetStatus(text);
        }
    } else {
        SetStatus("Timeout-RS-232...");
    }
    // The words of the last acknowledged block decide the bar: after a time-out the previous one's.
    Graph *bar = pPA->GRAPHBar;
    if (pp[1] == lastPage() && pp[0] == kPageEntries - kBlockEntries) {
        bar->plotRectangle(1, 0, ccdsubpixel, 1, kDoneRgb, kDoneRgb);
        ShowStatusText("X-FLASH Data successfully written!");
    } else {
        bar->plotRectangle(1, 0, first, 1, kProgressRgb, kProgressRgb);
        ShowStatus();
    }
    return answered ? 1 : 0;
}

int CC_WriteXFLASH(Event event)
{
    if (event == Event::RightClick)
        return HelpOnRightClick(event, pCalib->BTNWriteXFLASH);
    if (event != Event::Commit)
        return 0;
    if (ReadLinDataFromFile() == 0)
        writeTable();
    pCalib->BTNWriteXFLASH->hide();
    SetDimmed(pCalib->NUMumSlope, true);
    // Inside a running measurement: hand the line back to the run loop.
    if (stop_flag == 0)
        rx_flag = ReplyKind::Measurement;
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
