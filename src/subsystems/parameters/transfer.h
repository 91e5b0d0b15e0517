// Moving both parameter sets between the record and the sensor's RAM, EEPROM or a file.
#pragma once

#include "protocol/sensor/paraset.h"
#include "widgets/events.h"

#include <QString>

#include <cstdint>

extern int target;            // memory target of GET and SEND
extern QString proj_dir;      // the program's directory: where file popups open
extern QString para_pathname; // the parameter file chosen last

// What the panels show once a set of a GET came from the sensor or did not: after set 1 the
// record (and the stored threshold curve in automatic mode), and the set's status text.
void ShowSetGot(uint16_t set, bool read);
// What the panels show once a set of a SEND was answered or not: the set's status text.
void ShowSetSent(uint16_t set, bool answered);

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
