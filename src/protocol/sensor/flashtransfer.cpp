#include "protocol/sensor/flashtransfer.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/identify.h"
#include "data/link/status.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace
{

constexpr uint16_t kFirstPage = 2;
constexpr int kPageEntries = 256;
constexpr uint16_t kHalfTableType = 400;
constexpr uint16_t kClearWord = 0x00AA;

uint16_t lastPage()
{
    return static_cast<uint16_t>(kFirstPage + LinearisationEntries() / kPageEntries - 1);
}

// Another program's reply cut the transfer: the status says so rather than a time-out.
bool foreignCut = false;

// A frame built by hand: the payload words given, the rest kept from the previous frame.
bool exchange(uint16_t code, uint16_t argument, const uint16_t *words, int count)
{
    const TransactResult reply = Transact(code, argument, words, count);
    foreignCut = reply.foreign;
    return reply.answered;
}

} // namespace

int LinearisationEntries()
{
    return hwtype == kHalfTableType ? 1024 : kLinearisationEntries;
}

int ClearXFLASH()
{
    uint16_t words[15];
    std::fill(std::begin(words), std::end(words), kClearWord);
    ShowStatusText("clearing X-FLASH...");
    const bool answered = exchange(Cmd::ClearXFlash, 0, words, 15);
    SetStatus(answered ? "X-FLASH-cleared!"
                       : foreignCut ? "Line out of step: another program talks to this sensor!"
                                    : "Timeout-RS-232...");
    ShowStatus();
    return answered ? 1 : 0;
}

bool SendFlashBlock(const uint16_t *table, uint16_t offset, uint16_t page)
{
    const int first = (page - kFirstPage) * kPageEntries + offset;
    uint16_t words[1 + kFlashBlockEntries];
    words[0] = page;
    std::memcpy(words + 1, table + first, sizeof table[0] * kFlashBlockEntries);
    const bool answered = exchange(Cmd::WriteXFlash, offset, words, 1 + kFlashBlockEntries);
    if (answered) {
        const uint16_t ackedPage = pp[1];
        if (ackedPage >= 2 && ackedPage <= 9) {
            char text[kStatusSize];
            std::snprintf(text, sizeof text, "X-FLASH-write OK: PAGE%u ...", ackedPage);
            SetStatus(text);
        }
    } else {
        SetStatus(foreignCut ? "Line out of step: another program talks to this sensor!"
                             : "Timeout-RS-232...");
    }
    return answered;
}

FlashOutcome WriteFlashTable(const uint16_t *table, const FlashProgress &progress)
{
    FlashOutcome outcome;
    outcome.blocks = LinearisationEntries() / kFlashBlockEntries;
    // A clear that was not confirmed may or may not have erased the flash; writing blocks
    // into it could leave old and new values mixed.
    outcome.cleared = ClearXFLASH() == 1;
    if (!outcome.cleared)
        return outcome;
    if (progress.cleared)
        progress.cleared();
    for (uint16_t page = kFirstPage; page <= lastPage() && outcome.missed == 0; ++page)
        for (int offset = 0; offset < kPageEntries && outcome.missed == 0;
             offset += kFlashBlockEntries) {
            FlashBlock block;
            block.blocks = outcome.blocks;
            block.page = page;
            block.offset = static_cast<uint16_t>(offset);
            block.first = (page - kFirstPage) * kPageEntries + offset;
            block.answered = SendFlashBlock(table, block.offset, page);
            block.number = ++outcome.sent;
            outcome.missed += block.answered ? 0 : 1;
            // The words of the last acknowledged block tell: after a time-out the previous one's.
            block.tableDone = pp[1] == lastPage() && pp[0] == kPageEntries - kFlashBlockEntries;
            if (progress.block)
                progress.block(block);
        }
    outcome.lineLost = !outcome.complete() && !ComIsOpen(rs232port);
    return outcome;
}

bool XFlashOutcomeText(const FlashOutcome &outcome, char *buffer, int size)
{
    if (!outcome.cleared) {
        std::snprintf(buffer, size_t(size), "%s",
                      "X-FLASH write: clear not confirmed - nothing written, write again!");
    } else if (outcome.lineLost) {
        // The operator must know the flash is no longer the old table: it was erased.
        std::snprintf(buffer, size_t(size),
                      "RS-232 device lost - X-FLASH erased, %d of %d block(s) sent: connect and "
                      "write again!",
                      outcome.sent, outcome.blocks);
    } else if (outcome.sent < outcome.blocks) {
        // The flash is erased and holds only the first blocks of the table.
        // The count is of the blocks written: the unanswered one is not among them.
        std::snprintf(buffer, size_t(size),
                      "X-FLASH write: stopped, %d of %d block(s) written - write again!",
                      outcome.sent - outcome.missed, outcome.blocks);
    } else if (outcome.missed > 0) {
        // The last block's reply alone does not make the table whole: a block the sensor
        // never confirmed may be missing from the flash.
        std::snprintf(buffer, size_t(size),
                      "X-FLASH write: %d block(s) not confirmed - write again!", outcome.missed);
    } else {
        return false;
    }
    return true;
}
