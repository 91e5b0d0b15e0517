// Moving both parameter sets between the record and the sensor's RAM, EEPROM or a file.
#pragma once

#include "protocol/exchange/paraset.h"
#include "widgets/events.h"

#include <QString>

#include <cstdint>

extern int target;            // memory target of GET and SEND
extern QString proj_dir;      // the program's directory: where file popups open
extern QString para_pathname; // the parameter file chosen last

// Reads one set from the sensor's RAM or EEPROM into the record; after set 1
// (or with the file target) the panels show the record. 1 read, 0 no reply.
int PushGET(uint16_t target, uint16_t set);
// Writes one set of the record to the sensor's EEPROM (target EEPROM) or RAM; 1 answered.
int PushSEND(uint16_t target, uint16_t set);

// GET: both sets from the chosen target. Mouse-down stops a running loop first.
int CC_BTNGet(Event event);
// SEND: the panels' values, both sets, to the chosen target.
int CC_BTNSend(Event event);
// The three memory-target radio buttons; exactly one is ticked, RAM is the fall-back.
int CC_RBTRam(Event event);
int CC_RBTEeprom(Event event);
int CC_RBTFile(Event event);
// Ticks the radio button of a target and selects it.
void SelectTarget(int target);
