// The linearisation table written into the sensor's flash memory (X-FLASH): read
// from a file, the flash cleared, then written page by page in blocks of eight.
#pragma once

#include "widgets/events.h"

#include <QString>

#include <cstdint>

constexpr int kLinearisationEntries = 2048;
extern uint16_t
    linArray[kLinearisationEntries]; // the table, offset by 32767 as the sensor keeps it
extern QString file_name;            // the linearisation file last chosen


// Entries of the connected sensor's table: 1024 for hardware type 400, else 2048.
int LinearisationEntries();
// Asks for the file and reads it: 0 read, 1 cancelled, 2 not readable (linArray unchanged).
int ReadLinDataFromFile();
// Erases the flash: 1 acknowledged, 0 time-out.
int ClearXFLASH();
// Sends one block of eight entries and draws the progress on the bar graph: 1 acknowledged,
// 0 time-out.
int WriteXFLASH(uint16_t offset, uint16_t page);
// Write button: file, clear, and, once the clear is confirmed, every block until the first
// one the sensor leaves unanswered; a transfer that ends early says the flash must be written
// again. The button hides itself again.
int CC_WriteXFLASH(Event event);
// Read button: the bar graph shows the sub-pixel range of the table, empty.
int CC_ReadXFLASH(Event event);
// Connects the two flash buttons.
void ConnectFlashHandlers();
