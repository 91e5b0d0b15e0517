// The linearisation table written into the sensor's flash memory (X-FLASH): read
// from a file, the flash cleared, then written page by page in blocks of eight.
#pragma once

#include "protocol/sensor/flashtransfer.h"
#include "widgets/events.h"

#include <QString>

#include <cstdint>

extern uint16_t
    linArray[kLinearisationEntries]; // the table, offset by 32767 as the sensor keeps it
extern QString file_name;            // the linearisation file last chosen


// Asks for the file and reads it: 0 read, 1 cancelled, 2 not readable (linArray unchanged).
int ReadLinDataFromFile();
// Write button: file, clear, and, once the clear is confirmed, every block until the first
// one the sensor leaves unanswered; a transfer that ends early says the flash must be written
// again. The button hides itself again.
int CC_WriteXFLASH(Event event);
// Read button: the bar graph shows the sub-pixel range of the table, empty.
int CC_ReadXFLASH(Event event);
// Connects the two flash buttons.
void ConnectFlashHandlers();
