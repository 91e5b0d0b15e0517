// The linearisation table into the sensor's flash memory (X-FLASH): the flash cleared, then
// written page by page (pages 2 to 9 of 256 entries) in blocks of eight entries.
#pragma once

#include <cstdint>
#include <functional>

constexpr int kLinearisationEntries = 2048;
constexpr int kFlashBlockEntries = 8;

// Entries of the connected sensor's table: 1024 for hardware type 400, else 2048.
int LinearisationEntries();

// Erases the flash: 1 acknowledged ("X-FLASH-cleared!"), 0 time-out ("Timeout-RS-232...").
int ClearXFLASH();

// One block as it went: where it lies and what the sensor said.
struct FlashBlock {
    int number = 0;     // 1 for the first block
    int blocks = 0;     // blocks of the whole table
    uint16_t page = 0;  // 2-9
    uint16_t offset = 0; // within the page: 0, 8, ... 248
    int first = 0;      // index of its first entry in the table
    bool answered = false;
    bool tableDone = false; // the sensor acknowledged the table's last block
};

// How a transfer ended.
struct FlashOutcome {
    bool cleared = false; // the clear was acknowledged; nothing is written otherwise
    int blocks = 0;       // blocks of the whole table
    int sent = 0;         // blocks sent, the unanswered one included
    int missed = 0;       // blocks the sensor did not acknowledge
    bool lineLost = false; // the port closed under the transfer (the device vanished)
    bool complete() const { return cleared && sent == blocks && missed == 0; }
};

// What a transfer tells its caller as it goes, each optional: the clear confirmed (before the
// first block), and every block after its exchange.
struct FlashProgress {
    std::function<void()> cleared;
    std::function<void(const FlashBlock &)> block;
};

// Sends one block of eight entries of `table` (the entries as the sensor keeps them) and waits
// for its plain reply; the status line names the page the sensor acknowledged, or says
// "Timeout-RS-232...". True when answered.
bool SendFlashBlock(const uint16_t *table, uint16_t offset, uint16_t page);

// Clears the flash and, once the clear is confirmed, writes the first `LinearisationEntries()`
// entries of `table` block by block until the first block the sensor leaves unanswered (its
// reply may still come, and must not be taken for the next block's), telling `progress`.
// Whether the table is whole, and what the status
// line says at the end, is the caller's: see XFlashOutcomeText.
FlashOutcome WriteFlashTable(const uint16_t *table, const FlashProgress &progress = {});

// The status text for a transfer that did not write the whole table, written into `buffer`;
// false (and `buffer` untouched) when the table was written whole.
bool XFlashOutcomeText(const FlashOutcome &outcome, char *buffer, int size);
