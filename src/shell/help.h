// Context help: a right click on a control shows its help text in a floating box beside
// it; the help text is also the control's description for screen readers.
#pragma once

#include "widgets/events.h"

#include <QPoint>
#include <QString>

class QLabel;
class QWidget;

// The control's help text (the trigger mode's follows the sensor variant); empty: none.
QString HelpTextOf(const QWidget *control);
// The box that shows the control's help: HelpText1, HelpText2 or HelpText3; null: none.
QLabel *HelpBoxOf(const QWidget *control);
// Where the control's help box goes, in the coordinates of the box's panel.
QPoint HelpPlacement(const QWidget *control);
// Right click on a control: its box moves beside it and toggles, with the control's text.
void ShowHelp(QWidget *control);
// The right click of every control with help and of the boxes; before the subsystems' own.
void ConnectHelpHandlers();
// Start-up: boxes placed, hidden and reset; descriptions for screen readers; the version
// text's tooltip.
void InitHelp();

// The help boxes: a left or right click on a box hides it.
int CC_HelpText1(Event event);
int CC_HelpText2(Event event);
int CC_HelpText3(Event event);
