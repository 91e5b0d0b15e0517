// Reading and writing control values the way the program's panels use them:
// drop-downs carry integer item values, numeric fields and sliders integers or
// doubles, text boxes lines of text.
#pragma once

#include <QString>

class QComboBox;
class QWidget;

// Value of the chosen item: its entry in the "itemValues" property, else its index.
int ComboValue(const QComboBox *combo);
// Chooses the item with that value; a value no item has gets an item of its own
// (0-65535). False for a value out of that range.
bool SetComboValue(QComboBox *combo, int value);
// Sets item i's label (and value i); adds items up to i when the list is shorter.
void SetComboItem(QComboBox *combo, int index, const QString &label);

// Integer value of a numeric field, slider, switch, toggle or drop-down.
int CtrlValue(const QWidget *control);
// Double value of a numeric field.
double CtrlDouble(const QWidget *control);
// Sets a control's value (numeric fields, sliders, switches, toggles, drop-downs).
void SetCtrlValue(QWidget *control, double value);
// Shows a measured value in a read-out with the read-outs' next display frame (ten a
// second): a loop that delivers values faster spends no time on text nobody could read.
// Reading the control (CtrlValue, CtrlDouble) or FlushReadouts applies it at once; a later
// SetCtrlValue of the control replaces it.
void ShowReadout(QWidget *control, double value);
// The same for the text of a read-only line (a status line while a loop runs), with every
// other read-out frame (five a second): CtrlText or FlushReadouts applies it at once, a later
// SetCtrlText replaces it, an unchanged text costs nothing.
void ShowReadoutText(QWidget *line, const QString &text);
// Applies every read-out value still waiting for its frame.
void FlushReadouts();
// Read-only line edits (the connection status, the record file's name) paint their whole
// rectangle themselves, so a new text repaints the line alone and not the group box and panel
// behind it, as a ReadoutField or a TextReadout does by itself.
void MakeReadoutsOpaque(QWidget *panel);
// Sets a read-out's number of decimals.
void SetCtrlPrecision(QWidget *control, int decimals);
// Dims (greys and locks) or frees a control.
void SetDimmed(QWidget *control, bool dimmed);
// Dims a control for as long as something else is busy, over what SetDimmed asked for: once
// that ends, the control is as SetDimmed left it.
void SetBusyDimmed(QWidget *control, bool busy);

// Replaces line `line` of a multi-line text box, adding empty lines up to it.
void ReplaceTextBoxLine(QWidget *textBox, int line, const QString &text);
// Line `line` of a multi-line text box (empty when there is none).
QString TextBoxLine(const QWidget *textBox, int line);
// Sets the text of a text control (line edit, label, text box).
void SetCtrlText(QWidget *control, const QString &text);
// Text of a text control.
QString CtrlText(const QWidget *control);

// Screen readers announce the panel as a window (the main window) or as a dialog (a popup
// panel shown inside it), and say its title, rather than take it for a plain filler.
void AnnounceAsWindow(QWidget *panel);
void AnnounceAsDialog(QWidget *panel);
